#include "vm/exec/SystemServices.h"

#include "platform/Clock.h"
#include "platform/SystemInfo.h"

#include <cmath>
#include <cstdint>

namespace ovrik {

double currentTimeMillisDouble()
{
    const int64_t microseconds = platform::wallClockMicroseconds();
    const int64_t seconds = microseconds / 1'000'000;
    const int64_t remainder = microseconds % 1'000'000;
    return std::trunc((double(seconds) + double(remainder) / 1'000'000.0) * 1000.0);
}

std::optional<std::string> getEnvironmentVariable(const char* name)
{
    return platform::environmentVariable(name);
}

} // namespace ovrik
