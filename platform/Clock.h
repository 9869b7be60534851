// The system's clocks and time zone.
#pragma once

#include <cstdint>

namespace platform {

// Monotonic clock readings from an arbitrary fixed origin; never go back.
uint64_t monotonicNanoseconds();
uint64_t monotonicMicroseconds();

// Wall-clock time: microseconds since 1 January 1970 UTC (negative before).
int64_t wallClockMicroseconds();

struct LocalTimeInfo {
    int64_t utcOffsetSeconds = 0; // including any daylight-saving shift in force
    bool daylightSaving = false;
    bool known = false;           // false when the system cannot place the time
};

// The default time zone's rules at a moment given in seconds since 1970 UTC.
LocalTimeInfo localTimeAt(int64_t secondsSince1970);

// Re-reads the default time zone from the environment (after TZ changed).
void refreshTimeZone();

} // namespace platform
