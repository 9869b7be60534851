// 1,000 glyphs of Noto Sans CJK JP (every so many of the face, so that strokes of all
// kinds are drawn) at 16 pixels: as coverage bitmaps by the engine's CFF glyph renderer,
// charstring to bitmap, and by FreeType loading and rendering each at the same
// transform. Unhinted (flags 0) against FreeType unhinted, target at most 1.5x; with
// hinting and stem darkening (flags 3) against FreeType's own hinting, no target. Both
// sides run in turn on every iteration and "ratio" is our time over FreeType's.
#include "text/layout/GlyphRenderer.h"
#include "text/layout/tests/SystemFonts.h"

#include "bench/Loop.h"
#include "memory/GCHeap.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdexcept>
#include <vector>

namespace {

using namespace cts;

constexpr uint32_t kGlyphs = 1000;
constexpr int kPixels = 16;

class CjkFont {
public:
    CjkFont()
    {
        // The engine's allocator draws on the process heap.
        if (!Gelmo::GCHeap::instance())
            Gelmo::GCHeap::create({});
        const test::SystemFontFile file = test::findSystemFamily("Noto Sans CJK JP");
        if (file.path.empty())
            throw std::runtime_error("fontconfig has no Noto Sans CJK JP");
        m_bytes = test::readFontFile(file.path);
        if (FT_Init_FreeType(&m_library) != 0
            || FT_New_Memory_Face(m_library, m_bytes.data(), FT_Long(m_bytes.size()), file.index, &m_face) != 0)
            throw std::runtime_error("FreeType did not open the face");
        FT_Set_Pixel_Sizes(m_face, 0, kPixels);
        m_source = fontSourceFromMemory(&m_allocator, &m_err, m_bytes.data(), uint32_t(m_bytes.size()), 0, nullptr);
        m_font = m_source ? fontOpen(&m_allocator, &m_err, m_source, uint32_t(file.index)) : nullptr;
        if (!m_font)
            throw std::runtime_error("the engine did not open the face");
        const uint32_t step = uint32_t(m_face->num_glyphs) / kGlyphs;
        for (uint32_t k = 0; k < kGlyphs; ++k)
            m_glyphs.push_back(1 + k * step);
    }
    ~CjkFont()
    {
        fontClose(m_font);
        if (m_source)
            m_source->destroy(m_source);
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    CjkFont(const CjkFont&) = delete;
    CjkFont& operator=(const CjkFont&) = delete;

    Allocator* allocator() { return &m_allocator; }
    Font* font() const { return m_font; }
    FT_Face face() const { return m_face; }
    const std::vector<uint32_t>& glyphs() const { return m_glyphs; }

private:
    std::vector<uint8_t> m_bytes;
    Allocator m_allocator = sizeClassAllocator();
    ErrorCell m_err = 0;
    FontSource* m_source = nullptr;
    Font* m_font = nullptr;
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    std::vector<uint32_t> m_glyphs;
};

CjkFont& cjkFont()
{
    static CjkFont font;
    return font;
}

struct EnginePass {
    explicit EnginePass(uint32_t flags)
    {
        CjkFont& f = cjkFont();
        renderer = rendererCreate(f.allocator(), &err, f.font(), f.allocator(), kRenderCoverage, flags);
        if (!renderer)
            throw std::runtime_error("no renderer");
        transform.a = transform.d = kPixels << 16;
        transform.tx = 0x4000;
        transform.ty = 0x8000;
    }
    ~EnginePass()
    {
        releaseBytes(cjkFont().allocator(), bitmap.buffer);
        rendererDestroy(renderer);
    }
    EnginePass(const EnginePass&) = delete;
    EnginePass& operator=(const EnginePass&) = delete;

    void run()
    {
        for (uint32_t glyph : cjkFont().glyphs()) {
            rendererGlyphBitmap(renderer, &err, glyph, &transform, &bitmap);
            benchmark::DoNotOptimize(bitmap.buffer);
        }
    }

    ErrorCell err = 0;
    GlyphRenderer* renderer = nullptr;
    GlyphTransform transform;
    GlyphBitmap bitmap;
};

void freeTypePass(FT_Int32 load)
{
    FT_Face face = cjkFont().face();
    FT_Vector delta{16, 32};
    FT_Set_Transform(face, nullptr, &delta);
    for (uint32_t glyph : cjkFont().glyphs()) {
        FT_Load_Glyph(face, glyph, load | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
}

void ratio(benchmark::State& state, uint32_t flags, FT_Int32 load)
{
    EnginePass ours(flags);
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state, [&] { ours.run(); }, [&] { freeTypePass(load); });
    const double iterations = double(state.iterations());
    state.counters["engine_us"] = 1e6 * seconds.ours / iterations;
    state.counters["freetype_us"] = 1e6 * seconds.baseline / iterations;
    state.counters["ratio"] = seconds.ours / seconds.baseline;
    state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphs);
}

void RatioToFreeType(benchmark::State& state)
{
    ratio(state, 0, FT_LOAD_NO_HINTING);
}

void RatioToFreeTypeHintedDarkened(benchmark::State& state)
{
    ratio(state, kRenderHinting | kRenderDarkening, FT_LOAD_DEFAULT);
}

BENCHMARK(RatioToFreeType)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RatioToFreeTypeHintedDarkened)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
