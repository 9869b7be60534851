#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

class ProcessClockTest : public ::testing::Test {
protected:
    void TearDown() override { platform::setProcessClock(nullptr); }
};

TEST_F(ProcessClockTest, AVirtualClockMovesOnlyWhenTold)
{
    platform::VirtualClock clock(1'700'000'000'000'000);
    platform::setProcessClock(&clock);
    EXPECT_EQ(platform::processVirtualClock(), &clock);
    EXPECT_EQ(platform::monotonicNanoseconds(), 0u);
    EXPECT_EQ(platform::wallClockMicroseconds(), 1'700'000'000'000'000);

    clock.advanceBy(1'500'000'000);
    EXPECT_EQ(platform::monotonicNanoseconds(), 1'500'000'000u);
    EXPECT_EQ(platform::monotonicMicroseconds(), 1'500'000u);
    EXPECT_EQ(platform::wallClockMicroseconds(), 1'700'000'001'500'000);

    clock.advanceTo(1'000'000'000); // the past: no move
    EXPECT_EQ(platform::monotonicNanoseconds(), 1'500'000'000u);
    clock.advanceTo(2'000'000'001);
    EXPECT_EQ(platform::monotonicNanoseconds(), 2'000'000'001u);

    // Waits between threads keep real time.
    EXPECT_GT(platform::realMonotonicNanoseconds(), 0u);
}

TEST_F(ProcessClockTest, NullRestoresTheRealClock)
{
    platform::VirtualClock clock;
    platform::setProcessClock(&clock);
    platform::setProcessClock(nullptr);
    EXPECT_EQ(platform::processVirtualClock(), nullptr);
    EXPECT_EQ(&platform::processClock(), &platform::RealClock::instance());
    const uint64_t real = platform::realMonotonicNanoseconds();
    const uint64_t reading = platform::monotonicNanoseconds();
    EXPECT_GE(reading, real);
    EXPECT_LT(reading - real, 1'000'000'000u);
    // After 2020: the wall clock is the system's again.
    EXPECT_GT(platform::wallClockMicroseconds(), 1'577'836'800'000'000);
}

} // namespace
