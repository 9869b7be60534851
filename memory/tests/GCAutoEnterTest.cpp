#include "RCTestSupport.h"

#include "memory/GCAutoEnter.h"
#include "memory/GCCallback.h"
#include "memory/HeapEntryRecord.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <thread>

using Gelmo::GC;
using Gelmo::GCAutoEnter;
using Gelmo::GCCallback;
using Gelmo::HeapEntryRecord;
using gctest::GCTest;

namespace {

using GCAutoEnterTest = GCTest;

class CycleCounter : public GCCallback {
public:
    using GCCallback::GCCallback;
    void cycleHook() override { ++cycles; }
    int cycles = 0;
};

TEST_F(GCAutoEnterTest, ARequestedCollectionRunsOnTheOutermostEnterAndLeaveOnly)
{
    enum class Step { EnterOuter, EnterInner, LeaveInner, LeaveOuter };
    struct Case {
        const char* name;
        Step step;
        bool request;
        bool disabled;
        bool collects;
    };
    const Case cases[] = {
        {"outermost enter", Step::EnterOuter, true, false, true},
        {"inner enter", Step::EnterInner, true, false, false},
        {"inner leave", Step::LeaveInner, false, false, false},
        {"outermost leave", Step::LeaveOuter, false, false, true},
        {"outermost enter without a request", Step::EnterOuter, false, false, false},
        {"outermost leave without a request", Step::LeaveOuter, false, false, false},
        {"outermost enter while disabled", Step::EnterOuter, true, true, false},
        {"outermost leave while disabled", Step::LeaveOuter, false, true, false},
        {"outermost enter once enabled", Step::EnterOuter, false, false, true},
        {"outermost leave after it", Step::LeaveOuter, false, false, false},
    };
    CycleCounter counter(gc());
    std::optional<GCAutoEnter> outer;
    std::optional<GCAutoEnter> inner;
    for (const Case& c : cases) {
        if (c.request)
            gc()->requestCollection();
        if (c.disabled)
            gc()->disableCollection();
        const int before = counter.cycles;
        const bool requested = gc()->isCollectionRequested();
        switch (c.step) {
        case Step::EnterOuter:
            outer.emplace(gc());
            break;
        case Step::EnterInner:
            inner.emplace(gc());
            break;
        case Step::LeaveInner:
            inner.reset();
            break;
        case Step::LeaveOuter:
            outer.reset();
            break;
        }
        if (c.disabled)
            gc()->enableCollection();
        EXPECT_EQ(counter.cycles - before, c.collects ? 1 : 0) << c.name;
        EXPECT_EQ(gc()->isCollectionRequested(), requested && !c.collects) << c.name;
    }
}

TEST_F(GCAutoEnterTest, EnteringMakesTheCollectorCurrentAndLeavingRestoresThePrevious)
{
    GC second(&heap(), 3);
    EXPECT_EQ(GC::current(), nullptr);
    {
        GCAutoEnter a(gc());
        EXPECT_EQ(GC::current(), gc());
        {
            GCAutoEnter b(&second);
            EXPECT_EQ(GC::current(), &second);
            {
                GCAutoEnter none(nullptr);
                EXPECT_EQ(GC::current(), &second) << "a null collector does nothing";
                EXPECT_EQ(none.gc(), nullptr);
            }
            EXPECT_EQ(GC::current(), &second);
        }
        EXPECT_EQ(GC::current(), gc());
    }
    EXPECT_EQ(GC::current(), nullptr);
}

TEST_F(GCAutoEnterTest, ThreadsEnteringOneCollectorAreKeptApart)
{
    std::atomic<bool> firstInside{false};
    std::atomic<bool> firstLeaving{false};
    std::atomic<bool> secondSawFirstLeaving{false};
    std::thread first([&] {
        GCAutoEnter enter(gc());
        firstInside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        firstLeaving = true;
    });
    while (!firstInside)
        std::this_thread::yield();
    std::thread second([&] {
        GCAutoEnter enter(gc());
        secondSawFirstLeaving = firstLeaving.load();
    });
    first.join();
    second.join();
    EXPECT_TRUE(secondSawFirstLeaving);
}

// Waits at most a few seconds for another thread to enter and leave the collector.
bool anotherThreadCanEnter(GC* gc)
{
    std::atomic<bool> done{false};
    std::thread other([&] {
        GCAutoEnter enter(gc);
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
        // The entry lock leaked: leave the thread and the collector behind rather
        // than wait forever.
        other.detach();
        return false;
    }
    other.join();
    return true;
}

TEST_F(GCAutoEnterTest, AnAbortReleasesTheEntryAndRestoresThePreviousCollector)
{
    GC previous(&heap(), 3);
    GCAutoEnter outside(&previous);
    CycleCounter counter(gc());
    const bool completed = Gelmo::runEntered([&] {
        GCAutoEnter outer(gc());
        GCAutoEnter inner(gc());
        EXPECT_EQ(GC::current(), gc());
        HeapEntryRecord::current()->abort();
    });
    EXPECT_FALSE(completed);
    EXPECT_EQ(GC::current(), &previous);
    if (!anotherThreadCanEnter(gc())) {
        ADD_FAILURE() << "the entry lock is still held after the abort";
        (void)m_gc.release();
        return;
    }
    // This thread is outside again: its next entry is the outermost one.
    gc()->requestCollection();
    {
        GCAutoEnter again(gc());
        EXPECT_EQ(counter.cycles, 1);
    }
}

__attribute__((noinline)) Gelmo::GCWeakRef* enteredStackObject(GC* gc, void* volatile* slot)
{
    *slot = gc->alloc(40);
    return gc->weakRefFor(*slot);
}

TEST_F(GCAutoEnterTest, AScopeLeftByAnExceptionReapsNothingAndALeaveEndsTheScope)
{
    std::vector<std::string> log;
    try {
        GCAutoEnter enter(gc());
        rctest::droppedNode(gc(), &log, "dropped while unwinding");
        gctest::clearStackBelow();
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(log.empty()) << "no reap while an exception unwinds through the scope";
    EXPECT_EQ(GC::current(), nullptr);

    {
        GCAutoEnter enter(gc());
        gctest::clearStackBelow();
        enter.leave();
        EXPECT_EQ(log, std::vector<std::string>{"destroy dropped while unwinding"}) << "the explicit leave reaps";
        EXPECT_EQ(GC::current(), nullptr);
    }
    EXPECT_EQ(GC::current(), nullptr) << "the destructor after a leave does nothing more";
}

TEST_F(GCAutoEnterTest, ACollectionInsideTheEntryScansTheEnteringThreadsStack)
{
    void* volatile local = nullptr;
    GCAutoEnter enter(gc());
    Gelmo::GCWeakRef* held = enteredStackObject(gc(), &local);
    Gelmo::GCWeakRef* dropped = gctest::garbageObject(gc());
    gctest::collectWithCleanStack(gc());
    EXPECT_NE(held->get(), nullptr);
    EXPECT_EQ(dropped->get(), nullptr);
    local = nullptr;
}

using GCAutoEnterDeathTest = GCTest;

TEST_F(GCAutoEnterDeathTest, ACollectionOrAnAllocationFromAThreadThatHasNotEnteredDies)
{
    GCAutoEnter enter(gc());
    const char* const message = "on a thread that has not entered the collector";
    EXPECT_DEATH(std::thread([this] { gc()->collect(); }).join(), message) << "collect";
    EXPECT_DEATH(std::thread([this] { gc()->alloc(16); }).join(), message) << "alloc";
    // The thread inside may do both.
    gc()->collect();
    EXPECT_NE(gc()->alloc(16), nullptr);
}

} // namespace
