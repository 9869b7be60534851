// The bitmap cache: ageing by frame steps, freeing bytes, purges, refusals and totals.

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/SBitmapCore.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vello {
namespace {

// An item of a fixed size that records its frees and may refuse them.
class TestItem final : public BitmapCacheItem {
public:
    TestItem(BitmapCache* cache, uint32_t bytes, int32_t kind = kCacheCanvas)
        : BitmapCacheItem(cache, kind), m_bytes(bytes)
    {
    }
    ~TestItem() override { removeFromCache(); }
    uint32_t byteSize() const override { return m_bytes; }
    bool canFree() const override { return !refuse; }
    void freeMemory() override
    {
        ++frees;
        removeFromCache();
    }

    uint32_t m_bytes;
    bool refuse = false;
    int32_t frees = 0;
};

class BitmapCacheTest : public test::ProcessHeapTest {
protected:
    TestItem* item(uint32_t bytes, int32_t kind = BitmapCacheItem::kCacheCanvas)
    {
        m_items.push_back(std::make_unique<TestItem>(&m_cache, bytes, kind));
        return m_items.back().get();
    }

    BitmapCache m_cache;
    std::vector<std::unique_ptr<TestItem>> m_items;
};

TEST_F(BitmapCacheTest, ItemsAgeOutAfterTheGleanCount)
{
    m_cache.gleanCount = 240;
    TestItem* old = item(10);
    m_cache.add(old);
    for (int32_t i = 0; i < 240; ++i)
        m_cache.nextFrame();
    EXPECT_EQ(old->frees, 0);
    m_cache.nextFrame();
    EXPECT_EQ(old->frees, 1);
    EXPECT_FALSE(old->isListed());
    EXPECT_EQ(m_cache.totalSize[0], 0u);
}

TEST_F(BitmapCacheTest, GleanCountZeroFreesEveryStep)
{
    m_cache.gleanCount = 0;
    TestItem* a = item(10);
    m_cache.add(a);
    m_cache.nextFrame();
    EXPECT_EQ(a->frees, 1);
}

TEST_F(BitmapCacheTest, AddingAgainMovesWithoutDoubleCounting)
{
    TestItem* a = item(100, BitmapCacheItem::kFilterCanvas);
    TestItem* b = item(7, BitmapCacheItem::kFilterCanvas);
    m_cache.add(a);
    m_cache.add(b);
    m_cache.add(a);
    EXPECT_EQ(m_cache.bmHead, a);
    EXPECT_EQ(m_cache.bmTail, b);
    EXPECT_EQ(m_cache.totalSize[0], 107u);
    EXPECT_EQ(m_cache.totalSize[BitmapCacheItem::kFilterCanvas], 107u);
    EXPECT_EQ(m_cache.totalCount[BitmapCacheItem::kFilterCanvas], 2u);
    m_cache.touch(b);
    EXPECT_EQ(m_cache.bmHead, b);
    EXPECT_EQ(m_cache.bmTail, a);
    m_cache.remove(a);
    m_cache.remove(a);
    EXPECT_EQ(m_cache.totalSize[0], 7u);
    EXPECT_EQ(m_cache.totalCount[BitmapCacheItem::kFilterCanvas], 1u);
}

TEST_F(BitmapCacheTest, FreeBytesTakesTheOldestAgreeingItems)
{
    TestItem* oldest = item(50);
    TestItem* middle = item(20);
    TestItem* newest = item(5);
    for (TestItem* i : {oldest, middle, newest})
        m_cache.add(i);
    EXPECT_EQ(m_cache.freeBytes(1), 50u);
    EXPECT_EQ(oldest->frees, 1);
    EXPECT_EQ(middle->frees, 0);
    // A refusing item is passed over.
    middle->refuse = true;
    EXPECT_EQ(m_cache.freeBytes(1), 5u);
    EXPECT_EQ(newest->frees, 1);
    EXPECT_EQ(m_cache.freeBytes(0), 0u);
    EXPECT_EQ(m_cache.purge(), 0u);
    EXPECT_TRUE(middle->isListed());
}

TEST_F(BitmapCacheTest, AWrappedFrameCountFreesEverything)
{
    TestItem* a = item(3);
    m_cache.add(a);
    m_cache.frameCount = 0xFFFFFFFFu;
    m_cache.touch(a);
    m_cache.nextFrame();
    EXPECT_EQ(a->frees, 1);
}

// Decoded bitmaps: pinned ones are never freed; unpinned ones only while unlocked.
TEST_F(BitmapCacheTest, BitmapItemsRefuseWhilePinnedOrLocked)
{
    SBitmapCore pinned, plain;
    for (SBitmapCore* bitmap : {&pinned, &plain}) {
        ASSERT_TRUE(bitmap->allocPixels(SBitmapCore::kArgb32, 4, 4, nullptr, false, false));
        bitmap->m_cacheItem = std::make_unique<SBitmapCoreCacheItem>(nullptr, &m_cache, bitmap);
        bitmap->m_cacheItem->addToCache();
    }
    pinned.m_pinned = true;
    EXPECT_EQ(m_cache.totalSize[BitmapCacheItem::kDecodedBitmap], 128u);
    BitmapCache::setProcessorCountForTesting(4);
    plain.lockBits(false);
    m_cache.gleanCount = 0;
    m_cache.nextFrame();
    EXPECT_NE(plain.m_pixels, nullptr);
    plain.unlockBits();
    EXPECT_EQ(m_cache.freeBytes(1000), 64u);
    EXPECT_EQ(plain.m_pixels, nullptr);
    EXPECT_EQ(m_cache.purge(), 0u);
    EXPECT_NE(pinned.m_pixels, nullptr);
    BitmapCache::setProcessorCountForTesting(0);
}

// A cache that dies before its items lets go of every one, listed or not: each then
// belongs to no cache, and adding it or destroying it touches nothing freed (the
// sanitizer build sees it).
TEST_F(BitmapCacheTest, ACacheThatDiesFirstLetsGoOfItsItems)
{
    auto cache = std::make_unique<BitmapCache>();
    auto listed = std::make_unique<TestItem>(cache.get(), 10);
    auto other = std::make_unique<TestItem>(cache.get(), 20);
    auto unlisted = std::make_unique<TestItem>(cache.get(), 30);
    cache->add(listed.get());
    cache->add(other.get());
    cache.reset();
    for (TestItem* item : {listed.get(), other.get(), unlisted.get()}) {
        EXPECT_EQ(item->m_cache, nullptr);
        EXPECT_FALSE(item->isListed());
        item->addToCache();
        EXPECT_FALSE(item->isListed());
    }
    other.reset();
    listed.reset();
    unlisted.reset();
}

} // namespace
} // namespace vello
