#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

std::atomic<Clock*> g_processClock{nullptr};
std::atomic<VirtualClock*> g_virtualClock{nullptr};
std::atomic<uint64_t> g_clockGeneration{0};
std::atomic<uint64_t> g_clockStartMicroseconds{realMonotonicNanoseconds() / 1000};

} // namespace

RealClock& RealClock::instance()
{
    static RealClock clock;
    return clock;
}

uint64_t RealClock::monotonicNanoseconds()
{
    return realMonotonicNanoseconds();
}

int64_t RealClock::wallClockMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1'000'000 + int64_t(now.tv_nsec / 1000);
}

void VirtualClock::advanceTo(uint64_t nanoseconds)
{
    uint64_t current = m_now.load(std::memory_order_relaxed);
    while (current < nanoseconds
           && !m_now.compare_exchange_weak(current, nanoseconds, std::memory_order_acq_rel)) {
    }
}

void VirtualClock::advanceBy(uint64_t nanoseconds)
{
    m_now.fetch_add(nanoseconds, std::memory_order_acq_rel);
}

void setProcessClock(Clock* clock)
{
    g_virtualClock.store(dynamic_cast<VirtualClock*>(clock), std::memory_order_release);
    g_processClock.store(clock, std::memory_order_release);
    // The start before the number, so a reader that sees the new number sees its start.
    g_clockStartMicroseconds.store(monotonicMicroseconds(), std::memory_order_release);
    g_clockGeneration.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t processClockGeneration()
{
    return g_clockGeneration.load(std::memory_order_acquire);
}

uint64_t processClockStartMicroseconds()
{
    return g_clockStartMicroseconds.load(std::memory_order_acquire);
}

Clock& processClock()
{
    Clock* clock = g_processClock.load(std::memory_order_acquire);
    return clock ? *clock : RealClock::instance();
}

VirtualClock* processVirtualClock()
{
    return g_virtualClock.load(std::memory_order_acquire);
}

uint64_t monotonicNanoseconds()
{
    Clock* clock = g_processClock.load(std::memory_order_acquire);
    return clock ? clock->monotonicNanoseconds() : realMonotonicNanoseconds();
}

uint64_t monotonicMicroseconds()
{
    return monotonicNanoseconds() / 1000;
}

int64_t wallClockMicroseconds()
{
    return processClock().wallClockMicroseconds();
}

uint64_t realMonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
}

LocalTimeInfo localTimeAt(int64_t secondsSince1970)
{
    const time_t moment = time_t(secondsSince1970);
    tm local{};
    if (localtime_r(&moment, &local) == nullptr)
        return {};
    return {int64_t(local.tm_gmtoff), local.tm_isdst > 0, true};
}

StandardOffset standardOffsetAt(int64_t secondsSince1970)
{
    const time_t moment = time_t(secondsSince1970);
    tm local{};
    if (localtime_r(&moment, &local) == nullptr)
        return {};
    if (local.tm_isdst <= 0)
        return {int64_t(local.tm_gmtoff), true};
    tm fields{};
    if (gmtime_r(&moment, &fields) == nullptr)
        return {};
    fields.tm_isdst = 0;
    // -1 is also a valid answer (one second before 1970), so failure is read from errno.
    errno = 0;
    const time_t standard = mktime(&fields);
    if (standard == time_t(-1) && errno != 0)
        return {};
    return {int64_t(moment) - int64_t(standard), true};
}

void refreshTimeZone()
{
    tzset();
}

} // namespace platform
