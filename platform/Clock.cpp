#include "platform/Clock.h"

#include <ctime>

namespace platform {

namespace {

uint64_t readMonotonic()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
}

} // namespace

uint64_t monotonicNanoseconds()
{
    return readMonotonic();
}

uint64_t monotonicMicroseconds()
{
    return readMonotonic() / 1000;
}

int64_t wallClockMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1'000'000 + int64_t(now.tv_nsec / 1000);
}

LocalTimeInfo localTimeAt(int64_t secondsSince1970)
{
    const time_t moment = time_t(secondsSince1970);
    tm local{};
    if (localtime_r(&moment, &local) == nullptr)
        return {};
    return {int64_t(local.tm_gmtoff), local.tm_isdst > 0, true};
}

void refreshTimeZone()
{
    tzset();
}

} // namespace platform
