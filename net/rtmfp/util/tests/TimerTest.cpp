#include "net/rtmfp/util/Timer.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace RTMFPUtil {
namespace {

using TimerTest = vello::test::ProcessHeapTest;

// A list on a clock the test sets.
class TestTimerList : public SimpleTimerList {
public:
    uint32_t now() override { return m_now; }
    void timersChanged() override { ++m_changes; }

    uint32_t m_now = 0;
    int m_changes = 0;
};

// Records its firings; an optional action runs inside the callback.
struct Recorder : Object {
    std::vector<std::pair<Timer*, uint32_t>> firings;
    std::function<void(Timer*, uint32_t)> action;
};

void record(Timer* timer, uint32_t now, Object* user)
{
    auto* recorder = static_cast<Recorder*>(user);
    recorder->firings.emplace_back(timer, now);
    if (recorder->action)
        recorder->action(timer, now);
}

TEST_F(TimerTest, FiringFollowsDueOrderAndPeriods)
{
    struct Case {
        const char* name;
        uint32_t start; // the list's clock when the timers are scheduled
        std::vector<std::pair<uint32_t, int32_t>> timers; // delay, period
        std::vector<uint32_t> passes; // clock of each pass
        std::vector<std::pair<int, uint32_t>> expected; // timer, now
        std::vector<uint32_t> nextDue; // per timer, after the passes
    } cases[] = {
        {"equal due times fire in one pass", 0, {{10, 0}, {10, 0}}, {10}, {{0, 10}, {1, 10}}, {10, 10}},
        {"late periodic fires once", 900, {{100, 100}}, {1350, 1399, 1400}, {{0, 1350}, {0, 1400}}, {1500}},
        {"not yet due", 0, {{10, 0}}, {9}, {}, {10}},
        {"across the wrap", 0xFFFFFFF0u, {{21, 0}}, {0xFFFFFFFFu, 4, 5}, {{0, 5}}, {5}},
        {"periodic across the wrap", 0xFFFFFFF0u, {{10, 20}}, {0xFFFFFFFAu, 0xFFFFFFFFu, 14}, {{0, 0xFFFFFFFAu}, {0, 14}},
         {34}},
    };
    for (const Case& c : cases) {
        TestTimerList list;
        list.m_now = c.start;
        auto* recorder = new Recorder();
        std::vector<CallbackTimer*> timers;
        for (const auto& [delay, period] : c.timers) {
            timers.push_back(new CallbackTimer(record, recorder, true));
            ASSERT_TRUE(schedule(&list, timers.back(), delay, period)) << c.name;
        }
        for (uint32_t now : c.passes) {
            list.m_now = now;
            fireDueTimers(&list);
        }
        std::vector<std::pair<Timer*, uint32_t>> expected;
        for (const auto& [index, now] : c.expected)
            expected.emplace_back(timers[index], now);
        // Equal due times go in address order.
        if (c.timers.size() == 2 && timers[1] < timers[0] && expected.size() == 2)
            std::swap(expected[0].first, expected[1].first);
        EXPECT_EQ(recorder->firings, expected) << c.name;
        for (size_t i = 0; i < timers.size(); ++i) {
            EXPECT_EQ(timers[i]->dueTime(), c.nextDue[i]) << c.name << " timer " << i;
            timers[i]->cancel();
            timers[i]->release();
        }
        recorder->release();
    }
}

TEST_F(TimerTest, CallbacksChangeTheirOwnTimers)
{
    TestTimerList list;
    auto* recorder = new Recorder();
    CallbackTimer* timer = new CallbackTimer(record, recorder, true);
    EXPECT_EQ(recorder->refCount(), 2);
    ASSERT_TRUE(schedule(&list, timer, 100, 100));

    // A due time set by the callback is kept, not advanced by the period.
    recorder->action = [](Timer* self, uint32_t) { self->setDueTime(1000); };
    list.m_now = 100;
    EXPECT_EQ(fireDueTimers(&list), 1u);
    EXPECT_EQ(timer->dueTime(), 1000u);
    EXPECT_EQ(list.timerCount(), 1u);

    // A callback that schedules at or before now fires again in the same pass.
    int again = 0;
    recorder->action = [&again](Timer* self, uint32_t now) {
        if (again++ == 0)
            self->setDueTime(now);
    };
    list.m_now = 1000;
    EXPECT_EQ(fireDueTimers(&list), 2u);
    EXPECT_EQ(timer->dueTime(), 1100u);

    // Cancelling from the callback is final.
    recorder->action = [](Timer* self, uint32_t) { self->cancel(); };
    list.m_now = 1100;
    EXPECT_EQ(fireDueTimers(&list), 1u);
    EXPECT_EQ(list.timerCount(), 0u);
    EXPECT_FALSE(timer->setDueTime(2000));
    EXPECT_FALSE(timer->setInterval(5));
    EXPECT_FALSE(rescheduleAfter(timer, 10));
    list.m_now = 5000;
    EXPECT_EQ(fireDueTimers(&list), 0u);
    EXPECT_EQ(recorder->firings.size(), 4u);

    timer->release();
    EXPECT_EQ(recorder->refCount(), 1) << "the user is released with the timer";
    recorder->release();
}

TEST_F(TimerTest, SleepTimeAndOneShotReuse)
{
    TestTimerList list;
    list.m_now = 1000;
    EXPECT_EQ(sleepTime(&list, 5000), 5000u);
    uint32_t due = 0;
    EXPECT_FALSE(firstDueTime(&list, &due));

    Timer* timer = new Timer();
    EXPECT_FALSE(timer->setInterval(-1));
    ASSERT_TRUE(scheduleAfter(&list, timer, 30));
    EXPECT_EQ(sleepTime(&list, 5000), 30u);
    EXPECT_EQ(sleepTime(&list, 20), 20u);
    ASSERT_TRUE(firstDueTime(&list, &due));
    EXPECT_EQ(due, 1030u);
    list.m_now = 1031;
    EXPECT_EQ(sleepTime(&list, 5000), 0u);

    // A fired one-shot leaves the list but keeps its list for re-arming.
    EXPECT_EQ(fireDueTimers(&list), 1u);
    EXPECT_EQ(list.timerCount(), 0u);
    EXPECT_EQ(timer->list(), &list);
    ASSERT_TRUE(rescheduleAfter(timer, 5));
    EXPECT_EQ(timer->dueTime(), 1036u);
    EXPECT_EQ(list.timerCount(), 1u);

    // Another list refuses it and nothing changes.
    TestTimerList other;
    EXPECT_FALSE(scheduleAfter(&other, timer, 1));
    EXPECT_EQ(other.timerCount(), 0u);
    EXPECT_EQ(timer->dueTime(), 1036u);
    EXPECT_FALSE(scheduleAfter(&list, nullptr, 1));
    EXPECT_FALSE(schedule(&list, nullptr, 1, 0));

    const int changes = list.m_changes;
    timer->cancel();
    EXPECT_EQ(list.m_changes, changes + 1);
    EXPECT_FALSE(list.removeTimer(timer));
    EXPECT_EQ(list.m_changes, changes + 1) << "nothing removed, nothing changed";
    timer->release();
}

TEST_F(TimerTest, ADestroyedListLeavesNoBackReference)
{
    Timer* timer = new Timer();
    {
        TestTimerList list;
        ASSERT_TRUE(scheduleAfter(&list, timer, 10));
        EXPECT_EQ(timer->list(), &list);
    }
    EXPECT_EQ(timer->list(), nullptr);
    timer->cancel();
    EXPECT_EQ(timer->refCount(), 1);
    timer->release();
}

} // namespace
} // namespace RTMFPUtil
