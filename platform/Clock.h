// The system's clocks and time zone.
//
// Every monotonic and wall reading of the process goes through one `Clock`: the real
// one, or a virtual clock that a headless run moves by hand, so timers, tick counts and
// dates never mix real and virtual time. Timed waits between threads stay real (they
// read `realMonotonicNanoseconds`): no thread ever waits for virtual time.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Nanoseconds from an arbitrary fixed origin; never goes back.
    virtual uint64_t monotonicNanoseconds() = 0;
    // Microseconds since 1 January 1970 UTC (negative before).
    virtual int64_t wallClockMicroseconds() = 0;
};

// The system's own clocks.
class RealClock final : public Clock {
public:
    static RealClock& instance();
    uint64_t monotonicNanoseconds() override;
    int64_t wallClockMicroseconds() override;
};

// A clock that stands still until told to move: monotonic time starts at 0 and the wall
// clock at the given start, and both move together, only forwards.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(int64_t wallStartMicroseconds = 0)
        : m_wallStartMicroseconds(wallStartMicroseconds)
    {
    }

    uint64_t monotonicNanoseconds() override { return m_now.load(std::memory_order_acquire); }
    int64_t wallClockMicroseconds() override
    {
        return m_wallStartMicroseconds + int64_t(monotonicNanoseconds() / 1000);
    }

    // Moves to that monotonic reading; a reading in the past leaves the clock alone.
    void advanceTo(uint64_t nanoseconds);
    void advanceBy(uint64_t nanoseconds);

private:
    const int64_t m_wallStartMicroseconds;
    std::atomic<uint64_t> m_now{0};
};

// Puts every reading of the process on that clock (not owned; it must outlive its use);
// null restores the real clock. Clocks built over the monotonic reading (the runtime's
// millisecond timer) count from the reading the clock in force was put in force at.
void setProcessClock(Clock* clock);
Clock& processClock();
// A new number each time a clock is put in force (0 until then), so a clock put in force
// again, or another at the same address, is told from the one before.
uint64_t processClockGeneration();
// The monotonic reading in microseconds of the clock in force as it was put in force
// (the real clock's at start-up); read after `processClockGeneration`.
uint64_t processClockStartMicroseconds();
// The virtual clock in force, or null when the process runs on another one.
VirtualClock* processVirtualClock();

// Monotonic clock readings of the process clock; never go back.
uint64_t monotonicNanoseconds();
uint64_t monotonicMicroseconds();

// Wall-clock time of the process clock: microseconds since 1 January 1970 UTC.
int64_t wallClockMicroseconds();

// The system's monotonic clock whatever the process clock is: for timed waits between
// threads, which always take real time.
uint64_t realMonotonicNanoseconds();

struct LocalTimeInfo {
    int64_t utcOffsetSeconds = 0; // including any daylight-saving shift in force
    bool daylightSaving = false;
    bool known = false;           // false when the system cannot place the time
};

// The default time zone's rules at a moment given in seconds since 1970 UTC.
LocalTimeInfo localTimeAt(int64_t secondsSince1970);

struct StandardOffset {
    int64_t seconds = 0; // east of UTC, without any daylight-saving shift
    bool known = false;  // false when the system cannot place the moment
};

// The default time zone's standard offset in force at a moment, from the zone's rules:
// the moment's own offset when the zone keeps standard time then; during daylight
// saving, the offset the zone gives the moment's UTC fields read as local time with the
// daylight flag clear (what `mktime` reads), never the total offset less an assumed
// hour.
StandardOffset standardOffsetAt(int64_t secondsSince1970);

// Re-reads the default time zone from the environment (after TZ changed).
void refreshTimeZone();

} // namespace platform
