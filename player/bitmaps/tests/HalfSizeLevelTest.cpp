// Half-size levels: the chain's shape, the 2 x 2 reduction, rebuilding through the
// bitmap cache and after a change, the reduced decode straight from the root's tag
// (lossless and JPEG data; PNG and GIF fall back to a decoded parent); and bitmaps
// attached to a canvas.

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/bitmaps/tests/BitmapTestSupport.h"

#include "player/core/VelloString.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "render/software/Canvas.h"
#include "testsupport/ProcessHeapTest.h"
#include "tools/swfgen/GifEncoder.h"
#include "tools/swfgen/JpegEncoder.h"
#include "tools/swfgen/LosslessEncoder.h"
#include "tools/swfgen/PngEncoder.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace vello {
namespace {

// libjpeg's own decode of a JPEG at 1 / `scale` size, as 0xAARRGGBB words.
std::vector<uint32_t> libjpegScaled(const std::vector<uint8_t>& jpeg, int scale, int* width, int* height)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned int>(scale);
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    *width = static_cast<int>(info.output_width);
    *height = static_cast<int>(info.output_height);
    std::vector<uint32_t> words(size_t(*width) * size_t(*height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(&words[size_t(info.output_scanline) * size_t(*width)]);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return words;
}

// The average of each 2 x 2 block of `words` (`width` wide), per channel, truncated.
std::vector<uint32_t> halve(const std::vector<uint32_t>& words, int width)
{
    const int height = int(words.size()) / width;
    std::vector<uint32_t> out;
    for (int y = 0; y + 1 < height; y += 2) {
        for (int x = 0; x + 1 < width; x += 2) {
            const uint32_t quad[4] = {words[size_t(y * width + x)], words[size_t(y * width + x + 1)],
                                      words[size_t((y + 1) * width + x)], words[size_t((y + 1) * width + x + 1)]};
            uint32_t word = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 0;
                for (uint32_t p : quad)
                    sum += p >> shift & 0xFF;
                word |= sum / 4 << shift;
            }
            out.push_back(word);
        }
    }
    return out;
}

class HalfSizeLevelTest : public test::ProcessHeapTest {
protected:
    HalfSizeLevelTest()
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<CorePlayer>(m_gc.get());
        BitmapCache::setProcessorCountForTesting(2);
    }
    ~HalfSizeLevelTest() override
    {
        BitmapCache::setProcessorCountForTesting(m_processors);
        m_root.reset();
        setNumberToText(nullptr);
        m_player.reset();
        m_gc.reset();
    }

    // A 32-bit root of the size, pixel (x, y) from `colour`.
    template <class Colour>
    SBitmapCore& root(int32_t width, int32_t height, Colour colour)
    {
        m_root = std::make_unique<SBitmapCore>();
        EXPECT_TRUE(m_root->allocPixels(SBitmapCore::kArgb32, width, height, nullptr, false, false));
        paint(*m_root, colour);
        return *m_root;
    }
    template <class Colour>
    static void paint(SBitmapCore& bitmap, Colour colour)
    {
        for (int32_t y = 0; y < bitmap.m_height; ++y)
            for (int32_t x = 0; x < bitmap.m_width; ++x)
                put(bitmap, x, y, colour(x, y));
    }
    static void put(SBitmapCore& bitmap, int32_t x, int32_t y, uint32_t word)
    {
        std::memcpy(bitmap.m_pixels + y * bitmap.m_rowBytes + 4 * x, &word, 4);
    }
    static uint32_t at(const SBitmapCore& bitmap, int32_t x, int32_t y)
    {
        uint32_t word;
        std::memcpy(&word, bitmap.m_pixels + y * bitmap.m_rowBytes + 4 * x, 4);
        return word;
    }
    static std::vector<uint32_t> pixels(const SBitmapCore& bitmap)
    {
        std::vector<uint32_t> all;
        for (int32_t y = 0; y < bitmap.m_height; ++y)
            for (int32_t x = 0; x < bitmap.m_width; ++x)
                all.push_back(at(bitmap, x, y));
        return all;
    }
    BitmapCache& cache() { return m_player->render().bitmapStoreCache(); }

    // The chain of `depth` levels below a tag's bitmap, the root's size read from its
    // header (no pixels).
    static std::vector<SBitmapCore*> chain(SBitmapCore& root, BitmapHost* player, int depth)
    {
        std::vector<SBitmapCore*> levels;
        SBitmapCore* level = &root;
        for (int i = 0; i < depth && level; ++i)
            levels.push_back(level = level->getHalfSize(player));
        return levels;
    }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<CorePlayer> m_player;
    std::unique_ptr<SBitmapCore> m_root;
    const int32_t m_processors = BitmapCache::processorCount();
};

TEST_F(HalfSizeLevelTest, LevelsExistOnlyBelowEvenSides)
{
    SBitmapCore& bitmap = root(6, 4, [](int32_t, int32_t) { return 0xFF000000u; });
    SBitmapCore* const level = bitmap.getHalfSize(m_player.get());
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->width(), 3);
    EXPECT_EQ(level->height(), 2);
    EXPECT_EQ(level->format(), SBitmapCore::kArgb32);
    EXPECT_EQ(level->m_parent, &bitmap);
    EXPECT_FALSE(level->hasPixels()) << "made without pixels";
    EXPECT_EQ(bitmap.getHalfSize(m_player.get()), level) << "made once";
    EXPECT_EQ(level->getHalfSize(m_player.get()), nullptr) << "3 is odd";

    SBitmapCore& flat = root(8, 1, [](int32_t, int32_t) { return 0u; });
    EXPECT_EQ(flat.getHalfSize(m_player.get()), nullptr) << "a side below 2";
    SBitmapCore& refused = root(8, 8, [](int32_t, int32_t) { return 0u; });
    refused.m_noDerived = true;
    EXPECT_EQ(refused.getHalfSize(m_player.get()), nullptr);
}

TEST_F(HalfSizeLevelTest, HalvingAveragesFourPixelsPerFormat)
{
    // Format 4: four 0x7FFF pixels become opaque white.
    const uint16_t white555[4] = {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF};
    uint32_t out = 0;
    EXPECT_TRUE(SBitmapCore::halveRows(reinterpret_cast<const uint8_t*>(white555), 4, SBitmapCore::kRgb555,
                                       reinterpret_cast<uint8_t*>(&out), 4, {0, 0, 0, 0}, nullptr));
    EXPECT_EQ(out, 0xFFFFFFFFu);

    // Format 5: each channel's sum divided by 4, truncating.
    const uint32_t words[4] = {0x04030201, 0x00000001, 0x00000000, 0xFF0000FF};
    EXPECT_TRUE(SBitmapCore::halveRows(reinterpret_cast<const uint8_t*>(words), 8, SBitmapCore::kArgb32,
                                       reinterpret_cast<uint8_t*>(&out), 4, {0, 0, 0, 0}, nullptr));
    EXPECT_EQ(out, 0x40000040u);

    // Format 3 through the colour table.
    const uint32_t table[2] = {0xFF0000FF, 0x80808080};
    const uint8_t indices[8] = {0, 1, 0, 0, 1, 1, 0, 0};
    EXPECT_TRUE(SBitmapCore::halveRows(indices, 4, SBitmapCore::kIndexed8, reinterpret_cast<uint8_t*>(&out), 4,
                                       {0, 0, 0, 0}, table));
    EXPECT_EQ(out, 0x9F60609Fu);

    EXPECT_FALSE(SBitmapCore::halveRows(indices, 4, SBitmapCore::kIndexed4, reinterpret_cast<uint8_t*>(&out), 4,
                                        {0, 0, 0, 0}, table));
}

TEST_F(HalfSizeLevelTest, FreedLevelsAreRebuiltOnTheirNextLock)
{
    SBitmapCore& bitmap = root(16, 8, [](int32_t x, int32_t y) { return uint32_t(0xFF000000u | (x * 15) << 8 | y * 31); });
    SBitmapCore* const first = bitmap.getHalfSize(m_player.get());
    SBitmapCore* const second = first->getHalfSize(m_player.get());
    first->lockBits(false);
    ASSERT_TRUE(first->hasPixels());
    EXPECT_EQ(first->m_rowBytes % 16, 0) << "level rows are 16-byte aligned";
    EXPECT_EQ(at(*first, 0, 0), 0xFF000000u | 7 << 8 | 15);
    second->lockBits(false);
    const std::vector<uint32_t> stepwise = pixels(*second);
    second->unlockBits();
    first->unlockBits();
    EXPECT_EQ(cache().totalCount[BitmapCacheItem::kHalfSizeLevel], 2u);

    // Both levels freed: the second is rebuilt from the root at once, two halvings deep.
    EXPECT_EQ(cache().purge(), uint32_t(4 * 32 + 2 * 16));
    EXPECT_FALSE(first->hasPixels());
    second->lockBits(false);
    ASSERT_TRUE(second->hasPixels());
    EXPECT_FALSE(first->hasPixels()) << "the level between stays without pixels";
    EXPECT_EQ(pixels(*second), stepwise);
    second->unlockBits();
}

TEST_F(HalfSizeLevelTest, AChangeRebuildsItsHalvesInEveryLevel)
{
    SBitmapCore& bitmap = root(24, 12, [](int32_t, int32_t) { return 0xFF000000u; });
    SBitmapCore* const first = bitmap.getHalfSize(m_player.get());
    SBitmapCore* const second = first->getHalfSize(m_player.get());
    first->buildDerived(nullptr);
    second->buildDerived(nullptr);
    paint(bitmap, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
    bitmap.updateDerivedRect({10, 21, 4, 9});
    // (5, 10, 2, 4) in the first level, (2, 5, 1, 2) in the second.
    for (int32_t y = 0; y < first->height(); ++y)
        for (int32_t x = 0; x < first->width(); ++x)
            EXPECT_EQ(at(*first, x, y), x >= 5 && x <= 10 && y >= 2 && y <= 4 ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    for (int32_t y = 0; y < second->height(); ++y)
        for (int32_t x = 0; x < second->width(); ++x)
            EXPECT_EQ(at(*second, x, y) != 0xFF000000u, x >= 2 && x <= 5 && y >= 1 && y <= 2) << x << "," << y;
}

TEST_F(HalfSizeLevelTest, ALevelBelowAFreedLosslessRootIsOneReducedDecode)
{
    const swfgen::Image image = swfgen::makePattern("rings", 64, 32, {200, 40, 30, 255}, {20, 90, 220, 100});
    const struct {
        const char* name;
        swfgen::LosslessFormat format;
        bool alpha;
        swfgen::Image image;
    } cases[] = {
        {"32-bit", swfgen::LosslessFormat::Argb32, false, image},
        {"32-bit with alpha", swfgen::LosslessFormat::Argb32, true, image},
        {"15-bit", swfgen::LosslessFormat::Rgb15, false, image},
        {"colour-mapped", swfgen::LosslessFormat::ColorMapped8, true,
         swfgen::makePattern("checker", 64, 32, {200, 40, 30, 255}, {20, 90, 220, 100})},
    };
    for (const auto& c : cases) {
        const swfgen::LosslessBitmap encoded = swfgen::encodeLossless(c.image, c.format, c.alpha);
        test::TagBitmap tag(swfgen::tags::defineBitsLossless(1, encoded.format, encoded.width, encoded.height,
                                                             encoded.colorTableSize, encoded.zlibData, c.alpha));
        SBitmapCore& bitmap = *tag.bitmap;
        bitmap.decode(m_player.get(), nullptr, false);
        ASSERT_TRUE(bitmap.hasPixels()) << c.name;
        const std::vector<SBitmapCore*> levels = chain(bitmap, m_player.get(), 3);
        ASSERT_EQ(levels.size(), 3u);
        levels[2]->lockBits(false);
        const std::vector<uint32_t> reference = pixels(*levels[2]);
        levels[2]->unlockBits();
        cache().purge();
        ASSERT_FALSE(bitmap.hasPixels()) << c.name;
        ASSERT_FALSE(levels[2]->hasPixels()) << c.name;

        // Three levels down: one decode at scale 8, the root and the levels between
        // left without pixels.
        levels[2]->lockBits(false);
        EXPECT_TRUE(levels[2]->hasPixels()) << c.name;
        EXPECT_FALSE(bitmap.hasPixels()) << c.name << ": no decode at full size";
        EXPECT_FALSE(levels[0]->hasPixels() || levels[1]->hasPixels()) << c.name;
        EXPECT_EQ(levels[2]->m_rowBytes % 16, 0) << c.name;
        EXPECT_EQ(levels[2]->hasAlpha(), c.alpha) << c.name;
        EXPECT_EQ(pixels(*levels[2]), reference) << c.name;
        levels[2]->unlockBits();
    }
}

TEST_F(HalfSizeLevelTest, DeepLevelsDecodeThreeLevelsUpAndHalveFromThere)
{
    const swfgen::Image noise = swfgen::makePattern("noise", 64, 64, {200, 40, 30, 255}, {20, 90, 220, 255});
    const swfgen::LosslessBitmap encoded = swfgen::encodeLossless(noise, swfgen::LosslessFormat::Argb32, false);
    test::TagBitmap tag(swfgen::tags::defineBitsLossless(1, encoded.format, encoded.width, encoded.height,
                                                         encoded.colorTableSize, encoded.zlibData, false));
    SBitmapCore& bitmap = *tag.bitmap;
    bitmap.decode(m_player.get(), nullptr, false);
    const std::vector<SBitmapCore*> levels = chain(bitmap, m_player.get(), 5);
    ASSERT_EQ(levels.size(), 5u);
    levels[4]->lockBits(false);
    const std::vector<uint32_t> reference = pixels(*levels[4]);
    levels[4]->unlockBits();
    cache().purge();

    levels[4]->lockBits(false);
    EXPECT_EQ(pixels(*levels[4]), reference);
    EXPECT_FALSE(bitmap.hasPixels());
    EXPECT_TRUE(levels[1]->hasPixels()) << "made at scale 4 on the way";
    levels[4]->unlockBits();
}

TEST_F(HalfSizeLevelTest, JpegLevelsAreTheLibrarysScaledDecode)
{
    const swfgen::Image image = swfgen::makePattern("rings", 64, 48, {230, 180, 40, 255}, {30, 60, 200, 255});
    const std::vector<uint8_t> jpeg = swfgen::encodeJpeg(image, {});
    int width = 0, height = 0;

    test::TagBitmap plain(swfgen::tags::defineBitsJPEG2(1, jpeg));
    plain.bitmap->decode(m_player.get(), nullptr, true);
    SBitmapCore* half = plain.bitmap->getHalfSize(m_player.get());
    ASSERT_NE(half, nullptr);
    half->lockBits(false);
    EXPECT_EQ(pixels(*half), libjpegScaled(jpeg, 2, &width, &height));
    EXPECT_EQ(width, half->width());
    EXPECT_FALSE(plain.bitmap->hasPixels()) << "no decode at full size";
    half->unlockBits();

    // A JPEG3 two levels down: the colours at scale 4, the alpha plane halved twice.
    swfgen::Image translucent = image;
    for (size_t p = 0; p < translucent.pixels.size(); ++p)
        translucent.pixels[p].alpha = uint8_t(p * 7 % 256);
    test::TagBitmap alpha(swfgen::tags::defineBitsJPEG3(1, jpeg, swfgen::compressedAlpha(translucent)));
    alpha.bitmap->decode(m_player.get(), nullptr, true);
    const std::vector<SBitmapCore*> levels = chain(*alpha.bitmap, m_player.get(), 2);
    ASSERT_EQ(levels.size(), 2u);
    levels[1]->lockBits(false);
    std::vector<uint32_t> planeWords;
    for (const swfgen::Rgba& c : translucent.pixels)
        planeWords.push_back(c.alpha);
    const std::vector<uint32_t> plane = halve(halve(planeWords, 64), 32);
    std::vector<uint32_t> want = libjpegScaled(jpeg, 4, &width, &height);
    for (size_t i = 0; i < want.size(); ++i) {
        const uint32_t a = plane[i];
        uint32_t word = a << 24;
        for (int shift = 0; shift < 24; shift += 8)
            word |= std::min(want[i] >> shift & 0xFF, a) << shift;
        want[i] = word;
    }
    EXPECT_TRUE(levels[1]->hasAlpha());
    EXPECT_EQ(pixels(*levels[1]), want);
    levels[1]->unlockBits();
}

TEST_F(HalfSizeLevelTest, PngAndGifRootsFallBackToADecodedParent)
{
    const swfgen::Image image = swfgen::makePattern("vgradient", 16, 12, {230, 180, 40, 255}, {30, 60, 200, 255});
    const struct {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {{"PNG", swfgen::encodePng(image, {})}, {"GIF", swfgen::encodeGif(image, {})}};
    for (const auto& c : cases) {
        test::TagBitmap tag(swfgen::tags::defineBitsJPEG2(1, c.data));
        SBitmapCore& root = *tag.bitmap;
        root.decode(m_player.get(), nullptr, true);
        SBitmapCore* half = root.getHalfSize(m_player.get());
        ASSERT_NE(half, nullptr) << c.name;
        EXPECT_FALSE(SBitmapCore::decodeScaled(half, &root, 2)) << c.name;
        EXPECT_FALSE(half->hasPixels()) << c.name;

        half->lockBits(false);
        ASSERT_TRUE(root.hasPixels()) << c.name << ": the root decoded at full size";
        root.lockBits(false);
        std::vector<uint32_t> full;
        for (int32_t y = 0; y < root.height(); ++y)
            for (int32_t x = 0; x < root.width(); ++x)
                full.push_back(root.m_format == SBitmapCore::kIndexed8
                                   ? root.m_colorTable[1 + root.m_bits[y * root.m_rowBytes + x]]
                                   : at(root, x, y));
        root.unlockBits();
        EXPECT_EQ(pixels(*half), halve(full, root.width())) << c.name;
        half->unlockBits();
    }
}

TEST_F(HalfSizeLevelTest, AttachedCanvasesMakeTheBitmapExternal)
{
    test::HeapCanvas canvas(3, 2);
    ASSERT_TRUE(canvas.lock(nullptr));
    const uint32_t red = 0x80800000;
    std::memcpy(canvas.getPixels() + canvas.getRowBytes() + 8, &red, 4);

    // A bitmap with pixels and levels gives them up.
    SBitmapCore& bitmap = root(4, 4, [](int32_t, int32_t) { return 0xFF000000u; });
    bitmap.getHalfSize(m_player.get())->buildDerived(nullptr);
    EXPECT_EQ(cache().totalCount[BitmapCacheItem::kHalfSizeLevel], 1u);
    bitmap.attachCanvas(&canvas, 3, 2);
    EXPECT_EQ(cache().totalSize[0], 0u);
    EXPECT_EQ(bitmap.m_halfSize, nullptr);
    EXPECT_TRUE(bitmap.m_external);
    EXPECT_TRUE(bitmap.m_noDerived);
    EXPECT_TRUE(bitmap.hasAlpha());
    EXPECT_EQ(bitmap.m_lockCount, 1);
    bitmap.lockBits(false);
    bitmap.unlockBits();
    EXPECT_EQ(bitmap.m_lockCount, 1) << "external locks do not count";
    uint16_t sample[4];
    bitmap.sample(5, 9, sample);
    EXPECT_EQ(sample[3], 0x80);
    EXPECT_EQ(sample[2], 0x80);
    EXPECT_EQ(bitmap.getHalfSize(m_player.get()), nullptr);

    // Detached: no pixels, the empty sampler at size 0.
    bitmap.attachCanvas(nullptr, 0, 0);
    EXPECT_EQ(bitmap.m_bits, nullptr);
    EXPECT_FALSE(bitmap.hasAlpha());
    bitmap.sample(0, 0, sample);
    EXPECT_EQ(sample[3], 255);
    canvas.unlock(false);
}

} // namespace
} // namespace vello
