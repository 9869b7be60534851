// Lossless bitmaps: row layout, colour tables, byte order, short and damaged streams.

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/BitmapDecodeJob.h"
#include "player/bitmaps/tests/BitmapTestSupport.h"

#include "testsupport/ProcessHeapTest.h"
#include "tools/swfgen/LosslessEncoder.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;
using test::TagBitmap;

Bytes zlib(const Bytes& raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

class LosslessDecoderTest : public test::ProcessHeapTest {
protected:
    bool decode(TagBitmap& target)
    {
        BitmapDecodeJob job;
        job.init(target.bitmap.get(), nullptr, nullptr);
        job.begin(false);
        job.run();
        job.finish();
        return !job.failed;
    }

    static TagBitmap tag(uint8_t format, uint16_t width, uint16_t height, std::optional<uint8_t> colours,
                         const Bytes& raw, bool withAlpha)
    {
        return TagBitmap(swfgen::tags::defineBitsLossless(1, format, width, height, colours, zlib(raw), withAlpha));
    }
};

TEST_F(LosslessDecoderTest, ColourMappedRowsAndTables)
{
    // Two RGB entries, then one row of three indexes and a pad byte.
    TagBitmap mapped = tag(3, 3, 1, 1, {10, 20, 30, 40, 50, 60, 1, 0, 1, 0}, false);
    ASSERT_TRUE(decode(mapped));
    SBitmapCore& bitmap = *mapped.bitmap;
    EXPECT_EQ(bitmap.m_rowBytes, 4);
    EXPECT_FALSE(bitmap.m_hasAlpha);
    EXPECT_EQ(bitmap.m_colorTable[0], 2u);
    EXPECT_EQ(bitmap.m_colorTable[1], 0xFF0A141Eu);
    EXPECT_EQ(bitmap.m_colorTable[2], 0xFF28323Cu);
    bitmap.lockBits(false);
    EXPECT_EQ(bitmap.m_bits[0], 1);
    EXPECT_EQ(bitmap.m_bits[1], 0);
    bitmap.unlockBits();

    // A DefineBitsLossless2 entry stays as stored, not premultiplied.
    TagBitmap translucent = tag(3, 1, 1, 0, {255, 0, 0, 128, 0, 0, 0, 0}, true);
    ASSERT_TRUE(decode(translucent));
    EXPECT_EQ(translucent.bitmap->m_colorTable[1], 0x80FF0000u);
    EXPECT_TRUE(translucent.bitmap->m_hasAlpha);
}

TEST_F(LosslessDecoderTest, PadBytesOfDefineBitsLosslessDrawOpaque)
{
    TagBitmap padded = tag(5, 2, 1, std::nullopt, {0, 1, 2, 3, 0, 4, 5, 6}, false);
    ASSERT_TRUE(decode(padded));
    EXPECT_FALSE(padded.bitmap->m_hasAlpha);
    EXPECT_EQ(padded.pixel(0, 0), 0x00010203u);
    EXPECT_EQ(padded.pixel(1, 0), 0x00040506u);
}

TEST_F(LosslessDecoderTest, PixelsEqualTheWritersInput)
{
    const swfgen::Image image = swfgen::makePattern("noise", 13, 7, {200, 40, 30, 255}, {20, 90, 220, 100});
    const auto premultiplied = [](uint8_t c, uint8_t a) { return (c * a + 127) / 255; };
    for (auto [format, withAlpha] : {std::pair{swfgen::LosslessFormat::Argb32, true},
                                     std::pair{swfgen::LosslessFormat::Argb32, false},
                                     std::pair{swfgen::LosslessFormat::Rgb15, false}}) {
        const swfgen::LosslessBitmap encoded = swfgen::encodeLossless(image, format, withAlpha);
        TagBitmap target(swfgen::tags::defineBitsLossless(1, encoded.format, encoded.width, encoded.height,
                                                    encoded.colorTableSize, encoded.zlibData, withAlpha));
        ASSERT_TRUE(decode(target));
        SBitmapCore& bitmap = *target.bitmap;
        ASSERT_EQ(bitmap.m_format, int32_t(format));
        bitmap.lockBits(false);
        for (int32_t y = 0; y < 7; ++y) {
            for (int32_t x = 0; x < 13; ++x) {
                const swfgen::Rgba& p = image.at(x, y);
                uint16_t got[4];
                bitmap.sample(x, y, got);
                if (format == swfgen::LosslessFormat::Rgb15) {
                    const auto five = [](uint8_t v) { return v >> 3 == 0 ? 0 : (v >> 3) * 8 + 7; };
                    EXPECT_EQ(got[2], five(p.red)) << x << "," << y;
                    EXPECT_EQ(got[0], five(p.blue)) << x << "," << y;
                } else {
                    EXPECT_EQ(got[2], withAlpha ? premultiplied(p.red, p.alpha) : p.red) << x << "," << y;
                    EXPECT_EQ(got[1], withAlpha ? premultiplied(p.green, p.alpha) : p.green) << x << "," << y;
                    if (withAlpha) {
                        EXPECT_EQ(got[3], p.alpha) << x << "," << y;
                    }
                }
            }
        }
        bitmap.unlockBits();
    }
}

TEST_F(LosslessDecoderTest, ShortAndDamagedStreams)
{
    // Two rows promised, one delivered: no failure, the first row is there.
    TagBitmap half = tag(5, 1, 2, std::nullopt, {0xFF, 1, 2, 3}, true);
    EXPECT_TRUE(decode(half));
    EXPECT_EQ(half.pixel(0, 0), 0xFF010203u);
    // A stream that ends inside the colour table fails.
    TagBitmap table = tag(3, 1, 1, 3, {1, 2, 3, 4, 5, 6}, false);
    EXPECT_FALSE(decode(table));
    EXPECT_EQ(table.bitmap->m_pixels, nullptr);
    // Damaged data fails and adds nothing to the cache.
    Bytes damaged = zlib(Bytes(64, 7));
    damaged[3] ^= 0xFF;
    TagBitmap broken(swfgen::tags::defineBitsLossless(1, 5, 4, 4, std::nullopt, damaged, true));
    EXPECT_FALSE(decode(broken));
    EXPECT_FALSE(broken.bitmap->m_cacheItem->isListed());
    // A size the store refuses leaves the bitmap empty.
    TagBitmap huge = tag(5, 40000, 1, std::nullopt, {1, 2, 3, 4}, true);
    EXPECT_TRUE(decode(huge));
    EXPECT_EQ(huge.bitmap->m_pixels, nullptr);
}

TEST_F(LosslessDecoderTest, SwappingRowBytes)
{
    Bytes row = {1, 2, 3, 4, 5, 6, 7, 8};
    SBitmapCore::swapRowBytes(row.data(), 8, 4);
    EXPECT_EQ(row, (Bytes{2, 1, 4, 3, 6, 5, 8, 7}));
    SBitmapCore::swapRowBytes(row.data(), 8, 5);
    EXPECT_EQ(row, (Bytes{3, 4, 1, 2, 7, 8, 5, 6}));
    SBitmapCore::swapRowBytes(row.data(), 8, 3);
    EXPECT_EQ(row, (Bytes{3, 4, 1, 2, 7, 8, 5, 6}));

    // Whole sixteen-byte blocks and a tail with a value cut short, against one value at
    // a time.
    Bytes wide(38);
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<uint8_t>(i * 7 + 1);
    for (const int32_t format : {4, 5}) {
        const size_t size = format == 4 ? 2 : 4;
        Bytes expected = wide;
        for (size_t i = 0; i + size <= 37; i += size)
            std::reverse(expected.begin() + static_cast<ptrdiff_t>(i), expected.begin() + static_cast<ptrdiff_t>(i + size));
        Bytes swapped = wide;
        SBitmapCore::swapRowBytes(swapped.data(), 37, format);
        EXPECT_EQ(swapped, expected) << format;
    }
}

} // namespace
} // namespace vello
