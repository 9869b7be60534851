// Feeds arbitrary bytes as a glyph program and its subroutines in a fixed font, through
// the charstring interpreter into the path builder (every outline kind in turn, with a
// small buffer that must grow) and the scan converter, at a scale of 1/16 pixel per
// font unit; then, in the same font wrapped into a font file, through the glyph
// renderer's bitmap and path requests with a mode, flags, outline kind and transform
// drawn from a hash of the input (out-of-range values included). The input is a
// count byte (local subroutines, then global ones, each below 8), a 16-bit big-endian
// length per subroutine, the subroutines, and the glyph's program as the rest. Every
// outcome must be an outline or an error in the cell: no crash, no read outside the
// bytes, no leak.
#include "text/layout/fuzz/CharstringFuzzInput.h"
#include "text/layout/tests/RendererFonts.h"

#include "text/layout/CFFFont.h"
#include "text/layout/Charstring.h"
#include "text/layout/Font.h"
#include "text/layout/FontSource.h"
#include "text/layout/GlyphRenderer.h"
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

uint64_t hashInput(const uint8_t* data, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// A matrix term of up to 40 pixels, now and then one past the accepted range.
int32_t term(uint64_t bits)
{
    if ((bits & 31) == 0)
        return int32_t(2001 << 16);
    return int32_t(int64_t(bits >> 5 & 0x3FFFFF) - 0x200000) * 40 / 32;
}

// The renderer's requests on glyph 0 of the table wrapped into a font file.
void renderThroughRenderer(const std::vector<uint8_t>& table, const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> file = cts::test::openTypeWithCFF(table, 1);
    Allocator allocator = sizeClassAllocator();
    ErrorCell err = 0;
    FontSource* source = fontSourceFromMemory(&allocator, &err, file.data(), uint32_t(file.size()), 0, nullptr);
    Font* font = source ? fontOpen(&allocator, &err, source, 0) : nullptr;
    if (!font)
        std::abort();
    uint64_t h = hashInput(data, size);
    GlyphRenderer* renderer = rendererCreate(&allocator, &err, font, &allocator, uint32_t(h % 3), uint32_t(h >> 2 & 15));
    if (!renderer)
        std::abort();
    GlyphBitmap bitmap;
    PathOutput path;
    for (uint32_t request = 0; request < 4; ++request) {
        h = h * 6364136223846793005ull + 1442695040888963407ull;
        err = 0;
        rendererSetMode(renderer, &err, uint32_t(h % 4));
        rendererSetFlags(renderer, &err, uint32_t(h >> 2 & 31) % 17);
        rendererSetOutlineKind(renderer, &err, uint32_t(h >> 7 & 7) % 5);
        GlyphTransform t;
        const uint64_t g = h * 0x9E3779B97F4A7C15ull;
        t.a = term(h >> 10);
        t.b = (h >> 40 & 3) == 0 ? 0 : term(g);
        t.c = (h >> 42 & 3) == 0 ? 0 : term(g >> 20);
        t.d = term(g >> 37);
        t.tx = int32_t(int64_t(h >> 44 & 0xFFFFF) - 0x80000) << 4;
        t.ty = int32_t(int64_t(g >> 44 & 0xFFFFF) - 0x80000) << 4;
        const uint32_t glyph = (h >> 62) == 3 ? 1 : 0;
        err = 0;
        rendererGlyphBitmap(renderer, &err, glyph, &t, &bitmap);
        if (err == 0 && uint64_t(bitmap.rowBytes) * uint64_t(bitmap.height) > bitmap.capacity)
            std::abort();
        if (err != 0 && (bitmap.width != 0 || bitmap.penX != t.tx))
            std::abort();
        err = 0;
        rendererGlyphPath(renderer, &err, glyph, &t, &path);
        if (err == 0 && path.wordCount * 4 > uint32_t(path.capacityBytes))
            std::abort();
    }
    releaseBytes(&allocator, bitmap.buffer);
    releaseBytes(&allocator, path.buffer);
    rendererDestroy(renderer);
    fontClose(font);
    source->destroy(source);
}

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
            renderThroughRenderer(table, data, size);
        } else if (reader) {
            // The fixed font around the program always opens.
            std::abort();
        }
        releaseReader(reader);
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
