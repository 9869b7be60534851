// The CFF glyph renderer on hand-built fonts: origin snapping, stem darkening and its
// orientation retry, synthetic bold, subpixel samples, the refusals; the hint map and
// the darkened outline builder on their own.
#include "text/layout/GlyphRenderer.h"
#include "text/layout/HintMap.h"
#include "text/layout/tests/CFFWriter.h"
#include "text/layout/tests/OpenedCFF.h"
#include "text/layout/tests/RendererFonts.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace cts::test {
namespace {

using GlyphRendererTest = vello::test::ProcessHeapTest;

constexpr int32_t kOne = 0x10000;

int32_t fx(double v)
{
    return int32_t(std::lround(v * 65536));
}

// Glyph 1: a counter-clockwise stem 100 units wide (x 100 to 200, y 0 to 700), with its
// horizontal stem hints; glyph 2: the same stem drawn clockwise; glyph 3: a box x 100 to
// 600, y 330 to 470, hinted as one horizontal stem. Widths 500.
std::vector<uint8_t> testFont()
{
    CFFTableSpec spec;
    spec.charstrings = {
        Bytes{14},
        csArgs({500, 0, 700}) + op(1) + csArgs({100, 0}) + op(21) + csArgs({100, 0, 0, 700, -100, 0}) + op(5) + op(14),
        csArgs({500}) + csArgs({100, 0}) + op(21) + csArgs({0, 700, 100, 0, 0, -700}) + op(5) + op(14),
        csArgs({500, 330, 140}) + op(1) + csArgs({100, 330}) + op(21) + csArgs({500, 0, 0, 140, -500, 0}) + op(5) + op(14),
    };
    return openTypeWithCFF(cffTable(spec), 4);
}

// A renderer over a font opened (styled bold when asked) from bytes.
struct TestRenderer {
    explicit TestRenderer(std::vector<uint8_t> fontBytes, bool bold = false, uint32_t mode = kRenderCoverage,
                          uint32_t flags = 0)
        : bytes(std::move(fontBytes))
    {
        source = fontSourceFromMemory(&allocator, &err, bytes.data(), uint32_t(bytes.size()), 0, nullptr);
        const FontStyleRequest request{nullptr, 0, bold ? 1u : 0u, 0};
        if (source)
            font = fontOpenStyled(&allocator, &err, source, 0, &request);
        if (font)
            renderer = rendererCreate(&allocator, &err, font, &allocator, mode, flags);
    }
    ~TestRenderer()
    {
        releaseBytes(&allocator, bitmap.buffer);
        releaseBytes(&allocator, path.buffer);
        rendererDestroy(renderer);
        fontClose(font);
        if (source)
            source->destroy(source);
    }
    TestRenderer(const TestRenderer&) = delete;
    TestRenderer& operator=(const TestRenderer&) = delete;

    PathOutput& outline(uint32_t glyph, const GlyphTransform& t)
    {
        err = 0;
        rendererGlyphPath(renderer, &err, glyph, &t, &path);
        return path;
    }
    GlyphBitmap& image(uint32_t glyph, const GlyphTransform& t)
    {
        err = 0;
        rendererGlyphBitmap(renderer, &err, glyph, &t, &bitmap);
        return bitmap;
    }

    std::vector<uint8_t> bytes;
    Allocator allocator = sizeClassAllocator();
    ErrorCell err = 0;
    FontSource* source = nullptr;
    Font* font = nullptr;
    GlyphRenderer* renderer = nullptr;
    PathOutput path;
    GlyphBitmap bitmap;
};

GlyphTransform scaled(double pixels, double tx = 0, double ty = 0, bool mirrored = false)
{
    GlyphTransform t;
    t.a = fx(mirrored ? -pixels : pixels);
    t.d = fx(pixels);
    t.tx = fx(tx);
    t.ty = fx(ty);
    return t;
}

double width(const PathOutput& p)
{
    return (p.xMax - p.xMin) / 65536.0;
}

double height(const PathOutput& p)
{
    return (p.yMax - p.yMin) / 65536.0;
}

TEST_F(GlyphRendererTest, RendersGlyphsForTheTransformAndRefusesWhatItCannot)
{
    struct Case {
        const char* what;
        void (*check)();
    };
    const Case cases[] = {
        {"an upright hinted glyph keeps its fractional x origin and gets a whole-pixel y origin",
         [] {
             TestRenderer r(testFont(), false, kRenderCoverage, kRenderHinting);
             const PathOutput& p = r.outline(1, scaled(10, 10.3, 20.7));
             ASSERT_EQ(r.err, 0u);
             EXPECT_EQ(p.xMin, fx(10.3) + kOne);
             EXPECT_EQ(p.yMin, 21 * kOne);
             EXPECT_EQ(p.penX, fx(10.3) + 5 * kOne);
             EXPECT_EQ(p.penY, 21 * kOne);
             const GlyphBitmap& b = r.image(1, scaled(10, 10.3, 20.7));
             ASSERT_EQ(r.err, 0u);
             EXPECT_EQ(b.bottom, 21);
             EXPECT_EQ(b.left, 11);
             EXPECT_EQ(b.width, 2) << "x 11.3 to 12.3";
         }},
        {"darkening thickens stems by at most 400/p thousandths of an em, and not at all above 2333",
         [] {
             TestRenderer plain(testFont());
             TestRenderer dark(testFont(), false, kRenderCoverage, kRenderDarkening);
             for (double pixels : {6.0, 10.0, 16.0}) {
                 const double base = width(plain.outline(1, scaled(pixels)));
                 const double darkened = width(dark.outline(1, scaled(pixels)));
                 ASSERT_EQ(dark.err, 0u);
                 const double thickening = (darkened - base) / pixels * 1000;
                 EXPECT_GT(thickening, 0) << pixels;
                 EXPECT_LE(thickening, 400 / pixels + 0.01) << pixels;
                 EXPECT_GT(height(dark.outline(1, scaled(pixels))), height(plain.outline(1, scaled(pixels)))) << pixels;
             }
             // The default vertical stem is 75 units: 75 x 32 pixels = 2400.
             EXPECT_EQ(width(dark.outline(1, scaled(32))), width(plain.outline(1, scaled(32))));
         }},
        {"a mirrored transform draws the unmirrored darkened glyph, clockwise contours too",
         [] {
             TestRenderer plain(testFont());
             TestRenderer dark(testFont(), false, kRenderCoverage, kRenderDarkening);
             const double base = width(plain.outline(1, scaled(10)));
             for (uint32_t glyph : {1u, 2u}) {
                 const PathOutput upright = dark.outline(glyph, scaled(10));
                 const PathOutput mirrored = dark.outline(glyph, scaled(10, 0, 0, true));
                 ASSERT_EQ(dark.err, 0u);
                 EXPECT_GT(width(upright), base) << glyph;
                 EXPECT_EQ(mirrored.xMin, -upright.xMax) << glyph;
                 EXPECT_EQ(mirrored.xMax, -upright.xMin) << glyph;
                 EXPECT_EQ(mirrored.yMax, upright.yMax) << glyph;
             }
         }},
        {"mode 2 with no filter gives three unfiltered samples a pixel",
         [] {
             TestRenderer r(testFont(), false, kRenderSubpixel, kRenderNoSubpixelFilter);
             const GlyphBitmap& b = r.image(1, scaled(10));
             ASSERT_EQ(r.err, 0u);
             EXPECT_EQ(b.rowBytes, 3 * b.width);
             // The stem covers samples 3 to 5 exactly; the bitmap starts two samples
             // before it, aligned down to a whole pixel.
             EXPECT_EQ(b.left, 0);
             const std::vector<uint8_t> row(b.buffer, b.buffer + b.rowBytes);
             EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 0, 0, 0}));
             EXPECT_EQ(b.penX, 5 * kOne);
             rendererSetFlags(r.renderer, &r.err, 0);
             const GlyphBitmap& filtered = r.image(1, scaled(10));
             EXPECT_EQ(filtered.buffer[2], (12 * 255 + 18) / 36) << "the default filter spreads into the margin";
             EXPECT_EQ(filtered.buffer[4], (255 * 34 + 18) / 36);
         }},
        {"scale 2500 is refused with an empty output and the pen at the origin",
         [] {
             TestRenderer r(testFont());
             const GlyphBitmap& b = r.image(1, scaled(2500, 3, 4));
             EXPECT_EQ(r.err, 0x1153111u);
             EXPECT_EQ(b.width, 0);
             EXPECT_EQ(b.height, 0);
             EXPECT_EQ(b.rowBytes, 0);
             EXPECT_EQ(b.penX, 3 * kOne);
             EXPECT_EQ(b.penY, 4 * kOne);
             const PathOutput& p = r.outline(1, scaled(10, 24001));
             EXPECT_EQ(r.err, 0x1153111u);
             EXPECT_EQ(p.wordCount, 0u);
             EXPECT_EQ(p.xMax, 0);
             EXPECT_EQ(p.penX, 24001 * kOne);
         }},
        {"synthetic bold of a 1000-unit font at 10 pixels thickens by at least a pixel",
         [] {
             TestRenderer plain(testFont());
             TestRenderer bold(testFont(), true);
             ASSERT_NE(bold.font, nullptr);
             ASSERT_EQ(fontSyntheticBold(bold.font), 1u);
             EXPECT_GE(width(bold.outline(1, scaled(10))) - width(plain.outline(1, scaled(10))), 1.0 - 1e-4);
             EXPECT_EQ(bold.err, 0u);
         }},
        {"a TrueType font is refused",
         [] {
             TestRenderer r(fontWithoutCFF());
             EXPECT_EQ(r.renderer, nullptr);
             EXPECT_EQ(r.err, 0x703104u);
         }},
        {"a glyph past the count",
         [] {
             TestRenderer r(testFont());
             ASSERT_EQ(rendererGlyphCount(r.renderer), 4u);
             const GlyphBitmap& b = r.image(4, scaled(10, 1, 2));
             EXPECT_EQ(r.err, 0x12F2E03u);
             EXPECT_EQ(b.width, 0);
             EXPECT_EQ(b.penY, 2 * kOne);
             r.outline(4, scaled(10));
             EXPECT_EQ(r.err, 0x12F2E03u);
         }},
        {"modes, outline kinds and flags out of range",
         [] {
             TestRenderer r(testFont());
             rendererSetMode(r.renderer, &r.err, 3);
             EXPECT_EQ(r.err, 0x33D3103u);
             r.err = 0;
             rendererSetOutlineKind(r.renderer, &r.err, 4);
             EXPECT_EQ(r.err, 0x3503103u);
             r.err = 0;
             rendererSetFlags(r.renderer, &r.err, 16);
             EXPECT_EQ(r.err, 0x35F3103u);
             TestRenderer badMode(testFont(), false, 3, 0);
             EXPECT_EQ(badMode.err, 0x33D3103u);
             TestRenderer badFlags(testFont(), false, 0, 16);
             EXPECT_EQ(badFlags.err, 0x35F3103u);
         }},
        {"mode 0 sets the pixels the stem covers",
         [] {
             TestRenderer r(testFont(), false, kRenderMonochrome, 0);
             const GlyphBitmap& b = r.image(3, scaled(10, 0, 0.3));
             ASSERT_EQ(r.err, 0u);
             EXPECT_EQ(b.width, 5);
             EXPECT_EQ(b.rowBytes, 1);
             ASSERT_EQ(b.height, 2);
             // The upper row is covered whole; the lower one at 0.4, below the threshold
             // of half the 1.1-pixel horizontal stem.
             EXPECT_EQ(b.buffer[0], 0xF8);
             EXPECT_EQ(b.buffer[1], 0x00);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

// A renderer record set up by hand for the hint map: `scale` pixels per unit.
struct HintSetup {
    explicit HintSetup(double scale)
    {
        renderer.scaler.yScale = renderer.scaler.xScale = scale;
        growArrayInit(&stems, &allocator, &err, sizeof(StemRecord));
    }
    ~HintSetup() { growArrayRelease(&stems); }
    void stem(double bottom, double top)
    {
        auto* s = static_cast<StemRecord*>(growArrayAppend(&stems));
        s->bottom = fx(bottom);
        s->top = fx(top);
    }
    HintMap& build()
    {
        buildHintMap(&initial, nullptr, &stems, nullptr, true, &renderer, 0);
        return initial;
    }
    double device(double y) { return mapThroughHints(&initial, fx(y)) / 65536.0; }

    Allocator allocator = sizeClassAllocator();
    ErrorCell err = 0;
    GlyphRenderer renderer;
    GrowArray stems;
    HintMap initial;
};

TEST_F(GlyphRendererTest, TheHintMapAlignsStemsAndTheBuilderDarkensByDirection)
{
    {
        SCOPED_TRACE("a 1.4-pixel stem ends with one edge on a pixel and keeps its width");
        HintSetup h(0.01);
        h.stem(330, 470);
        h.build();
        EXPECT_NEAR(h.device(330), 3.0, 1e-4);
        EXPECT_NEAR(h.device(470) - h.device(330), 1.4, 1e-4);
        EXPECT_NEAR(h.device(0), 0, 1e-4) << "the baseline stays";
    }
    {
        SCOPED_TRACE("a stem in a blue zone under overshoot suppression lands on the flat edge");
        HintSetup h(0.01);
        CFFFont cff;
        cff.priv.blueValues = {4, {-15 * kOne, 0, 700 * kOne, 712 * kOne}};
        cff.priv.blueScale = fx(0.039625);
        cff.priv.blueShift = 7 * kOne;
        cff.priv.blueFuzz = kOne;
        h.renderer.cff = &cff;
        setupBlueZones(&h.renderer);
        ASSERT_EQ(h.renderer.blues.suppressOvershoot, 1u);
        h.stem(560, 710);
        h.build();
        EXPECT_EQ(mapThroughHints(&h.initial, fx(710)), 7 * kOne);
    }
    {
        SCOPED_TRACE("stems whose rounding would come within half a pixel never overlap");
        struct Case {
            double upperBottom, upperTop;
            // The lower stem is 140 to 270: its move of +0.3 is kept only when the
            // upper one moves clear of it.
            double lowerTop;
        };
        for (const Case& c : {Case{340, 470, 3.0}, Case{320, 440, 2.7}}) {
            HintSetup h(0.01);
            h.stem(140, 270);
            h.stem(c.upperBottom, c.upperTop);
            h.build();
            EXPECT_NEAR(h.device(270), c.lowerTop, 1e-4) << c.upperBottom;
            EXPECT_LE(h.device(270), h.device(c.upperBottom)) << c.upperBottom;
            EXPECT_NEAR(h.device(c.upperTop) - h.device(c.upperBottom), (c.upperTop - c.upperBottom) / 100, 1e-4);
        }
    }
    {
        SCOPED_TRACE("darkening offsets by direction: a rightward line stays, a leftward one rises by twice yo");
        OutlineBuilder b;
        b.darkening = true;
        b.darkenX = 10 * kOne;
        b.darkenY = 20 * kOne;
        struct Case {
            int dx, dy;
            double ox, oy;
        };
        for (const Case& c : {Case{1, 0, 0, 0}, Case{-1, 0, 0, 40}, Case{0, 1, 10, 20}, Case{0, -1, -10, 20},
                              Case{1, 1, 7, 6}, Case{1, -1, -7, 6}, Case{-1, 1, 7, 34}, Case{-1, -1, -7, 34}}) {
            int32_t ox, oy;
            darkeningOffset(&b, c.dx * kOne, c.dy * kOne, &ox, &oy);
            EXPECT_EQ(ox, fx(c.ox)) << c.dx << "," << c.dy;
            EXPECT_EQ(oy, fx(c.oy)) << c.dx << "," << c.dy;
        }
        b.reverse = true;
        int32_t ox, oy;
        darkeningOffset(&b, -kOne, 0, &ox, &oy);
        EXPECT_EQ(oy, 0) << "reversed, a leftward line stays";
        b.darkening = false;
        darkeningOffset(&b, -kOne, 0, &ox, &oy);
        EXPECT_EQ(oy, 0);
    }
}

// The glyph's path words as contours of points, each flagged on or off the curve.
std::vector<RecordedContour> pathContours(const PathOutput& p)
{
    std::vector<RecordedContour> out;
    for (uint32_t at = 0; at < p.wordCount;) {
        const int32_t kind = p.buffer[at++];
        const uint32_t points = kind == kPathCubic ? 3 : kind == kPathQuadratic ? 2 : 1;
        if (kind == kPathMove)
            out.push_back({});
        for (uint32_t i = 0; i < points; ++i, at += 2)
            out.back().push_back({p.buffer[at], p.buffer[at + 1], i + 1 == points});
    }
    return out;
}

TEST_F(GlyphRendererTest, WithDarkeningOffThePathIsTheHintedOutlinePointForPoint)
{
    TestRenderer r(testFont(), false, kRenderCoverage, kRenderHinting);
    for (uint32_t glyph : {1u, 3u}) {
        const GlyphTransform t = scaled(10, 0.25, 0.75);
        const std::vector<RecordedContour> got = pathContours(r.outline(glyph, t));
        ASSERT_EQ(r.err, 0u);
        // What the interpreter draws, mapped through a hint map of the glyph's stems.
        RecordingSink sink;
        HintData hints;
        hintDataInit(&hints, &r.allocator, &r.renderer->err);
        int32_t advance[2];
        renderGlyphOutline(r.renderer, glyph, &sink, &hints, advance);
        HintMap initial;
        buildHintMap(&initial, nullptr, &hints.horizontalStems, nullptr, true, r.renderer, 0);
        std::vector<RecordedContour> expected;
        for (const RecordedContour& contour : sink.contours) {
            expected.push_back({});
            for (const RecordedPoint& p : contour) {
                const PathPoint d = transformPoint(&r.renderer->scaler, &initial, p.x, p.y);
                expected.back().push_back({d.x, d.y, p.on});
            }
            if (!(contour.back() == contour.front()))
                expected.back().push_back(expected.back().front());
        }
        hintDataRelease(&hints);
        EXPECT_EQ(got, expected) << glyph;
    }
}

} // namespace
} // namespace cts::test
