// Gradient ramps and indices, colour preparation, and the bitmap samplers against slow
// per-pixel references.
#include "CanvasFixture.h"
#include "FillFixture.h"
#include "RasterScene.h"

#include "render/software/BitmapSpans.h"
#include "render/software/Blend.h"
#include "render/software/GradientSpans.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "render/software/SpanGlue.h"

#include "memory/WorkerPool.h"
#include "platform/SpinLock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace render;
using render::testing::bindRaster;
using render::testing::bitmapInverse;
using render::testing::gradientBox;
using render::testing::MemoryCanvas;
using render::testing::PlainBitmap;
using render::testing::PlainRampCache;
using render::testing::stopsOf;

std::vector<uint32_t> ramp(const GradientStops& stops, uint8_t flags = 0)
{
    std::vector<uint32_t> out(kGradientRampSize);
    buildGradientRamp(out.data(), stops, flags);
    return out;
}

// ---- Ramps and indices ----------------------------------------------------------------------

TEST(GradientRamp, StopsMakeTheEntries)
{
    for (uint32_t entry : ramp(stopsOf({{90, 0xff336699u}})))
        EXPECT_EQ(entry, 0xff336699u) << "one stop: that colour everywhere";

    auto hard = ramp(stopsOf({{128, 0xffff0000u}, {128, 0xff0000ffu}}));
    for (int j = 0; j <= 128; ++j)
        EXPECT_EQ(hard[size_t(j)], 0xffff0000u) << j;
    for (int j = 129; j < kGradientRampSize; ++j)
        EXPECT_EQ(hard[size_t(j)], 0xff0000ffu) << j;

    for (uint32_t entry : ramp(stopsOf({{0, 0x00ffffffu}, {255, 0x00ff8040u}})))
        EXPECT_EQ(entry, 0u) << "alpha 0: all zero";

    auto half = ramp(stopsOf({{0, 0x80ffffffu}}));
    EXPECT_EQ(half[0], 0x80808080u) << "premultiplied: (c + c * a) >> 8";

    auto plain = ramp(stopsOf({{0, 0xff000000u}, {255, 0xffffffffu}}));
    EXPECT_EQ(plain[128], 0xff808080u);
    EXPECT_EQ(plain[256], 0xffffffffu) << "the extra entry repeats the last colour";
}

TEST(GradientRamp, LinearRgbMidpointFollowsTheTransferFunctions)
{
    auto toSrgb = [](double c) {
        double x = c / 255.0;
        x = x <= 0.003130805 ? x * 12.92 : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
        return uint32_t(x * 255.0);
    };
    auto toLinear = [](double c) {
        double x = c / 255.0;
        x = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        return uint32_t(x * 255.0);
    };
    auto linear = ramp(stopsOf({{0, 0xff000000u}, {255, 0xffffffffu}}), 1);
    // Black and white are their own linear values; the midpoint of 0..255 is 128.
    uint32_t mid = toSrgb(128);
    EXPECT_EQ(linear[128], 0xff000000u | mid << 16 | mid << 8 | mid);
    auto grey = ramp(stopsOf({{0, 0xff808080u}}), 1);
    uint32_t back = toSrgb(toLinear(128));
    EXPECT_EQ(grey[7] & 0xff, back) << "a stop goes to linear light and back, truncated both ways";
}

TEST(GradientIndex, SpreadModes)
{
    struct Case {
        int32_t index;
        uint8_t flags;
        int32_t expected;
    };
    const Case cases[] = {
        {-1, 0, 0},   {300, 0, 256}, {255, 0, 255},       {256, 1 << 2, 255},
        {-1, 1 << 2, 0}, {511, 1 << 2, 0}, {256, 2 << 2, 0}, {-1, 2 << 2, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spreadIndex(c.index, c.flags), c.expected) << c.index << " flags " << int(c.flags);
}

GradientFillRecord record(int32_t type, const MATRIX& m, uint8_t flags = 0, int16_t focal = 0)
{
    GradientFillRecord r;
    r.type = type;
    r.matrix = m;
    r.flags = flags;
    r.focal = focal;
    return r;
}

TEST(GradientIndex, LinearSpansMatchEachPixelAndSmallStepsPaintOneColour)
{
    for (uint8_t spread : {0, 1, 2}) {
        // Narrow enough that a 300-pixel span crosses several periods.
        GradientFillRecord r = record(kGradientLinear, gradientBox(10, 5, 7.5, 40, 0.3), uint8_t(spread << 2));
        std::vector<int32_t> span(300);
        gradientIndices(r, -20, 9, 300, span.data());
        int32_t u0 = 0;
        int32_t v0 = 0;
        transformPoint16(r.matrix, -20 * 256, 9 * 256, &u0, &v0);
        for (int32_t i = 0; i < 300; ++i) {
            // The position never wraps in 64 bits; the wraps of the spans keep the bits
            // the index is made of.
            int64_t u = int64_t(u0) + int64_t(i) * (r.matrix._fixed.a >> 8);
            ASSERT_EQ(span[size_t(i)], spreadIndex(int32_t((u >> 15) + 128), r.flags))
                << "spread " << int(spread) << " pixel " << i;
            int32_t one = 0;
            gradientIndices(r, -20 + i, 9, 1, &one);
            ASSERT_NEAR(span[size_t(i)], one, spread == 0 ? 1 : 255) << "the pixel on its own";
        }
    }
    MATRIX flat;
    flat._fixed = {200 << 8, 0, 0, 65536};
    flat.tx = 123 << 15;
    GradientFillRecord r = record(kGradientLinear, flat);
    std::vector<int32_t> span(200);
    gradientIndices(r, 0, 0, 200, span.data());
    for (int32_t index : span)
        EXPECT_EQ(index, span[0]) << "a step below 256 paints the span in one colour";
}

TEST(GradientIndex, RadialPadsBeyondTheCircle)
{
    MATRIX m;
    m._fixed = {65536, 0, 0, 65536};
    m.ty = 0;
    for (auto [offset, expected] : {std::pair{255, 255}, {256, 256}, {0, 0}, {100, 100}}) {
        m.tx = offset << 14;
        GradientFillRecord r = record(kGradientRadial, m);
        int32_t index = -1;
        gradientIndices(r, 0, 0, 1, &index);
        EXPECT_EQ(index, expected) << offset;
    }
}

TEST(GradientIndex, FocalFollowsTheExactRootAndClampsTheFocus)
{
    MATRIX m = gradientBox(40, 30, 35, 25, 0.4);
    for (int16_t focal : {int16_t(0), int16_t(128), int16_t(-200), int16_t(250)}) {
        GradientFillRecord r = record(kGradientFocal, m, 0, focal);
        std::vector<int32_t> span(120);
        gradientIndices(r, -10, 17, 120, span.data());
        double f = focal / 256.0;
        double l = 1.0 / (1.0 - f * f);
        for (int32_t i = 0; i < 120; ++i) {
            int32_t u = 0;
            int32_t v = 0;
            transformPoint16(m, (-10 + i) * 256, 17 * 256, &u, &v);
            double x = u / 4194304.0 - f;
            double y = v / 4194304.0;
            double t = f * x * l;
            double expected = std::nearbyint((t + std::sqrt(t * t + l * (x * x + y * y))) * 256.0);
            EXPECT_NEAR(span[size_t(i)], std::clamp(expected, 0.0, 255.0) == expected ? expected
                                                                                    : (expected < 0 ? 0 : 256),
                        1)
                << "focal " << focal << " pixel " << i;
        }
    }
    std::vector<int32_t> at300(64);
    std::vector<int32_t> at250(64);
    gradientIndices(record(kGradientFocal, m, 0, 300), 0, 20, 64, at300.data());
    gradientIndices(record(kGradientFocal, m, 0, 250), 0, 20, 64, at250.data());
    EXPECT_EQ(at300, at250) << "a focal value of 300 is treated as 250";
}

// ---- Preparation ------------------------------------------------------------------------------

struct Prepared {
    explicit Prepared(int32_t format, int32_t swfVersion = 8, int32_t width = 64)
        : canvas(width, 8, format)
        , raster(bindRaster(canvas, 0))
    {
        raster.m_swfVersion = swfVersion;
        raster.m_rampSource = &ramps;
    }
    MemoryCanvas canvas;
    RRaster raster;
    PlainRampCache ramps;
};

TEST(ColourPrepare, SolidPatternsDitherAndSaturate)
{
    Prepared p(kFormat555);
    RColor colour(&p.raster, true);
    colour.setSolid(0xff302010u, nullptr);
    colour.prepare();
    const auto* pattern = static_cast<const uint16_t*>(colour.m_kindRecord);
    EXPECT_EQ(pattern[0], 6 << 10 | 4 << 5 | 2) << "d = 7";
    EXPECT_EQ(colour.m_flags & RColor::kPrepared, RColor::kPrepared);
    EXPECT_EQ(colour.m_stamp, RColor::kNoPosition);

    RColor white(&p.raster, true);
    white.setSolid(0xffffffffu, nullptr);
    white.prepare();
    EXPECT_EQ(static_cast<const uint16_t*>(white.m_kindRecord)[0], 0x7fff) << "255 + 7 saturates at 31";

    Prepared wide(kFormat565);
    RColor green(&wide.raster, true);
    green.setSolid(0xff00ff00u, nullptr);
    green.prepare();
    EXPECT_EQ(static_cast<const uint16_t*>(green.m_kindRecord)[0], 63 << 5) << "6-bit green saturates at 63";

    Prepared deep(kFormat32Alpha);
    RColor solid(&deep.raster, true);
    solid.setSolid(0xff302010u, nullptr);
    solid.prepare();
    EXPECT_EQ(*static_cast<const uint32_t*>(solid.m_kindRecord), 0xff302010u);
}

TEST(ColourPrepare, SetGradientTypesStopsAndBlend)
{
    Prepared p(kFormat32Alpha);
    ColorTransform boost;
    boost.flags = ColorTransform::kHasMultiply | ColorTransform::kHasAdd;
    boost.redMultiplier = 512;
    boost.blueOffset = -40;
    struct Case {
        bool linear;
        uint8_t mode;
        int32_t focal;
        int32_t type;
        int16_t storedFocal;
    };
    const Case cases[] = {
        {true, 0, 0, kGradientLinear, 0},       {false, 0, 0, kGradientRadial, 0},
        {false, 1 << 2, 0, kGradientFocal, 0},  {true, 0, 0x1ff, kGradientFocal, -1},
        {false, 0, 100, kGradientFocal, 100},
    };
    for (const Case& c : cases) {
        RColor colour(&p.raster, true);
        colour.setGradient(boost, c.linear, c.mode, c.focal, MATRIX{}, stopsOf({{0, 0xff801020u}, {255, 0xff00ff00u}}));
        const GradientFillRecord* r = colour.gradientRecord();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type, c.type);
        EXPECT_EQ(r->focal, c.storedFocal);
        EXPECT_EQ(r->stops.colours[0], 0xffff1000u) << "red doubled and saturated, blue lowered to 0";
        EXPECT_EQ(colour.m_blend, 0) << "all-opaque stops";
    }
    RColor translucent(&p.raster, true);
    translucent.setGradient(ColorTransform{}, true, 0, 0, MATRIX{}, stopsOf({{0, 0xff000000u}, {255, 0xfe000000u}}));
    EXPECT_EQ(translucent.m_blend, 1);
}

TEST(ColourPrepare, GradientRampsAreAcquiredAndHandedBack)
{
    Prepared p(kFormat32Alpha);
    {
        RColor colour(&p.raster, true);
        colour.setGradient(ColorTransform{}, true, 0, 0, MATRIX{}, stopsOf({{0, 0xff000000u}}));
        colour.prepare();
        ASSERT_NE(colour.gradientRecord()->ramp, nullptr);
        EXPECT_EQ(p.ramps.m_held, 1);
        EXPECT_EQ(colour.m_buildSpan, gradientBuildCopy) << "opaque and without groups: no blending";
        colour.releaseCache();
        EXPECT_EQ(p.ramps.m_held, 0);
        colour.prepare();
        EXPECT_EQ(p.ramps.m_held, 1);
    }
    EXPECT_EQ(p.ramps.m_held, 0) << "a destroyed colour hands its ramp back";
    p.ramps.m_refuse = true;
    RColor refused(&p.raster, true);
    refused.setGradient(ColorTransform{}, true, 0, 0, MATRIX{}, stopsOf({{0, 0xff000000u}}));
    refused.prepare();
    EXPECT_EQ(refused.m_kind, RColor::kSolid) << "no ramp: a transparent solid colour";
    EXPECT_EQ(refused.m_colour, RPixel{});
}

std::vector<uint32_t> pattern(int32_t w, int32_t h, bool alpha, uint32_t seed = 1)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> words(size_t(w * h));
    for (uint32_t& word : words) {
        uint32_t a = alpha ? random() & 0xff : 0xff;
        uint32_t r = (random() & 0xff) * a / 255;
        uint32_t g = (random() & 0xff) * a / 255;
        uint32_t b = (random() & 0xff) * a / 255;
        word = a << 24 | r << 16 | g << 8 | b;
    }
    return words;
}

TEST(ColourPrepare, UnusableBitmapsPaintNothing)
{
    Prepared p(kFormat32Alpha);
    PlainBitmap empty(4, 4, pattern(4, 4, false), false);
    empty.m_decoded = false;
    RColor colour(&p.raster, true);
    colour.setBitmap(ColorTransform{}, &empty, MATRIX{}, false, false);
    colour.prepare();
    EXPECT_EQ(colour.m_kind, RColor::kSolid) << "neither pixels nor a decode";
    EXPECT_EQ(colour.m_colour.a, 0);
    EXPECT_EQ(empty.m_locks, 0);

    PlainBitmap failing(4, 4, pattern(4, 4, false), false);
    failing.m_decoded = false;
    failing.m_pendingDecode = true;
    failing.m_decodeSucceeds = false;
    RColor broken(&p.raster, true);
    broken.setBitmap(ColorTransform{}, &failing, MATRIX{}, false, false);
    broken.prepare();
    EXPECT_EQ(broken.m_kind, RColor::kSolid) << "a decode that yields nothing";
    EXPECT_EQ(failing.m_decodes, 1);
    EXPECT_EQ(failing.m_locks, 0) << "the lock taken for the decode is given back";

    PlainBitmap huge(40000, 1, std::vector<uint32_t>(40000, 0xff000000u), false);
    RColor tooWide(&p.raster, true);
    tooWide.setBitmap(ColorTransform{}, &huge, MATRIX{}, false, false);
    tooWide.prepare();
    EXPECT_EQ(tooWide.m_kind, RColor::kSolid) << "a side past 32,767 pixels cannot be walked in 16.16";
    EXPECT_EQ(huge.m_locks, 0);

    PlainBitmap pending(4, 4, pattern(4, 4, false), false);
    pending.m_decoded = false;
    pending.m_pendingDecode = true;
    RColor decoded(&p.raster, true);
    decoded.setBitmap(ColorTransform{}, &pending, MATRIX{}, false, false);
    decoded.prepare();
    EXPECT_EQ(decoded.m_kind, RColor::kBitmap);
    EXPECT_EQ(pending.m_locks, 1);
    EXPECT_EQ(pending.m_touches, 1);
    decoded.releaseCache();
    EXPECT_EQ(pending.m_locks, 0) << "the release unlocks";
}

TEST(ColourPrepare, SamplerChoice)
{
    const PainterTables& tables = painterTables();
    PlainBitmap opaque(16, 16, pattern(16, 16, false), false);
    PlainBitmap withAlpha(16, 16, pattern(16, 16, true), true);
    struct Case {
        const char* what;
        PlainBitmap* bitmap;
        MATRIX matrix;
        int32_t swf;
        bool smooth;
        bool highQuality;
        SampleFn sampler;
        bool smoothed;
    };
    MATRIX whole = bitmapInverse(5, 3, 1.0);
    MATRIX fraction = whole;
    fraction.tx += 0x4000;
    MATRIX half = bitmapInverse(0, 0, 0.5);
    MATRIX rotated = bitmapInverse(2, 2, 1.0, 0.3);
    const Case cases[] = {
        {"whole offsets, smoothing allowed", &opaque, whole, 8, true, false, tables.sampleToIntermediate[5], false},
        {"fractional offsets before SWF 8", &opaque, fraction, 7, true, false, tables.sampleToIntermediate[5], false},
        {"fractional offsets in SWF 8", &opaque, fraction, 8, true, false, tables.smoothedCentres[5], true},
        {"no smoothing asked", &opaque, rotated, 8, false, false, tables.sampleToIntermediate[5], false},
        {"rotated, SWF 7, opaque", &opaque, rotated, 7, true, false, tables.smoothedOpaque[5], true},
        {"rotated, SWF 7, alpha", &withAlpha, rotated, 7, true, false, tables.smoothedBlending[5], true},
        {"minified, high quality", &opaque, half, 8, true, true, areaSampler(5), true},
        {"minified, normal quality", &opaque, half, 8, true, false, tables.smoothedCentres[5], true},
    };
    for (const Case& c : cases) {
        Prepared p(kFormat32Alpha, c.swf);
        p.raster.m_highQuality = c.highQuality;
        RColor colour(&p.raster, true);
        colour.setBitmap(ColorTransform{}, c.bitmap, c.matrix, false, c.smooth);
        colour.prepare();
        const BitmapFillRecord* r = colour.bitmapRecord();
        ASSERT_NE(r, nullptr) << c.what;
        EXPECT_EQ(r->samplers[0], c.sampler) << c.what;
        EXPECT_EQ((r->quality & BitmapFillRecord::kSmoothed) != 0, c.smoothed) << c.what;
    }
}

TEST(ColourPrepare, QuarterSizeUsesTheLevelTwoBelow)
{
    PlainBitmap bitmap(16, 16, pattern(16, 16, false), false);
    bitmap.makeLevels(3);
    Prepared p(kFormat32Alpha);
    RColor colour(&p.raster, true);
    MATRIX m = bitmapInverse(8, 4, 0.25);
    colour.setBitmap(ColorTransform{}, &bitmap, m, false, true);
    colour.prepare();
    const BitmapFillRecord* r = colour.bitmapRecord();
    EXPECT_EQ(r->mipLevel, 2);
    EXPECT_EQ(r->lockHandle, bitmap.level(2));
    EXPECT_EQ(bitmap.level(2)->m_locks, 1);
    EXPECT_EQ(r->inverse._fixed.a, m._fixed.a / 4);
    EXPECT_EQ(r->inverse.tx, m.tx / 4);
    EXPECT_EQ(r->source.width, 4);
    colour.releaseCache();
    EXPECT_EQ(bitmap.level(2)->m_locks, 0);
}

TEST(ColourPrepare, UnscaledBitmapsTakeTheRowCopy)
{
    PlainBitmap bitmap(16, 16, pattern(16, 16, true), true);
    Prepared p(kFormat32Alpha);
    RColor colour(&p.raster, true);
    colour.setBitmap(ColorTransform{}, &bitmap, bitmapInverse(3, 1, 1.0), false, false);
    colour.prepare();
    EXPECT_EQ(colour.m_buildSpan, bitmapBuildUnscaled);

    ColorTransform tint;
    tint.flags = ColorTransform::kHasAdd;
    tint.redOffset = 20;
    RColor tinted(&p.raster, true);
    tinted.setBitmap(tint, &bitmap, bitmapInverse(3, 1, 1.0), false, false);
    tinted.prepare();
    EXPECT_EQ(tinted.m_buildSpan, bitmapBuildTransforming) << "a colour transform needs the general form";
}

// ---- Samplers against per-pixel references ------------------------------------------------------

// What a bitmap fill must give at canvas pixel (x, y), computed slowly.
struct Reference {
    const PlainBitmap& bitmap;
    MATRIX m;
    bool repeat;
    // 0 nearest, 1 eighths, 2 bytes.
    int weights;
    bool opaque;
    int32_t centreX;
    int32_t centreY;

    uint32_t pixel(int64_t x, int64_t y) const
    {
        auto fit = [this](int64_t i, int32_t size) {
            if (repeat)
                return int32_t(((i % size) + size) % size);
            return int32_t(std::clamp<int64_t>(i, 0, size - 1));
        };
        int32_t px = fit(x, bitmap.m_width);
        int32_t py = fit(y, bitmap.m_height);
        uint32_t p = 0;
        if (bitmap.m_format == kBitmap32) {
            p = bitmap.m_words[size_t(py * bitmap.m_width + px)];
        } else if (bitmap.m_format == kBitmapPalette) {
            p = bitmap.m_palette[bitmap.m_bytes[size_t(py * bitmap.m_width + px)]];
        } else {
            uint16_t h = bitmap.m_halves[size_t(py * bitmap.m_width + px)];
            p = 0xff000000u | uint32_t(expand5To8[(h >> 10) & 31]) << 16 | uint32_t(expand5To8[(h >> 5) & 31]) << 8 |
                expand5To8[h & 31];
        }
        return opaque ? p | 0xff000000u : p;
    }

    RPixel at(int32_t x, int32_t y) const
    {
        int64_t u = (int64_t(m.tx) * 65536 + int64_t(m._fixed.a) * (int64_t(x) << 16) +
                     int64_t(m._fixed.c) * (int64_t(y) << 16)) >> 16;
        int64_t v = (int64_t(m.ty) * 65536 + int64_t(m._fixed.b) * (int64_t(x) << 16) +
                     int64_t(m._fixed.d) * (int64_t(y) << 16)) >> 16;
        u += centreX;
        v += centreY;
        int64_t ix = u >> 16;
        int64_t iy = v >> 16;
        if (weights == 0)
            return expandArgbPixel(pixel(ix, iy));
        uint32_t w[4];
        if (weights == 1) {
            int fx = int(u >> 13) & 7;
            int fy = int(v >> 13) & 7;
            const auto& t = lookupTables().bilinearWeights[size_t(fy * 8 + fx)];
            w[0] = t[0];
            w[1] = t[2];
            w[2] = t[1];
            w[3] = t[3];
        } else {
            uint32_t fu = uint32_t(u >> 8) & 0xff;
            uint32_t fv = uint32_t(v >> 8) & 0xff;
            w[0] = (256 - fu) * (256 - fv) >> 8;
            w[1] = fu * (256 - fv) >> 8;
            w[2] = fv * (256 - fu) >> 8;
            w[3] = 256 - w[0] - w[1] - w[2];
        }
        const uint32_t p[4] = {pixel(ix, iy), pixel(ix + 1, iy), pixel(ix, iy + 1), pixel(ix + 1, iy + 1)};
        int shift = weights == 1 ? 3 : 8;
        uint16_t lanes[4];
        for (int c = 0; c < 4; ++c) {
            uint32_t sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += ((p[k] >> (8 * c)) & 0xff) * w[k];
            lanes[c] = uint16_t(sum >> shift);
        }
        return RPixel{lanes[0], lanes[1], lanes[2], lanes[3]};
    }
};

// Builds line y of a fill through its span function and pixel by pixel.
struct FillRun {
    std::vector<RPixel> span;
    std::vector<RPixel> pixels;
};

FillRun runFill(RColor& colour, RRaster& raster, int32_t y, int32_t x0, int32_t count)
{
    selectRow(&raster, y);
    FillRun run;
    run.span.assign(size_t(count), RPixel{});
    colour.m_buildSpan(&colour, x0, x0 + count, run.span.data());
    for (int32_t i = 0; i < count; ++i) {
        painterTables().onePixel[RColor::kBitmap](&colour, x0 + i);
        run.pixels.push_back(colour.m_colour);
    }
    return run;
}

TEST(BitmapSamplers, MatchTheReferenceForEverySourceAndWalk)
{
    PlainBitmap bitmap32(7, 5, pattern(7, 5, false, 3), false);
    std::vector<uint16_t> halves(35);
    for (size_t i = 0; i < halves.size(); ++i)
        halves[i] = uint16_t(i * 2713 & 0x7fff);
    PlainBitmap bitmap555(7, 5, halves);
    std::vector<uint8_t> indices(35);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint8_t(i * 37);
    PlainBitmap palette(7, 5, indices, pattern(16, 16, true, 5), false);
    struct Walk {
        const char* what;
        MATRIX m;
    };
    const Walk walks[] = {
        {"horizontal, magnified", bitmapInverse(3.3, 2.2, 2.7)},
        {"rotated", bitmapInverse(20, -4, 1.6, 0.5)},
        {"horizontal, minified", bitmapInverse(-2.5, 1.0, 0.6)},
    };
    for (PlainBitmap* bitmap : {&bitmap32, &bitmap555, &palette}) {
        for (const Walk& walk : walks) {
            for (bool clipped : {false, true}) {
                for (int swf : {7, 8}) {
                    Prepared p(kFormat32Alpha, swf, 300);
                    RColor colour(&p.raster, true);
                    colour.setBitmap(ColorTransform{}, bitmap, walk.m, clipped, true);
                    colour.prepare();
                    const BitmapFillRecord* r = colour.bitmapRecord();
                    ASSERT_TRUE(r->quality & BitmapFillRecord::kSmoothed);
                    Reference ref{*bitmap, walk.m, !clipped, swf >= 8 ? 2 : 1, colour.m_blend == 0, r->centreX,
                                  r->centreY};
                    for (int32_t y : {0, 3, 6}) {
                        FillRun run = runFill(colour, p.raster, y, -12, 280);
                        for (int32_t i = 0; i < 280; ++i) {
                            ASSERT_EQ(run.span[size_t(i)], ref.at(-12 + i, y))
                                << walk.what << " format " << bitmap->m_format << (clipped ? " clipped" : " repeating")
                                << " swf " << swf << " at " << i << "," << y;
                            ASSERT_EQ(run.pixels[size_t(i)], run.span[size_t(i)]) << walk.what << " one pixel " << i;
                        }
                    }
                    // Nearest on the same walk.
                    RColor nearest(&p.raster, true);
                    nearest.setBitmap(ColorTransform{}, bitmap, walk.m, clipped, false);
                    nearest.prepare();
                    Reference nearRef{*bitmap, walk.m, !clipped, 0, nearest.m_blend == 0,
                                      nearest.bitmapRecord()->centreX, nearest.bitmapRecord()->centreY};
                    FillRun run = runFill(nearest, p.raster, 2, -12, 280);
                    for (int32_t i = 0; i < 280; ++i) {
                        ASSERT_EQ(run.span[size_t(i)], nearRef.at(-12 + i, 2)) << walk.what << " nearest " << i;
                        ASSERT_EQ(run.pixels[size_t(i)], run.span[size_t(i)]) << walk.what << " nearest pixel " << i;
                    }
                }
            }
        }
    }
}

// Runs `check` with each form of the sampled runs this processor has: the wide one
// where it has AVX2, and the narrow one.
template <typename Check>
void forEachRunForm(Check check)
{
#if defined(__x86_64__)
    const bool wide = detail::hasWideRuns;
    if (wide)
        check("wide runs");
    detail::hasWideRuns = false;
    check("narrow runs");
    detail::hasWideRuns = wide;
#else
    check("narrow runs");
#endif
}

// The smoothed runs work out their weights eight samples at a time: a walk of 3/256 pixel
// a step, either way, meets every column fraction along a line and every row fraction
// down the lines.
TEST(BitmapSamplers, SmoothedRunsMatchTheReferenceForEveryFraction)
{
    PlainBitmap bitmap(8, 8, pattern(8, 8, true, 21), true);
    const MATRIX walks[] = {bitmapInverse(0.5, 0.5, 256.0 / 3), bitmapInverse(600, 600, 256.0 / 3, std::acos(-1.0))};
    for (const MATRIX& m : walks) {
        forEachRunForm([&](const char* form) {
            Prepared p(kFormat32Alpha, 8, 256);
            RColor colour(&p.raster, true);
            colour.setBitmap(ColorTransform{}, &bitmap, m, true, true);
            colour.prepare();
            const BitmapFillRecord* r = colour.bitmapRecord();
            ASSERT_TRUE(r->quality & BitmapFillRecord::kPixelCentres);
            Reference ref{bitmap, m, false, 2, colour.m_blend == 0, r->centreX, r->centreY};
            for (int32_t y = 0; y < 256; ++y) {
                FillRun run = runFill(colour, p.raster, y, 0, 256);
                for (int32_t x = 0; x < 256; ++x)
                    ASSERT_EQ(run.span[size_t(x)], ref.at(x, y)) << form << " at " << x << "," << y;
            }
            // Straight into the canvas (eight rows), runs of many lengths from many starts.
            for (int32_t y = 0; y < 8; ++y) {
                selectRow(&p.raster, y);
                for (int32_t x0 = 0; x0 < 24; ++x0) {
                    const int32_t x1 = x0 + 1 + (y * 23 + x0 * 7) % 40;
                    colour.m_paintSpan(&colour, x0, x1, false);
                    const auto* words = reinterpret_cast<const uint32_t*>(p.canvas.storedRow(y));
                    for (int32_t x = x0; x < x1; ++x) {
                        const RPixel w = ref.at(x, y);
                        ASSERT_EQ(words[x], uint32_t(w.a) << 24 | uint32_t(w.r) << 16 | uint32_t(w.g) << 8 | w.b)
                            << form << " from " << x0 << " at " << x << "," << y;
                    }
                }
            }
        });
    }
}

TEST(BitmapSamplers, EdgeCases)
{
    std::vector<uint32_t> columns(16);
    for (int32_t i = 0; i < 16; ++i)
        columns[size_t(i)] = 0xff000000u | uint32_t(i % 4) << 4;
    PlainBitmap grid(4, 4, columns, false);
    Prepared p(kFormat32Alpha, 7);
    RColor repeating(&p.raster, true);
    repeating.setBitmap(ColorTransform{}, &grid, bitmapInverse(0, 0, 1.0), false, false);
    repeating.prepare();
    FillRun run = runFill(repeating, p.raster, 0, -1, 6);
    EXPECT_EQ(run.span[0].b, 3 << 4) << "x = -1 of a repeating 4 x 4 bitmap samples column 3";
    EXPECT_EQ(run.span[1].b, 0);

    RColor clipped(&p.raster, true);
    clipped.setBitmap(ColorTransform{}, &grid, bitmapInverse(10, 0, 1.0), true, false);
    clipped.prepare();
    run = runFill(clipped, p.raster, 2, 4, 16);
    EXPECT_EQ(run.span[0].b, 0) << "left of a clipped bitmap: its first column";
    EXPECT_EQ(run.span[15].b, 3 << 4) << "right of it: its last column";

    std::vector<uint32_t> translucentPalette(256, 0x40102030u);
    PlainBitmap palette(2, 2, std::vector<uint8_t>{1, 2, 3, 4}, translucentPalette, false);
    RColor opaque(&p.raster, true);
    opaque.setBitmap(ColorTransform{}, &palette, bitmapInverse(0, 0, 1.0), false, false);
    opaque.prepare();
    ASSERT_EQ(opaque.m_blend, 0);
    run = runFill(opaque, p.raster, 0, 0, 4);
    EXPECT_EQ(run.span[0].a, 255) << "palette alphas are ignored under an opaque colour";
    selectRow(&p.raster, 0);
    opaque.m_paintSpan(&opaque, 0, 4, false);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(p.canvas.storedRow(0))[0] >> 24, 0xffu) << "also straight into the canvas";

    for (int fu = 0; fu < 256; fu += 17) {
        for (int fv = 0; fv < 256; fv += 15)
            ASSERT_EQ(bilinear8(~0u, ~0u, ~0u, ~0u, uint32_t(fu), uint32_t(fv)), ~0u) << "bilinear weights sum to 256";
    }
}

// The smoothed sampler's two fixed points: a walk that does not move gives one filtered
// sample again and again in every run form, and a sample on a whole source position is
// that pixel exactly (its weight the whole 256; the runs meet fraction 0 in the
// every-fraction test above).
TEST(BitmapSamplers, AStillWalkRepeatsOneSampleAndWholePositionsTakeTheirPixel)
{
    for (uint32_t p00 : {0u, 0x80402010u, 0xffffffffu, 0x01020304u})
        EXPECT_EQ(bilinear8(p00, 0xffffffffu, 0x12345678u, 0x9abcdef0u, 0, 0), p00);

    PlainBitmap bitmap(6, 6, pattern(6, 6, true, 9), true);
    forEachRunForm([&](const char* form) {
        Prepared p(kFormat32Alpha, 8, 64);
        MATRIX still;
        still._fixed = {0, 0, 0, 0};
        still.tx = 2 * 65536 + 0x4321;
        still.ty = 3 * 65536 + 0x1234;
        RColor colour(&p.raster, true);
        colour.setBitmap(ColorTransform{}, &bitmap, still, true, true);
        colour.prepare();
        const BitmapFillRecord* r = colour.bitmapRecord();
        const Reference ref{bitmap, still, false, 2, colour.m_blend == 0, r->centreX, r->centreY};
        const FillRun run = runFill(colour, p.raster, 1, 0, 37);
        for (int32_t i = 0; i < 37; ++i)
            ASSERT_EQ(run.span[size_t(i)], ref.at(0, 1)) << form << " still walk, pixel " << i;

    });
}

// The span compositor, paired lanes and single pixels alike: d = s + d (256 - sA) / 256,
// the product truncated; a clear source leaves the buffer.
TEST(SpanCompositor, PremultipliedSourcesFollowTheTruncationRule)
{
    const RPixel sources[] = {{0, 0, 0, 0}, {10, 20, 30, 40}, {0, 0, 0, 128}, {255, 255, 255, 255}, {1, 1, 1, 1},
                              {0, 0, 0, 0}, {200, 100, 50, 200}};
    const RPixel under = {255, 128, 7, 255};
    constexpr int32_t kCount = int32_t(std::size(sources));
    std::vector<RPixel> buffer(size_t(kCount), under);
    blendSpan(sources, buffer.data(), kCount, kBlendNormal, false, nullptr);
    for (int32_t i = 0; i < kCount; ++i) {
        const RPixel& s = sources[i];
        auto lane = [&](uint16_t sc, uint16_t dc) { return uint16_t(sc + dc * (256 - s.a) / 256); };
        const RPixel expected{lane(s.b, under.b), lane(s.g, under.g), lane(s.r, under.r), lane(s.a, under.a)};
        EXPECT_EQ(buffer[size_t(i)], expected) << "pixel " << i;
    }
}

TEST(BitmapSamplers, HalfSizeHighQualityAveragesTwoByTwo)
{
    PlainBitmap bitmap(16, 16, pattern(16, 16, false, 9), false);
    Prepared p(kFormat32Alpha, 8);
    p.raster.m_highQuality = true;
    RColor colour(&p.raster, true);
    colour.setBitmap(ColorTransform{}, &bitmap, bitmapInverse(0, 0, 0.5), true, true);
    colour.prepare();
    for (int32_t y = 0; y < 8; ++y) {
        FillRun run = runFill(colour, p.raster, y, 0, 8);
        for (int32_t x = 0; x < 8; ++x) {
            uint32_t sum[4] = {};
            for (int k = 0; k < 4; ++k) {
                uint32_t word = bitmap.m_words[size_t((2 * y + k / 2) * 16 + 2 * x + k % 2)];
                for (int c = 0; c < 4; ++c)
                    sum[c] += (word >> (8 * c)) & 0xff;
            }
            EXPECT_EQ(run.span[size_t(x)], (RPixel{uint16_t(sum[0] / 4), uint16_t(sum[1] / 4), uint16_t(sum[2] / 4), 255}))
                << x << "," << y;
        }
    }
}

TEST(BitmapSamplers, DirectSamplersWriteWhatTheBufferedPathWrites)
{
    PlainBitmap bitmap(9, 9, pattern(9, 9, false, 11), false);
    for (int32_t format : {kFormat32Alpha, kFormat555}) {
        for (bool smooth : {false, true}) {
            Prepared direct(format, 8, 200);
            Prepared buffered(format, 8, 200);
            ColorTransform identity;
            RColor a(&direct.raster, true);
            RColor b(&buffered.raster, true);
            MATRIX m = bitmapInverse(1.5, 0.25, 1.7);
            a.setBitmap(identity, &bitmap, m, false, smooth);
            b.setBitmap(identity, &bitmap, m, false, smooth);
            a.prepare();
            b.prepare();
            b.bitmapRecord()->samplers[1] = nullptr;
            for (int32_t y = 0; y < 8; ++y) {
                selectRow(&direct.raster, y);
                selectRow(&buffered.raster, y);
                a.m_paintSpan(&a, 0, 200, false);
                b.m_paintSpan(&b, 0, 200, false);
            }
            EXPECT_EQ(std::vector<uint8_t>(direct.canvas.memory(), direct.canvas.memory() + 8 * direct.canvas.getRowBytes()),
                      std::vector<uint8_t>(buffered.canvas.memory(),
                                           buffered.canvas.memory() + 8 * buffered.canvas.getRowBytes()))
                << "format " << format << (smooth ? " smoothed" : " nearest");
        }
    }
}

// The direct samplers take whole runs of samples at once: their runs must stop at the
// last column and at each wrap whichever way the walk goes.
TEST(BitmapSamplers, DirectRunsMatchTheBufferedPathOnEveryWalk)
{
    PlainBitmap opaque(9, 7, pattern(9, 7, false, 13), false);
    PlainBitmap translucent(9, 7, pattern(9, 7, true, 14), true);
    const double kHalfTurn = std::acos(-1.0);
    const MATRIX walks[] = {bitmapInverse(1.5, 0.25, 4.3), bitmapInverse(150.5, 0.25, 4.3, kHalfTurn),
                            bitmapInverse(-3, 0.5, 0.6), bitmapInverse(2, 1, 1.0), bitmapInverse(5, 2, 2.5, 0.3)};
    struct Case {
        PlainBitmap* bitmap;
        const MATRIX* walk;
        bool clipped;
        bool smooth;
    };
    std::vector<Case> cases;
    for (PlainBitmap* bitmap : {&opaque, &translucent}) {
        for (const MATRIX& walk : walks) {
            for (int k = 0; k < 4; ++k)
                cases.push_back({bitmap, &walk, (k & 1) != 0, (k & 2) != 0});
        }
    }
    for (const Case& c : cases) {
        const std::string what = "walk " + std::to_string(c.walk - walks) + (c.clipped ? " clipped" : " repeating") +
                                 (c.bitmap == &opaque ? " opaque" : " translucent") + (c.smooth ? " smoothed" : "");
        Prepared direct(kFormat32Alpha, 8, 160);
        Prepared buffered(kFormat32Alpha, 8, 160);
        RColor a(&direct.raster, true);
        RColor b(&buffered.raster, true);
        a.setBitmap(ColorTransform{}, c.bitmap, *c.walk, c.clipped, c.smooth);
        b.setBitmap(ColorTransform{}, c.bitmap, *c.walk, c.clipped, c.smooth);
        a.prepare();
        b.prepare();
        ASSERT_NE(a.bitmapRecord()->samplers[1], nullptr) << what;
        b.bitmapRecord()->samplers[1] = nullptr;
        for (int32_t y = 0; y < 8; ++y) {
            selectRow(&direct.raster, y);
            selectRow(&buffered.raster, y);
            for (int32_t x0 : {0, 3, 40, 41}) {
                const int32_t x1 = x0 + 1 + (y * 37 + x0) % 119;
                a.m_paintSpan(&a, x0, x1, false);
                b.m_paintSpan(&b, x0, x1, false);
                const auto* got = reinterpret_cast<const uint32_t*>(direct.canvas.storedRow(y));
                const auto* want = reinterpret_cast<const uint32_t*>(buffered.canvas.storedRow(y));
                for (int32_t x = 0; x < 160; ++x)
                    ASSERT_EQ(got[x], want[x]) << what << " at " << x << "," << y << " from " << x0;
            }
        }
    }
}

// A magnified or unscaled 32-bit bitmap's nearest runs into the canvas take eight
// samples a step where the processor allows: every magnification up to one pixel a
// sample, from every start, up to and past the row's last column, gives what the
// buffered path gives.
TEST(BitmapSamplers, MagnifiedNearestRunsMatchTheBufferedPath)
{
    PlainBitmap opaque(67, 3, pattern(67, 3, false, 17), false);
    PlainBitmap translucent(67, 3, pattern(67, 3, true, 18), true);
    const double scales[] = {1.0, 1.01, 1.5, 2.0, 65536.0 / 0x3fff, 4.3, 8.0, 1000.0};
    forEachRunForm([&](const char* form) {
        for (PlainBitmap* bitmap : {&opaque, &translucent}) {
            for (const double scale : scales) {
                for (const bool clipped : {false, true}) {
                    const std::string what = std::string(form) + " scale " + std::to_string(scale) +
                                             (clipped ? " clipped" : " repeating") +
                                             (bitmap == &opaque ? " opaque" : " translucent");
                    Prepared direct(kFormat32Alpha, 8, 300);
                    Prepared buffered(kFormat32Alpha, 8, 300);
                    RColor a(&direct.raster, true);
                    RColor b(&buffered.raster, true);
                    const MATRIX walk = bitmapInverse(0.37, 0.5, scale);
                    a.setBitmap(ColorTransform{}, bitmap, walk, clipped, false);
                    b.setBitmap(ColorTransform{}, bitmap, walk, clipped, false);
                    a.prepare();
                    b.prepare();
                    ASSERT_NE(a.bitmapRecord()->samplers[1], nullptr) << what;
                    b.bitmapRecord()->samplers[1] = nullptr;
                    selectRow(&direct.raster, 1);
                    selectRow(&buffered.raster, 1);
                    for (int32_t x0 = 0; x0 < 19; ++x0) {
                        const int32_t x1 = x0 + 1 + (x0 * 53) % 281;
                        a.m_paintSpan(&a, x0, x1, false);
                        b.m_paintSpan(&b, x0, x1, false);
                        const auto* got = reinterpret_cast<const uint32_t*>(direct.canvas.storedRow(1));
                        const auto* want = reinterpret_cast<const uint32_t*>(buffered.canvas.storedRow(1));
                        for (int32_t x = 0; x < 300; ++x)
                            ASSERT_EQ(got[x], want[x]) << what << " at " << x << " from " << x0 << " to " << x1;
                    }
                }
            }
        }
    });
}

} // namespace

namespace {

using render::testing::Scene;

TEST(FillPasses, BandsPaintTheSameBytesAndEverythingIsHandedBack)
{
    platform::SpinLock lock;
    Gelmo::BackgroundThreadManager threads(lock, 5);
    auto draw = [&](Gelmo::BackgroundThreadManager* pool, int32_t processors) {
        Scene scene(4, 10, 0xff000000u, nullptr, 640, 480);
        scene.raster.m_threadPool = pool;
        scene.raster.m_processors = processors;
        render::testing::drawGradientFills(scene, 480);
        render::testing::drawSunFill(scene, 400, 240, 4.5, 0.7);
        render::testing::drawSunFill(scene, 120, 360, 1.3, -0.2);
        scene.raster.paint();
        std::vector<uint8_t> bytes(scene.canvas.memory(), scene.canvas.memory() + 640 * 480 * 4);
        auto* ramps = static_cast<PlainRampCache*>(scene.raster.m_rampSource);
        EXPECT_EQ(ramps->m_held, 2) << "two gradients hold their ramps through the pass";
        for (auto& colour : scene.colours)
            colour->releaseCache();
        EXPECT_EQ(ramps->m_held, 0) << "every ramp is handed back";
        return bytes;
    };
    std::vector<uint8_t> alone = draw(nullptr, 1);
    EXPECT_EQ(draw(&threads, 4), alone) << "4 workers";
}

TEST(FillPasses, ColoursAboveTheirAlphaWrapNoChannel)
{
    // A lossless colour table can hold colours above their alpha: 0xff over 0x80.
    PlainBitmap loud(8, 8, std::vector<uint32_t>(64, 0x80ff40ffu), true);
    for (int32_t s : {1, 4}) {
        Scene scene(s, 10, 0xffffffffu);
        RColor* colour = scene.colours.emplace_back(std::make_unique<RColor>(&scene.raster, false)).get();
        colour->setBitmap(ColorTransform{}, &loud, bitmapInverse(0, 0, 0.7, 0.3), false, true);
        scene.shape(render::testing::polygon(scene, colour, {{3.3, 2.6}, {60.2, 8.1}, {50.7, 61.4}, {6.1, 40.2}}),
                    colour);
        scene.raster.paint();
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                uint32_t p = scene.at(x, y);
                ASSERT_EQ(p & 0xff00ffu, 0xff00ffu) << "red and blue stay at 255 over white: " << x << "," << y << " s " << s << " " << std::hex << p;
                ASSERT_GE((p >> 8) & 0xff, 0xbfu) << x << "," << y;
            }
        }
        EXPECT_EQ(loud.m_locks, 1);
        scene.colours.clear();
        EXPECT_EQ(loud.m_locks, 0) << "the lock is given back with the colour";
    }
}

} // namespace

namespace {

// Shades every pixel one translucent colour.
class FlatShader : public ShaderJob {
public:
    void prepareForPixelInput() override {}
    void shadePixels(float, float, float, float, int32_t count, RPixel* out) override
    {
        std::fill(out, out + count, RPixel{40, 0, 80, 128});
    }
    void blendPixels(const RPixel*, RPixel*, int32_t) override {}
    void dropOutput() override {}
};

TEST(SpanGlue, KindsJoinTheRowBufferByTheirBlendByte)
{
    Prepared p(kFormat32Alpha);
    const RPixel backdrop{200, 100, 50, 255};
    auto join = [&](RColor& colour, int32_t count = 5) {
        std::vector<RPixel> row(size_t(count), backdrop);
        colour.m_buildSpan(&colour, 0, count, row.data());
        return row;
    };
    auto over = [](RPixel s, RPixel d) {
        overSaturated(s, &d);
        return d;
    };

    RColor solid(&p.raster, true);
    solid.setSolid(0xff102030u, nullptr);
    solid.prepare();
    EXPECT_EQ(join(solid)[4], (RPixel{0x30, 0x20, 0x10, 255})) << "blend byte 0 copies";
    RColor half(&p.raster, true);
    half.setSolid(0x80ff0000u, nullptr);
    half.prepare();
    EXPECT_EQ(join(half)[2], over(half.m_colour, backdrop)) << "blend byte 1 is source-over";

    FlatShader shader;
    RColor shaded(&p.raster, true);
    shaded.setShader(ColorTransform{}, MATRIX{}, &shader);
    shaded.prepare();
    EXPECT_EQ(shaded.m_buildSpan, buildShaderSpan);
    EXPECT_EQ(shaded.shaderRecord()->offsetX, 0) << "an identity matrix needs no offset";
    EXPECT_EQ(join(shaded, 300)[299], over(RPixel{40, 0, 80, 128}, backdrop)) << "in chunks, over the row";

    // A blend mode past 1: the group levels' transforms, innermost first, then the mode.
    RColor multiplied(&p.raster, true);
    multiplied.setSolid(0xff808080u, nullptr);
    GroupLevel levels[2];
    levels[0].blendMode = kBlendNormal;
    levels[1].blendMode = kBlendMultiply;
    levels[1].transform.flags = ColorTransform::kHasMultiply;
    levels[1].transform.redMultiplier = 128;
    multiplied.setGroupLevels(p.raster, levels, 2);
    multiplied.m_groupRecord->currentLevel = 1;
    multiplied.prepare();
    multiplied.m_blend = kBlendMultiply;
    RPixel source = multiplied.m_colour;
    applyColourTransform(*multiplied.m_groupRecord->levels[1].transformTable, &source, 1);
    RPixel expected = backdrop;
    blendPixel(source, &expected, kBlendMultiply, nullptr);
    EXPECT_EQ(join(multiplied)[3], expected);
    EXPECT_NE(expected, over(multiplied.m_colour, backdrop)) << "the case tells the paths apart";

    RColor gradient(&p.raster, true);
    gradient.setGradient(ColorTransform{}, true, 0, 0, gradientBox(2, 0, 4, 4),
                         stopsOf({{0, 0x80000000u}, {255, 0x80ffffffu}}));
    gradient.prepare();
    EXPECT_EQ(gradient.m_buildSpan, gradientBuildJoin) << "translucent stops blend";
    std::vector<RPixel> row = join(gradient);
    const uint32_t* ramp = gradient.gradientRecord()->ramp;
    int32_t indices[5];
    gradientIndices(*gradient.gradientRecord(), 0, 0, 5, indices);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(row[size_t(i)], over(expandArgbPixel(ramp[indices[i]]), backdrop)) << i;
}

TEST(SpanGlue, GradientPaintsEveryCanvasAsItBuilds)
{
    for (int32_t format : {kFormat555, kFormat24, kFormat32, kFormat32Alpha}) {
        Prepared p(format, 8, 300);
        RColor colour(&p.raster, true);
        colour.setGradient(ColorTransform{}, false, 2 << 2, 90, gradientBox(150, 3, 100, 60, 0.3),
                           stopsOf({{0, 0xff2040f0u}, {120, 0xfff0f020u}, {255, 0xff101010u}}));
        colour.prepare();
        for (int32_t y = 0; y < 8; ++y) {
            selectRow(&p.raster, y);
            colour.m_paintSpan(&colour, 3, 290, y & 1);
        }
        MemoryCanvas expected(300, 8, format);
        RRaster reference = bindRaster(expected, 0);
        for (int32_t y = 0; y < 8; ++y) {
            selectRow(&reference, y);
            selectRow(&p.raster, y);
            std::vector<RPixel> built(287);
            colour.m_buildSpan(&colour, 3, 290, built.data());
            reference.m_writeSpan(&reference, 3, 290, built.data(), y & 1);
        }
        EXPECT_EQ(std::vector<uint8_t>(p.canvas.memory(), p.canvas.memory() + 8 * p.canvas.getRowBytes()),
                  std::vector<uint8_t>(expected.memory(), expected.memory() + 8 * expected.getRowBytes()))
            << "format " << format;
    }
}

// A linear gradient's row painted on a 32-bit canvas is kept and copied to the next line
// that starts alike: a level gradient moved sideways, or turned, must not take it.
TEST(SpanGlue, LinearRowsAreReusedOnlyWhereTheyStartAlike)
{
    Prepared p(kFormat32Alpha, 8, 300);
    MemoryCanvas expected(300, 8, kFormat32Alpha);
    RRaster reference = bindRaster(expected, 0);
    const GradientStops stops = stopsOf({{0, 0xff2040f0u}, {255, 0xff101010u}});
    const MATRIX boxes[] = {gradientBox(150, 3, 100, 60), gradientBox(170, 3, 100, 60),
                            gradientBox(150, 3, 100, 60, 0.3), gradientBox(150, 3, 100, 60)};
    for (int32_t y = 0; y < 8; ++y) {
        RColor colour(&p.raster, true);
        colour.setGradient(ColorTransform{}, true, 0, 0, boxes[y / 2], stops);
        colour.prepare();
        selectRow(&p.raster, y);
        colour.m_paintSpan(&colour, 3, 290, false);
        selectRow(&reference, y);
        std::vector<RPixel> built(287);
        colour.m_buildSpan(&colour, 3, 290, built.data());
        reference.m_writeSpan(&reference, 3, 290, built.data(), false);
        EXPECT_EQ(std::vector<uint8_t>(p.canvas.storedRow(y), p.canvas.storedRow(y) + 300 * 4),
                  std::vector<uint8_t>(expected.storedRow(y), expected.storedRow(y) + 300 * 4))
            << "line " << y;
    }
}

TEST(ColourPrepare, ProjectedBitmapsHoldTheirBitmapAndTransform)
{
    Prepared p(kFormat32Alpha, 8);
    PlainBitmap bitmap(4, 4, pattern(4, 4, false), false);
    RColor colour(&p.raster, true);
    colour.setKind(RColor::kProjectedBitmap);
    ProjectedBitmapRecord* r = colour.projectedRecord();
    r->bitmap = &bitmap;
    r->transform.flags = ColorTransform::kHasAdd;
    r->transform.greenOffset = 30;
    colour.prepare();
    EXPECT_EQ(bitmap.m_locks, 1);
    ASSERT_NE(r->transformTable, nullptr);
    EXPECT_EQ(r->transformTable->mode, ColourTransformTable::kLookup);
    EXPECT_TRUE(r->quality & BitmapFillRecord::kPixelCentres);
    colour.releaseCache();
    EXPECT_EQ(bitmap.m_locks, 0);
    EXPECT_EQ(r->transformTable, nullptr);

    RColor unusable(&p.raster, true);
    unusable.setKind(RColor::kProjectedBitmap);
    unusable.prepare();
    EXPECT_EQ(unusable.m_kind, RColor::kSolid) << "no bitmap: a transparent solid colour";
}

} // namespace

namespace {

TEST(BitmapSamplers, UnscaledCopyEqualsTheGeneralForm)
{
    PlainBitmap bitmap(13, 6, pattern(13, 6, true, 21), true);
    for (bool clipped : {false, true}) {
        for (int32_t swf : {7, 8}) {
            Prepared p(kFormat32Alpha, swf, 300);
            RColor colour(&p.raster, true);
            colour.setBitmap(ColorTransform{}, &bitmap, bitmapInverse(-20, -2, 1.0), clipped, false);
            colour.prepare();
            ASSERT_EQ(colour.m_buildSpan, bitmapBuildUnscaled);
            for (int32_t y = 0; y < 10; ++y) {
                selectRow(&p.raster, y);
                std::vector<RPixel> fast(290, RPixel{9, 9, 9, 255});
                std::vector<RPixel> general = fast;
                bitmapBuildUnscaled(&colour, -5, 285, fast.data());
                bitmapBuildTransforming(&colour, -5, 285, general.data());
                ASSERT_EQ(fast, general) << (clipped ? "clipped" : "repeating") << " swf " << swf << " line " << y;
            }
        }
    }
}

} // namespace
