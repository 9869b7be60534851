// A 'CFF ' table opened by the engine from bytes for one test, through a renderer record
// whose cell the font reports to; a sink that records what the interpreter draws.
// Needs the process heap.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/CFFFont.h"
#include "text/layout/Charstring.h"
#include "text/layout/FontSource.h"

#include <cstdint>
#include <vector>

namespace cts::test {

class OpenedCFF {
public:
    explicit OpenedCFF(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
        reader = tableReaderOverMemory(&allocator, &renderer.err, m_bytes.data(), int64_t(m_bytes.size()));
        CFFCursor cursor{reader, &renderer.err, 0};
        if (reader)
            renderer.cff = cffOpen(&allocator, &renderer.err, &cursor);
    }
    ~OpenedCFF()
    {
        cffClose(renderer.cff);
        releaseReader(reader);
    }
    OpenedCFF(const OpenedCFF&) = delete;
    OpenedCFF& operator=(const OpenedCFF&) = delete;

    CFFFont* font() const { return renderer.cff; }

    Allocator allocator = sizeClassAllocator();
    GlyphRenderer renderer;
    TableReader* reader = nullptr;

private:
    std::vector<uint8_t> m_bytes;
};

// Contours of absolute points, each flagged on or off the curve.
struct RecordedPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool on = true;
    bool operator==(const RecordedPoint&) const = default;
};
using RecordedContour = std::vector<RecordedPoint>;

struct RecordingSink : OutlineSink {
    RecordingSink()
    {
        moveTo = [](OutlineSink* sink, int32_t x, int32_t y) {
            auto* self = static_cast<RecordingSink*>(sink);
            self->contours.push_back({{x, y, true}});
            ++self->moves;
        };
        lineTo = [](OutlineSink* sink, int32_t x, int32_t y) { static_cast<RecordingSink*>(sink)->add({x, y, true}); };
        curveTo = [](OutlineSink* sink, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
            auto* self = static_cast<RecordingSink*>(sink);
            self->add({x1, y1, false});
            self->add({x2, y2, false});
            self->add({x3, y3, true});
        };
        close = [](OutlineSink* sink) { ++static_cast<RecordingSink*>(sink)->closes; };
        hintMask = [](OutlineSink* sink, HintData*, uint32_t counter) {
            ++(counter ? static_cast<RecordingSink*>(sink)->counterMasks : static_cast<RecordingSink*>(sink)->masks);
        };
    }

    void add(RecordedPoint point)
    {
        if (contours.empty())
            contours.push_back({{0, 0, true}});
        contours.back().push_back(point);
    }

    std::vector<RecordedContour> contours;
    uint32_t moves = 0;
    uint32_t closes = 0;
    uint32_t masks = 0;
    uint32_t counterMasks = 0;
};

} // namespace cts::test
