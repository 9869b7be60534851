#include "RecordingCallback.h"
#include "ScopedHeap.h"

#include "memory/SizeClassMalloc.h"
#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Gelmo;

using Gelmo::AllocFlags;
using Gelmo::EntryOutcome;
using Gelmo::GCHeap;
using Gelmo::MemoryStatus;
using Gelmo::PageKind;
using Gelmo::SizeClassMalloc;
using Gelmo::enterHeap;
using Calls = std::vector<std::string>;

namespace {

constexpr size_t kPage = GCHeap::kBlockSize;

TEST(SizeClassMallocTest, ClassesAreEightByteStepsThatWasteLittleAboveSixtyFourBytes)
{
    const auto& sizes = SizeClassMalloc::kClassSizes;
    EXPECT_EQ(sizes.size(), 41u);
    EXPECT_EQ(sizes.back(), 2032u);
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    EXPECT_EQ(std::adjacent_find(sizes.begin(), sizes.end()), sizes.end());
    for (size_t size = 0; size <= SizeClassMalloc::kLargestClassSize; ++size) {
        const size_t index = SizeClassMalloc::classIndex(size);
        ASSERT_LT(index, sizes.size()) << size;
        const size_t classSize = sizes[index];
        EXPECT_EQ(classSize % 8, 0u) << size;
        EXPECT_GE(classSize, size) << size;
        EXPECT_TRUE(index == 0 || sizes[index - 1] < size) << size << ": a smaller class would hold it";
        if (size > 64) {
            EXPECT_LT(double(classSize - size) / classSize, 0.125) << size;
        }
    }
}

TEST(SizeClassMallocTest, BlocksAreLargeEnoughAlignedAndReusedAfterFree)
{
    struct Case {
        size_t size;
        size_t usable;
        bool onWholePages;
    };
    const Case cases[] = {
        {1, 8, false},      {4, 8, false},       {5, 8, false},      {8, 8, false},        {9, 16, false},
        {2032, 2032, false}, {2033, 4096, true}, {4096, 4096, true}, {10000, 12288, true},
    };
    ScopedHeap heap;
    SizeClassMalloc& allocator = heap->sizeClassMalloc();
    for (const Case& c : cases) {
        auto* block = static_cast<unsigned char*>(allocator.alloc(c.size));
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_EQ(allocator.size(block), c.usable) << c.size;
        EXPECT_EQ(uintptr_t(block) % 8, 0u) << c.size;
        EXPECT_EQ(uintptr_t(block) % kPage == 0, c.onWholePages) << c.size;
        EXPECT_EQ(heap->pageKind(block), c.onWholePages ? PageKind::LargeFirst : PageKind::SmallObjects) << c.size;
        std::memset(block, 0xAB, allocator.size(block));
        allocator.free(block);
        EXPECT_EQ(allocator.alloc(c.size), block) << c.size << ": the freed block comes back";
        allocator.free(block);
        auto* zeroed = static_cast<unsigned char*>(allocator.alloc(c.size, AllocFlags::Zero));
        EXPECT_TRUE(std::all_of(zeroed, zeroed + c.usable, [](unsigned char byte) { return byte == 0; })) << c.size;
        allocator.free(zeroed);
    }
    allocator.free(nullptr);
    EXPECT_EQ(allocator.smallBytesInUse(), 0u);
}

TEST(SizeClassMallocTest, GlobalFunctionsWorkOnTheHeapsInstance)
{
    ScopedHeap heap;
    EXPECT_EQ(SizeClassMalloc::global(), &heap->sizeClassMalloc());
    void* small = SizeClassMalloc::allocGlobal(112);
    void* large = SizeClassMalloc::allocGlobal(8464, AllocFlags::Zero);
    EXPECT_EQ(heap->sizeClassMalloc().size(small), 112u);
    EXPECT_EQ(heap->sizeClassMalloc().smallBytesInUse(), 112u);
    heap->sizeClassMalloc().free(small);
    SizeClassMalloc::freeGlobal(large);
    SizeClassMalloc::freeGlobal(nullptr);
    EXPECT_EQ(heap->pagesInUse(), heap->sizeClassMalloc().chunkPages());
}

TEST(SizeClassMallocTest, CanFailAnswersNullWhenTheHeapHasNoPageToGive)
{
    ScopedHeap heap(ScopedHeap::limitedTo(2));
    RecordingCallback observer;
    RegisteredCallback registered(observer);
    SizeClassMalloc& allocator = heap->sizeClassMalloc();
    void* filler = heap->allocPages(2);
    EXPECT_EQ(allocator.alloc(24, AllocFlags::CanFail), nullptr) << "no chunk for the class";
    EXPECT_EQ(allocator.alloc(5000, AllocFlags::CanFail | AllocFlags::Zero), nullptr) << "no pages for a large block";
    EXPECT_EQ(observer.calls, Calls{});
    heap->freePages(filler);
}

TEST(SizeClassMallocTest, ClassWithoutAChunkAfterAReleaseAbortsTheHeapAsInconsistent)
{
    struct Case {
        const char* name;
        bool callbackFreesAPage;
        EntryOutcome outcome;
        const char* errors;
        Calls calls;
    };
    const Case cases[] = {
        {"the release frees a page", true, EntryOutcome::Completed, "", Calls{"0->0"}},
        {"nothing is freed", false, EntryOutcome::Aborted, "Inconsistent heap state: Failed to abort\nerror: out of memory\n",
         Calls{"0->0", "1->3"}},
    };
    for (const Case& c : cases) {
        ScopedHeap heap(ScopedHeap::limitedTo(2));
        void* filler = heap->allocPages(2);
        RecordingCallback observer([&] {
            if (c.callbackFreesAPage && filler) {
                heap->freePages(filler);
                filler = nullptr;
            }
        });
        RegisteredCallback registered(observer);
        void* block = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(enterHeap([&] { block = heap->sizeClassMalloc().alloc(24); }), c.outcome) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors) << c.name;
        EXPECT_EQ(observer.calls, c.calls) << c.name;
        EXPECT_EQ(block != nullptr, c.outcome == EntryOutcome::Completed) << c.name;
        heap->sizeClassMalloc().free(block);
        heap->freePages(filler);
    }
}

TEST(SizeClassMallocTest, DestroyReportsTheBytesStillHeld)
{
    ScopedHeap heap;
    SizeClassMalloc& allocator = heap->sizeClassMalloc();
    // Counted at their class size and in whole pages, not at the size asked for.
    allocator.alloc(1);
    allocator.alloc(100);
    allocator.alloc(3000);
    allocator.alloc(10000);
    heap->allocPages(2);
    // Given back, or not the heap's: not counted.
    allocator.free(allocator.alloc(500));
    allocator.free(allocator.alloc(50000));
    void* plain = systemAlloc(700);
    EXPECT_EQ(GCHeap::destroy(), 8 + 104 + kPage + 3 * kPage + 2 * kPage);
    systemFree(plain);

    ScopedHeap empty;
    empty->sizeClassMalloc().free(empty->sizeClassMalloc().alloc(64));
    EXPECT_EQ(GCHeap::destroyInstance(), 0u) << "nothing held: the kept chunk is no leak";
}

TEST(SizeClassMallocTest, ThreadsShareTheAllocatorSafely)
{
    ScopedHeap heap;
    SizeClassMalloc& allocator = heap->sizeClassMalloc();
    constexpr int kThreads = 4;
    constexpr int kRounds = 4000;
    std::vector<int> damaged(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::pair<unsigned char*, size_t>> held;
            for (int round = 0; round < kRounds; ++round) {
                // Small sizes of every class and now and then a large one.
                const size_t size = round % 97 == 0 ? 5000 : 1 + (round * 131 + t * 17) % 2032;
                auto* block = static_cast<unsigned char*>(allocator.alloc(size));
                std::memset(block, t + 1, size);
                held.emplace_back(block, size);
                if (held.size() > 64) {
                    for (auto [p, n] : held) {
                        damaged[t] += !std::all_of(p, p + n, [t](unsigned char byte) { return byte == t + 1; });
                        allocator.free(p);
                    }
                    held.clear();
                }
            }
            for (auto [p, n] : held)
                allocator.free(p);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(damaged[t], 0) << "thread " << t;
    EXPECT_EQ(allocator.smallBytesInUse(), 0u);
    EXPECT_EQ(heap->pagesInUse(), allocator.chunkPages()) << "no large block left behind";
}

} // namespace

// Blocks taken on one thread and given back on another, in both directions at once:
// every block comes out whole, and once the threads end (their caches go back to the
// classes) nothing is counted in use.
TEST(SizeClassMallocTest, BlocksFreedOnAnotherThreadLandSafely)
{
    ScopedHeap heap;
    SizeClassMalloc& allocator = heap->sizeClassMalloc();
    constexpr int kBlocks = 20000;
    std::vector<std::pair<unsigned char*, size_t>> fromFirst(kBlocks);
    std::vector<std::pair<unsigned char*, size_t>> fromSecond(kBlocks);
    const auto fill = [&](std::vector<std::pair<unsigned char*, size_t>>& blocks, unsigned char mark) {
        for (int i = 0; i < kBlocks; ++i) {
            const size_t size = 1 + (i * 37 + mark) % 700;
            auto* block = static_cast<unsigned char*>(allocator.alloc(size));
            std::memset(block, mark, size);
            blocks[size_t(i)] = {block, size};
        }
    };
    std::thread first([&] { fill(fromFirst, 1); });
    std::thread second([&] { fill(fromSecond, 2); });
    first.join();
    second.join();
    // One count per draining thread: the two run at once.
    int damaged[2] = {0, 0};
    const auto drain = [&](std::vector<std::pair<unsigned char*, size_t>>& blocks, unsigned char mark) {
        for (auto [block, size] : blocks) {
            damaged[mark - 1] += !std::all_of(block, block + size, [mark](unsigned char byte) { return byte == mark; });
            allocator.free(block);
        }
    };
    std::thread third([&] { drain(fromFirst, 1); });
    std::thread fourth([&] { drain(fromSecond, 2); });
    third.join();
    fourth.join();
    EXPECT_EQ(damaged[0], 0);
    EXPECT_EQ(damaged[1], 0);
    EXPECT_EQ(allocator.smallBytesInUse(), 0u);
}

// While one thread holds items of a chunk in its cache, another thread's items of the
// same class come from other pages: refills hand whole chunks to one cache, so two
// threads never write the same cache lines of a chunk at once.
TEST(SizeClassMallocTest, ThreadsDoNotShareTheChunksTheirCachesHold)
{
    ScopedHeap heap;
    SizeClassMalloc& allocator = heap->sizeClassMalloc();
    const auto pageOf = [](const void* block) { return uintptr_t(block) / kPage; };
    for (const size_t size : {8u, 48u, 1000u, 2032u}) {
        std::vector<void*> first;
        std::atomic<int> stage{0};
        std::thread holder([&] {
            for (int i = 0; i < 3; ++i)
                first.push_back(allocator.alloc(size));
            stage = 1;
            while (stage.load() != 2)
                std::this_thread::yield();
            for (void* block : first)
                allocator.free(block);
        });
        while (stage.load() != 1)
            std::this_thread::yield();
        std::vector<void*> second;
        for (int i = 0; i < 3; ++i)
            second.push_back(allocator.alloc(size));
        for (void* mine : second)
            for (void* theirs : first)
                EXPECT_NE(pageOf(mine), pageOf(theirs)) << size;
        stage = 2;
        holder.join();
        for (void* block : second)
            allocator.free(block);
    }
}

// A thread's first request of a class takes whole fresh chunks into its cache: about
// 8 KB of items, and at least eight items for the classes of two or three a chunk.
TEST(SizeClassMallocTest, AFirstRequestFillsTheCacheWithWholeChunks)
{
    struct Case {
        size_t size;
        size_t chunks;
    };
    const Case cases[] = {{8, 2}, {512, 2}, {1352, 3}, {2032, 4}};
    for (const Case& c : cases) {
        ScopedHeap heap;
        SizeClassMalloc& allocator = heap->sizeClassMalloc();
        std::thread([&] {
            void* block = allocator.alloc(c.size);
            EXPECT_EQ(allocator.chunkPages(), c.chunks) << c.size;
            EXPECT_EQ(allocator.smallBytesInUse(), SizeClassMalloc::kClassSizes[SizeClassMalloc::classIndex(c.size)]) << c.size;
            allocator.free(block);
        }).join();
        EXPECT_EQ(allocator.smallBytesInUse(), 0u) << c.size;
    }
}

// A page that served one class and went back to the heap may serve another: its
// blocks then have the new class's size and go back to the new class.
TEST(SizeClassMallocTest, APageTakenByAnotherClassTellsItsNewSize)
{
    struct Case {
        size_t first;
        size_t second;
    };
    const Case cases[] = {{8, 2032}, {2032, 8}, {100, 128}};
    for (const Case& c : cases) {
        ScopedHeap heap;
        SizeClassMalloc& allocator = heap->sizeClassMalloc();
        constexpr int kBlocks = 4000;
        std::set<uintptr_t> firstPages;
        // On a thread of its own, whose cache goes back to the class when it ends.
        std::thread([&] {
            std::vector<void*> blocks;
            for (int i = 0; i < kBlocks; ++i)
                blocks.push_back(allocator.alloc(c.first));
            for (void* block : blocks) {
                firstPages.insert(uintptr_t(block) / kPage);
                allocator.free(block);
            }
        }).join();
        EXPECT_EQ(allocator.smallBytesInUse(), 0u);
        std::thread([&] {
            std::vector<void*> blocks;
            size_t reused = 0;
            for (int i = 0; i < kBlocks; ++i)
                blocks.push_back(allocator.alloc(c.second));
            for (void* block : blocks) {
                reused += firstPages.count(uintptr_t(block) / kPage);
                EXPECT_EQ(allocator.size(block), SizeClassMalloc::kClassSizes[SizeClassMalloc::classIndex(c.second)])
                    << c.first << " then " << c.second;
                std::memset(block, 0x5A, c.second);
            }
            EXPECT_GT(reused, 0u) << c.first << " then " << c.second << ": no page served both classes";
            for (void* block : blocks)
                allocator.free(block);
        }).join();
        EXPECT_EQ(allocator.smallBytesInUse(), 0u) << c.first << " then " << c.second;
        EXPECT_EQ(heap->pagesInUse(), allocator.chunkPages()) << c.first << " then " << c.second;
    }
}

// A thread's cache that still holds items when the heap goes away forgets them: the
// next heap's blocks are its own.
TEST(SizeClassMallocTest, ACacheOutlivesItsHeap)
{
    std::vector<void*> firstHeapBlocks;
    {
        ScopedHeap heap;
        for (int i = 0; i < 8; ++i)
            firstHeapBlocks.push_back(heap->sizeClassMalloc().alloc(40));
        for (void* block : firstHeapBlocks)
            heap->sizeClassMalloc().free(block);
        EXPECT_EQ(heap->sizeClassMalloc().smallBytesInUse(), 0u);
    }
    ScopedHeap heap;
    void* block = heap->sizeClassMalloc().alloc(40);
    EXPECT_TRUE(heap->contains(block));
    EXPECT_EQ(heap->pageKind(block), PageKind::SmallObjects);
    EXPECT_EQ(heap->sizeClassMalloc().smallBytesInUse(), 40u);
    heap->sizeClassMalloc().free(block);
}
