#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using platform::RunLoop;
using platform::Timer;

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { platform::setProcessClock(&clock); }
    void TearDown() override { platform::setProcessClock(nullptr); }

    uint64_t now() const { return platform::monotonicNanoseconds(); }

    platform::VirtualClock clock;
    RunLoop loop;
};

TEST_F(TimerTest, RepeatingTimersKeepTheirGridWithoutDrift)
{
    std::vector<uint64_t> frames;
    std::vector<uint64_t> network;
    auto frameTimer = Timer::schedule(loop, 1.0 / 24, true, [&](Timer&) { frames.push_back(now()); });
    auto networkTimer = Timer::schedule(loop, 0.25, true, [&](Timer&) { network.push_back(now()); });
    auto stop = Timer::schedule(loop, 10.0, false, [&](Timer&) { loop.quit(0); });
    loop.run();

    ASSERT_EQ(frames.size(), 240u);
    EXPECT_EQ(frames.back(), 10'000'000'000u);
    EXPECT_EQ(frames[23], 1'000'000'000u);
    ASSERT_EQ(network.size(), 40u);
    EXPECT_EQ(network.back(), 10'000'000'000u);
    EXPECT_TRUE(frameTimer->isValid());
    EXPECT_EQ(frameTimer->fireTime(), 10'041'666'667u);
    EXPECT_FALSE(stop->isValid());
}

TEST_F(TimerTest, AShortOneShotFiresOnTheNextTurnNeverTheSchedulingOne)
{
    int turn = 0;
    int firedInTurn = 0;
    loop.addDisplayHook([&] { ++turn; });
    loop.post([&] {
        Timer::schedule(loop, 0.00025, false, [&](Timer&) { firedInTurn = turn + 1; });
        clock.advanceBy(1'000'000); // already due, yet not in this turn
    });
    loop.runOneTurn();
    EXPECT_EQ(firedInTurn, 0);
    loop.runOneTurn();
    EXPECT_EQ(firedInTurn, 2);
}

TEST_F(TimerTest, IntervalsBelowATenthOfAMillisecondCountAsOne)
{
    for (double seconds : {0.0, -1.0, 0.00001}) {
        auto timer = Timer::schedule(loop, seconds, true, [](Timer&) {});
        EXPECT_EQ(timer->interval(), Timer::kShortestInterval) << seconds;
        EXPECT_EQ(timer->fireTime(), now() + 100'000) << seconds;
        timer->invalidate();
    }
}

TEST_F(TimerTest, InvalidatedInItsOwnBodyItNeverFiresAgain)
{
    int fires = 0;
    auto timer = Timer::schedule(loop, 0.1, true, [&](Timer& self) {
        ++fires;
        self.invalidate();
    });
    for (int i = 0; i < 5; ++i) {
        clock.advanceBy(100'000'000);
        loop.runOneTurn();
    }
    EXPECT_EQ(fires, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, TheBodyAndWhatItCapturedLiveUntilInvalidationOrAOneShotsFire)
{
    struct Target {
        bool* alive;
        explicit Target(bool* flag)
            : alive(flag)
        {
            *alive = true;
        }
        ~Target() { *alive = false; }
    };
    bool repeatingTargetAlive = false;
    bool oneShotTargetAlive = false;
    auto repeatingTarget = std::make_shared<Target>(&repeatingTargetAlive);
    auto oneShotTarget = std::make_shared<Target>(&oneShotTargetAlive);
    auto repeating = Timer::schedule(loop, 0.1, true, [target = repeatingTarget](Timer&) {});
    auto oneShot = Timer::schedule(loop, 0.1, false, [target = oneShotTarget](Timer&) {});
    repeatingTarget.reset();
    oneShotTarget.reset();

    clock.advanceBy(250'000'000);
    loop.runOneTurn();
    EXPECT_TRUE(repeatingTargetAlive);
    EXPECT_FALSE(oneShotTargetAlive);
    EXPECT_FALSE(oneShot->isValid());

    repeating->invalidate();
    EXPECT_FALSE(repeatingTargetAlive);
    EXPECT_FALSE(repeating->isValid());
}

TEST_F(TimerTest, ATimerThatFellBehindFiresOnceThenReturnsToItsGrid)
{
    std::vector<uint64_t> fires;
    auto timer = Timer::schedule(loop, 0.1, true, [&](Timer& self) {
        fires.push_back(now());
        if (fires.size() == 1)
            clock.advanceBy(500'000'000); // five intervals lost in the body
        if (fires.size() == 4)
            self.invalidate();
    });
    while (timer->isValid()) {
        loop.runOneTurn();
        clock.advanceTo(timer->fireTime());
    }
    EXPECT_EQ(fires, (std::vector<uint64_t>{100'000'000, 600'000'000, 700'000'000, 800'000'000}));
}

TEST_F(TimerTest, DestroyingTheLoopInvalidatesItsTimers)
{
    auto own = std::make_unique<RunLoop>();
    auto timer = Timer::schedule(*own, 1.0, true, [](Timer&) {});
    own.reset();
    EXPECT_FALSE(timer->isValid());
    timer->invalidate();
}

} // namespace
