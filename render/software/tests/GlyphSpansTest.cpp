#include "render/software/GlyphSpans.h"

#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include "memory/WorkerPool.h"

#include "RasterScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

using render::DensityGlyph;
using render::GlyphSettings;
using render::RColor;
using render::RDensityInfo;
using render::RPixel;
using render::testing::Scene;

// Hand-made coverage images, made on request and counted; the glyphs named in `missing`
// get none.
class FakeRenderer final : public render::GlyphImageOwner {
public:
    void releaseImage(void*) override {}
    void renderImage(DensityGlyph& glyph, const GlyphSettings&) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (glyph.cached)
            return;
        const auto id = reinterpret_cast<uintptr_t>(glyph.glyph);
        ++m_renders[id];
        if (!m_missing.count(id)) {
            const auto it = m_images.find(id);
            if (it != m_images.end()) {
                glyph.image = it->second.data();
                glyph.coverage = {it->second.data(), uint16_t(glyph.right - glyph.left),
                                  uint16_t(glyph.bottom - glyph.top)};
            }
        }
        std::atomic_ref<uint8_t>(glyph.cached).store(1, std::memory_order_release);
    }

    std::mutex m_lock;
    // Bottom-up rows, a byte (grey) or a word (sub-pixel) per pixel, as raw bytes.
    std::map<uintptr_t, std::vector<uint8_t>> m_images;
    std::map<uintptr_t, int> m_renders;
    std::set<uintptr_t> m_missing;
};

// A glyph with id `id` over columns [left, left + width) and rows [top, top + height) of
// colour `argb`, whose grey coverage at (x, y) from its top-left is `coverage(x, y)`.
template <typename Coverage>
DensityGlyph greyGlyph(FakeRenderer& renderer, uintptr_t id, int32_t left, int32_t top, int32_t width,
                       int32_t height, uint32_t argb, Coverage coverage)
{
    std::vector<uint8_t>& image = renderer.m_images[id];
    image.assign(size_t(width * height), 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            image[size_t((height - 1 - y) * width + x)] = uint8_t(coverage(x, y));
    }
    DensityGlyph glyph;
    glyph.glyph = reinterpret_cast<const void*>(id);
    glyph.key = uint16_t(top);
    glyph.left = int16_t(left);
    glyph.right = int16_t(left + width);
    glyph.top = int16_t(top);
    glyph.bottom = int16_t(top + height);
    glyph.colour = argb;
    return glyph;
}

// Step 3's rule, lane by lane, for one glyph over one pixel.
RPixel referenceOver(RPixel pixel, uint32_t argb, int32_t c)
{
    const int32_t lanes[4] = {int32_t(argb & 0xff), int32_t(argb >> 8 & 0xff), int32_t(argb >> 16 & 0xff),
                              int32_t(argb >> 24)};
    const int32_t alpha = lanes[3];
    uint16_t* out[4] = {&pixel.b, &pixel.g, &pixel.r, &pixel.a};
    for (int i = 0; i < 4; ++i) {
        const int32_t below = *out[i];
        *out[i] = uint16_t(below + int32_t(std::floor(double(c) * (lanes[i] - std::floor(below * alpha / 256.0)) / 256.0)));
    }
    return pixel;
}

// A kind-4 colour on `scene`'s raster with the glyphs given, its index sorted as the
// raster's intake sorts it.
struct GlyphColour {
    GlyphColour(Scene& scene, FakeRenderer& renderer, const std::vector<DensityGlyph>& glyphs, bool direct = false)
    {
        uint32_t order = 1;
        colour.reset(render::createGlyphCoverageColour(&scene.raster, nullptr, order, direct));
        RDensityInfo* density = colour->densityInfo();
        density->m_renderer = &renderer;
        for (const DensityGlyph& glyph : glyphs)
            density->addGlyph(glyph, 0);
        render::sortPairs(density->m_index, density->m_glyphCount);
        colour->prepare();
    }
    // Builds pixels [x0, x1) of `row` over `pixels` (indexed from x 0).
    void span(Scene& scene, int32_t row, int32_t x0, int32_t x1, std::vector<RPixel>& pixels)
    {
        scene.raster.m_y = row;
        colour->m_buildSpan(colour.get(), x0, x1, pixels.data() + x0);
    }
    std::unique_ptr<RColor> colour;
};

// Coverage that differs in every pixel, none zero.
int32_t ramp(int32_t x, int32_t y)
{
    return 1 + (x * 37 + y * 59) % 255;
}

TEST(GlyphSpans, GreyCoverageMatchesTheLaneByLaneRule)
{
    Scene scene(1);
    FakeRenderer renderer;
    // Two overlapping glyphs (b starts inside a) and one the renderer leaves without an
    // image, which is left out while the others paint.
    const std::vector<DensityGlyph> glyphs = {
        greyGlyph(renderer, 1, 2, 0, 8, 6, 0xff2050a0, ramp),
        greyGlyph(renderer, 2, 6, 2, 8, 6, 0x80402010, [](int32_t x, int32_t y) { return (x + y) % 3 ? 200 : 0; }),
        greyGlyph(renderer, 3, 0, 1, 4, 4, 0xffffffff, ramp),
    };
    renderer.m_missing.insert(3);
    GlyphColour text(scene, renderer, glyphs);
    // Half the row translucent, half opaque.
    auto background = [](int32_t x) { return x < 8 ? RPixel{10, 20, 30, 40} : RPixel{50, 60, 70, 255}; };
    for (int32_t row = 0; row < 8; ++row) {
        SCOPED_TRACE(row);
        std::vector<RPixel> pixels(16), expected(16);
        for (int32_t x = 0; x < 16; ++x)
            pixels[size_t(x)] = expected[size_t(x)] = background(x);
        for (int32_t x = 0; x < 16; ++x) {
            for (const DensityGlyph& g : {glyphs[0], glyphs[1]}) {
                if (x < g.left || x >= g.right || row < g.top || row >= g.bottom)
                    continue;
                const auto& image = renderer.m_images[reinterpret_cast<uintptr_t>(g.glyph)];
                const int32_t width = g.right - g.left;
                const int32_t c = image[size_t((g.bottom - 1 - row) * width + (x - g.left))];
                if (c)
                    expected[size_t(x)] = referenceOver(expected[size_t(x)], g.colour, c);
            }
        }
        // Two spans left to right, then the first again: a span left of the last one
        // restarts at the list's start.
        text.span(scene, row, 0, 7, pixels);
        text.span(scene, row, 7, 16, pixels);
        EXPECT_EQ(pixels, expected);
        std::vector<RPixel> again(16);
        for (int32_t x = 0; x < 16; ++x)
            again[size_t(x)] = background(x);
        text.span(scene, row, 7, 16, again);
        text.span(scene, row, 0, 7, again);
        EXPECT_EQ(again, expected);
    }
    EXPECT_EQ(renderer.m_renders[3], 1) << "the glyph without an image is asked for once";
    // Back to a row above: the cache starts again from the top of the index.
    RDensityInfo* density = text.colour->densityInfo();
    std::vector<RPixel> first(16);
    text.span(scene, 0, 0, 16, first);
    EXPECT_EQ(density->m_currentRow, 0);
    EXPECT_EQ(density->m_activeCount, 1) << "only the first glyph reaches row 0";
    EXPECT_EQ(density->m_active[1].left, RDensityInfo::kRowLimit) << "closed by the sentinel";
    EXPECT_EQ(density->m_cacheEnd, 1) << "until the next glyph's top row";
}

TEST(GlyphSpans, GammaModeBlendsOpaquePixelsInLinearSpaceAndCurvesTheRest)
{
    auto decode = [](int32_t i) { return int32_t(std::lround(255 * std::pow(i / 255.0, 1.8))); };
    auto encode = [](int32_t i) { return int32_t(std::lround(255 * std::pow(i / 255.0, 1 / 1.8))); };
    Scene scene(1);
    FakeRenderer renderer;
    struct Case {
        uint32_t colour;
        int32_t coverage;
    };
    const Case cases[] = {{0xff3070c0, 200}, {0xff3070c0, 17}, {0xa0204060, 128}, {0x40102030, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour << std::dec << " coverage " << c.coverage);
        DensityGlyph glyph = greyGlyph(renderer, 9, 0, 0, 2, 1, c.colour, [&](int32_t, int32_t) { return c.coverage; });
        glyph.gammaMode = 1;
        glyph.luminanceClass = 3;
        GlyphColour text(scene, renderer, {glyph});
        std::vector<RPixel> pixels = {RPixel{40, 90, 200, 255}, RPixel{20, 30, 40, 128}};
        const std::vector<RPixel> below = pixels;
        text.span(scene, 0, 0, 2, pixels);
        // Opaque: e(d(L) + c (d(C') - d(L)) / 256), alpha kept.
        const int32_t a = int32_t(c.colour >> 24);
        const int32_t channels[3] = {int32_t(c.colour & 0xff), int32_t(c.colour >> 8 & 0xff),
                                     int32_t(c.colour >> 16 & 0xff)};
        const uint16_t lanes[3] = {below[0].b, below[0].g, below[0].r};
        const uint16_t got[3] = {pixels[0].b, pixels[0].g, pixels[0].r};
        for (int i = 0; i < 3; ++i) {
            const int32_t over = a < 255 ? (channels[i] + (lanes[i] * (256 - a) >> 8)) & 0xff : channels[i];
            const int32_t d = decode(lanes[i]);
            EXPECT_EQ(got[i], encode(d + ((c.coverage * (decode(over) - d)) >> 8))) << "lane " << i;
        }
        EXPECT_EQ(pixels[0].a, 255);
        // Translucent: the class curve's coverage under the plain rule.
        EXPECT_EQ(pixels[1], referenceOver(below[1], c.colour, render::luminanceCurve(3, uint8_t(c.coverage))));
    }
}

TEST(GlyphSpans, LuminanceCurvesPassThroughTheirSamplesAndRise)
{
    const int32_t samples[7][3] = {{38, 82, 138},  {42, 90, 149},  {59, 120, 183}, {73, 136, 197},
                                   {82, 145, 202}, {92, 154, 207}, {103, 162, 212}};
    for (int32_t k = 1; k <= 7; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(render::luminanceCurve(k, 0), 0);
        EXPECT_EQ(render::luminanceCurve(k, 64), samples[k - 1][0]);
        EXPECT_EQ(render::luminanceCurve(k, 128), samples[k - 1][1]);
        EXPECT_EQ(render::luminanceCurve(k, 192), samples[k - 1][2]);
        EXPECT_EQ(render::luminanceCurve(k, 255), 255);
        for (int32_t i = 1; i < 256; ++i)
            EXPECT_LE(render::luminanceCurve(k, uint8_t(i - 1)), render::luminanceCurve(k, uint8_t(i))) << i;
    }
}

TEST(GlyphSpans, SubpixelCoverageChangesEachChannelByItsOwnCoverage)
{
    Scene scene(1);
    FakeRenderer renderer;
    // One row of eight words: coverages (blue, green, red) and, at pixel 1, a skip of 3.
    const uint32_t words[8] = {0x00ff8000, 0x03204080, 0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00102030, 0, 0x000000ff};
    DensityGlyph glyph = greyGlyph(renderer, 5, 0, 0, 8, 1, 0xff804020, [](int32_t, int32_t) { return 0; });
    std::vector<uint8_t>& image = renderer.m_images[5];
    image.assign(reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words + 8));
    GlyphColour text(scene, renderer, {glyph}, true);
    EXPECT_EQ(text.colour->m_kind, RColor::kGlyphCoverage);
    const RPixel background{100, 150, 200, 255};
    std::vector<RPixel> pixels(8, background);
    text.span(scene, 0, 0, 8, pixels);
    for (int32_t x = 0; x < 8; ++x) {
        SCOPED_TRACE(x);
        const bool skipped = x >= 2 && x <= 4;
        const uint32_t word = skipped ? 0 : words[x];
        RPixel expected = background;
        const int32_t colour[3] = {0x20, 0x40, 0x80};
        uint16_t* lanes[3] = {&expected.b, &expected.g, &expected.r};
        for (int i = 0; i < 3; ++i) {
            const int32_t c = int32_t(word >> (8 * i) & 0xff);
            const int32_t l = *lanes[i];
            *lanes[i] = uint16_t(l + int32_t(std::floor(c * (colour[i] - std::floor(l * 255 / 256.0)) / 256.0)));
        }
        EXPECT_EQ(pixels[size_t(x)], expected) << (skipped ? "skipped" : "");
        EXPECT_EQ(pixels[size_t(x)].a, 255);
    }
}

TEST(GlyphSpans, TextColoursPremultiplyAndTransform)
{
    Scene scene(1);
    RColor* list = nullptr;
    uint32_t order = 7;
    std::unique_ptr<RColor> opaque(render::createTextColour(&scene.raster, &list, 0xff102030, nullptr, order));
    EXPECT_EQ(opaque->m_blend, 0);
    EXPECT_EQ(opaque->m_colour, (RPixel{0x30, 0x20, 0x10, 255}));
    EXPECT_EQ(opaque->m_order, 7u);
    EXPECT_TRUE(opaque->m_flags & RColor::kPrepared) << "prepared for the canvas the raster has";
    std::unique_ptr<RColor> half(render::createTextColour(&scene.raster, &list, 0x80ff8040, nullptr, order));
    EXPECT_EQ(half->m_blend, 1);
    EXPECT_EQ(half->m_colour, (RPixel{0x40 * 129 / 256, 0x80 * 129 / 256, 0xff * 129 / 256, 128}));
    render::ColorTransform transform;
    transform.flags = render::ColorTransform::kHasMultiply | render::ColorTransform::kHasAdd;
    transform.redMultiplier = 512;
    transform.redOffset = 10;
    transform.greenMultiplier = 256;
    transform.greenOffset = -300;
    transform.blueMultiplier = 128;
    transform.blueOffset = 5;
    transform.alphaMultiplier = 256;
    transform.alphaOffset = 0;
    std::unique_ptr<RColor> shifted(render::createTextColour(&scene.raster, &list, 0xffc08060, &transform, order));
    EXPECT_EQ(shifted->m_colour, (RPixel{0x60 / 2 + 5, 0, 255, 255})) << "each channel clamped to 0..255";
    std::unique_ptr<RColor> grey(render::createGlyphCoverageColour(&scene.raster, &list, order, false));
    std::unique_ptr<RColor> direct(render::createGlyphCoverageColour(&scene.raster, &list, order, true));
    EXPECT_EQ(grey->m_kind, RColor::kGlyphText);
    EXPECT_EQ(direct->m_kind, RColor::kGlyphCoverage);
    EXPECT_EQ(grey->m_colour, (RPixel{0, 255, 0, 255}));
    EXPECT_EQ(grey->m_blend, 1);
    EXPECT_EQ(grey->m_order, 10u);
    EXPECT_EQ(direct->m_order, 11u);
    EXPECT_EQ(order, 12u);
    EXPECT_NE(grey->densityInfo(), nullptr);
    EXPECT_EQ(grey->densityInfo()->m_glyphCount, 0);
    // The newest heads the list.
    EXPECT_EQ(list, direct.get());
    EXPECT_EQ(direct->m_link, grey.get());
    EXPECT_EQ(direct->m_shapeLink, grey.get());
    EXPECT_EQ(grey->m_link, shifted.get());
    EXPECT_EQ(half->m_link, opaque.get());
}

// Rows of small glyphs over the whole of a canvas, drawn inside one rectangle over an
// opaque background.
std::vector<uint8_t> drawText(Gelmo::BackgroundThreadManager* pool, int32_t processors, FakeRenderer& renderer)
{
    constexpr int32_t kWidth = 320;
    constexpr int32_t kHeight = 240;
    Scene scene(1, 10, 0, nullptr, kWidth, kHeight);
    scene.raster.m_threadPool = pool;
    scene.raster.m_processors = processors;
    RColor* background = scene.colour(0xff204060);
    scene.shape(scene.rect(background, 0, 0, kWidth, kHeight), background);
    uint32_t order = 100;
    RColor* list = nullptr;
    std::unique_ptr<RColor> text(render::createGlyphCoverageColour(&scene.raster, &list, order, false));
    RDensityInfo* density = text->densityInfo();
    density->m_renderer = &renderer;
    uintptr_t id = 1;
    // Glyph rows overlapping each other vertically, added bottom row first: the intake
    // sorts them by their top row.
    for (int32_t top = kHeight - 14; top >= 0; top -= 9) {
        for (int32_t left = int32_t(id % 5); left + 12 <= kWidth; left += 11, ++id) {
            const uint32_t colour = 0xff000000u | uint32_t(id * 0x9e3779b1u & 0xffffff);
            density->addGlyph(greyGlyph(renderer, id, left, top, 12, 12, colour,
                                        [id](int32_t x, int32_t y) { return ramp(x + int32_t(id), y) & 0xf0; }),
                              0);
        }
    }
    scene.shape(scene.rect(text.get(), 0, 0, kWidth, kHeight), text.get());
    scene.raster.paint();
    if (pool) {
        EXPECT_NE(scene.raster.m_bands[0], nullptr) << "painted in bands";
    }
    return std::vector<uint8_t>(scene.canvas.memory(), scene.canvas.memory() + size_t(kWidth * kHeight * 4));
}

TEST(GlyphSpans, BandsPaintTheSameBytesAndAskForEachImageOnce)
{
    platform::SpinLock lock;
    Gelmo::BackgroundThreadManager threads(lock, 5);
    FakeRenderer alone;
    const std::vector<uint8_t> one = drawText(nullptr, 1, alone);
    FakeRenderer banded;
    const std::vector<uint8_t> four = drawText(&threads, 4, banded);
    EXPECT_EQ(four, one);
    std::set<uint32_t> distinct;
    for (size_t i = 0; i < one.size(); i += 4)
        distinct.insert(uint32_t(one[i]) | uint32_t(one[i + 1]) << 8 | uint32_t(one[i + 2]) << 16);
    EXPECT_GT(distinct.size(), 100u) << "the glyphs painted in their colours";
    ASSERT_EQ(banded.m_renders.size(), banded.m_images.size());
    for (const auto& [id, renders] : banded.m_renders)
        EXPECT_EQ(renders, 1) << "glyph " << id;
}

} // namespace
