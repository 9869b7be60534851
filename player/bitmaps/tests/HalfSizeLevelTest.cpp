// Half-size levels: the chain's shape, the 2 x 2 reduction, rebuilding through the
// bitmap cache and after a change; and bitmaps attached to a canvas.

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/bitmaps/tests/BitmapTestSupport.h"

#include "player/core/VelloString.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "render/software/Canvas.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vello {
namespace {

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
