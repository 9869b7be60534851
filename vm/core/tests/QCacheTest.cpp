#include "vm/core/QCache.h"

#include "testsupport/CollectorFixture.h"

#include "memory/GCObject.h"

#include <gtest/gtest.h>

#include <array>

namespace ovrik {
namespace {

struct CachedThing : Gelmo::GCObject, QCachedItem {
    int payload = 0;
};

class QCacheTest : public test::CollectorTest {
protected:
    // Builds a thing, hands it to the cache and answers only its weak reference, so the
    // cache's link is the one thing that keeps it.
    __attribute__((noinline)) Gelmo::GCWeakRef* cacheNewThing(QCache& cache)
    {
        auto* thing = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) CachedThing;
        cache.add(thing);
        return gc()->weakRefFor(thing);
    }

    // Weak references are collected objects themselves: the test keeps them in an
    // array on its own stack, which the collector scans.
    template <size_t N>
    std::array<Gelmo::GCWeakRef*, N> fill(QCache& cache)
    {
        std::array<Gelmo::GCWeakRef*, N> refs{};
        for (Gelmo::GCWeakRef*& ref : refs)
            ref = cacheNewThing(cache);
        return refs;
    }
};

TEST_F(QCacheTest, KeepsTheNewestEntriesAliveAndLetsTheOldestGo)
{
    QCache cache(3);
    const auto refs = fill<5>(cache);
    EXPECT_EQ(cache.count(), 3u);

    test::collectWithScrubbedStack(gc());
    EXPECT_FALSE(test::isAlive(refs[0])) << "the oldest entry was dropped";
    EXPECT_FALSE(test::isAlive(refs[1])) << "the second oldest entry was dropped";
    for (int i = 2; i < 5; ++i) {
        ASSERT_TRUE(test::isAlive(refs[size_t(i)])) << "entry " << i << " is held";
        EXPECT_TRUE(cache.contains(static_cast<CachedThing*>(refs[size_t(i)]->get()))) << "entry " << i;
    }
}

TEST_F(QCacheTest, FlushAndShrinkingLetEntriesGo)
{
    QCache cache(4);
    const auto refs = fill<4>(cache);
    cache.setCapacity(1);
    EXPECT_EQ(cache.count(), 1u);
    test::collectWithScrubbedStack(gc());
    EXPECT_TRUE(test::isAlive(refs[3])) << "the newest entry stays after shrinking";
    EXPECT_FALSE(test::isAlive(refs[2]));

    cache.flush();
    EXPECT_EQ(cache.count(), 0u);
    test::collectWithScrubbedStack(gc());
    EXPECT_FALSE(test::isAlive(refs[3])) << "a flushed entry is collected";
}

TEST_F(QCacheTest, ACacheOfCapacityZeroKeepsNothing)
{
    QCache cache(0);
    const auto refs = fill<2>(cache);
    EXPECT_EQ(cache.count(), 0u);
    test::collectWithScrubbedStack(gc());
    EXPECT_FALSE(test::isAlive(refs[1]));
}

// Caches an older entry and then `survivor`, and lets go of both at once.
__attribute__((noinline)) Gelmo::GCWeakRef* dropSurvivorAfterOlder(Gelmo::GC* gc, QCache& cache,
                                                                  CachedThing* survivor)
{
    auto* older = new (gc, Gelmo::GCAllocFlags::ContainsPointers) CachedThing;
    cache.add(older);
    cache.add(survivor);
    cache.flush();
    return gc->weakRefFor(older);
}

TEST_F(QCacheTest, ADroppedEntryThatLivesOnDoesNotHoldOlderOnes)
{
    QCache cache(2);
    auto* survivor = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) CachedThing;
    Gelmo::GCWeakRef* older = dropSurvivorAfterOlder(gc(), cache, survivor);
    EXPECT_FALSE(cache.contains(survivor));
    test::collectWithScrubbedStack(gc());
    EXPECT_TRUE(test::isAlive(gc()->weakRefFor(survivor)));
    EXPECT_FALSE(test::isAlive(older)) << "the survivor's old link was cleared";
}

} // namespace
} // namespace ovrik
