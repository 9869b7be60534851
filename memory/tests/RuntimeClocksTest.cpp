#include "memory/RuntimeClocks.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using namespace Gelmo;

namespace {

std::atomic<uint64_t> g_fakeMicroseconds{0};

uint64_t fakeMicroseconds()
{
    return g_fakeMicroseconds.load();
}

class TimerMillisecondsTest : public ::testing::Test {
protected:
    void TearDown() override { setTimerSource(nullptr); }
};

constexpr uint64_t kPeriodMicroseconds = (uint64_t(1) << 31) * 1000;

TEST_F(TimerMillisecondsTest, RoundsToTheNearestMillisecondThenWrapsBelowTwoToThe31)
{
    struct Case {
        const char* name;
        uint64_t elapsedMicroseconds;
        uint32_t expected;
        // The reading that counts on across the wraps.
        uint64_t expected64;
    };
    const Case cases[] = {
        {"start-up", 0, 0, 0},
        {"0.499 ms rounds down", 499, 0, 0},
        {"0.5 ms rounds up", 500, 1, 1},
        {"1.5 ms rounds up", 1500, 2, 2},
        {"one second", 1'000'000, 1000, 1000},
        {"2^31 - 1 ms", kPeriodMicroseconds - 1000, 2147483647u, 2147483647u},
        {"2^31 - 0.6 ms rounds to 2^31 - 1", kPeriodMicroseconds - 600, 2147483647u, 2147483647u},
        {"2^31 - 0.4 ms rounds to 2^31 and wraps", kPeriodMicroseconds - 400, 0, 2147483648u},
        {"2^31 ms", kPeriodMicroseconds, 0, 2147483648u},
        {"2^31 + 1 ms", kPeriodMicroseconds + 1000, 1, 2147483649u},
        {"2^32 + 7 ms wraps twice", 2 * kPeriodMicroseconds + 7000, 7, 4294967303u},
    };
    // The new source's own origin is far from zero: only the time since it was
    // installed counts.
    const uint64_t startReading = 987'654'321'000;
    g_fakeMicroseconds = startReading;
    setTimerSource(&fakeMicroseconds);
    for (const Case& c : cases) {
        g_fakeMicroseconds = startReading + c.elapsedMicroseconds;
        EXPECT_EQ(timerMilliseconds(), c.expected) << c.name;
        EXPECT_EQ(timerMilliseconds64(), c.expected64) << c.name;
        EXPECT_LT(double(timerMilliseconds64()), kNoDeadline) << c.name;
    }
}

TEST_F(TimerMillisecondsTest, RestoredSystemClockAdvancesWithTime)
{
    g_fakeMicroseconds = 5 * kPeriodMicroseconds;
    setTimerSource(&fakeMicroseconds);
    setTimerSource(nullptr);
    const uint32_t before = timerMilliseconds();
    threadSleep(30);
    const uint32_t after = timerMilliseconds();
    EXPECT_LT(before, 1000u) << "the restored clock starts again from its own start-up reading";
    EXPECT_GE(after - before, 30u);
}

TEST(PlatformTickCountTest, CountsSixtyTicksPerSecond)
{
    const uint32_t before = platformTickCount();
    threadSleep(50); // three ticks' worth; whole-tick readings differ by at least two
    EXPECT_GE(platformTickCount() - before, 2u);
}

TEST(WallClockTest, IntegerAndFractionalReadingsComeFromOneClock)
{
    const int64_t first = currentTimeMillis();
    const double between = nowUTCMilliseconds();
    const int64_t last = currentTimeMillis();
    const double alias = nowMillisSince1970();
    EXPECT_GT(first, int64_t(1'600'000'000'000)) << "the wall clock counts from 1970";
    EXPECT_LE(double(first), between);
    EXPECT_LT(between, double(last) + 1.0);
    EXPECT_GE(alias, between);
}

class TimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* zone = std::getenv("TZ"))
            m_savedZone = zone;
    }
    void TearDown() override
    {
        if (m_savedZone.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_savedZone.c_str(), 1);
        platform::refreshTimeZone();
    }

    static void useZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        platform::refreshTimeZone();
    }

private:
    std::string m_savedZone;
};

TEST_F(TimeZoneTest, StandardOffsetAndDaylightSavingShift)
{
    constexpr double kJanuary2021 = 1610712000000.0; // 15 Jan 2021 12:00 UTC
    constexpr double kJuly2021 = 1626350400000.0;    // 15 Jul 2021 12:00 UTC
    constexpr double kUsDstStarts2021 = 1615705200000.0; // 14 Mar 2021 07:00 UTC
    constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
    constexpr const char* kParis = "CET-1CEST,M3.5.0,M10.5.0/3";
    constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
    struct Case {
        const char* name;
        const char* zone;
        double time;
        double zoneOffset;
        double daylightSaving;
    };
    const Case cases[] = {
        {"UTC in winter", "UTC0", kJanuary2021, 0, 0},
        {"UTC in summer", "UTC0", kJuly2021, 0, 0},
        {"New York in winter", kNewYork, kJanuary2021, -18'000'000, 0},
        {"New York in summer keeps its standard offset", kNewYork, kJuly2021, -18'000'000, 3'600'000},
        {"New York a millisecond before DST", kNewYork, kUsDstStarts2021 - 1, -18'000'000, 0},
        {"New York as DST starts", kNewYork, kUsDstStarts2021, -18'000'000, 3'600'000},
        {"New York just before 1970", kNewYork, -0.5, -18'000'000, 0},
        {"Paris in winter", kParis, kJanuary2021, 3'600'000, 0},
        {"Paris in summer", kParis, kJuly2021, 3'600'000, 3'600'000},
        {"Sydney's summer is January", kSydney, kJanuary2021, 36'000'000, 3'600'000},
        {"Sydney's winter is July", kSydney, kJuly2021, 36'000'000, 0},
        {"India's half-hour offset", "IST-5:30", kJanuary2021, 19'800'000, 0},
        {"NaN cannot be placed", kNewYork, std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {"a huge time cannot be placed", kNewYork, 1e300, 0, 0},
    };
    for (const Case& c : cases) {
        useZone(c.zone);
        EXPECT_EQ(localTimeZoneOffset(c.time), c.zoneOffset) << c.name;
        EXPECT_EQ(daylightSavingOffset(c.time), c.daylightSaving) << c.name;
    }
}

// Every clock of the runtime reads the process clock, so a virtual one moves them all.
TEST(ProcessClockTest, AVirtualClockMovesEveryRuntimeClock)
{
    platform::VirtualClock clock(1'700'000'000'000'000);
    platform::setProcessClock(&clock);
    setTimerSource(nullptr);
    const uint32_t timer = timerMilliseconds();
    const uint32_t ticks = platformTickCount();
    const int64_t wall = currentTimeMillis();
    EXPECT_EQ(wall, 1'700'000'000'000);

    clock.advanceBy(1'000'000'000);
    EXPECT_EQ(timerMilliseconds() - timer, 1000u);
    EXPECT_EQ(platformTickCount() - ticks, 60u);
    EXPECT_EQ(currentTimeMillis() - wall, 1000);
    EXPECT_EQ(nowUTCMilliseconds(), 1'700'000'001'000.0);

    platform::setProcessClock(nullptr);
    setTimerSource(nullptr);
    EXPECT_GT(currentTimeMillis(), 1'577'836'800'000) << "the real wall clock again";
    EXPECT_LT(timerMilliseconds(), 1000u);
}

// The timer counts from the moment the process clock in force was put in force, without
// a reset: a virtual clock installed after start-up at any reading, one read only after
// it moved, a new clock where the last one stood, and the real one put back.
TEST(ProcessClockTest, TheTimerCountsFromWhenEachProcessClockWasPutInForce)
{
    setTimerSource(nullptr);
    threadSleep(2);
    struct Case {
        uint64_t installedAt;   // ns
        uint64_t beforeReading; // ns
    };
    for (const Case c : {Case{0, 0}, Case{3'000'000'000, 0}, Case{0, 40'000'000}, Case{5'000'000, 40'000'000}}) {
        const std::string name = "installed at " + std::to_string(c.installedAt) + " ns, read after "
                                 + std::to_string(c.beforeReading) + " ns";
        platform::VirtualClock clock;
        clock.advanceTo(c.installedAt);
        platform::setProcessClock(&clock);
        clock.advanceBy(c.beforeReading);
        EXPECT_EQ(timerMilliseconds64(), c.beforeReading / 1'000'000) << name;
        clock.advanceBy(250'000'000);
        EXPECT_EQ(timerMilliseconds64(), c.beforeReading / 1'000'000 + 250) << name;
        EXPECT_EQ(timerMilliseconds(), c.beforeReading / 1'000'000 + 250) << name;
        platform::setProcessClock(nullptr);
        // Read under the real clock only every other case: the next virtual clock stands
        // where this one stood, and must not take over its start.
        if (c.beforeReading == 0) {
            EXPECT_LT(timerMilliseconds64(), 1000u) << "the real clock again, from its new start";
        }
    }
}

} // namespace
