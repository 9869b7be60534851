// The seeded generators of bitmap data: the seed set-up, channel noise, Perlin noise
// against the transcribed turbulence reference, and the pixel dissolve's register walk.

#include "player/bitmaps/tests/BitmapDataFixture.h"
#include "player/bitmaps/tests/TurbulenceOracle.h"

#include <vector>

namespace vello {
namespace {

using render::SPOINT;
using render::SRECT;
using test::BitmapDataTest;

class NoiseTest : public BitmapDataTest {
protected:
    uint32_t dissolve(SBitmapCore* source, SBitmapCore* dest, SRECT rect, SPOINT at, uint32_t seed, uint32_t count,
                      uint32_t fill = 0)
    {
        return SBitmapCore::pixelDissolve(m_player.get(), source->m_canvas.get(), rect, dest->m_canvas.get(), at, seed,
                                          count, fill);
    }
};

TEST_F(NoiseTest, SeedsAndChannelNoise)
{
    EXPECT_EQ(SBitmapCore::noiseSeed(0), 1);
    EXPECT_EQ(SBitmapCore::noiseSeed(-2147483646), 1);
    EXPECT_EQ(SBitmapCore::noiseSeed(2147483647), 2147483646);
    EXPECT_EQ(SBitmapCore::noiseSeed(-2147483647 - 1), 3);
    EXPECT_EQ(SBitmapCore::noiseSeed(12345), 12345);

    // Seed 1's first draw is 16,807, 167 mod 256.
    SBitmapCore* zero = heldBitmap(5, 3, false, 0);
    SBitmapCore* wrapped = heldBitmap(5, 3, false, 0);
    zero->noise(wholeOf(zero), 0, 0, 255, 7, true);
    wrapped->noise(wholeOf(wrapped), -2147483646, 0, 255, 7, true);
    EXPECT_EQ(canvasOf(zero).word(0, 0), 0xffa7a7a7u);
    EXPECT_EQ(words(zero), words(wrapped));

    SBitmapCore* colours = heldBitmap(16, 16, true, 0);
    colours->noise(wholeOf(colours), 7, 0, 255, 7, false);
    bool allOpaque = true, varied = false;
    for (uint32_t word : words(colours)) {
        allOpaque &= word >> 24 == 0xff;
        varied |= word != canvasOf(colours).word(0, 0);
    }
    EXPECT_TRUE(allOpaque) << "no alpha option: alpha 255";
    EXPECT_TRUE(varied);

    SBitmapCore* raised = heldBitmap(4, 4, false, 0);
    raised->noise(wholeOf(raised), 9, 200, 100, 1 | 4, false);
    for (uint32_t word : words(raised))
        EXPECT_EQ(word, 0xffc800c8u) << "high below low becomes low";
}

TEST_F(NoiseTest, PerlinNoiseEqualsTheTurbulenceReference)
{
    struct Case {
        const char* what;
        bool transparent;
        double baseX, baseY;
        int32_t octaves;
        int32_t seed;
        bool stitch, fractal;
        uint32_t channels;
        bool gray;
    };
    const Case cases[] = {
        {"fractal colour, three octaves", false, 20, 14, 3, 7, false, true, 7, false},
        {"turbulence with alpha", true, 9.5, 31, 4, -3, false, false, 15, false},
        {"stitched grey", true, 17, 11, 2, 100, true, true, 8, true},
        {"stitched turbulence, green only", false, 7, 40, 5, 2147483647, true, false, 2, false},
    };
    const double offsetsX[] = {0.5, 13, -4, 2, 0, 0};
    const double offsetsY[] = {-2, 1.25, 0, 8, 3, 0};
    for (const Case& c : cases) {
        SBitmapCore* b = heldBitmap(37, 23, c.transparent, 0);
        ASSERT_TRUE(b->perlinNoise(wholeOf(b), c.baseX, c.baseY, c.octaves, c.seed, c.stitch, c.fractal, c.channels,
                                   c.gray, offsetsX, offsetsY));
        const test::TurbulenceOracle oracle(c.seed);
        EXPECT_EQ(words(b), oracle.render(37, 23, c.baseX, c.baseY, c.octaves, c.stitch, c.fractal, c.channels, c.gray,
                                          c.transparent, offsetsX, offsetsY))
            << c.what;
        SBitmapCore* again = heldBitmap(37, 23, c.transparent, 0);
        again->perlinNoise(wholeOf(again), c.baseX, c.baseY, c.octaves, c.seed, c.stitch, c.fractal, c.channels, c.gray,
                           offsetsX, offsetsY);
        EXPECT_EQ(words(again), words(b)) << c.what;
    }
}

TEST_F(NoiseTest, PerlinNoiseOctavesAndBases)
{
    const double none[3] = {0, 0, 0};
    SBitmapCore* flat = heldBitmap(4, 4, false, 0);
    flat->perlinNoise(wholeOf(flat), 10, 10, 0, 1, false, true, 7, false, none, none);
    EXPECT_EQ(canvasOf(flat).word(2, 2), 0xff7f7f7fu) << "no octave, fractal";
    flat->perlinNoise(wholeOf(flat), 10, 10, 0, 1, false, false, 7, false, none, none);
    EXPECT_EQ(canvasOf(flat).word(2, 2), 0xff000000u) << "no octave, turbulence";

    // baseX 0: every row has one colour.
    SBitmapCore* rows = heldBitmap(12, 12, false, 0);
    rows->perlinNoise(wholeOf(rows), 0, 5, 2, 4, false, true, 7, false, none, none);
    bool varies = false;
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 1; x < 12; ++x)
            EXPECT_EQ(canvasOf(rows).word(x, y), canvasOf(rows).word(0, y));
        varies |= canvasOf(rows).word(0, y) != canvasOf(rows).word(0, 0);
    }
    EXPECT_TRUE(varies);

    // Octave 1's offset moves only octave 1: one octave does not see it, two do.
    const double moved[3] = {0, 9, 0};
    for (int32_t octaves : {1, 2}) {
        SBitmapCore* plain = heldBitmap(16, 16, false, 0);
        SBitmapCore* offset = heldBitmap(16, 16, false, 0);
        plain->perlinNoise(wholeOf(plain), 6, 6, octaves, 3, false, true, 7, false, none, none);
        offset->perlinNoise(wholeOf(offset), 6, 6, octaves, 3, false, true, 7, false, moved, none);
        EXPECT_EQ(words(plain) == words(offset), octaves == 1) << octaves;
    }
}

TEST_F(NoiseTest, PixelDissolveWalksEveryPositionOnce)
{
    SBitmapCore* source = heldBitmap(64, 64, false, 0xff00ff00);
    SBitmapCore* dest = heldBitmap(64, 64, false, 0xff000000);
    const SRECT rect{0, 20, 0, 12};
    dissolve(source, dest, rect, {3, 4}, 0, 0);
    int32_t written = 0;
    for (uint32_t word : words(dest))
        written += word == 0xff00ff00u;
    EXPECT_EQ(written, 1);
    EXPECT_EQ(canvasOf(dest).word(3, 4), 0xff00ff00u) << "offset (0, 0) even for no pixels";

    SBitmapCore* thin = heldBitmap(8, 8, false, 0xff000000);
    dissolve(source, thin, SRECT{0, 1, 0, 8}, {2, 0}, 0, 100);
    EXPECT_EQ(words(thin), words(heldBitmap(8, 8, false, 0xff000000))) << "one column: nothing";

    // Continued from the returned seed, the walk goes on where it stopped.
    SBitmapCore* once = heldBitmap(64, 64, false, 0xff000000);
    SBitmapCore* twice = heldBitmap(64, 64, false, 0xff000000);
    SBitmapCore* pattern = heldBitmap(64, 64, false, 0);
    pattern->noise(wholeOf(pattern), 5, 0, 255, 7, false);
    const uint32_t end = dissolve(pattern, once, rect, {0, 0}, 77, 90);
    const uint32_t middle = dissolve(pattern, twice, rect, {0, 0}, 77, 40);
    EXPECT_EQ(dissolve(pattern, twice, rect, {0, 0}, middle, 50), end);
    EXPECT_EQ(words(once), words(twice));

    // Far more pixels than positions: one period of the register, then every pixel moved.
    SBitmapCore* all = heldBitmap(64, 64, false, 0xff000000);
    dissolve(pattern, all, wholeOf(pattern), {0, 0}, 0, 1000000000);
    EXPECT_EQ(words(all), words(pattern));

    // The bitmap as its own source: the fill colour, only inside the destination.
    SBitmapCore* self = heldBitmap(16, 16, true, 0);
    dissolve(self, self, SRECT{0, 4, 0, 4}, {8, 8}, 0, 1000, 0x80402010);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            EXPECT_EQ(canvasOf(self).word(x, y), x >= 8 && x < 12 && y >= 8 && y < 12 ? 0x80402010u : 0u) << x << "," << y;
}

} // namespace
} // namespace vello
