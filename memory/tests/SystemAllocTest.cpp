#include "Contender.h"
#include "RecordingCallback.h"
#include "ScopedHeap.h"

#include "memory/CriticalSection.h"
#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Gelmo;

using Gelmo::AllocFlags;
using Gelmo::EntryOutcome;
using Gelmo::GCHeap;
using Gelmo::MemoryStatus;
using Gelmo::enterHeap;
using Calls = std::vector<std::string>;

namespace {

constexpr size_t kPage = GCHeap::kBlockSize;

bool allZero(const void* block, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    return std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte == 0; });
}

TEST(SystemAllocTest, BlocksAreZeroedOnRequestAndCountedWhileTheyLive)
{
    ScopedHeap heap;
    const size_t before = GCHeap::systemBytes();
    for (const size_t size : {size_t(0), size_t(1), size_t(272), size_t(8464), size_t(100000)}) {
        void* dirty = systemAlloc(size);
        ASSERT_NE(dirty, nullptr) << size;
        std::memset(dirty, 0xCD, size);
        EXPECT_GE(GCHeap::systemBytes(), before + size) << size;
        systemFree(dirty);
        void* zeroed = systemAlloc(size, AllocFlags::Zero);
        EXPECT_EQ(uintptr_t(zeroed) % alignof(std::max_align_t), 0u) << size;
        EXPECT_TRUE(allZero(zeroed, size)) << size;
        systemFree(zeroed);
        EXPECT_EQ(GCHeap::systemBytes(), before) << size;
    }
    systemFree(nullptr);
    systemFreeAligned(nullptr);
}

TEST(SystemAllocTest, FailedAllocationAsksForAReleaseOnceAndSucceedsWhenACallbackFreesMemory)
{
    ScopedHeap heap(ScopedHeap::limitedTo(4));
    void* cache = systemAlloc(3 * kPage);
    RecordingCallback freesItsCache([&] {
        systemFree(cache);
        cache = nullptr;
    });
    RegisteredCallback registered(freesItsCache);

    void* block = nullptr;
    EXPECT_EQ(enterHeap([&] { block = systemAlloc(2 * kPage); }), EntryOutcome::Completed);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(cache, nullptr);
    EXPECT_EQ(freesItsCache.calls, Calls{"0->0"});
    EXPECT_EQ(heap->status(), MemoryStatus::Normal);
    systemFree(block);
}

TEST(SystemAllocTest, SecondFailureAbortsToTheEntryRecord)
{
    ScopedHeap heap(ScopedHeap::limitedTo(4));
    RecordingCallback observer;
    RegisteredCallback registered(observer);
    CriticalSection section;
    bool reachedAfterTheFailure = false;

    testing::internal::CaptureStderr();
    const EntryOutcome outcome = enterHeap([&] {
        section.enter();
        systemAlloc(5 * kPage);
        reachedAfterTheFailure = true;
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: out of memory\n");
    EXPECT_EQ(outcome, EntryOutcome::Aborted);
    EXPECT_FALSE(reachedAfterTheFailure);
    EXPECT_EQ(heap->status(), MemoryStatus::Aborted);
    EXPECT_EQ(observer.calls, (Calls{"0->0", "1->3"}));
    Contender contender(section);
    EXPECT_TRUE(contender.enteredWithin(1000)) << "the abort released the section";
}

TEST(SystemAllocTest, FailureDuringAReleaseAbortsWithoutAnotherRelease)
{
    ScopedHeap heap(ScopedHeap::limitedTo(4));
    RecordingCallback allocatesWhileReleasing([] { systemAlloc(5 * kPage); });
    RegisteredCallback registered(allocatesWhileReleasing);
    testing::internal::CaptureStderr();
    EXPECT_EQ(enterHeap([] { systemAlloc(5 * kPage); }), EntryOutcome::Aborted);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(allocatesWhileReleasing.calls, (Calls{"0->0", "1->3"}));
}

TEST(SystemAllocTest, CanFailAnswersNullWithoutARelease)
{
    struct Case {
        const char* name;
        bool heap;
        size_t size;
    };
    const Case cases[] = {
        {"past the hard limit", true, 5 * kPage},
        {"a size no block can have", true, SIZE_MAX},
        {"a size no block can have, no heap", false, SIZE_MAX - 8},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ScopedHeap> heap;
        RecordingCallback observer;
        std::unique_ptr<RegisteredCallback> registered;
        if (c.heap) {
            heap = std::make_unique<ScopedHeap>(ScopedHeap::limitedTo(4));
            registered = std::make_unique<RegisteredCallback>(observer);
        }
        const size_t before = GCHeap::systemBytes();
        EXPECT_EQ(systemAlloc(c.size, AllocFlags::CanFail), nullptr) << c.name;
        EXPECT_EQ(systemAlloc(c.size, AllocFlags::CanFail | AllocFlags::Zero), nullptr) << c.name;
        EXPECT_EQ(systemAllocAligned(64, c.size, AllocFlags::CanFail), nullptr) << c.name;
        EXPECT_EQ(observer.calls, Calls{}) << c.name;
        EXPECT_EQ(GCHeap::systemBytes(), before) << c.name << ": a refused block counts nothing";
    }
}

TEST(SystemAllocTest, HeapPagesAndPlainBlocksShareTheLimits)
{
    GCHeap::Config config = ScopedHeap::limitedTo(8);
    config.softLimit = 4;
    ScopedHeap heap(config);
    RecordingCallback observer;
    RegisteredCallback registered(observer);
    void* pages = heap->allocPages(3);
    void* block = systemAlloc(kPage / 2);
    EXPECT_EQ(heap->usedPages(), 4u) << "a part of a page counts as a page";
    EXPECT_EQ(observer.calls, Calls{});
    void* more = systemAlloc(kPage);
    EXPECT_EQ(observer.calls, Calls{"1->2"}) << "a plain block can take the heap past its soft limit";
    EXPECT_EQ(heap->allocPages(4, AllocFlags::CanFail), nullptr) << "and keep pages from the hard limit";
    systemFree(more);
    systemFree(block);
    heap->freePages(pages);
}

TEST(SystemAllocTest, AlignedBlocksSitOnTheirAlignment)
{
    ScopedHeap heap;
    const size_t before = GCHeap::systemBytes();
    for (const size_t alignment : {size_t(1), size_t(16), size_t(64), size_t(4096)}) {
        for (const size_t size : {size_t(1), size_t(100), size_t(10000)}) {
            auto* block = static_cast<unsigned char*>(systemAllocAligned(alignment, size, AllocFlags::Zero));
            ASSERT_NE(block, nullptr) << alignment << "/" << size;
            EXPECT_EQ(uintptr_t(block) % alignment, 0u) << alignment << "/" << size;
            EXPECT_TRUE(allZero(block, size)) << alignment << "/" << size;
            std::memset(block, 0xEE, size);
            systemFreeAligned(block);
        }
    }
    EXPECT_EQ(GCHeap::systemBytes(), before);
}

using SystemAllocDeathTest = testing::Test;

TEST_F(SystemAllocDeathTest, WithoutAHeapAnImpossibleSizeEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(GCHeap::instance(), nullptr);
    EXPECT_DEATH(systemAlloc(SIZE_MAX), "^error: out of memory\n$");
}

} // namespace
