#include "memory/RuntimeClocks.h"

#include "platform/Clock.h"
#include "platform/SpinLock.h"
#include "platform/Thread.h"

#include <atomic>
#include <cmath>

namespace Gelmo {

namespace {

constexpr uint64_t kTimerPeriod = uint64_t(1) << 31;
constexpr double kDaylightSavingShift = 3'600'000.0;

std::atomic<MicrosecondSource> g_timerSource{&platform::monotonicMicroseconds};
std::atomic<uint64_t> g_timerStart{platform::monotonicMicroseconds()};
// The process clock's put in force (its generation) that `g_timerStart` counts from;
// kOwnSource while a source of the caller's own is installed, which keeps its start. A
// reading under a clock put in force since takes that clock's start reading first (a
// virtual one installed after start-up, or the real one put back), so the timer never
// counts one clock's readings from another's start.
constexpr uint64_t kOwnSource = ~uint64_t(0);
std::atomic<uint64_t> g_startGeneration{0};
platform::SpinLock g_startLock;

uint64_t startReading()
{
    const uint64_t started = g_startGeneration.load(std::memory_order_acquire);
    if (started == kOwnSource)
        return g_timerStart.load(std::memory_order_acquire);
    const uint64_t inForce = platform::processClockGeneration();
    if (started == inForce)
        return g_timerStart.load(std::memory_order_acquire);
    platform::SpinLockGuard guard(g_startLock);
    if (g_startGeneration.load(std::memory_order_relaxed) != inForce) {
        g_timerStart.store(platform::processClockStartMicroseconds(), std::memory_order_release);
        g_startGeneration.store(inForce, std::memory_order_release);
    }
    return g_timerStart.load(std::memory_order_acquire);
}

// Far beyond any date the system can place (and any time value), yet safe to convert.
constexpr double kLargestPlaceableSeconds = 1e17;

// The zone's rules at a time value; a value the system cannot place counts as GMT.
platform::LocalTimeInfo localTimeAtValue(double time)
{
    const double seconds = std::floor(time / 1000.0);
    if (!(std::fabs(seconds) <= kLargestPlaceableSeconds))
        return {};
    return platform::localTimeAt(int64_t(seconds));
}

} // namespace

uint32_t timerMilliseconds()
{
    // Rounded first: a reading a fraction below the period rounds up to it and wraps to 0.
    return uint32_t(timerMilliseconds64() % kTimerPeriod);
}

uint64_t timerMilliseconds64()
{
    const MicrosecondSource source = g_timerSource.load(std::memory_order_acquire);
    const uint64_t start = startReading();
    return (source() - start + 500) / 1000;
}

void setTimerSource(MicrosecondSource source)
{
    platform::SpinLockGuard guard(g_startLock);
    const bool processClock = !source;
    if (processClock)
        source = &platform::monotonicMicroseconds;
    g_timerStart.store(source(), std::memory_order_release);
    g_startGeneration.store(processClock ? platform::processClockGeneration() : kOwnSource, std::memory_order_release);
    g_timerSource.store(source, std::memory_order_release);
}

uint32_t platformTickCount()
{
    // ns × 6e-8 in integers: 60 ticks per 10^9 ns.
    return uint32_t(platform::monotonicNanoseconds() * 3 / 50'000'000);
}

int64_t currentTimeMillis()
{
    const int64_t microseconds = platform::wallClockMicroseconds();
    // Floor, so a time before 1970 does not round towards it.
    return microseconds >= 0 ? microseconds / 1000 : -((-microseconds + 999) / 1000);
}

double nowUTCMilliseconds()
{
    return double(platform::wallClockMicroseconds()) / 1000.0;
}

double localTimeZoneOffset(double time)
{
    const platform::LocalTimeInfo local = localTimeAtValue(time);
    return double(local.utcOffsetSeconds) * 1000.0 - (local.daylightSaving ? kDaylightSavingShift : 0.0);
}

double daylightSavingOffset(double time)
{
    return localTimeAtValue(time).daylightSaving ? kDaylightSavingShift : 0.0;
}

void threadSleep(uint32_t milliseconds)
{
    platform::sleepMilliseconds(milliseconds);
}

} // namespace Gelmo
