// The pixel store: layout numbers, allocation limits, samplers, locks, the border check.

#include "player/bitmaps/SBitmapCore.h"

#include "render/software/PixelFormats.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace vello {
namespace {

using Bgra = std::array<uint16_t, 4>;

class BitmapStoreTest : public test::ProcessHeapTest {
protected:
    BitmapStoreTest() { render::initPainterTables(); }

    Bgra sampled(SBitmapCore& bitmap, int32_t x, int32_t y)
    {
        Bgra out{};
        bitmap.sample(x, y, out.data());
        return out;
    }

    // A locked 32-bit bitmap whose pixel (x, y) is 0xFF000000 | y << 8 | x.
    void fill32(SBitmapCore& bitmap, int32_t width, int32_t height)
    {
        ASSERT_TRUE(bitmap.allocPixels(SBitmapCore::kArgb32, width, height, nullptr, false, false));
        bitmap.lockBits(true);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                put(bitmap, x, y, 0xFF000000u | uint32_t(y) << 8 | uint32_t(x));
    }

    static void put(SBitmapCore& bitmap, int32_t x, int32_t y, uint32_t word)
    {
        std::memcpy(bitmap.m_bits + y * bitmap.m_rowBytes + 4 * x, &word, 4);
    }
};

TEST_F(BitmapStoreTest, RowBytesFollowTheFormat)
{
    struct Case {
        int32_t format, width, rowBytes;
    };
    const Case cases[] = {{0, 1, 4}, {0, 33, 8}, {1, 16, 4}, {1, 17, 8}, {2, 9, 8}, {3, 3, 4},
                          {3, 5, 8}, {4, 3, 8}, {5, 3, 12}, {6, 2, 8}, {7, 10, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SBitmapCore::rowBytesFor(c.format, c.width), c.rowBytes) << c.format << " " << c.width;
    SBitmapCore bitmap;
    ASSERT_TRUE(bitmap.allocPixels(0, 1, 1, nullptr, false, false));
    EXPECT_EQ(bitmap.m_rowBytes, 4);
    bitmap.freeBits(false);
    ASSERT_TRUE(bitmap.allocPixels(5, 3, 2, nullptr, true, false));
    EXPECT_EQ(bitmap.m_rowBytes, 16);
}

TEST_F(BitmapStoreTest, AllocationLimits)
{
    SBitmapCore bitmap;
    EXPECT_FALSE(bitmap.allocPixels(5, 32768, 1, nullptr, false, false));
    EXPECT_EQ(bitmap.m_pixels, nullptr);
    EXPECT_FALSE(bitmap.allocPixels(5, 32767, 0, nullptr, false, false));
    EXPECT_EQ(bitmap.m_pixels, nullptr);
    EXPECT_FALSE(bitmap.allocPixels(5, 1, 32768, nullptr, false, false));
    EXPECT_TRUE(bitmap.allocPixels(6, 640, 480, nullptr, false, false));
    EXPECT_EQ(bitmap.m_pixels, nullptr);
    // 32,767 x 32,767 x 4 passes 2 GiB: refused without touching memory.
    EXPECT_FALSE(bitmap.allocPixels(5, 32767, 32767, nullptr, false, false));
    EXPECT_EQ(bitmap.m_pixels, nullptr);
}

TEST_F(BitmapStoreTest, ColourTablesDecideAlpha)
{
    uint32_t table[SBitmapCore::kColorTableWords] = {2, 0xFF112233u, 0xFF445566u, 0x00000000u};
    SBitmapCore bitmap;
    ASSERT_TRUE(bitmap.allocPixels(3, 2, 1, table, false, false));
    // Entries past the count are not looked at, and are zero in the copy.
    EXPECT_FALSE(bitmap.m_hasAlpha);
    EXPECT_EQ(bitmap.m_colorTable[0], 2u);
    EXPECT_EQ(bitmap.m_colorTable[3], 0u);
    bitmap.freeBits(false);
    table[2] = 0x80404040u;
    ASSERT_TRUE(bitmap.allocPixels(3, 2, 1, table, false, false));
    EXPECT_TRUE(bitmap.m_hasAlpha);
}

TEST_F(BitmapStoreTest, NearestSamplersPerFormat)
{
    uint32_t table[SBitmapCore::kColorTableWords] = {4, 0xFF000000u, 0xFF0000FFu, 0xFF00FF00u, 0x80800000u};
    struct Case {
        int32_t format;
        uint8_t firstByte;
        int32_t x;
        Bgra expected;
    };
    const Case cases[] = {
        {0, 0x40, 1, {255, 0, 0, 255}},   // bit 6 is pixel 1
        {1, 0x0C, 2, {0, 0, 0x80, 0x80}}, // bits 2-3 are pixel 2: index 3
        {2, 0x21, 0, {0, 255, 0, 255}},   // high nibble is pixel 0: index 2
        {2, 0x21, 1, {255, 0, 0, 255}},
        {3, 0x03, 0, {0, 0, 0x80, 0x80}},
    };
    for (const Case& c : cases) {
        SBitmapCore bitmap;
        ASSERT_TRUE(bitmap.allocPixels(c.format, 8, 1, table, false, false));
        bitmap.lockBits(true);
        std::memset(bitmap.m_bits, 0, static_cast<size_t>(bitmap.m_rowBytes));
        bitmap.m_bits[0] = c.firstByte;
        EXPECT_EQ(sampled(bitmap, c.x, 0), c.expected) << c.format << " " << c.x;
        bitmap.unlockBits();
    }
    SBitmapCore rgb;
    ASSERT_TRUE(rgb.allocPixels(4, 2, 1, nullptr, false, false));
    rgb.lockBits(true);
    const uint16_t words[2] = {0x7FFF, 0x0421};
    std::memcpy(rgb.m_bits, words, 4);
    EXPECT_EQ(sampled(rgb, 0, 0), (Bgra{255, 255, 255, 255}));
    EXPECT_EQ(sampled(rgb, 1, 0), (Bgra{15, 15, 15, 255}));
    rgb.unlockBits();
    SBitmapCore empty;
    EXPECT_EQ(sampled(empty, 3, 3), (Bgra{0, 0, 0, 255}));
}

TEST_F(BitmapStoreTest, PositionsClampAndTransparentBordersReadNothing)
{
    SBitmapCore bitmap;
    fill32(bitmap, 10, 10);
    EXPECT_EQ(sampled(bitmap, -5, 1000), (Bgra{0, 9, 0, 255}));
    EXPECT_EQ(sampled(bitmap, 1000, -1), (Bgra{9, 0, 0, 255}));
    bitmap.m_transparentBorder = true;
    EXPECT_EQ(sampled(bitmap, 0, 5), (Bgra{0, 0, 0, 0}));
    EXPECT_EQ(sampled(bitmap, 9, 5), (Bgra{0, 0, 0, 0}));
    EXPECT_EQ(sampled(bitmap, 4, 5), (Bgra{4, 5, 0, 255}));
    bitmap.unlockBits();
}

TEST_F(BitmapStoreTest, LocksCount)
{
    SBitmapCore bitmap;
    ASSERT_TRUE(bitmap.allocPixels(5, 2, 2, nullptr, false, false));
    EXPECT_EQ(bitmap.m_bits, nullptr);
    bitmap.lockBits(false);
    bitmap.lockBits(false);
    bitmap.unlockBits();
    EXPECT_EQ(bitmap.m_bits, bitmap.m_pixels);
    bitmap.unlockBits();
    EXPECT_EQ(bitmap.m_bits, nullptr);
    EXPECT_EQ(bitmap.m_lockCount, 0);
}

TEST_F(BitmapStoreTest, BorderCheck)
{
    SBitmapCore bitmap;
    ASSERT_TRUE(bitmap.allocPixels(5, 4, 3, nullptr, false, false));
    bitmap.lockBits(true);
    std::memset(bitmap.m_bits, 0, static_cast<size_t>(bitmap.m_rowBytes) * 3);
    put(bitmap, 1, 1, 0xFFFFFFFFu);
    bitmap.unlockBits();
    bitmap.checkTransparentBorder();
    EXPECT_TRUE(bitmap.m_transparentBorder);
    EXPECT_TRUE(bitmap.m_borderChecked);
    // A write lock makes the next check look again.
    bitmap.lockBits(true);
    put(bitmap, 3, 2, 0x01000000u);
    bitmap.unlockBits();
    bitmap.checkTransparentBorder();
    EXPECT_FALSE(bitmap.m_transparentBorder);
    // Too large to be looked at: stays unchecked.
    SBitmapCore large;
    ASSERT_TRUE(large.allocPixels(5, 1024, 257, nullptr, false, false));
    large.checkTransparentBorder();
    EXPECT_FALSE(large.m_borderChecked);
}

// The filtered samples against a slow reference: bilinear in eighths and an area average.
TEST_F(BitmapStoreTest, FilteredSamplesMatchAReference)
{
    SBitmapCore bitmap;
    ASSERT_TRUE(bitmap.allocPixels(5, 7, 5, nullptr, false, false));
    bitmap.lockBits(true);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x)
            put(bitmap, x, y, 0xFF000000u | uint32_t(x * 37 % 256) << 16 | uint32_t(y * 50) << 8 | uint32_t(x * y * 9));
    const auto pixel = [&](int32_t x, int32_t y) {
        Bgra p{};
        bitmap.sample(x, y, p.data());
        return p;
    };
    const auto& weights = render::lookupTables().bilinearWeights;
    for (int32_t y = 0; y < 5 * 65536; y += 9000) {
        for (int32_t x = 0; x < 7 * 65536; x += 7000) {
            const int32_t ix = x >> 16, iy = y >> 16;
            const auto& w = weights[static_cast<size_t>((y >> 13 & 7) * 8 + (x >> 13 & 7))];
            int32_t wl[4] = {w[0], w[1], w[2], w[3]};
            if (ix >= 6) {
                wl[0] += wl[1];
                wl[2] += wl[3];
                wl[1] = wl[3] = 0;
            }
            if (iy >= 4) {
                wl[0] += wl[2];
                wl[1] += wl[3];
                wl[2] = wl[3] = 0;
            }
            Bgra expected{};
            for (int32_t c = 0; c < 4; ++c)
                expected[static_cast<size_t>(c)] = static_cast<uint16_t>(
                    (pixel(ix, iy)[c] * wl[0] + pixel(ix + 1, iy)[c] * wl[1] + pixel(ix, iy + 1)[c] * wl[2]
                     + pixel(ix + 1, iy + 1)[c] * wl[3]) / 8);
            Bgra got{};
            bitmap.sampleBilinear(x, y, got.data());
            ASSERT_EQ(got, expected) << x << "," << y;
        }
    }
    // A 2.5 x 1.5 pixel footprint starting at (1.25, 0.5): an area-weighted average.
    SBitmapCore::FootprintStep step;
    step.dudx = 5 * 32768;
    step.dvdy = 3 * 32768;
    Bgra got{};
    bitmap.sampleFootprint(65536 + 16384, 32768, got.data(), step);
    double sum[4] = {}, total = 0;
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
            const double cx = std::max(0.0, std::min(x + 1.0, 3.75) - std::max(double(x), 1.25));
            const double cy = std::max(0.0, std::min(y + 1.0, 2.0) - std::max(double(y), 0.5));
            for (int32_t c = 0; c < 4; ++c)
                sum[c] += pixel(x, y)[c] * cx * cy;
            total += cx * cy;
        }
    }
    for (int32_t c = 0; c < 4; ++c)
        EXPECT_NEAR(got[static_cast<size_t>(c)], sum[c] / total, 1.0) << c;
    bitmap.unlockBits();
}

} // namespace
} // namespace vello
