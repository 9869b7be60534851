// Feeds arbitrary bytes as a glyph program and its subroutines in a fixed font, through
// the charstring interpreter into the path builder (every outline kind in turn, with a
// small buffer that must grow) and the scan converter, at a scale of 1/16 pixel per
// font unit. The input is a
// count byte (local subroutines, then global ones, each below 8), a 16-bit big-endian
// length per subroutine, the subroutines, and the glyph's program as the rest. Every
// outcome must be an outline or an error in the cell: no crash, no read outside the
// bytes, no leak.
#include "text/layout/fuzz/CharstringFuzzInput.h"

#include "text/layout/CFFFont.h"
#include "text/layout/Charstring.h"
#include "text/layout/FontSource.h"
#include "text/layout/GlyphPath.h"
#include "text/layout/ScanConverter.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace cts;

// Character space to device space: 1/16 pixel per unit.
PathPoint device(int32_t x, int32_t y)
{
    return {x / 16, y / 16};
}

struct PathSink : OutlineSink {
    explicit PathSink(PathBuilder* builder)
        : builder(builder)
    {
        moveTo = [](OutlineSink* sink, int32_t x, int32_t y) { pathMoveTo(static_cast<PathSink*>(sink)->builder, device(x, y)); };
        lineTo = [](OutlineSink* sink, int32_t x, int32_t y) { pathLineTo(static_cast<PathSink*>(sink)->builder, device(x, y)); };
        curveTo = [](OutlineSink* sink, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
            pathCubicTo(static_cast<PathSink*>(sink)->builder, device(x1, y1), device(x2, y2), device(x3, y3));
        };
        close = [](OutlineSink* sink) { ++static_cast<PathSink*>(sink)->closes; };
        hintMask = [](OutlineSink*, HintData* hints, uint32_t counter) {
            const HintMask& mask = counter ? hints->counterMask : hints->mask;
            if (mask.hintCount > kMaxHints || mask.byteCount > sizeof mask.bytes)
                std::abort();
        };
    }
    PathBuilder* builder;
    uint32_t closes = 0;
};

struct CoverageSink : OutlineSink {
    explicit CoverageSink(ScanConverter* converter)
        : converter(converter)
    {
        moveTo = [](OutlineSink* sink, int32_t x, int32_t y) { scanMoveTo(static_cast<CoverageSink*>(sink)->converter, device(x, y)); };
        lineTo = [](OutlineSink* sink, int32_t x, int32_t y) { scanLineTo(static_cast<CoverageSink*>(sink)->converter, device(x, y)); };
        curveTo = [](OutlineSink* sink, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
            scanCubicTo(static_cast<CoverageSink*>(sink)->converter, device(x1, y1), device(x2, y2), device(x3, y3));
        };
        close = [](OutlineSink* sink) { scanClose(static_cast<CoverageSink*>(sink)->converter); };
    }
    ScanConverter* converter;
};

// Coverage buffers beyond this are refused, as a caller with a fixed buffer would.
constexpr uint32_t kCoverageCapacity = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::vector<uint8_t> table = cts::fuzz::charstringFontFromInput(data, size);
    Gelmo::GCHeap::create({});
    {
        Allocator allocator = sizeClassAllocator();
        GlyphRenderer renderer;
        TableReader* reader = tableReaderOverMemory(&allocator, &renderer.err, table.data(), int64_t(table.size()));
        CFFCursor cursor{reader, &renderer.err, 0};
        renderer.cff = reader ? cffOpen(&allocator, &renderer.err, &cursor) : nullptr;
        if (renderer.cff) {
            int32_t advance[2];
            for (uint32_t kind = kOutlineAsGiven; kind <= kOutlineLines; ++kind) {
                PathOutput output;
                output.capacityBytes = 16;
                output.buffer = static_cast<int32_t*>(allocateBytes(&allocator, 16));
                PathBuilder builder;
                pathBegin(&builder, &allocator, &renderer.err, &output, kind, 1);
                PathSink sink(&builder);
                HintData hints;
                hintDataInit(&hints, &allocator, &renderer.err);
                renderGlyphOutline(&renderer, 0, &sink, &hints, advance);
                if (renderer.err == 0 && sink.closes != 1)
                    std::abort();
                extremesOrientation(&builder.extremes);
                pathFinish(&builder, &allocator, &output);
                if (renderer.err == 0 && output.wordCount * 4 > uint32_t(output.capacityBytes))
                    std::abort();
                hintDataRelease(&hints);
                releaseBytes(&allocator, output.buffer);
                renderer.err = 0;
            }
            ScanConverter converter;
            scanBegin(&converter, &allocator, &renderer.err, 1);
            CoverageSink sink(&converter);
            HintData hints;
            hintDataInit(&hints, &allocator, &renderer.err);
            renderGlyphOutline(&renderer, 0, &sink, &hints, advance);
            hintDataRelease(&hints);
            if (renderer.err == 0 && bitmapSize(&converter) <= kCoverageCapacity) {
                std::vector<uint8_t> coverage(size_t(bitmapSize(&converter)));
                CoverageBitmap bitmap;
                bitmap.buffer = coverage.data();
                bitmap.capacity = uint32_t(coverage.size());
                scanConvert(&converter, &bitmap);
            }
            scanEnd(&converter);
            cffClose(renderer.cff);
        } else if (reader) {
            // The fixed font around the program always opens.
            std::abort();
        }
        releaseReader(reader);
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
