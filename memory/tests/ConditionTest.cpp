#include "memory/Condition.h"

#include "memory/Monitor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Gelmo;

using Gelmo::HeapEntryRecord;
using Gelmo::runEntered;

namespace {

struct ReadyState {
    bool ready = false;
    int waiting = 0;
    Condition changed;
};

TEST(ConditionTest, BroadcastWakesEveryWaiter)
{
    Monitor<ReadyState> monitor;
    std::vector<std::thread> waiters;
    bool results[2] = {false, false};
    for (bool& result : results) {
        waiters.emplace_back([&monitor, &result] {
            CriticalSectionGuard guard(monitor);
            ++monitor.waiting;
            monitor.changed.broadcast(monitor);
            result = true;
            while (!monitor.ready)
                result = conditionWait(monitor.changed, monitor, Condition::kForever) && result;
        });
    }
    {
        CriticalSectionGuard guard(monitor);
        while (monitor.waiting < 2)
            monitor.changed.wait(monitor, Condition::kForever);
        monitor.ready = true;
        EXPECT_EQ(conditionBroadcast(monitor.changed), 0);
    }
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_TRUE(results[0] && results[1]) << "an unlimited wait answers true";
}

TEST(ConditionTest, TimedWaitAnswersFalseWhenTheLimitPasses)
{
    CriticalSection section;
    Condition condition;
    CriticalSectionGuard guard(section);
    EXPECT_FALSE(condition.wait(section, 0));
    EXPECT_FALSE(condition.wait(section, 20));
}

// While one thread waits, others enter and leave the section; the waiter's count and
// registration stay as they were, and it holds the section again afterwards.
TEST(ConditionTest, WaitLetsOthersInAndKeepsTheWaitersHold)
{
    Monitor<ReadyState> monitor;
    std::thread other;
    runEntered([&] {
        CriticalSectionGuard guard(monitor);
        HeapEntryRecord* record = HeapEntryRecord::current();
        other = std::thread([&monitor] {
            runEntered([&monitor] {
                CriticalSectionGuard otherGuard(monitor);
                monitor.ready = true;
                monitor.changed.broadcast(monitor);
            });
        });
        while (!monitor.ready)
            EXPECT_TRUE(monitor.changed.wait(monitor, 5000)) << "woken before the limit";
        EXPECT_EQ(monitor.enterCount(), 1);
        EXPECT_TRUE(monitor.isLinked());
        EXPECT_EQ(HeapEntryRecord::current(), record);
    });
    other.join();
    EXPECT_EQ(monitor.enterCount(), 0);
    EXPECT_FALSE(monitor.isLinked());
}

} // namespace
