#include "memory/CriticalSection.h"

#include "Contender.h"
#include "memory/TThreadWait.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>

using namespace Gelmo;

using Gelmo::HeapEntryRecord;
using Gelmo::runEntered;

namespace {

// An abort-unwind object that runs a test's action when its record aborts.
class AbortProbe : public Gelmo::AbortUnwindObject {
public:
    explicit AbortProbe(std::function<void()> action)
        : m_action(std::move(action))
    {
    }
    void releaseForAbort() override { m_action(); }

private:
    std::function<void()> m_action;
};

TEST(CriticalSectionTest, CountsEntersAndRegistersOnlyInsideAHeapEntry)
{
    struct Case {
        const char* name;
        bool insideHeapEntry;
        int32_t countAfterTwoEnters;
        bool registered;
    };
    const Case cases[] = {
        {"outside every heap entry", false, 0, false},
        {"inside a heap entry", true, 2, true},
    };
    for (const Case& c : cases) {
        CriticalSection section;
        auto enterTwiceThenLeave = [&] {
            section.enter();
            section.enter();
            EXPECT_EQ(section.enterCount(), c.countAfterTwoEnters) << c.name;
            EXPECT_EQ(section.isLinked(), c.registered) << c.name;
            section.leave();
            EXPECT_EQ(section.isLinked(), c.registered) << c.name << ": still held once";
            section.leave();
            EXPECT_EQ(section.enterCount(), 0) << c.name;
            EXPECT_FALSE(section.isLinked()) << c.name;
        };
        if (c.insideHeapEntry)
            runEntered(enterTwiceThenLeave);
        else
            enterTwiceThenLeave();
        Contender contender(section);
        EXPECT_TRUE(contender.enteredWithin(1000)) << c.name;
    }
}

TEST(CriticalSectionTest, SectionEnteredThreeTimesIsReleasedByTheAbortSoAnotherThreadCanTakeIt)
{
    CriticalSection section;
    const bool completed = runEntered([&] {
        section.enter();
        section.enter();
        section.enter();
        EXPECT_EQ(section.enterCount(), 3);
        HeapEntryRecord::current()->abort();
    });
    EXPECT_FALSE(completed);
    EXPECT_EQ(section.enterCount(), 0);
    EXPECT_FALSE(section.isLinked());
    Contender contender(section);
    EXPECT_TRUE(contender.enteredWithin(1000));
}

TEST(CriticalSectionTest, ReleaseForAbortOfASectionNeverEnteredDoesNothing)
{
    CriticalSection section;
    section.releaseForAbort();
    EXPECT_EQ(section.enterCount(), 0);
    runEntered([&] {
        CriticalSectionGuard guard(section);
        EXPECT_EQ(section.enterCount(), 1);
    });
    Contender contender(section);
    EXPECT_TRUE(contender.enteredWithin(1000));
}

// The abort releases the section before the stack unwinds; by the time the guard's
// destructor runs, another thread may hold the section and own its enter count.
TEST(CriticalSectionTest, GuardUnwoundAfterTheAbortLeavesAnotherThreadsHoldAlone)
{
    CriticalSection section;
    TThreadWait otherHolds;
    TThreadWait releaseOther;
    int32_t countSeenByOtherBeforeLeaving = -1;
    std::thread other;
    // Registered before the section, so it runs after the section was released.
    AbortProbe handOver([&] {
        other = std::thread([&] {
            runEntered([&] {
                section.enter();
                otherHolds.signal();
                releaseOther.wait(-1);
                countSeenByOtherBeforeLeaving = section.enterCount();
                section.leave();
            });
        });
        EXPECT_FALSE(otherHolds.wait(1000)) << "the released section was free for the other thread";
    });
    runEntered([&] {
        HeapEntryRecord::current()->addUnwindObject(&handOver);
        CriticalSectionGuard guard(section);
        HeapEntryRecord::current()->abort();
    });
    releaseOther.signal();
    other.join();
    EXPECT_EQ(countSeenByOtherBeforeLeaving, 1);
    EXPECT_EQ(section.enterCount(), 0);
    Contender contender(section);
    EXPECT_TRUE(contender.enteredWithin(1000));
}

TEST(CriticalSectionTest, HoldRegisteredWithAnOuterRecordSurvivesAnInnerAbort)
{
    CriticalSection section;
    runEntered([&] {
        CriticalSectionGuard outerHold(section);
        HeapEntryRecord* outer = HeapEntryRecord::current();
        const bool innerCompleted = runEntered([&] {
            CriticalSectionGuard innerHold(section);
            EXPECT_EQ(section.enterCount(), 2);
            HeapEntryRecord::current()->abort();
        });
        EXPECT_FALSE(innerCompleted);
        EXPECT_EQ(section.enterCount(), 1) << "the inner guard left its own hold only";
        EXPECT_TRUE(section.isLinked());
        EXPECT_FALSE(outer->isAborting());
    });
    EXPECT_EQ(section.enterCount(), 0);
    EXPECT_FALSE(section.isLinked());
    Contender contender(section);
    EXPECT_TRUE(contender.enteredWithin(1000));
}

TEST(CriticalSectionTest, HoldTakenOutsideEveryRecordSurvivesAnAbortInsideOne)
{
    CriticalSection section;
    section.enter();
    runEntered([&] {
        CriticalSectionGuard guard(section);
        EXPECT_EQ(section.enterCount(), 1);
        HeapEntryRecord::current()->abort();
    });
    EXPECT_EQ(section.enterCount(), 0);
    Contender contender(section);
    EXPECT_FALSE(contender.enteredWithin(30)) << "this thread still holds its own hold";
    section.leave();
    EXPECT_TRUE(contender.enteredWithin(1000));
}

} // namespace

namespace {

TEST(CriticalSectionTest, LeaveInsideARecordMarkedByAnotherThreadsAbortStillGivesTheSectionBack)
{
    CriticalSection section;
    section.enter();
    const bool completed = runEntered([&] {
        // Marked, as another thread's out-of-memory abort marks every live record, but
        // not unwinding: the hold taken outside the record is still this leave's to end.
        HeapEntryRecord::markAllAborting();
        section.leave();
    });
    EXPECT_TRUE(completed);
    Contender contender(section);
    EXPECT_TRUE(contender.enteredWithin(1000));
}

} // namespace
