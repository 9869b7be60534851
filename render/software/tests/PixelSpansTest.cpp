#include "CanvasFixture.h"

#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace render;

TEST(PixelSpans, ScaleAndUnpremultiply)
{
    struct ScaleCase {
        uint32_t colour;
        uint32_t factor;
        uint32_t expected;
    };
    const ScaleCase scales[] = {
        {0xff808080, 128, 0x80404040}, {0x12345678, 0, 0},           {0x12345678, 255, 0x12345678},
        {0xff808080, 0x180, 0x80404040}, {0xffffffff, 1, 0x01010101},
    };
    for (const ScaleCase& c : scales)
        EXPECT_EQ(scaleArgb(c.colour, c.factor), c.expected) << std::hex << c.colour << " by " << c.factor;

    struct UnCase {
        const char* what;
        uint32_t colour;
        uint32_t expected;
    };
    const UnCase uns[] = {
        {"zero", 0, 0},
        {"opaque", 0xff102030, 0xff102030},
        {"half alpha", 0x80404040, 0x807f7f7f},
        {"a channel above its alpha clamps", 0x10c80810, 0x10ff7fff},
    };
    for (const UnCase& c : uns)
        EXPECT_EQ(unpremultiplyArgb(c.colour), c.expected) << c.what;
}

TEST(PixelSpans, SixteenBitConversions)
{
    const uint16_t in565[3] = {0xffff, 0x07e0, 0x0821};
    uint16_t out555[3];
    span565To555(out555, in565, 3);
    EXPECT_EQ(out555[0], 0x7fff);
    EXPECT_EQ(out555[1], 0x03e0);
    EXPECT_EQ(out555[2], 0x0401) << "green's lowest bit is dropped";
    const uint16_t in555[2] = {0x7fff, 0x0200};
    uint16_t out565[2];
    span555To565(out565, in555, 2);
    EXPECT_EQ(out565[0], 0xffff);
    EXPECT_EQ(out565[1], 0x0420) << "green's new lowest bit repeats its top bit";

    const uint16_t greens[3] = {0x0000, 0x07e0, 0xf81f};
    uint32_t argb[3];
    span565ToArgb(argb, greens, 3);
    EXPECT_EQ(argb[0], 0xff000000u) << "green 0 gives 0";
    EXPECT_EQ(argb[1], 0xff00ff00u) << "green 63 gives 0xff";
    EXPECT_EQ(argb[2], 0xffff00ffu);
    const uint16_t fives[1] = {uint16_t(12 << 10 | 28 << 5 | 1)};
    span555ToArgb(argb, fives, 1);
    EXPECT_EQ(argb[0], 0xff5fdf0fu) << "through the expansion table";
}

TEST(PixelSpans, FiveSixFiveDitherSaturatesAndSteps)
{
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            uint32_t d = ditherMatrix[y][x];
            const uint32_t source[3] = {0xffffffff, 0xff000000, 0xfff40000};
            uint16_t out[3];
            for (int i = 0; i < 3; ++i)
                spanArgbTo565Dither(out + i, source + i, 1, x, y);
            EXPECT_EQ(out[0], 0xffff) << "white at dither " << d;
            EXPECT_EQ(out[1], 0) << "black at dither " << d;
            uint16_t red = out[2];
            EXPECT_EQ(red, d < 4 ? 0xf000 : 0xf800) << "red 244 at dither " << d;
        }
    }
}

TEST(PixelSpans, BlendingSpansSkipTransparentAndCopyOpaque)
{
    const uint32_t source[3] = {0x00000000, 0xff102030, 0x80402010};

    uint32_t argb[3] = {0x11223344, 0x11223344, 0xffffffff};
    spanArgbBlend(argb, source, 3);
    EXPECT_EQ(argb[0], 0x11223344u);
    EXPECT_EQ(argb[1], 0xff102030u);
    EXPECT_EQ(argb[2], 0xffbf9f8fu) << "source + destination * (256 - alpha) / 256";

    uint8_t rgb[9] = {1, 2, 3, 1, 2, 3, 255, 255, 255};
    spanArgbTo24Blend(rgb, source, 3);
    const uint8_t expected24[9] = {1, 2, 3, 0x30, 0x20, 0x10, 0x8f, 0x9f, 0xbf};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(rgb[i], expected24[i]) << i;

    uint16_t s565[3] = {0x1234, 0x1234, 0xffff};
    spanArgbTo565DitherBlend(s565, source, 3, 0, 1);
    EXPECT_EQ(s565[0], 0x1234);
    uint16_t plain565[1];
    spanArgbTo565Dither(plain565, source + 1, 1, 1, 1);
    EXPECT_EQ(s565[1], plain565[0]);
    // Over white at row 1, column 2 (dither 4): red 0x40 + 4 + 127, green 0x20 + 2 + 127,
    // blue 0x10 + 4 + 127.
    EXPECT_EQ(s565[2], 0xc000 | (161 & 0xfc) << 3 | 147 >> 3);
}

TEST(PixelSpans, CopiesMasksAndOpacity)
{
    const uint32_t source[2] = {0x80102030, 0x00405060};
    uint8_t rgb[6];
    spanArgbTo24(rgb, source, 2);
    const uint8_t expected[6] = {0x30, 0x20, 0x10, 0x60, 0x50, 0x40};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rgb[i], expected[i]);

    uint32_t opaque[2];
    spanForceOpaque(opaque, source, 2);
    EXPECT_EQ(opaque[0], 0xff102030u);
    EXPECT_EQ(opaque[1], 0xff405060u);

    uint32_t masked[3] = {0xff808080, 0xff808080, 0xff808080};
    const uint32_t mask[3] = {0x00ffffff, 0xff000000, 0x80000000};
    spanApplyAlphaMask(masked, mask, 3);
    EXPECT_EQ(masked[0], 0u);
    EXPECT_EQ(masked[1], 0xff808080u);
    EXPECT_EQ(masked[2], 0x7f404040u);
}


// ---- The copy kernel's row converter table, against one pixel at a time ----

// A premultiplied word of every alpha, its colour from `seed`; alpha 0 keeps colour bits
// (the blend must still skip it).
uint32_t wordOfAlpha(uint32_t alpha, uint32_t seed)
{
    const uint32_t colour = 0xff000000u | (seed * 2654435761u >> 8 & 0xffffff);
    return alpha == 0 ? colour & 0x00ffffffu : scaleArgb(colour, alpha);
}

uint32_t referenceBlend(uint32_t s, uint32_t d)
{
    const uint32_t a = s >> 24;
    if (a == 255)
        return s;
    if (a == 0)
        return d;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= (((s >> shift & 0xff) + ((d >> shift & 0xff) * (256 - a) >> 8)) & 0xff) << shift;
    return out;
}

uint32_t expand565(uint32_t v)
{
    const uint32_t g = v >> 5 & 63;
    return 0xff000000u | uint32_t(expand5To8[v >> 11]) << 16 | (g ? g << 2 | 3 : 0) << 8 | expand5To8[v & 31];
}

uint32_t expand555(uint32_t v)
{
    return 0xff000000u | uint32_t(expand5To8[v >> 10 & 31]) << 16 | uint32_t(expand5To8[v >> 5 & 31]) << 8
        | expand5To8[v & 31];
}

uint32_t dithered565(uint32_t s, uint32_t d)
{
    const uint32_t r = (s >> 16 & 0xff) + d, g = (s >> 8 & 0xff) + d / 2, b = (s & 0xff) + d;
    return (r > 254 ? 0xf800 : (r & 0xf8) << 8) | (g > 254 ? 0x7e0 : (g & 0xfc) << 3) | (b > 254 ? 31 : b >> 3);
}

// Each colour min(c + dither, 255) >> 3, packed with bit 15 clear.
uint32_t pack555(uint32_t r, uint32_t g, uint32_t b, uint32_t d)
{
    auto five = [d](uint32_t c) { return std::min<uint32_t>(c + d, 255) >> 3; };
    return five(r) << 10 | five(g) << 5 | five(b);
}

uint32_t dithered555(uint32_t s, uint32_t d)
{
    return pack555(s >> 16 & 0xff, s >> 8 & 0xff, s & 0xff, d);
}

// Over a 5-5-5 pixel: each field widened by a shift of 3, scaled by 256 - alpha with
// truncation and added to the source channel before the dither.
uint32_t blended555(uint32_t s, uint32_t d, uint32_t dither)
{
    const uint32_t a = s >> 24;
    if (a == 0)
        return d;
    if (a == 255)
        return dithered555(s, dither);
    auto mix = [&](int sourceShift, int fieldShift) {
        return (s >> sourceShift & 0xff) + (((d >> fieldShift & 31) << 3) * (256 - a) >> 8);
    };
    return pack555(mix(16, 10), mix(8, 5), mix(0, 0), dither);
}

uint32_t blend24(uint32_t s, uint32_t d)
{
    const uint32_t a = s >> 24;
    if (a == 0)
        return d;
    if (a == 255)
        return s & 0xffffff;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= (((s >> shift & 0xff) + ((d >> shift & 0xff) * (256 - a) >> 8)) & 0xff) << shift;
    return out;
}

TEST(RowConverters, EveryFilledEntryMatchesItsPixelRule)
{
    // A destination pixel from the source pixel, the pixel there before and its dither.
    using Rule = std::function<uint32_t(uint32_t s, uint32_t d, uint32_t dither)>;
    struct Entry {
        int32_t destination, source;
        Rule rule;
    };
    const Entry entries[] = {
        {kFormat32Alpha, kFormat32Alpha, [](uint32_t s, uint32_t d, uint32_t) { return referenceBlend(s, d); }},
        {kFormat32, kFormat32Alpha, [](uint32_t s, uint32_t d, uint32_t) { return referenceBlend(s, d); }},
        {kFormat32Alpha, kFormat32, [](uint32_t s, uint32_t, uint32_t) { return s | 0xff000000u; }},
        {kFormat32, kFormat32, [](uint32_t s, uint32_t, uint32_t) { return s; }},
        {kFormat32Alpha, kFormat565, [](uint32_t s, uint32_t, uint32_t) { return expand565(s); }},
        {kFormat32, kFormat565, [](uint32_t s, uint32_t, uint32_t) { return expand565(s); }},
        {kFormat32Alpha, kFormat555, [](uint32_t s, uint32_t, uint32_t) { return expand555(s); }},
        {kFormat32, kFormat555, [](uint32_t s, uint32_t, uint32_t) { return expand555(s); }},
        {kFormat24, kFormat32Alpha, [](uint32_t s, uint32_t d, uint32_t) { return blend24(s, d); }},
        {kFormat24, kFormat32, [](uint32_t s, uint32_t, uint32_t) { return s & 0xffffff; }},
        {kFormat565, kFormat32Alpha, [](uint32_t s, uint32_t, uint32_t k) { return dithered565(s, k); }},
        {kFormat565, kFormat32, [](uint32_t s, uint32_t, uint32_t k) { return dithered565(s, k); }},
        {kFormat565, kFormat565, [](uint32_t s, uint32_t, uint32_t) { return s; }},
        {kFormat555, kFormat555, [](uint32_t s, uint32_t, uint32_t) { return s; }},
        {kFormat565, kFormat555, [](uint32_t s, uint32_t, uint32_t) { return (s << 1 & 0xffc0) | (s >> 4 & 0x20) | (s & 31); }},
        {kFormat555, kFormat565, [](uint32_t s, uint32_t, uint32_t) { return (s >> 1 & 0x7fe0) | (s & 31); }},
        {kFormat555, kFormat32Alpha, [](uint32_t s, uint32_t d, uint32_t k) { return blended555(s, d, k); }},
        {kFormat555, kFormat32, [](uint32_t s, uint32_t, uint32_t k) { return dithered555(s, k); }},
    };
    int filled = 0;
    for (int32_t d = 0; d < kRowConverterFormats; ++d)
        for (int32_t s = 0; s < kRowConverterFormats; ++s)
            filled += rowConverter(d, s) != nullptr;
    EXPECT_EQ(filled, int(std::size(entries))) << "no other entry is filled";
    EXPECT_EQ(rowConverter(kFormat32Alpha, kFormat24), nullptr);
    EXPECT_EQ(rowConverter(9, kFormat32), nullptr) << "outside the table";

    // Every alpha, a few more pixels for the vector steps' tails, from an odd column.
    constexpr int32_t kCount = 259;
    constexpr int32_t kX = 5;
    constexpr int32_t kY = 2;
    render::testing::forEachLaneWidth([&](bool wide) {
        for (const Entry& e : entries) {
            const std::string what = std::to_string(e.destination) + " <- " + std::to_string(e.source)
                + (wide ? ", eight a step" : "");
            const RowConverter convert = rowConverter(e.destination, e.source);
            ASSERT_NE(convert, nullptr) << what;
            const int32_t sourceBytes = bytesPerPixelOfFormat(e.source);
            const int32_t destinationBytes = bytesPerPixelOfFormat(e.destination);
            std::vector<uint8_t> source(size_t(kCount) * 4);
            std::vector<uint8_t> destination(size_t(kCount) * 4);
            for (int32_t i = 0; i < kCount; ++i) {
                const uint32_t s = sourceBytes == 4 ? wordOfAlpha(uint32_t(i % 256), uint32_t(i)) : uint32_t(i * 251 + 7);
                const uint32_t d = uint32_t(i) * 2246822519u;
                std::memcpy(&source[size_t(i * sourceBytes)], &s, size_t(sourceBytes));
                std::memcpy(&destination[size_t(i * destinationBytes)], &d, size_t(destinationBytes));
            }
            std::vector<uint8_t> converted = destination;
            convert(converted.data(), source.data(), kCount, kX, kY);
            for (int32_t i = 0; i < kCount; ++i) {
                uint32_t s = 0;
                uint32_t d = 0;
                uint32_t got = 0;
                std::memcpy(&s, &source[size_t(i * sourceBytes)], size_t(sourceBytes));
                std::memcpy(&d, &destination[size_t(i * destinationBytes)], size_t(destinationBytes));
                std::memcpy(&got, &converted[size_t(i * destinationBytes)], size_t(destinationBytes));
                const uint32_t expected = e.rule(s, d, ditherMatrix[kY & 3][(kX + i) & 3]);
                ASSERT_EQ(got, expected) << what << ", pixel " << i << " from " << std::hex << s << " over " << d;
            }
        }
    });
}

TEST(RowConverters, TheVectorBlendSkipsClearStepsAndStoresOpaqueOnes)
{
    const uint32_t under = 0x80402010;
    render::testing::forEachLaneWidth([&](bool wide) {
        std::vector<uint32_t> source(16, 0x00ffffff);
        std::fill(source.begin() + 8, source.end(), 0xff123456u);
        std::vector<uint32_t> row(16, under);
        spanArgbBlendVector(row.data(), source.data(), 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(row[size_t(i)], i < 8 ? under : 0xff123456u) << i << (wide ? ", eight a step" : "");
    });
}

// ---- The 5-5-5 converters ----

// Converts one pixel at row y, column x through a job.
uint16_t convert555(void (*converter)(const SpanConvertJob*), uint32_t source, uint16_t under, int32_t x, int32_t y)
{
    alignas(4) uint16_t out[2] = {under, 0};
    const SpanConvertJob job{out, &source, 1, y, x};
    converter(&job);
    return out[0];
}

TEST(FiveFiveFiveSpans, PixelsInEveryDitherCell)
{
    struct Case {
        const char* what;
        void (*converter)(const SpanConvertJob*);
        uint32_t source;
        uint16_t under;
        uint16_t belowFour; // in the cells whose dither is 0 to 3
        uint16_t fromFour;  // in the cells of 4 to 7
    };
    const Case cases[] = {
        {"opaque white", ditherSpanTo555, 0xffffffff, 0, 0x7fff, 0x7fff},
        {"opaque black", ditherSpanTo555, 0xff000000, 0x7fff, 0x0000, 0x0000},
        {"opaque white over", blendSpanOver555, 0xffffffff, 0, 0x7fff, 0x7fff},
        {"opaque black over", blendSpanOver555, 0xff000000, 0x7fff, 0x0000, 0x0000},
        {"alpha 0 is written like any other", ditherSpanTo555, 0x00ffffff, 0x1234, 0x7fff, 0x7fff},
        {"alpha 0 with colour leaves the pixel", blendSpanOver555, 0x00ffffff, 0x1234, 0x1234, 0x1234},
        // 248 x 128 / 256 = 124 in each channel before the dither.
        {"half-alpha black over white", blendSpanOver555, 0x80000000, 0x7fff, 0x3def, 0x4210},
        {"bit 15 of the pixel under is ignored", blendSpanOver555, 0x80000000, 0xffff, 0x3def, 0x4210},
    };
    for (const Case& c : cases) {
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                const uint32_t dither = ditherMatrix[y & 3][x & 3];
                EXPECT_EQ(convert555(c.converter, c.source, c.under, x, y), dither < 4 ? c.belowFour : c.fromFour)
                    << c.what << " at column " << x << ", row " << y;
            }
        }
    }
    // Grey 127 crosses into the next step with any dither but 0.
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            const bool zero = (y == 0 && x == 1) || (y == 3 && x == 0);
            for (auto converter : {ditherSpanTo555, blendSpanOver555})
                EXPECT_EQ(convert555(converter, 0xff7f7f7f, 0, x, y), zero ? 0x3def : 0x4210) << x << "," << y;
        }
    }
}

TEST(FiveFiveFiveSpans, AnyAlignmentGivesThePixelsOfOneAtATime)
{
    std::vector<uint32_t> source(23);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = wordOfAlpha(uint32_t(i * 37 % 256), uint32_t(i));
    for (auto converter : {ditherSpanTo555, blendSpanOver555}) {
        for (int32_t offset : {0, 1}) {
            for (int32_t count : {1, 2, 3, 4, 5, 7, 8, 23}) {
                alignas(4) uint16_t row[32];
                std::fill(std::begin(row), std::end(row), uint16_t(0x5a5a));
                const SpanConvertJob job{row + offset, source.data(), count, 6, 3};
                converter(&job);
                for (int32_t i = 0; i < 32; ++i) {
                    const int32_t at = i - offset;
                    const uint16_t expected = at < 0 || at >= count
                        ? uint16_t(0x5a5a)
                        : convert555(converter, source[size_t(at)], 0x5a5a, 3 + at, 6);
                    ASSERT_EQ(row[i], expected) << "count " << count << ", offset " << offset << ", pixel " << i;
                }
            }
        }
    }
    // Rows 0 and 4, columns 1 and 5: the same cells.
    for (auto converter : {ditherSpanTo555, blendSpanOver555}) {
        for (uint32_t s : {0xff7f7f7fu, 0x80402010u, 0xff123456u}) {
            EXPECT_EQ(convert555(converter, s, 0x2345, 1, 0), convert555(converter, s, 0x2345, 5, 4));
            EXPECT_EQ(convert555(converter, s, 0x2345, 2, 1), convert555(converter, s, 0x2345, 6, 5));
        }
    }
}

TEST(FiveFiveFiveSpans, TheBlendsSkippedPixelStillTakesItsColumn)
{
    const uint32_t source[2] = {0x00ffffff, 0xff7f7f7f};
    alignas(4) uint16_t row[2] = {0x1111, 0};
    // Column 0 of row 3 has dither 0, column 1 dither 6.
    const SpanConvertJob job{row, source, 2, 3, 0};
    blendSpanOver555(&job);
    EXPECT_EQ(row[0], 0x1111);
    EXPECT_EQ(row[1], 0x4210);
}

} // namespace
