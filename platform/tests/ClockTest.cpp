#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// The standard offset comes from the zone's rules, not from the total offset less an
// hour: Lord Howe Island shifts by half an hour, and Moscow kept +4 as its standard time
// from 2011 to 2014. Expected offsets are the gmtoff and isdst columns of `zdump -v` of
// the system's zone files for those years.
class StandardOffsetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* zone = std::getenv("TZ"))
            m_saved = zone;
        m_hadZone = std::getenv("TZ") != nullptr;
    }
    void TearDown() override
    {
        if (m_hadZone)
            setenv("TZ", m_saved.c_str(), 1);
        else
            unsetenv("TZ");
        platform::refreshTimeZone();
    }

private:
    std::string m_saved;
    bool m_hadZone = false;
};

TEST_F(StandardOffsetTest, ReadsTheZonesStandardTimeWhateverItsDaylightShift)
{
    constexpr int64_t kJanuary2026 = 1'768'478'400; // 2026-01-15T12:00:00Z
    constexpr int64_t kJuly2026 = 1'782'907'200;    // 2026-07-01T12:00:00Z
    constexpr int64_t kJuly2012 = 1'341'100'800;    // 2012-07-01T00:00:00Z
    struct Case {
        const char* zone;
        int64_t moment;
        int64_t standard;
        bool daylightSaving; // what localTimeAt says of the same moment
    };
    const Case cases[] = {
        {"UTC", kJuly2026, 0, false},
        {"America/Los_Angeles", kJanuary2026, -28'800, false},
        {"America/Los_Angeles", kJuly2026, -28'800, true},
        {"Europe/London", kJuly2026, 0, true},
        {"Australia/Lord_Howe", kJanuary2026, 37'800, true},
        {"Australia/Lord_Howe", kJuly2026, 37'800, false},
        {"Europe/Moscow", kJuly2012, 14'400, false},
        {"Europe/Moscow", kJanuary2026, 10'800, false},
    };
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        platform::refreshTimeZone();
        const platform::StandardOffset offset = platform::standardOffsetAt(c.moment);
        EXPECT_TRUE(offset.known) << c.zone << " at " << c.moment;
        EXPECT_EQ(offset.seconds, c.standard) << c.zone << " at " << c.moment;
        EXPECT_EQ(platform::localTimeAt(c.moment).daylightSaving, c.daylightSaving) << c.zone << " at " << c.moment;
    }
}

} // namespace
