// The runtime's clocks, read from the process clock of platform/Clock.h, so that a
// virtual process clock moves them all: a monotonic millisecond timer, a 60 Hz tick
// count, the wall clock in milliseconds, the local time zone of time values, and
// sleeping.
#pragma once

#include <cstdint>

namespace Gelmo {

// Milliseconds since start-up from the monotonic clock, in [0, 2^31): the elapsed
// microseconds are rounded to the nearest millisecond, and the count restarts at 0
// every 2^31 milliseconds. Callers take differences modulo 2^31. Start-up is when the
// process clock in force was put in force: a clock put in force later counts from 0 at
// that moment, as the real clock does from the process's start.
uint32_t timerMilliseconds();

// The same clock and source as `timerMilliseconds`, counting on across its wraps: equal
// to it below 2^31 milliseconds, and never smaller than an earlier reading of the same
// process clock. Due times kept from one reading to a later one are taken from here.
uint64_t timerMilliseconds64();

// A due time later than every reading of `timerMilliseconds64`: no deadline.
inline constexpr double kNoDeadline = 9007199254740992.0;

// A monotonic clock in microseconds from any fixed origin.
using MicrosecondSource = uint64_t (*)();

// Puts `timerMilliseconds` on another clock, from which it takes a new start-up
// reading; null puts it back on the process clock's monotonic reading. Lets tests drive
// the timer through its wrap.
void setTimerSource(MicrosecondSource source);

// 1/60-second ticks of the monotonic clock, modulo 2^32.
uint32_t platformTickCount();

// The wall clock in whole milliseconds since 1970 UTC.
int64_t currentTimeMillis();

// The wall clock in milliseconds since 1970 UTC, with the fraction of a millisecond.
double nowUTCMilliseconds();

inline double nowMillisSince1970()
{
    return nowUTCMilliseconds();
}

// For a time value (milliseconds since 1970 UTC): the default time zone's offset from
// GMT at that time without any daylight-saving shift, in milliseconds.
double localTimeZoneOffset(double time);

// 3,600,000 when the default time zone observes daylight-saving time at that time,
// else 0.
double daylightSavingOffset(double time);

// Suspends the calling thread for that many milliseconds.
void threadSleep(uint32_t milliseconds);

} // namespace Gelmo
