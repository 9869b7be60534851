// The interval timer's thread, on real time: it keeps setting its word while it runs and
// ends once stopped. Waits are generous and no duration is asserted.
#include "vm/core/IntervalTimer.h"

#include "platform/Clock.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using ovrik::IntervalTimer;
using ovrik::startIntervalTimer;

// Whether `word` becomes 1 within `seconds` of real time.
bool becomesSet(const std::atomic<int32_t>& word, uint64_t seconds)
{
    const uint64_t deadline = platform::realMonotonicNanoseconds() + seconds * 1000000000u;
    while (word.load(std::memory_order_relaxed) == 0) {
        if (platform::realMonotonicNanoseconds() > deadline)
            return false;
        platform::sleepMilliseconds(1);
    }
    return true;
}

TEST(IntervalTimerTest, SetsTheWordAgainAndAgainWhileItRuns)
{
    std::atomic<int32_t> word{0};
    std::unique_ptr<IntervalTimer> timer = startIntervalTimer(1, &word);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->word(), &word);
    for (int round = 0; round < 3; ++round) {
        word.store(0, std::memory_order_relaxed);
        EXPECT_TRUE(becomesSet(word, 30)) << "round " << round;
    }
}

TEST(IntervalTimerTest, OnceStoppedTheThreadEndsAndLeavesTheWordAlone)
{
    std::atomic<int32_t> word{0};
    std::unique_ptr<IntervalTimer> timer = startIntervalTimer(1, &word);
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(becomesSet(word, 30));
    // The thread may set the word once more after the pointer is cleared; stop returns
    // only when it has ended.
    timer->stop();
    EXPECT_EQ(timer->word(), nullptr);
    word.store(0, std::memory_order_relaxed);
    platform::sleepMilliseconds(20);
    EXPECT_EQ(word.load(std::memory_order_relaxed), 0) << "a set after the thread was joined";
    // Stopping again, and destroying the stopped timer, do nothing more.
    timer->stop();
    timer.reset();
    EXPECT_EQ(word.load(std::memory_order_relaxed), 0);
}

TEST(IntervalTimerTest, DestroyingARunningTimerStopsIt)
{
    std::atomic<int32_t> word{0};
    startIntervalTimer(1, &word).reset();
    word.store(0, std::memory_order_relaxed);
    platform::sleepMilliseconds(20);
    EXPECT_EQ(word.load(std::memory_order_relaxed), 0);
}

} // namespace
