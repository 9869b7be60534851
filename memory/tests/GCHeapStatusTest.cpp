#include "Contender.h"
#include "RecordingCallback.h"
#include "ScopedHeap.h"

#include "memory/CriticalSection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace Gelmo;

using Gelmo::AllocFlags;
using Gelmo::EntryOutcome;
using Gelmo::GCHeap;
using Gelmo::HeapEntryRecord;
using Gelmo::MemoryStatus;
using Gelmo::enterHeap;
using Gelmo::runEntered;
using Calls = std::vector<std::string>;

namespace {

// Drives the heap past its hard limit of 4 pages.
void exhaust()
{
    GCHeap::instance()->allocPages(5);
}

// Aborts the heap on this thread inside an entry of its own; answers what reached stderr.
std::string abortInsideAnEntry()
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(enterHeap(exhaust), EntryOutcome::Aborted);
    return testing::internal::GetCapturedStderr();
}

TEST(GCHeapStatusTest, FailedRequestAsksForAReleaseOnceAndSucceedsWhenACallbackFreesPages)
{
    ScopedHeap heap(ScopedHeap::limitedTo(4));
    void* cache = heap->allocPages(3);
    RecordingCallback freesItsCache([&] {
        heap->freePages(cache);
        cache = nullptr;
    });
    RecordingCallback notAskedOnceEnoughIsFree;
    RegisteredCallback first(freesItsCache);
    RegisteredCallback second(notAskedOnceEnoughIsFree);

    void* run = nullptr;
    EXPECT_EQ(enterHeap([&] { run = heap->allocPages(2); }), EntryOutcome::Completed);
    EXPECT_NE(run, nullptr);
    EXPECT_EQ(freesItsCache.calls, Calls{"0->0"});
    EXPECT_EQ(notAskedOnceEnoughIsFree.calls, Calls{});
    EXPECT_EQ(heap->status(), MemoryStatus::Normal);
}

TEST(GCHeapStatusTest, SecondFailureAbortsToTheEntryRecordAndReleasesWhatItHolds)
{
    ScopedHeap heap(ScopedHeap::limitedTo(4));
    RecordingCallback observer;
    RegisteredCallback registered(observer);
    CriticalSection section;
    bool reachedAfterTheFailure = false;

    testing::internal::CaptureStderr();
    const EntryOutcome outcome = enterHeap([&] {
        section.enter();
        section.enter();
        heap->allocPages(5);
        reachedAfterTheFailure = true;
    });
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(outcome, EntryOutcome::Aborted);
    EXPECT_FALSE(reachedAfterTheFailure);
    EXPECT_EQ(heap->status(), MemoryStatus::Aborted);
    EXPECT_EQ(errors, "error: out of memory\n");
    EXPECT_EQ(observer.calls, (Calls{"0->0", "1->3"})) << "one release, then the abort";
    EXPECT_EQ(section.enterCount(), 0);
    Contender contender(section);
    EXPECT_TRUE(contender.enteredWithin(1000)) << "the abort released the section";
}

TEST(GCHeapStatusTest, CanFailRequestAnswersNullWithoutARelease)
{
    ScopedHeap heap(ScopedHeap::limitedTo(4));
    RecordingCallback observer;
    RegisteredCallback registered(observer);
    EXPECT_EQ(heap->allocPages(5, AllocFlags::CanFail), nullptr);
    EXPECT_EQ(heap->allocPages(5, AllocFlags::CanFail | AllocFlags::Zero), nullptr);
    EXPECT_EQ(observer.calls, Calls{});
    EXPECT_EQ(heap->status(), MemoryStatus::Normal);
}

TEST(GCHeapStatusTest, InconsistentStateReportsItsMessageAndAbortsTheHeap)
{
    ScopedHeap heap;
    testing::internal::CaptureStderr();
    const EntryOutcome outcome = enterHeap([] { GCHeap::inconsistentState("Failed to abort"); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Inconsistent heap state: Failed to abort\nerror: out of memory\n");
    EXPECT_EQ(outcome, EntryOutcome::Aborted);
    EXPECT_EQ(heap->status(), MemoryStatus::Aborted);
}

TEST(GCHeapStatusTest, AbortPendingDependsOnTheHeapAndTheThreadsRecord)
{
    struct Case {
        const char* name;
        bool heap;
        bool aborted;
        enum { NoRecord, FreshRecord, RecordLiveAtTheAbort } record;
        bool pending;
    };
    const Case cases[] = {
        {"no heap", false, false, Case::NoRecord, true},
        {"no heap, inside a record", false, false, Case::FreshRecord, true},
        {"normal heap", true, false, Case::NoRecord, false},
        {"normal heap, inside a record", true, false, Case::FreshRecord, false},
        {"aborted heap without a record", true, true, Case::NoRecord, true},
        {"aborted heap, record made after the abort", true, true, Case::FreshRecord, false},
        {"aborted heap, record aborting", true, true, Case::RecordLiveAtTheAbort, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ScopedHeap> heap;
        if (c.heap)
            heap = std::make_unique<ScopedHeap>(ScopedHeap::limitedTo(4));
        bool pending = !c.pending;
        switch (c.record) {
        case Case::NoRecord:
            if (c.aborted)
                abortInsideAnEntry();
            pending = GCHeap::isAbortPending();
            break;
        case Case::FreshRecord:
            if (c.aborted)
                abortInsideAnEntry();
            runEntered([&] { pending = GCHeap::isAbortPending(); });
            break;
        case Case::RecordLiveAtTheAbort:
            runEntered([&] {
                abortInsideAnEntry();
                pending = GCHeap::isAbortPending();
            });
            break;
        }
        EXPECT_EQ(pending, c.pending) << c.name;
    }
}

TEST(GCHeapStatusTest, AbortMarksOtherThreadsRecordsSoTheyUnwindAtTheirNextEntryCheck)
{
    ScopedHeap heap(ScopedHeap::limitedTo(4));
    CriticalSection heldByTheOtherThread;
    std::atomic<bool> otherEntered{false};
    std::atomic<bool> heapAborted{false};
    bool pendingSeenByOther = false;
    bool nestedWorkRan = false;
    bool reachedAfterTheCheck = false;
    EntryOutcome otherOutcome = EntryOutcome::Completed;

    std::thread other([&] {
        otherOutcome = enterHeap([&] {
            heldByTheOtherThread.enter();
            otherEntered = true;
            while (!heapAborted)
                std::this_thread::yield();
            pendingSeenByOther = GCHeap::isAbortPending();
            enterHeap([&] { nestedWorkRan = true; });
            reachedAfterTheCheck = true;
        });
    });
    while (!otherEntered)
        std::this_thread::yield();
    abortInsideAnEntry();
    heapAborted = true;
    other.join();

    EXPECT_TRUE(pendingSeenByOther);
    EXPECT_FALSE(nestedWorkRan);
    EXPECT_FALSE(reachedAfterTheCheck);
    EXPECT_EQ(otherOutcome, EntryOutcome::Aborted);
    Contender contender(heldByTheOtherThread);
    EXPECT_TRUE(contender.enteredWithin(1000)) << "the other thread's unwinding released its section";
}

TEST(GCHeapStatusTest, EntryIsBarredWithoutAHeapAndAfterTheAbort)
{
    bool ran = false;
    ASSERT_EQ(GCHeap::instance(), nullptr);
    EXPECT_EQ(enterHeap([&] { ran = true; }), EntryOutcome::Barred);
    EXPECT_FALSE(ran);
    // Bodies that use the plain entry scope still run without a heap.
    EXPECT_TRUE(runEntered([&] { ran = true; }));
    EXPECT_TRUE(ran);

    ScopedHeap heap(ScopedHeap::limitedTo(4));
    ran = false;
    bool lockFreeInsideTheWork = false;
    EXPECT_EQ(enterHeap([&] {
                  ran = true;
                  lockFreeInsideTheWork = GCHeap::globalLock().tryLock();
                  if (lockFreeInsideTheWork)
                      platform::OSSpinLockUnlock(&GCHeap::globalLock());
              }),
              EntryOutcome::Completed);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(lockFreeInsideTheWork) << "the lock is held only while the record is built";

    abortInsideAnEntry();
    ran = false;
    EXPECT_EQ(enterHeap([&] { ran = true; }), EntryOutcome::Barred);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(GCHeap::globalLock().tryLock()) << "a barred entry gives the lock back";
    platform::OSSpinLockUnlock(&GCHeap::globalLock());
}

TEST(GCHeapStatusTest, CrossingTheSoftLimitNotifiesOnceUntilAReleaseBringsTheHeapBack)
{
    GCHeap::Config config;
    config.softLimit = 4;
    ScopedHeap heap(config);
    RecordingCallback observer;
    RegisteredCallback registered(observer);

    void* underTheLimit = heap->allocPages(4);
    EXPECT_EQ(observer.calls, Calls{}) << "at the limit is not past it";
    void* past = heap->allocPages(1);
    void* further = heap->allocPages(3);
    EXPECT_EQ(observer.calls, Calls{"1->2"});
    EXPECT_EQ(heap->status(), MemoryStatus::SoftLimitReached);

    // A release that leaves the heap above the limit changes nothing.
    heap->releaseMemory(1);
    EXPECT_EQ(heap->status(), MemoryStatus::SoftLimitReached);
    heap->freePages(further);
    heap->freePages(past);
    heap->releaseMemory(1);
    EXPECT_EQ(heap->status(), MemoryStatus::Normal);
    EXPECT_EQ(observer.calls, (Calls{"1->2", "0->0", "0->0", "2->1"}));

    observer.calls.clear();
    past = heap->allocPages(1);
    EXPECT_EQ(observer.calls, Calls{"1->2"}) << "a new crossing notifies again";
    heap->freePages(past);
    heap->freePages(underTheLimit);
}

TEST(GCHeapStatusTest, ReleaseRequestsInsideANotificationAreSkipped)
{
    ScopedHeap heap;
    int depth = 0;
    int deepest = 0;
    RecordingCallback asksAgain([&] {
        ++depth;
        deepest = std::max(deepest, depth);
        heap->requestMemoryRelease();
        heap->releaseMemory(1);
        --depth;
    });
    RegisteredCallback registered(asksAgain);
    heap->requestMemoryRelease(10000);
    EXPECT_EQ(asksAgain.calls, Calls{"0->0"});
    EXPECT_EQ(deepest, 1);
    heap->requestMemoryRelease();
    EXPECT_EQ(asksAgain.calls, (Calls{"0->0", "0->0"}));
}

TEST(GCHeapStatusTest, CallbacksCanLeaveWhileTheHeapNotifiesThem)
{
    ScopedHeap heap;
    RecordingCallback later;
    RecordingCallback leaves([&] { heap->removeOOMCallback(&leaves); });
    RegisteredCallback registeredLeaves(leaves);
    RegisteredCallback registeredLater(later);
    heap->addOOMCallback(&later);
    heap->releaseMemory(1);
    heap->releaseMemory(1);
    EXPECT_EQ(leaves.calls, Calls{"0->0"});
    EXPECT_EQ(later.calls, (Calls{"0->0", "0->0"})) << "registered once, told once per release";
}

TEST(GCHeapStatusTest, EnvironmentSetsTheLimitsInMegabytes)
{
    struct Case {
        const char* name;
        const char* hard;
        const char* soft;
        size_t hardPages;
        size_t softPages;
        bool complains;
    };
    const Case cases[] = {
        {"both set", "64", "48", 64 * 256, 48 * 256, false},
        {"only the hard limit", "1", nullptr, 256, 0, false},
        {"zero", "0", nullptr, 0, 0, true},
        {"negative", "-5", nullptr, 0, 0, true},
        {"trailing text", nullptr, "12abc", 0, 0, true},
        {"leading space", nullptr, " 7", 0, 0, true},
        {"empty", "", nullptr, 0, 0, true},
        {"too large", "99999999999999999999999", nullptr, 0, 0, true},
    };
    for (const Case& c : cases) {
        for (auto [variable, value] : {std::pair{GCHeap::kHardLimitVariable, c.hard}, std::pair{GCHeap::kSoftLimitVariable, c.soft}}) {
            if (value)
                setenv(variable, value, 1);
            else
                unsetenv(variable);
        }
        testing::internal::CaptureStderr();
        {
            ScopedHeap heap;
            EXPECT_EQ(heap->hardLimit(), c.hardPages) << c.name;
            EXPECT_EQ(heap->softLimit(), c.softPages) << c.name;
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!errors.empty(), c.complains) << c.name << ": " << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), c.complains ? 1 : 0) << c.name << ": " << errors;
    }
    unsetenv(GCHeap::kHardLimitVariable);
    unsetenv(GCHeap::kSoftLimitVariable);
}

using GCHeapStatusDeathTest = testing::Test;

TEST_F(GCHeapStatusDeathTest, ConfiguredExitStatusEndsTheProcessAfterTheMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        bool insideAnEntry;
    };
    for (const Case c : {Case{"without an entry record", false}, Case{"inside an entry", true}}) {
        EXPECT_EXIT(
            {
                GCHeap::Config config = ScopedHeap::limitedTo(4);
                config.exitStatus = 128;
                GCHeap::create(config);
                if (c.insideAnEntry)
                    enterHeap(exhaust);
                else
                    exhaust();
            },
            testing::ExitedWithCode(128), "^error: out of memory\n$")
            << c.name;
    }
}

TEST_F(GCHeapStatusDeathTest, ExitStatusAskedOfAnExistingHeapStillCounts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            GCHeap::create(ScopedHeap::limitedTo(4));
            GCHeap::Config later;
            later.exitStatus = 128;
            if (GCHeap::create(later))
                std::exit(1);
            exhaust();
        },
        testing::ExitedWithCode(128), "error: out of memory");
}

TEST_F(GCHeapStatusDeathTest, WithoutARecordOrAnExitStatusTheProcessAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            GCHeap::create(ScopedHeap::limitedTo(4));
            exhaust();
        },
        "^error: out of memory\n$");
}

} // namespace
