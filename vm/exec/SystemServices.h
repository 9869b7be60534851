// The few readings of the host that the execution layer offers natives: the wall clock
// as a whole-millisecond double, and the process's environment.
#pragma once

#include <optional>
#include <string>

namespace ovrik {

// Milliseconds since 1970 UTC, truncated toward zero: the same instant that
// `currentTimeMillis` gives, as a double with no fractional part.
double currentTimeMillisDouble();

// The value of an environment variable; empty when it is not set.
std::optional<std::string> getEnvironmentVariable(const char* name);

} // namespace ovrik
