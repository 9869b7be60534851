#include "ScopedHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

using namespace Gelmo;

using Gelmo::AllocFlags;
using Gelmo::GCHeap;
using Gelmo::PageKind;
using Gelmo::PageUse;

namespace {

constexpr size_t kPage = GCHeap::kBlockSize;

char* pageOf(void* run, size_t page)
{
    return static_cast<char*>(run) + page * kPage;
}

TEST(GCHeapPagesTest, PageMapMarksEveryPageOfARunByItsUse)
{
    struct Case {
        const char* name;
        size_t count;
        PageUse use;
        PageKind first;
        PageKind others;
    };
    const Case cases[] = {
        {"one small-object page", 1, PageUse::SmallObjects, PageKind::SmallObjects, PageKind::SmallObjects},
        {"three small-object pages", 3, PageUse::SmallObjects, PageKind::SmallObjects, PageKind::SmallObjects},
        {"one-page large object", 1, PageUse::LargeObject, PageKind::LargeFirst, PageKind::LargeFirst},
        {"five-page large object", 5, PageUse::LargeObject, PageKind::LargeFirst, PageKind::LargeContinuation},
    };
    ScopedHeap heap;
    for (const Case& c : cases) {
        void* run = heap->allocPages(c.count, AllocFlags::None, c.use);
        ASSERT_NE(run, nullptr) << c.name;
        EXPECT_EQ(uintptr_t(run) % kPage, 0u) << c.name;
        EXPECT_EQ(heap->sizeOfBlock(run), c.count) << c.name;
        const bool large = c.use == PageUse::LargeObject;
        for (size_t page = 0; page < c.count; ++page) {
            // Every byte of a page answers for the page: its first, its middle, its last.
            for (size_t offset : {size_t(0), kPage / 2, kPage - 1}) {
                const char* p = pageOf(run, page) + offset;
                EXPECT_TRUE(heap->contains(p)) << c.name << ", page " << page;
                EXPECT_EQ(heap->pageKind(p), page == 0 ? c.first : c.others) << c.name << ", page " << page;
                EXPECT_EQ(heap->largeObjectStart(p), large ? run : nullptr) << c.name << ", page " << page;
            }
            // Only the first page starts a run.
            if (page > 0) {
                EXPECT_EQ(heap->sizeOfBlock(pageOf(run, page)), 0u) << c.name << ", page " << page;
            }
        }
        // Writing the whole run shows that its memory is there.
        std::memset(run, 0xA5, c.count * kPage);
        heap->freePages(run);
        for (size_t page = 0; page < c.count; ++page)
            EXPECT_EQ(heap->pageKind(pageOf(run, page)), PageKind::Free) << c.name << " after free, page " << page;
        EXPECT_EQ(heap->sizeOfBlock(run), 0u) << c.name << " after free";
    }
}

TEST(GCHeapPagesTest, AddressesOutsideTheHeapAreNotInIt)
{
    ScopedHeap heap;
    int onTheStack = 0;
    std::vector<char> onTheMallocHeap(64);
    void* run = heap->allocPages(1);
    for (const void* p : {static_cast<const void*>(&onTheStack), static_cast<const void*>(onTheMallocHeap.data()),
                          static_cast<const void*>(nullptr), static_cast<const void*>(pageOf(run, heap->reservedPages()))}) {
        EXPECT_FALSE(heap->contains(p)) << p;
        EXPECT_EQ(heap->pageKind(p), PageKind::Free) << p;
        EXPECT_EQ(heap->sizeOfBlock(p), 0u) << p;
        EXPECT_EQ(heap->largeObjectStart(p), nullptr) << p;
    }
    // An address inside a page is not the start of a run.
    EXPECT_EQ(heap->sizeOfBlock(pageOf(run, 0) + 8), 0u);
    heap->freePages(run);
}

TEST(GCHeapPagesTest, RunsGivenBackJoinTheirFreeNeighboursAndAreReused)
{
    GCHeap::Config config;
    config.initialSize = 64;
    ScopedHeap heap(config);
    // Fill what the heap holds so that the runs below sit side by side.
    std::vector<void*> filler;
    while (heap->pagesFree() > 0)
        filler.push_back(heap->allocPages(1));
    char* a = static_cast<char*>(heap->allocPages(2));
    char* b = static_cast<char*>(heap->allocPages(3));
    char* c = static_cast<char*>(heap->allocPages(2));
    ASSERT_EQ(b, a + 2 * kPage);
    ASSERT_EQ(c, b + 3 * kPage);
    const size_t held = heap->pagesHeld();

    // Given back in the middle first, then on both sides: one run of seven.
    heap->freePages(b);
    heap->freePages(c);
    heap->freePages(a);
    EXPECT_EQ(heap->allocPages(7), a);
    EXPECT_EQ(heap->pagesHeld(), held) << "a reused run takes no new memory";
    heap->freePages(a);
    // A smaller request takes the start of the run; the rest stays free for the next.
    EXPECT_EQ(heap->allocPages(4), a);
    EXPECT_EQ(heap->allocPages(3), a + 4 * kPage);
    EXPECT_EQ(heap->pagesHeld(), held);
}

TEST(GCHeapPagesTest, CountersFollowThePagesInUse)
{
    GCHeap::Config config;
    config.initialSize = 32;
    ScopedHeap heap(config);
    EXPECT_EQ(heap->pagesInUse(), 0u);
    EXPECT_EQ(heap->pagesHeld(), 32u) << "the initial pages are committed at creation";
    void* a = heap->allocPages(10);
    void* b = heap->allocPages(30);
    EXPECT_EQ(heap->pagesInUse(), 40u);
    EXPECT_GE(heap->pagesHeld(), 40u);
    EXPECT_EQ(heap->pagesFree(), heap->pagesHeld() - 40);
    heap->freePages(a);
    EXPECT_EQ(heap->pagesInUse(), 30u);
    heap->freePages(b);
    EXPECT_EQ(heap->pagesInUse(), 0u);
}

TEST(GCHeapPagesTest, HardLimitRefusesRequestsThatWouldPassIt)
{
    struct Case {
        const char* name;
        size_t limit;
        size_t alreadyInUse;
        size_t request;
        bool granted;
    };
    const Case cases[] = {
        {"no limit", 0, 0, 600, true},
        {"request fills the limit exactly", 8, 3, 5, true},
        {"request passes the limit by one page", 8, 3, 6, false},
        {"request alone passes the limit", 8, 0, 9, false},
        {"limit already reached", 8, 8, 1, false},
    };
    for (const Case& c : cases) {
        GCHeap::Config config;
        config.initialSize = 4;
        config.hardLimit = c.limit;
        ScopedHeap heap(config);
        void* held = c.alreadyInUse ? heap->allocPages(c.alreadyInUse, AllocFlags::CanFail) : nullptr;
        ASSERT_EQ(held != nullptr, c.alreadyInUse > 0) << c.name;
        void* run = heap->allocPages(c.request, AllocFlags::CanFail);
        EXPECT_EQ(run != nullptr, c.granted) << c.name;
        EXPECT_EQ(heap->pagesInUse(), c.alreadyInUse + (c.granted ? c.request : 0)) << c.name;
    }
}

TEST(GCHeapPagesTest, LimitsOfTheLiveHeapCanChange)
{
    ScopedHeap heap(ScopedHeap::limitedTo(4));
    EXPECT_EQ(heap->allocPages(5, AllocFlags::CanFail), nullptr);
    heap->setHardLimit(5);
    void* run = heap->allocPages(5, AllocFlags::CanFail);
    EXPECT_NE(run, nullptr);
    EXPECT_EQ(heap->hardLimit(), 5u);
    heap->setHardLimit(0);
    void* more = heap->allocPages(100, AllocFlags::CanFail);
    EXPECT_NE(more, nullptr) << "0 lifts the limit";
    heap->setSoftLimit(7);
    EXPECT_EQ(heap->softLimit(), 7u);
    heap->freePages(run);
    heap->freePages(more);
}

TEST(GCHeapPagesTest, ZeroFlagClearsAReusedRun)
{
    ScopedHeap heap;
    void* dirty = heap->allocPages(3);
    std::memset(dirty, 0x5A, 3 * kPage);
    heap->freePages(dirty);
    auto* run = static_cast<unsigned char*>(heap->allocPages(3, AllocFlags::Zero));
    ASSERT_EQ(static_cast<void*>(run), dirty) << "the test needs the same run back";
    EXPECT_TRUE(std::all_of(run, run + 3 * kPage, [](unsigned char byte) { return byte == 0; }));
    heap->freePages(run);
}

TEST(GCHeapPagesTest, FreePagesGoBackToTheSystemOnlyWhenTheConfigurationAllows)
{
    for (const bool mayDecommit : {true, false}) {
        GCHeap::Config config;
        config.initialSize = 16;
        config.mayDecommit = mayDecommit;
        ScopedHeap heap(config);
        // Past the high-water mark of an empty heap's reserve.
        const size_t runCount = GCHeap::kDecommitHighWaterFactor * GCHeap::kMinimumFreeReserve;
        std::vector<void*> runs;
        for (size_t i = 0; i < runCount; ++i) {
            runs.push_back(heap->allocPages(2));
            std::memset(runs.back(), 0x77, 2 * kPage);
        }
        const size_t heldAtPeak = heap->pagesHeld();
        for (void* run : runs)
            heap->freePages(run);
        if (mayDecommit) {
            EXPECT_EQ(heap->freeReserve(), GCHeap::kMinimumFreeReserve);
            EXPECT_LE(heap->pagesHeld(), GCHeap::kDecommitHighWaterFactor * heap->freeReserve()) << "decommit allowed";
            EXPECT_GE(heap->pagesHeld(), heap->freeReserve()) << "the reserve stays committed";
        } else {
            EXPECT_EQ(heap->pagesHeld(), heldAtPeak) << "decommit not allowed";
        }
        // Pages whose memory went back are as good as new.
        auto* again = static_cast<unsigned char*>(heap->allocPages(2 * runCount, AllocFlags::Zero));
        std::memset(again, 0x11, 2 * runCount * kPage);
        EXPECT_EQ(again[2 * runCount * kPage - 1], 0x11);
        heap->freePages(again);
    }
}

// Runs taken and given back at a steady rate, below the high-water mark, keep their
// memory: no page goes back to the system only to be faulted in again.
TEST(GCHeapPagesTest, FreeRunsBelowTheHighWaterMarkStayCommitted)
{
    GCHeap::Config config;
    config.initialSize = 16;
    ScopedHeap heap(config);
    std::vector<void*> live;
    for (int i = 0; i < 64; ++i)
        live.push_back(heap->allocPages(4));
    size_t held = heap->pagesHeld();
    for (int round = 0; round < 50; ++round) {
        for (void*& run : live) {
            heap->freePages(run);
            run = heap->allocPages(round % 2 == 0 ? 2 : 4);
        }
        held = std::max(held, heap->pagesHeld());
    }
    for (void* run : live)
        heap->freePages(run);
    EXPECT_EQ(heap->pagesHeld(), held) << "every free page is still committed";
    EXPECT_LE(heap->pagesFree(), GCHeap::kDecommitHighWaterFactor * heap->freeReserve());
}

TEST(GCHeapPagesTest, ConcurrentRunsNeverOverlap)
{
    ScopedHeap heap;
    constexpr int kThreads = 4;
    constexpr int kRounds = 400;
    std::vector<std::thread> threads;
    std::vector<int> damaged(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&heap, &damaged, t] {
            std::vector<std::pair<unsigned char*, size_t>> held;
            for (int round = 0; round < kRounds; ++round) {
                const size_t count = 1 + (round * 7 + t) % 5;
                auto* run = static_cast<unsigned char*>(heap->allocPages(count));
                std::memset(run, t + 1, count * kPage);
                held.emplace_back(run, count);
                if (round % 3 == 2) {
                    for (auto [p, n] : held) {
                        damaged[t] += !std::all_of(p, p + n * kPage, [t](unsigned char byte) { return byte == t + 1; });
                        heap->freePages(p);
                    }
                    held.clear();
                }
            }
            for (auto [p, n] : held)
                heap->freePages(p);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(damaged[t], 0) << "thread " << t;
    EXPECT_EQ(heap->pagesInUse(), 0u);
}

TEST(GCHeapPagesTest, OneHeapPerProcess)
{
    GCHeap::Config first;
    first.initialSize = 8;
    first.hardLimit = 100;
    ScopedHeap heap(first);
    GCHeap* original = GCHeap::instance();
    GCHeap::Config second;
    second.hardLimit = 5;
    EXPECT_FALSE(GCHeap::create(second));
    EXPECT_FALSE(GCHeap::init(second));
    EXPECT_EQ(GCHeap::instance(), original);
    EXPECT_EQ(heap->hardLimit(), 100u);

    void* run = heap->allocPages(3);
    EXPECT_EQ(GCHeap::destroyInstance(), 3 * kPage) << "a run never given back is still allocated";
    EXPECT_EQ(GCHeap::instance(), nullptr);
    EXPECT_EQ(GCHeap::destroy(), 0u) << "no heap left";
    (void)run;
    EXPECT_TRUE(GCHeap::create(second)) << "a destroyed heap can be made again";
}

TEST(GCHeapPagesTest, GlobalLockIsClearedByTheFirstInitialisationOnly)
{
    platform::vmpi_spin_lock_t& lock = GCHeap::globalLock();
    GCHeap::resetGlobalLock();
    platform::OSSpinLockLock(&lock);
    GCHeap::initGlobalLock();
    EXPECT_TRUE(lock.tryLock()) << "the first initialisation clears the lock";
    GCHeap::initSpinLock();
    EXPECT_FALSE(lock.tryLock()) << "a later one leaves it held";
    GCHeap::resetGlobalLock();
    EXPECT_TRUE(lock.tryLock()) << "a reset clears it";
    GCHeap::initGlobalLock();
    EXPECT_TRUE(lock.tryLock()) << "and the next initialisation clears it again";
    platform::OSSpinLockUnlock(&lock);
}

} // namespace
