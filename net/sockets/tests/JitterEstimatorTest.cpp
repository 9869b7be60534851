#include "net/sockets/JitterEstimator.h"

#include "memory/RuntimeClocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>

namespace vello {
namespace {

// `timerMilliseconds` on a clock the test moves, for the test's length.
class JitterEstimatorTest : public ::testing::Test {
protected:
    JitterEstimatorTest()
    {
        micros() = 1'000'000;
        Gelmo::setTimerSource([] { return micros().load(); });
        estimator.init();
    }
    ~JitterEstimatorTest() override { Gelmo::setTimerSource(nullptr); }

    static std::atomic<uint64_t>& micros()
    {
        static std::atomic<uint64_t> now{0};
        return now;
    }
    static void advance(uint64_t ms) { micros() += ms * 1000; }

    // A complete window whose one span spreads `spread` ms: two samples of one time stamp
    // `spread` ms apart, the second closing the window.
    void fillWindow(double spread)
    {
        estimator.addSample(0, 10'000);
        advance(uint64_t(spread));
        estimator.addSample(0, 1);
    }

    JitterEstimator estimator;
};

TEST_F(JitterEstimatorTest, TheEstimateWeighsTheCompleteWindowsBetweenItsBounds)
{
    struct Case {
        const char* name;
        std::function<void()> feed;
        uint32_t estimate;
    };
    const Case cases[] = {
        {"fresh", [] {}, 120},
        {"reset after windows of 5,000",
         [this] {
             for (int i = 0; i < 15; ++i)
                 fillWindow(5'000);
             estimator.reset();
         },
         120},
        {"the newest complete window alone at 5,000", [this] { fillWindow(5'000); }, 1'985},
        {"every complete window at 5,000",
         [this] {
             for (int i = 0; i < 15; ++i)
                 fillWindow(5'000);
         },
         3'000},
        {"the oldest complete window alone at 5,000",
         [this] {
             fillWindow(5'000);
             for (int i = 0; i < 14; ++i)
                 fillWindow(0);
         },
         // (1 x 5,000 + 2,581 x 120) / 2,582
         121},
    };
    for (const Case& c : cases) {
        estimator.init();
        c.feed();
        EXPECT_EQ(estimator.estimate(), c.estimate) << c.name;
    }
    EXPECT_EQ(estimator.ceiling(), 3'000);
}

TEST_F(JitterEstimatorTest, SamplesOfSteadyDelayLeaveTheFloor)
{
    // Each message arrives as long after its time stamp as the one before.
    for (uint32_t i = 0; i < 100; ++i) {
        estimator.addSample(i * 500, 500);
        advance(500);
    }
    EXPECT_NE(estimator.currentWindow(), 0) << "windows went by";
    EXPECT_EQ(estimator.estimate(), 120u);
}

TEST_F(JitterEstimatorTest, WindowsAdvanceOnlyPastTenSecondsOfMedia)
{
    estimator.addSample(0, 10'000);
    EXPECT_EQ(estimator.currentWindow(), 0) << "exactly 10,000 ms stays";
    estimator.addSample(0, 1);
    EXPECT_EQ(estimator.currentWindow(), 1);
    EXPECT_TRUE(std::isinf(estimator.window(1).baseDelay)) << "the new window starts empty";
    for (int i = 0; i < 15; ++i)
        estimator.addSample(0, 10'001);
    EXPECT_EQ(estimator.currentWindow(), 0) << "the ring wraps after sixteen windows";
}

TEST_F(JitterEstimatorTest, SpansOpenCloseAndAJumpEmptiesTheWindow)
{
    estimator.addSample(1'000, 10);
    const double base = estimator.window(0).baseDelay;
    estimator.addSample(2'000, 10);
    EXPECT_EQ(estimator.window(0).peakDelay, base) << "a lower delay leaves the spread";
    advance(300);
    estimator.addSample(1'000, 10);
    EXPECT_EQ(estimator.window(0).peakDelay - estimator.window(0).baseDelay, 300.0);

    estimator.closeSpan();
    const JitterEstimator::Window closed = estimator.window(0);
    EXPECT_EQ(closed.closedSpread, 300.0);
    EXPECT_TRUE(std::isinf(closed.baseDelay));
    EXPECT_EQ(closed.peakDelay, 0.0);
    estimator.closeSpan();
    EXPECT_EQ(estimator.window(0).closedSpread, closed.closedSpread) << "a second close changes nothing";
    EXPECT_TRUE(std::isinf(estimator.window(0).baseDelay));

    // The next sample opens a span in the same window, which keeps its amount.
    estimator.addSample(1'000, 9'970);
    EXPECT_EQ(estimator.currentWindow(), 0);
    estimator.addSample(1'000, 1);
    EXPECT_EQ(estimator.currentWindow(), 1) << "30 + 9,970 + 1 ms of media";

    // A time stamp that jumps back by almost 2^32 ms: the spread passes 2^31 - 1.
    estimator.addSample(0xFFFF'FFFFu, 10);
    estimator.addSample(0, 10);
    EXPECT_TRUE(std::isinf(estimator.window(1).baseDelay)) << "the window was emptied";
    estimator.addSample(0, 9'990);
    EXPECT_EQ(estimator.currentWindow(), 1) << "its amount started again with the sample that emptied it";
}

} // namespace
} // namespace vello
