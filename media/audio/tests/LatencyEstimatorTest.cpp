// The live players' latency target: the weighted spread of the arrival windows, between
// 120 ms and 3 s.
#include "media/audio/LatencyEstimator.h"

#include <gtest/gtest.h>

namespace media {
namespace {

// Fills the window being filled with two arrivals `spreadMs` apart, then completes it
// with more than 10 s of media.
void fillWindow(LatencyEstimator& latency, uint32_t spreadMs)
{
    latency.noteArrival(50'000, 1'000, 5'000);
    latency.noteArrival(50'000 + spreadMs, 1'000, 5'001);
}

TEST(LatencyEstimatorTest, TargetsForEmptySteadyAndWideWindows)
{
    struct Case {
        const char* name;
        uint32_t spreadMs;
        int windows;
        uint32_t target;
    };
    const Case cases[] = {
        {"empty windows", 0, 0, 120},
        {"steady 400 ms", 400, 16, 400},
        {"spreads below the minimum", 50, 16, 120},
        {"wide windows", 5'000, 16, 3'000},
        // Only the most recent window counts: 987 of 2,582 parts at 1,000 ms, the rest at 120.
        {"one recent window", 1'000, 1, 456},
    };
    for (const Case& c : cases) {
        LatencyEstimator latency;
        for (int i = 0; i < c.windows; ++i)
            fillWindow(latency, c.spreadMs);
        EXPECT_EQ(latency.target(), c.target) << c.name;
    }
}

TEST(LatencyEstimatorTest, WindowsAdvanceAfterTenSecondsOfMedia)
{
    LatencyEstimator latency;
    latency.noteArrival(0, 0, 10'000);
    EXPECT_EQ(latency.windowIndex(), 0u) << "exactly the limit stays";
    latency.noteArrival(0, 0, 1);
    EXPECT_EQ(latency.windowIndex(), 1u);
    EXPECT_EQ(latency.windowMediaMs(), 0);
    EXPECT_TRUE(latency.window(1).isEmpty());
    for (int i = 0; i < 15; ++i)
        fillWindow(latency, 100);
    EXPECT_EQ(latency.windowIndex(), 0u) << "sixteen windows wrap around";
}

TEST(LatencyEstimatorTest, GapsCarryTheSpreadAndARepeatedGapAddsNothing)
{
    LatencyEstimator latency;
    latency.noteArrival(10'000, 0, 100);
    latency.noteArrival(10'300, 0, 100);
    latency.markGap();
    // An empty message right after another has no range to carry.
    latency.markGap();
    EXPECT_DOUBLE_EQ(latency.window(0).carried, 300);
    // After the gap the arrivals start a range of their own: 300 + 200 in all.
    latency.noteArrival(50'000, 0, 100);
    latency.noteArrival(50'200, 0, 10'000);
    for (int i = 0; i < 15; ++i)
        fillWindow(latency, 500);
    EXPECT_EQ(latency.target(), 500u);
    LatencyEstimator single;
    single.noteArrival(10'000, 0, 100);
    single.noteArrival(10'300, 0, 100);
    single.markGap();
    single.noteArrival(50'000, 0, 100);
    single.noteArrival(50'200, 0, 10'000);
    EXPECT_EQ(single.windowIndex(), 1u);
    // Window 0 is the most recent: (987 × 500 + 1,595 × 120) / 2,582.
    EXPECT_EQ(single.target(), 265u);
}

TEST(LatencyEstimatorTest, ResetAndRestartEmptyTheWindows)
{
    LatencyEstimator latency;
    for (int i = 0; i < 16; ++i)
        fillWindow(latency, 900);
    latency.noteArrival(1'000, 0, 50);
    latency.restartWindow();
    EXPECT_TRUE(latency.window(latency.windowIndex()).isEmpty());
    EXPECT_EQ(latency.windowMediaMs(), 0);
    EXPECT_EQ(latency.target(), 900u);
    latency.reset();
    EXPECT_EQ(latency.windowIndex(), 0u);
    EXPECT_EQ(latency.target(), 120u);
}

} // namespace
} // namespace media
