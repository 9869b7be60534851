// The GPU cache's budget and eviction contract, and the shape lists it holds.
#include "render/gpu/GPUCache.h"
#include "render/gpu/GPUStyles.h"
#include "render/gpu/tests/RecordingRenderInterface.h"

#include <gtest/gtest.h>

#include <vector>

namespace render::test {
namespace {

struct Evictions {
    std::vector<GPUCacheItem*> items;

    static void record(void* context, GPUCacheItem* item) { static_cast<Evictions*>(context)->items.push_back(item); }
};

GPUCacheItem* item(uint32_t size, Evictions* evictions)
{
    auto* made = new GPUCacheItem;
    made->size = size;
    if (evictions) {
        made->evictCallback = &Evictions::record;
        made->evictContext = evictions;
    }
    return made;
}

TEST(GPUCacheTest, TheBudgetEvictsFromTheLeastRecentlyUsedEnd)
{
    Evictions evictions;
    {
        GPUCache cache;
        cache.sizeLimit = 100;
        GPUCacheItem* big = item(150, &evictions);
        cache.add(big);
        // Alone over the budget, and kept.
        EXPECT_EQ(cache.head, big);
        EXPECT_EQ(cache.totalBytes, 150u);
        GPUCacheItem* second = item(120, &evictions);
        cache.add(second);
        EXPECT_EQ(evictions.items, std::vector<GPUCacheItem*>{big});
        EXPECT_EQ(cache.head, second);
        EXPECT_EQ(cache.tail, second);
        EXPECT_EQ(cache.totalBytes, 120u);
    }
    // The cache's destruction evicts what is left.
    EXPECT_EQ(evictions.items.size(), 2u);

    evictions.items.clear();
    GPUCache cache;
    cache.sizeLimit = 100;
    GPUCacheItem* a = item(40, &evictions);
    GPUCacheItem* b = item(60, &evictions);
    cache.add(a);
    cache.add(b);
    // Exactly at the budget: nothing goes.
    EXPECT_TRUE(evictions.items.empty());
    EXPECT_EQ(cache.totalBytes, 100u);
    // Touching the tail makes it the head; the other becomes the next to go.
    GPUCache::touch(a);
    EXPECT_EQ(cache.head, a);
    EXPECT_EQ(cache.tail, b);
    GPUCache::touch(a);
    EXPECT_EQ(cache.head, a);
    EXPECT_EQ(cache.totalBytes, 100u);
    cache.add(item(0, &evictions));
    EXPECT_TRUE(evictions.items.empty());
    cache.add(item(1, &evictions));
    EXPECT_EQ(evictions.items, std::vector<GPUCacheItem*>{b});
    cache.clear();
    EXPECT_EQ(evictions.items.size(), 4u);
    EXPECT_EQ(cache.totalBytes, 0u);
    EXPECT_EQ(cache.head, nullptr);
    EXPECT_EQ(cache.tail, nullptr);
}

TEST(GPUCacheTest, DeletingAnItemLeavesSilentlyAndEvictingCallsOnce)
{
    Evictions evictions;
    GPUCache cache;
    GPUCacheItem* kept = item(10, &evictions);
    GPUCacheItem* deleted = item(20, &evictions);
    cache.add(kept);
    cache.add(deleted);
    delete deleted;
    EXPECT_TRUE(evictions.items.empty());
    EXPECT_EQ(cache.head, kept);
    EXPECT_EQ(cache.tail, kept);
    EXPECT_EQ(cache.totalBytes, 10u);

    GPUCacheItem detached;
    GPUCache::touch(&detached);
    EXPECT_EQ(detached.owner, nullptr);
    EXPECT_EQ(cache.head, kept);

    cache.remove(kept);
    GPUCacheItem::evict(kept);
    EXPECT_EQ(evictions.items, std::vector<GPUCacheItem*>{kept});
    EXPECT_EQ(cache.head, nullptr);
    EXPECT_EQ(cache.totalBytes, 0u);

    // An item evicted while still listed leaves the list first.
    GPUCacheItem* listed = item(30, &evictions);
    cache.add(listed);
    GPUCacheItem::evict(listed);
    EXPECT_EQ(evictions.items.size(), 2u);
    EXPECT_EQ(cache.head, nullptr);
    EXPECT_EQ(cache.tail, nullptr);
    EXPECT_EQ(cache.totalBytes, 0u);
}

// A shape that reports its size and counts its draws and deletions.
class CountingShape final : public IGPUShape {
public:
    CountingShape(size_t bytes, std::vector<int32_t>* log, int32_t id) : m_bytes(bytes), m_log(log), m_id(id) {}
    ~CountingShape() override { m_log->push_back(-m_id); }
    bool draw(IGPURenderInterface*, const MATRIX&, const Scale9Mapping*, const ColorTransform*) override
    {
        m_log->push_back(m_id);
        return true;
    }
    bool drawWithFillStyle(IGPURenderInterface*, const MATRIX&, const Scale9Mapping*, const GPUFillStyle*) override
    {
        return false;
    }
    int32_t getFillStyleCount() const override { return 0; }
    int32_t getLineStyleCount() const override { return 0; }
    void setFillStyle(int32_t, std::unique_ptr<GPUFillStyle>) override {}
    void setLineStyle(int32_t, std::unique_ptr<GPUStrokeStyle>) override {}
    std::unique_ptr<GPUFillStyle> takeFillStyle(int32_t) override { return nullptr; }
    std::unique_ptr<GPUStrokeStyle> takeLineStyle(int32_t) override { return nullptr; }
    bool isEmpty() const override { return false; }
    size_t getMemorySize() const override { return m_bytes; }
    void disableVertexBuffers() override {}

private:
    size_t m_bytes;
    std::vector<int32_t>* m_log;
    int32_t m_id;
};

TEST(GPUCacheTest, AShapeListDrawsInOrderTouchesAndOwnsItsShapes)
{
    std::vector<int32_t> log;
    GPUCache cache;
    auto* list = new GPUShapeList;
    list->addShape(std::make_unique<CountingShape>(100, &log, 1));
    list->addShape(std::make_unique<CountingShape>(23, &log, 2));
    EXPECT_EQ(list->size, 123u);
    cache.add(list);
    cache.add(item(5, nullptr));
    RecordingRenderInterface ri;
    list->draw(&ri, MATRIX{}, nullptr);
    EXPECT_EQ(log, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(cache.head, list);
    cache.clear();
    EXPECT_EQ(log, (std::vector<int32_t>{1, 2, -1, -2}));
}

} // namespace
} // namespace render::test
