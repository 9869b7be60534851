#include "text/glyphs/core/GlyphPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace saffron {
namespace {

struct FieldFree {
    void operator()(GlyphDistanceField* field) const { freeGlyphDistanceField(nullptr, field); }
};
using FieldPtr = std::unique_ptr<GlyphDistanceField, FieldFree>;

constexpr Fixed kOne = kFixedOne;

GlyphRenderSpec request(float x0, float y0, float size, int32_t type = 0, float angle = 0.0f)
{
    GlyphRenderSpec r{};
    r.x0 = x0;
    r.y0 = y0;
    r.size = size;
    r.resolution = 72;
    r.xScale = 1.0f;
    r.yScale = 1.0f;
    r.pivotX = x0;
    r.pivotY = y0;
    r.angle = angle;
    r.gridFitType = type;
    r.outsideCutoff = -0.5f;
    r.insideCutoff = 0.5f;
    r.gamma = 1.0f;
    r.fringeLimiter = 1;
    r.fringeStrength = 0.5f;
    return r;
}

// A glyph with both alignment zones, as an outline source and as its record.
struct Glyph {
    std::vector<OutlineElement> elements{{kMoveTo, 100, 0}, {kLineTo, 400, 0}, {kLineTo, 400, 700}, {kLineTo, 100, 0}};
    GlyphOutlineSource source;
    FieldPtr field;

    explicit Glyph(int32_t flags = 3)
    {
        source.xmin = 100;
        source.xmax = 400;
        source.ymin = 0;
        source.ymax = 700;
        source.emSize = 1000;
        source.elementCount = 4;
        source.elements = elements.data();
        const float values[4] = {0.1f, 0.05f, 0.083f, 0.52f};
        packAlignmentValues(values, &source, flags);
        field.reset(createGlyphDistanceField(nullptr, &source));
    }
};

struct Placed {
    RasterParams params{};
    GlyphPlacement placement{0, 0, 0, 0, -1};
    GlyphScaleInfo scale{};
    GlyphFitRecord fit{};
};

Placed place(const GlyphDistanceField* header, const GlyphRenderSpec& r, int centre = 1)
{
    Placed p;
    setupGlyphRaster(nullptr, header, &r, &p.params, &p.placement, &p.scale, &p.fit, centre);
    return p;
}

TEST(GlyphPlacementTest, PixelSizeAndPlainPlacement)
{
    const Glyph glyph(0);
    const GlyphDistanceField* h = glyph.field.get();
    const GlyphRenderSpec r = request(10.3f, 20.6f, 12.0f);
    const Placed p = place(h, r);
    EXPECT_NEAR(p.params.pixelSize, 11.9971f, 1e-4f); // 12 * 910 / 65536 * 72

    int status = 0;
    const Fixed sx = fixedMul(786240, fixedDiv(kOne, floatToFixed(h->emSize), &status));
    EXPECT_EQ(p.params.matrix[0], fixedToFloat(sx));
    EXPECT_EQ(p.params.matrix[4], fixedToFloat(sx));
    EXPECT_EQ(p.params.matrix[1], 0.0f);
    EXPECT_EQ(p.params.matrix[3], 0.0f);
    EXPECT_EQ(p.placement.width, fixedFloor(sx + kOne));
    const Fixed tx = floatToFixed(10.3f) - fixedMul(floatToFixed(h->xOffset), sx) - kFixedHalf;
    EXPECT_EQ(p.placement.x, fixedFloor(tx + kFixedHalf));
    EXPECT_EQ(p.params.matrix[2], fixedToFloat(tx - p.placement.x * kOne));
    EXPECT_EQ(p.placement.phase, -1); // not written without grid fitting
    EXPECT_EQ(p.params.gridFitType, 0);
    EXPECT_EQ(p.scale.factors[0], fixedToFloat(fixedMul(floatToFixed(h->scale), sx)));
    EXPECT_EQ(p.scale.xShift, 0.0f);

    Placed none;
    setupGlyphRaster(nullptr, nullptr, &r, &none.params, &none.placement, &none.scale, nullptr, 1);
    EXPECT_EQ(none.placement.width, 0);
    EXPECT_EQ(none.placement.height, 0);
}

TEST(GlyphPlacementTest, ReferenceDistancesFitToThePixelGrid)
{
    struct Case {
        const char* name;
        double b;
        bool thirds;
        Fixed bias;
        double target;
    };
    const Case cases[] = {
        {"across, pixels", 7.4, false, kFixedHalf, 7.0},
        {"across, thirds", 7.4, true, kFixedHalf, 7.0 + 1.0 / 3},
        {"across, rounds up", 7.5, false, kFixedHalf, 8.0},
        {"down: 7.2 rounds up", 7.2 + 1.0 / 65536, false, 0xCCCC, 8.0},
        {"down: 7.19 rounds down", 7.19, false, 0xCCCC, 7.0},
    };
    for (const Case& c : cases) {
        const Fixed target = gridFitTarget(static_cast<Fixed>(c.b * 65536), c.thirds, c.bias);
        // A third is 21845 units, so thirds come out a few units short.
        EXPECT_NEAR(target / 65536.0, c.target, 8.0 / 65536) << c.name;
    }

    struct Shift {
        const char* name;
        double z;
        bool thirds;
        double w;
        int32_t phase;
    };
    const Shift shifts[] = {
        {"to the boundary", 10.3, false, 0.2, 9},
        {"down to the boundary", 10.9, false, -0.4, 9},
        {"thirds, right", 10.9, true, -0.4 + 1.0 / 3, 2},
        {"thirds, left", 10.2, true, 0.3 - 1.0 / 3, 0},
        {"thirds, near", 10.45, true, 0.05, 9},
    };
    for (const Shift& s : shifts) {
        int32_t phase = 9;
        const Fixed w = gridFitShift(static_cast<Fixed>(s.z * 65536), s.thirds, &phase);
        EXPECT_NEAR(w / 65536.0, s.w, 2.0 / 65536) << s.name;
        EXPECT_EQ(phase, s.phase) << s.name;
    }
}

TEST(GlyphPlacementTest, GridFittingScalesAndShiftsByTheZones)
{
    const Glyph glyph;
    const GlyphDistanceField* h = glyph.field.get();
    const Placed plain = place(h, request(10.3f, 20.6f, 40.0f, 0));
    const Placed fitted = place(h, request(10.3f, 20.6f, 40.0f, 1));
    // The stem distance a2 * em * sx becomes whole pixels.
    const double stem = fitted.fit.fitX * double(h->alignment[2]) * double(h->emSize);
    EXPECT_NEAR(stem, std::round(stem), 2e-3);
    EXPECT_NE(fitted.fit.fitX, plain.params.matrix[0]);
    EXPECT_EQ(fitted.params.matrix[0], fitted.fit.fitX);
    EXPECT_EQ(fitted.placement.phase, 1);
    EXPECT_EQ(fitted.fit.flags, kFitOn | kFitHorizontalZone | kFitVerticalZone);
    // The horizontal zone edge lands on a pixel boundary.
    const double zoneEdge = fitted.placement.x + fitted.params.matrix[2] + double(fitted.fit.zoneX) * fitted.fit.fitX;
    EXPECT_NEAR(zoneEdge - std::floor(zoneEdge), 0.5, 2e-3);
    EXPECT_NE(fitted.scale.xShift, 0.0f);

    const Placed thirds = place(h, request(10.3f, 20.6f, 40.0f, 2));
    EXPECT_EQ(thirds.fit.flags, kFitOn | kFitHorizontalAxis | kFitThirds | kFitHorizontalZone | kFitVerticalZone);
    const double stemThirds = thirds.fit.fitX * double(h->alignment[2]) * double(h->emSize) * 3;
    EXPECT_NEAR(stemThirds, std::round(stemThirds), 6e-3);
    EXPECT_EQ(thirds.placement.width, fixedFloor(floatToFixed(thirds.fit.fitX) + 109226));
}

TEST(GlyphPlacementTest, CutoffsAreOrderedAndClamped)
{
    const Glyph glyph;
    struct Case {
        float outside, inside, wantOutside, wantInside;
    };
    const Case cases[] = {
        {-30.0f, 30.0f, -20.0f, 20.0f},
        {30.0f, -30.0f, -20.0f, 20.0f},
        {0.75f, -0.25f, -0.25f, 0.75f},
        {-0.3f, 0.7f, -0.3f, 0.7f},
        {0.4f, 0.4f, 0.4f, 0.4f},
    };
    for (const Case& c : cases) {
        GlyphRenderSpec r = request(0, 0, 12.0f);
        r.outsideCutoff = c.outside;
        r.insideCutoff = c.inside;
        const Placed p = place(glyph.field.get(), r);
        EXPECT_EQ(p.params.outsideCutoff, c.wantOutside) << c.outside << ", " << c.inside;
        EXPECT_EQ(p.params.insideCutoff, c.wantInside) << c.outside << ", " << c.inside;
    }
}

TEST(GlyphPlacementTest, RotationTurnsGridFittingOff)
{
    const Glyph glyph;
    for (int32_t type : {0, 1, 2, 3}) {
        const Placed p = place(glyph.field.get(), request(50.0f, 60.0f, 20.0f, type, 0.5f));
        EXPECT_EQ(p.params.gridFitType, 0) << type;
        EXPECT_EQ(p.fit.flags & kFitOn, 0) << type;
        EXPECT_NEAR(p.params.matrix[0], p.fit.fitX * std::cos(0.5f), 1e-3f);
        EXPECT_NEAR(p.params.matrix[3], p.fit.fitX * std::sin(0.5f), 1e-3f);
        EXPECT_NEAR(p.params.matrix[1], -p.fit.fitY * std::sin(0.5f), 1e-3f);
        EXPECT_GT(p.placement.width, 0);
    }
    const Placed outline = place(glyph.field.get(), request(50.25f, 60.0f, 20.0f, 3));
    const Placed none = place(glyph.field.get(), request(50.25f, 60.0f, 20.0f, 0));
    EXPECT_EQ(outline.params.gridFitType, 3);
    EXPECT_FLOAT_EQ(outline.params.matrix[2], none.params.matrix[2] - 0.25f); // pen snapped to whole pixels
}

TEST(GlyphPlacementTest, CachedPlacementEqualsAFreshOne)
{
    const Glyph glyph;
    for (int32_t type : {0, 1, 2}) {
        for (int centre : {0, 1}) {
            const Placed first = place(glyph.field.get(), request(10.3f, 20.6f, 17.0f, type), centre);
            for (float x0 : {11.1f, 57.62f, -3.4f}) {
                const GlyphRenderSpec moved = request(x0, 20.6f + x0 / 3, 17.0f, type);
                const Placed fresh = place(glyph.field.get(), moved, centre);
                GlyphPlacement cached{0, 0, 0, 0, -1};
                GlyphScaleInfo scale{};
                placeCachedGlyph(nullptr, &moved, &first.fit, &cached, &scale, centre);
                EXPECT_EQ(cached.x, fresh.placement.x) << type << " " << centre << " " << x0;
                EXPECT_EQ(cached.y, fresh.placement.y) << type << " " << centre << " " << x0;
                EXPECT_EQ(cached.phase, fresh.placement.phase) << type << " " << centre << " " << x0;
                EXPECT_EQ(scale.xShift, fresh.scale.xShift) << type << " " << x0;
                EXPECT_EQ(scale.yShift, fresh.scale.yShift) << type << " " << x0;
                EXPECT_EQ(scale.factors[2], fresh.scale.factors[2]);
            }
        }
    }
}

TEST(GlyphPlacementTest, SourcesPlaceAsTheirRecords)
{
    const Glyph glyph;
    const GlyphRenderSpec r = request(10.3f, 20.6f, 24.0f, 1);
    const Placed fromRecord = place(glyph.field.get(), r);
    Placed fromSource;
    setupGlyphRasterFromSource(nullptr, &glyph.source, &r, &fromSource.params, &fromSource.placement,
                               &fromSource.scale, &fromSource.fit, 1);
    EXPECT_EQ(std::memcmp(&fromRecord.params, &fromSource.params, sizeof(RasterParams)), 0);
    EXPECT_EQ(fromRecord.placement.x, fromSource.placement.x);
    EXPECT_EQ(fromRecord.placement.width, fromSource.placement.width);
    EXPECT_EQ(std::memcmp(&fromRecord.fit, &fromSource.fit, sizeof(GlyphFitRecord)), 0);

    Placed none;
    setupGlyphRasterFromSource(nullptr, nullptr, &r, &none.params, &none.placement, &none.scale, nullptr, 1);
    EXPECT_EQ(none.placement.width, 0);
}

} // namespace
} // namespace saffron
