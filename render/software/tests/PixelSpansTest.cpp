#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include <gtest/gtest.h>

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
    const uint32_t white[4] = {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
    uint16_t out555[4];
    spanArgbTo555Dither(out555, white, 4, 1, 3);
    for (uint16_t v : out555)
        EXPECT_EQ(v, 0x7fff);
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

    uint16_t s555[3] = {0x1234, 0x1234, 0x7fff};
    spanArgbTo555DitherBlend(s555, source, 3, 0, 1);
    EXPECT_EQ(s555[0], 0x1234);
    uint16_t plain555[1];
    spanArgbTo555Dither(plain555, source + 1, 1, 1, 1);
    EXPECT_EQ(s555[1], plain555[0]);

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

} // namespace
