// Grey glyph coverage side by side with Cairo: 2,000 glyphs of 12 x 12 pixels, their
// coverage images already made, in colours of their own over a 320 x 480 canvas. Ours: one
// kind-4 text colour over the whole canvas, painted by `RRaster::paint` at scale level 2;
// Cairo: `cairo_mask_surface` of each glyph's A8 surface in its colour on an ARGB32 image
// surface. Target: at most Cairo's time.
#include "render/software/Canvas.h"
#include "render/software/GlyphSpans.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace render;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 480;
constexpr int32_t kGlyphSize = 12;
constexpr int kGlyphs = 2000;

struct Glyph {
    int32_t x, y;
    uint32_t argb;
    // Top-down rows with Cairo's stride; ours reads the same bytes bottom-up.
    std::vector<uint8_t> topDown;
    std::vector<uint8_t> bottomUp;
};

int32_t a8Stride()
{
    return cairo_format_stride_for_width(CAIRO_FORMAT_A8, kGlyphSize);
}

std::vector<Glyph> makeGlyphs()
{
    std::mt19937 random(12);
    std::vector<Glyph> glyphs(kGlyphs);
    const int32_t stride = a8Stride();
    for (Glyph& glyph : glyphs) {
        glyph.x = int32_t(random() % (kWidth - kGlyphSize));
        glyph.y = int32_t(random() % (kHeight - kGlyphSize));
        glyph.argb = 0xff000000u | (uint32_t(random()) & 0xffffff);
        glyph.topDown.assign(size_t(stride * kGlyphSize), 0);
        glyph.bottomUp.assign(size_t(kGlyphSize * kGlyphSize), 0);
        // A ring-like stroke: about half the pixels covered, partly.
        for (int32_t y = 0; y < kGlyphSize; ++y) {
            for (int32_t x = 0; x < kGlyphSize; ++x) {
                const int32_t dx = 2 * x - kGlyphSize + 1, dy = 2 * y - kGlyphSize + 1;
                const int32_t d = dx * dx + dy * dy;
                const uint8_t coverage = d < 40 || d > 120 ? 0 : uint8_t(random() % 256);
                glyph.topDown[size_t(y * stride + x)] = coverage;
                glyph.bottomUp[size_t((kGlyphSize - 1 - y) * kGlyphSize + x)] = coverage;
            }
        }
    }
    return glyphs;
}

// The images are made before the run: nothing is rendered during it.
class CachedImages final : public GlyphImageOwner {
public:
    void releaseImage(void*) override {}
    void renderImage(DensityGlyph& glyph, const GlyphSettings&) override { glyph.cached = 1; }
};

class MemoryCanvas : public Canvas {
public:
    MemoryCanvas()
        : Canvas(nullptr, kWidth, kHeight, kFormat32Alpha, 0)
        , m_memory(size_t(kWidth) * size_t(kHeight))
    {
        m_pixels = reinterpret_cast<uint8_t*>(m_memory.data());
        m_rowBytes = kWidth * 4;
    }
    bool hasPixels() const override { return true; }

private:
    std::vector<uint32_t> m_memory;
};

void BM_GlyphCoverage(benchmark::State& state)
{
    const std::vector<Glyph> glyphs = makeGlyphs();
    RasterPools pools;
    MemoryCanvas canvas;
    canvas.lock(nullptr);
    RRaster raster(&pools, -1, nullptr);
    constexpr int32_t kScale = 2;
    raster.setCanvas(&canvas, nullptr, kScale, 10, false);
    CachedImages images;
    uint32_t order = 1;
    std::unique_ptr<RColor> text(createGlyphCoverageColour(&raster, nullptr, order, false));
    RDensityInfo* density = text->densityInfo();
    density->m_renderer = &images;
    for (const Glyph& g : glyphs) {
        DensityGlyph glyph;
        glyph.key = uint16_t(g.y);
        glyph.left = int16_t(g.x);
        glyph.right = int16_t(g.x + kGlyphSize);
        glyph.top = int16_t(g.y);
        glyph.bottom = int16_t(g.y + kGlyphSize);
        glyph.colour = g.argb;
        glyph.coverage = {g.bottomUp.data(), uint16_t(kGlyphSize), uint16_t(kGlyphSize)};
        glyph.cached = 1;
        density->addGlyph(glyph, 0);
    }
    // An opaque white rectangle below, as Cairo's paint.
    RColor white(&raster, false);
    white.setSolid(0xffffffff, nullptr);
    std::deque<REdge> edges;
    auto side = [&](RColor* colour, int32_t x, int8_t direction) {
        REdge& e = edges.emplace_back();
        e.x0 = e.x1 = e.x2 = int16_t(x * kScale);
        e.y0 = 0;
        e.y2 = int16_t(kHeight * kScale);
        e.y1 = int16_t(kHeight * kScale / 2);
        e.isLine = 1;
        e.kind = 1;
        e.direction = direction;
        e.colour0 = colour;
        return &e;
    };
    REdge* below = side(&white, 0, 1);
    below->next = side(&white, kWidth, -1);
    REdge* left = side(text.get(), 0, 1);
    left->next = side(text.get(), kWidth, -1);
    tarmo::bench::loop(state, [&] {
        raster.resetBuckets();
        raster.setBackground(255, 255, 255);
        raster.addShape(below, &white, nullptr);
        raster.addShape(left, text.get(), nullptr);
        raster.paint();
        benchmark::DoNotOptimize(canvas.getPixels());
    });
    canvas.unlock(true);
}

void BM_GlyphCoverageCairoBaseline(benchmark::State& state)
{
    std::vector<Glyph> glyphs = makeGlyphs();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    std::vector<cairo_surface_t*> masks;
    for (Glyph& g : glyphs) {
        masks.push_back(cairo_image_surface_create_for_data(g.topDown.data(), CAIRO_FORMAT_A8, kGlyphSize, kGlyphSize,
                                                            a8Stride()));
    }
    tarmo::bench::loop(state, [&] {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const uint32_t c = glyphs[i].argb;
            cairo_set_source_rgba(cr, ((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0, (c & 0xff) / 255.0,
                                  (c >> 24) / 255.0);
            cairo_mask_surface(cr, masks[i], glyphs[i].x, glyphs[i].y);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    });
    for (cairo_surface_t* mask : masks)
        cairo_surface_destroy(mask);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_GlyphCoverageCairoBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlyphCoverage)->Unit(benchmark::kMicrosecond);

} // namespace
