// What the Date tests share: a scope that puts the process on a time zone and a virtual
// clock standing at a fixed moment, and the comparison of time values.
#pragma once

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace ovrik::test {

// 2026-01-15T12:00:00Z: "the present moment" of every zone test.
inline constexpr int64_t kPresentMicros = 1'768'478'400'000'000;

// Puts the process on a zone and a virtual clock for a scope; restores both after.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone, int64_t wallMicros = kPresentMicros)
        : m_clock(wallMicros)
    {
        if (const char* saved = std::getenv("TZ")) {
            m_saved = saved;
            m_hadZone = true;
        }
        setenv("TZ", zone, 1);
        platform::refreshTimeZone();
        platform::setProcessClock(&m_clock);
    }
    ~ZoneScope()
    {
        platform::setProcessClock(nullptr);
        if (m_hadZone)
            setenv("TZ", m_saved.c_str(), 1);
        else
            unsetenv("TZ");
        platform::refreshTimeZone();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

    platform::VirtualClock& clock() { return m_clock; }

private:
    platform::VirtualClock m_clock;
    std::string m_saved;
    bool m_hadZone = false;
};

// Equal as time values are: NaN equals NaN, and +0 differs from -0.
inline ::testing::AssertionResult sameValue(double actual, double expected)
{
    if (std::isnan(expected) ? std::isnan(actual) : (actual == expected && std::signbit(actual) == std::signbit(expected)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " (expected " << expected << ")";
}

} // namespace ovrik::test
