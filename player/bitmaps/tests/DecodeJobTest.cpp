// Decode jobs over the movie writer's bitmap tags: header forms, recognition of the
// image, PNG and GIF data under every JPEG tag, alpha ranges, failures, the cache entry
// and the player's redraw; the header reads of loaded image files.

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/BitmapDecodeJob.h"
#include "player/bitmaps/JpegDecoder.h"
#include "player/bitmaps/tests/BitmapTestSupport.h"

#include "player/movie/ScriptPlayer.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "testsupport/ProcessHeapTest.h"
#include "tools/swfgen/GifEncoder.h"
#include "tools/swfgen/JpegEncoder.h"
#include "tools/swfgen/LosslessEncoder.h"
#include "tools/swfgen/PngEncoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>

namespace vello {
namespace {

using test::TagBitmap;

class DecodeJobTest : public test::ProcessHeapTest {
protected:
    DecodeJobTest()
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<CorePlayer>(m_gc.get());
        m_image = test::pattern("disc", 12, 10);
        m_jpeg = swfgen::encodeJpeg(m_image, {});
    }
    ~DecodeJobTest() override
    {
        setNumberToText(nullptr);
        m_player.reset();
        m_gc.reset();
    }

    // A job's outcome on the bitmap of `tag`.
    struct Outcome {
        bool failed;
        bool retry;
        int32_t imageType;
    };
    Outcome run(TagBitmap& target, ScriptPlayer* movie = nullptr, bool headerOnly = false)
    {
        BitmapDecodeJob job;
        job.init(target.bitmap.get(), m_player.get(), movie);
        job.begin(headerOnly);
        job.run();
        job.finish();
        return {job.failed, job.retry, job.imageType};
    }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<CorePlayer> m_player;
    swfgen::Image m_image;
    std::vector<uint8_t> m_jpeg;
};

TEST_F(DecodeJobTest, EveryTagInBothHeaderForms)
{
    const swfgen::SplitJpeg split = swfgen::splitJpegTables(m_jpeg);
    // Small enough for the short header form.
    const swfgen::LosslessBitmap lossless =
        swfgen::encodeLossless(test::pattern("solid", 12, 10), swfgen::LosslessFormat::Argb32, true);
    const std::vector<uint8_t> alpha = swfgen::compressedAlpha(m_image);
    // The shared tables decoder of the movie.
    ScriptPlayer movie;
    SParser tablesReader;
    tablesReader.attach(split.tables.data(), 0, static_cast<int32_t>(split.tables.size()), split.tables.size());
    movie.jpegTables = createJpegDecoder();
    bool retry = false;
    ASSERT_TRUE(movie.jpegTables->open(tablesReader, &retry));

    const swfgen::Tag tags[] = {
        swfgen::tags::defineBits(1, split.image),
        swfgen::tags::defineBitsLossless(2, 5, 12, 10, std::nullopt, lossless.zlibData, false),
        swfgen::tags::defineBitsJPEG2(3, m_jpeg),
        swfgen::tags::defineBitsJPEG3(4, m_jpeg, alpha),
        swfgen::tags::defineBitsLossless(5, 5, 12, 10, std::nullopt, lossless.zlibData, true),
        swfgen::tags::defineBitsJPEG4(6, m_jpeg, 0, alpha),
    };
    int32_t shortForms = 0;
    for (bool longHeader : {false, true}) {
        for (swfgen::Tag tag : tags) {
            tag.longHeader = longHeader;
            if (!longHeader && tag.body.size() >= 63)
                continue;
            shortForms += longHeader ? 0 : 1;
            TagBitmap target(tag);
            const Outcome outcome = run(target, &movie);
            SCOPED_TRACE(testing::Message() << "tag " << tag.code << (longHeader ? " long" : " short"));
            EXPECT_FALSE(outcome.failed);
            EXPECT_EQ(target.bitmap->tagCode(), tag.code);
            ASSERT_NE(target.bitmap->m_pixels, nullptr);
            EXPECT_EQ(target.bitmap->m_width, 12);
            EXPECT_EQ(target.bitmap->m_height, 10);
            EXPECT_EQ(target.bitmap->m_pinned, tag.code == 6);
            EXPECT_EQ(target.bitmap->m_hasAlpha, tag.code == 35 || tag.code == 36 || tag.code == 90);
            // Listed in the player's cache with its bytes.
            ASSERT_NE(target.bitmap->m_cacheItem, nullptr);
            EXPECT_TRUE(target.bitmap->m_cacheItem->isListed());
            EXPECT_EQ(m_player->render().bitmapStoreCache().totalSize[BitmapCacheItem::kDecodedBitmap], 12u * 10u * 4u);
        }
    }
    EXPECT_GE(shortForms, 2);
    EXPECT_EQ(m_player->render().bitmapStoreCache().totalSize[0], 0u);
}

TEST_F(DecodeJobTest, ImagesAreRecognisedBySignature)
{
    const std::vector<uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
    const std::vector<uint8_t> gif87 = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0};
    struct Case {
        std::vector<uint8_t> data;
        int32_t type;
    };
    const Case cases[] = {{png, BitmapDecodeJob::kPng}, {gif, BitmapDecodeJob::kGif},
                          {gif87, BitmapDecodeJob::kGif}, {m_jpeg, BitmapDecodeJob::kJpeg},
                          // Too short for either signature: handed to the JPEG decoder.
                          {{'G', 'I', 'F'}, BitmapDecodeJob::kJpeg}};
    for (const Case& c : cases) {
        TagBitmap target(swfgen::tags::defineBitsJPEG2(9, c.data));
        const Outcome outcome = run(target);
        EXPECT_EQ(outcome.imageType, c.type);
        // A PNG or GIF header that cannot be read leaves the job unfailed, and empty.
        EXPECT_EQ(outcome.failed, c.type == BitmapDecodeJob::kJpeg && c.data.size() < 4);
        if (c.type != BitmapDecodeJob::kJpeg) {
            EXPECT_EQ(target.bitmap->m_pixels, nullptr);
        }
    }
}

TEST_F(DecodeJobTest, PngAndGifDataDecodeUnderEveryJpegTag)
{
    swfgen::Image image = test::pattern("disc", 12, 10);
    image.pixels[0].alpha = 0;
    const std::vector<uint8_t> png = swfgen::encodePng(image, {});
    swfgen::GifOptions transparent;
    transparent.transparency = true;
    const std::vector<uint8_t> gif = swfgen::encodeGif(image, transparent);
    const std::vector<uint8_t> alpha = swfgen::compressedAlpha(m_image);
    for (const bool isPng : {true, false}) {
        const std::vector<uint8_t>& data = isPng ? png : gif;
        const swfgen::Tag tags[] = {swfgen::tags::defineBitsJPEG2(1, data), swfgen::tags::defineBitsJPEG3(1, data, alpha),
                                    swfgen::tags::defineBitsJPEG4(1, data, 0x100, alpha)};
        for (const swfgen::Tag& tag : tags) {
            SCOPED_TRACE(testing::Message() << (isPng ? "PNG" : "GIF") << " in tag " << tag.code);
            TagBitmap header(tag);
            const Outcome headerOutcome = run(header, nullptr, true);
            EXPECT_FALSE(headerOutcome.failed);
            EXPECT_EQ(header.bitmap->m_format, isPng ? SBitmapCore::kArgb32 : SBitmapCore::kIndexed8);
            EXPECT_EQ(header.bitmap->m_width, 12);
            EXPECT_EQ(header.bitmap->m_height, 10);
            EXPECT_TRUE(header.bitmap->m_hasAlpha);
            EXPECT_EQ(header.bitmap->m_pixels, nullptr);

            TagBitmap target(tag);
            const Outcome outcome = run(target);
            EXPECT_EQ(outcome.imageType, isPng ? BitmapDecodeJob::kPng : BitmapDecodeJob::kGif);
            EXPECT_FALSE(outcome.failed);
            ASSERT_NE(target.bitmap->m_pixels, nullptr);
            EXPECT_EQ(target.bitmap->m_format, isPng ? SBitmapCore::kArgb32 : SBitmapCore::kIndexed8);
            EXPECT_TRUE(target.bitmap->m_cacheItem->isListed());
            uint16_t corner[4];
            target.bitmap->lockBits(false);
            target.bitmap->sample(0, 0, corner);
            target.bitmap->unlockBits();
            EXPECT_EQ(corner[3], 0) << "the transparent corner";
        }
    }
    // An opaque PNG says so in its header form.
    TagBitmap opaque(swfgen::tags::defineBitsJPEG2(1, swfgen::encodePng(m_image, {swfgen::PngColor::Rgb})));
    run(opaque, nullptr, true);
    EXPECT_FALSE(opaque.bitmap->m_hasAlpha);
    // A PNG whose image data does not inflate fails the job. IDAT follows IHDR; its CRC
    // is made right again.
    std::vector<uint8_t> broken = png;
    const size_t idat = 8 + 25;
    ASSERT_EQ(std::string(broken.begin() + idat + 4, broken.begin() + idat + 8), "IDAT");
    const uint32_t length = uint32_t(broken[idat]) << 24 | uint32_t(broken[idat + 1]) << 16
                            | uint32_t(broken[idat + 2]) << 8 | broken[idat + 3];
    broken[idat + 8] ^= 0xFF;
    const uint32_t crc = uint32_t(crc32(0, &broken[idat + 4], uInt(length + 4)));
    for (int i = 0; i < 4; ++i)
        broken[idat + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    TagBitmap failing(swfgen::tags::defineBitsJPEG2(1, broken));
    EXPECT_TRUE(run(failing).failed);
    // So does one cut inside its image data, before any of it could be read.
    const std::vector<uint8_t> cut(png.begin(), png.begin() + long(idat + 8 + length / 2));
    TagBitmap cutShort(swfgen::tags::defineBitsJPEG2(1, cut));
    EXPECT_TRUE(run(cutShort).failed);
    EXPECT_EQ(cutShort.bitmap->m_pixels, nullptr);
}

TEST_F(DecodeJobTest, AGifScreenThePlayerRefusesIsNeitherSizedNorMadeInATag)
{
    m_player->version().setRootSwfVersion(10);
    const struct {
        const char* name;
        int width;
        int height;
    } screens[] = {{"8,192 wide", 8192, 2}, {"4,096 x 4,096 pixels", 4096, 4096}};
    for (const auto& screen : screens) {
        // A small image on the screen the data claims.
        swfgen::GifOptions forged;
        forged.screenWidth = screen.width;
        forged.screenHeight = screen.height;
        const swfgen::Tag tag = swfgen::tags::defineBitsJPEG2(1, swfgen::encodeGif(m_image, forged));
        TagBitmap header(tag);
        EXPECT_FALSE(run(header, nullptr, true).failed) << screen.name;
        EXPECT_EQ(header.bitmap->m_width, 0) << screen.name << ": no size taken from the header";
        TagBitmap target(tag);
        const Outcome outcome = run(target);
        EXPECT_EQ(outcome.imageType, BitmapDecodeJob::kGif) << screen.name;
        EXPECT_EQ(target.bitmap->m_pixels, nullptr) << screen.name << ": no bitmap made";
    }
}

TEST_F(DecodeJobTest, LoadedImageHeadersGiveFormatSizeAndAlpha)
{
    const swfgen::Image image = test::pattern("disc", 12, 10);
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        bool read;
        LoadedImageHeader header;
    } cases[] = {
        {"RGBA PNG", swfgen::encodePng(image, {}), true, {SBitmapCore::kArgb32, 12, 10, true}},
        {"RGB PNG", swfgen::encodePng(image, {swfgen::PngColor::Rgb}), true, {SBitmapCore::kArgb32, 12, 10, false}},
        {"GIF", swfgen::encodeGif(image, {}), true, {SBitmapCore::kIndexed8, 12, 10, true}},
        {"a GIF wider than the player allows", swfgen::encodeGif(test::pattern("solid", 8192, 1), {}), false, {}},
        {"JPEG", m_jpeg, false, {}},
        {"nothing", {}, false, {}},
    };
    m_player->version().setRootSwfVersion(10);
    for (const auto& c : cases) {
        LoadedImageHeader header;
        const bool read = readLoadedImageHeader(m_player.get(), c.data.data(), int32_t(c.data.size()), &header);
        EXPECT_EQ(read, c.read) << c.name;
        if (!c.read)
            continue;
        EXPECT_EQ(header.format, c.header.format) << c.name;
        EXPECT_EQ(header.width, c.header.width) << c.name;
        EXPECT_EQ(header.height, c.header.height) << c.name;
        EXPECT_EQ(header.hasAlpha, c.header.hasAlpha) << c.name;
    }
}

TEST_F(DecodeJobTest, AlphaRangesOfJpeg3)
{
    // Alpha data ending exactly at the tag end, and empty: alpha set, every pixel opaque.
    TagBitmap empty(swfgen::tags::defineBitsJPEG3(1, m_jpeg, {}));
    EXPECT_FALSE(run(empty).failed);
    EXPECT_TRUE(empty.bitmap->m_hasAlpha);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 12; ++x)
            ASSERT_EQ(empty.pixel(x, y) >> 24, 0xFFu);

    // An offset past the tag end fails the job.
    swfgen::Tag bad = swfgen::tags::defineBitsJPEG3(1, m_jpeg, {});
    const uint32_t offset = uint32_t(bad.body[2]) | uint32_t(bad.body[3]) << 8 | uint32_t(bad.body[4]) << 16;
    for (int32_t i = 0; i < 3; ++i)
        bad.body[static_cast<size_t>(2 + i)] = static_cast<uint8_t>((offset + 1) >> (8 * i));
    TagBitmap past(bad);
    const Outcome outcome = run(past);
    EXPECT_TRUE(outcome.failed);
    EXPECT_FALSE(outcome.retry);
    EXPECT_EQ(past.bitmap->m_pixels, nullptr);
    EXPECT_FALSE(past.bitmap->m_cacheItem->isListed());
}

TEST_F(DecodeJobTest, AMalformedHeaderFailsAndAsksForOneRedraw)
{
    // A long length with its top bit set.
    TagBitmap malformed(std::vector<uint8_t>{0x7F, 0x05, 0, 0, 0, 0x80, 1, 0});
    const Outcome outcome = run(malformed);
    EXPECT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.retry);
    EXPECT_EQ(m_player->render().fontsChangedMarks(), 1);
    EXPECT_EQ(malformed.bitmap->m_pixels, nullptr);
}

TEST_F(DecodeJobTest, HeaderOnlyGivesSizeAndAlphaWithoutPixels)
{
    TagBitmap jpeg(swfgen::tags::defineBitsJPEG4(1, m_jpeg, 0, swfgen::compressedAlpha(m_image)));
    EXPECT_FALSE(run(jpeg, nullptr, true).failed);
    EXPECT_EQ(jpeg.bitmap->m_width, 12);
    EXPECT_EQ(jpeg.bitmap->m_height, 10);
    EXPECT_TRUE(jpeg.bitmap->m_hasAlpha);
    EXPECT_EQ(jpeg.bitmap->m_pixels, nullptr);
    EXPECT_FALSE(jpeg.bitmap->m_cacheItem->isListed());
    // The first lock decodes; a decode with pixels present does nothing more.
    EXPECT_NE(jpeg.pixel(0, 0), 0u);
    uint8_t* const pixels = jpeg.bitmap->m_pixels;
    jpeg.bitmap->decode(m_player.get(), nullptr, false);
    EXPECT_EQ(jpeg.bitmap->m_pixels, pixels);
}

// Freed by the cache, decoded again on the next lock; locks balance across it.
TEST_F(DecodeJobTest, FreedPixelsComeBackOnTheNextLock)
{
    TagBitmap target(swfgen::tags::defineBitsJPEG2(1, m_jpeg));
    target.bitmap->decode(m_player.get(), nullptr, false);
    const uint32_t first = target.pixel(5, 5);
    EXPECT_NE(target.bitmap->m_pixels, nullptr);
    BitmapCache& cache = m_player->render().bitmapStoreCache();
    cache.gleanCount = 0;
    cache.nextFrame();
    EXPECT_EQ(target.bitmap->m_pixels, nullptr);
    EXPECT_EQ(cache.totalSize[0], 0u);
    target.bitmap->lockBits(false);
    target.bitmap->lockBits(false);
    EXPECT_EQ(target.bitmap->m_lockCount, 2);
    ASSERT_NE(target.bitmap->m_bits, nullptr);
    target.bitmap->unlockBits();
    target.bitmap->unlockBits();
    EXPECT_EQ(target.pixel(5, 5), first);
    EXPECT_EQ(target.bitmap->m_lockCount, 0);
}

TEST_F(DecodeJobTest, DefineBitsWithoutTablesStaysEmpty)
{
    const swfgen::SplitJpeg split = swfgen::splitJpegTables(m_jpeg);
    ScriptPlayer movie;
    TagBitmap target(swfgen::tags::defineBits(1, split.image));
    const Outcome outcome = run(target, &movie);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(target.bitmap->m_pixels, nullptr);
    EXPECT_FALSE(target.bitmap->m_pinned);
    // Without a movie at all the job fails.
    TagBitmap orphan(swfgen::tags::defineBits(1, split.image));
    EXPECT_TRUE(run(orphan).failed);
}

} // namespace
} // namespace vello
