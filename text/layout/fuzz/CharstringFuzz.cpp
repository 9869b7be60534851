// Feeds arbitrary bytes as a glyph program and its subroutines in a fixed font, through
// the charstring interpreter into a sink that checks what it is given. The input is a
// count byte (local subroutines, then global ones, each below 8), a 16-bit big-endian
// length per subroutine, the subroutines, and the glyph's program as the rest. Every
// outcome must be an outline or an error in the cell: no crash, no read outside the
// bytes, no leak.
#include "text/layout/fuzz/CharstringFuzzInput.h"

#include "text/layout/CFFFont.h"
#include "text/layout/Charstring.h"
#include "text/layout/FontSource.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace cts;

struct CountingSink : OutlineSink {
    CountingSink()
    {
        moveTo = [](OutlineSink* sink, int32_t, int32_t) { ++static_cast<CountingSink*>(sink)->elements; };
        lineTo = [](OutlineSink* sink, int32_t, int32_t) { ++static_cast<CountingSink*>(sink)->elements; };
        curveTo = [](OutlineSink* sink, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
            ++static_cast<CountingSink*>(sink)->elements;
        };
        close = [](OutlineSink* sink) { ++static_cast<CountingSink*>(sink)->closes; };
        hintMask = [](OutlineSink*, HintData* hints, uint32_t counter) {
            const HintMask& mask = counter ? hints->counterMask : hints->mask;
            if (mask.hintCount > kMaxHints || mask.byteCount > sizeof mask.bytes)
                std::abort();
        };
    }
    uint64_t elements = 0;
    uint32_t closes = 0;
};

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
            CountingSink sink;
            HintData hints;
            hintDataInit(&hints, &allocator, &renderer.err);
            int32_t advance[2];
            renderGlyphOutline(&renderer, 0, &sink, &hints, advance);
            if (renderer.err == 0 && sink.closes != 1)
                std::abort();
            hintDataRelease(&hints);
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
