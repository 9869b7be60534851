#include "platform/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void assertionFailed(const char* expr, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, expr);
    std::fflush(stderr);
    std::abort();
}

void fatalError(const char* message, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: fatal: %s\n", file, line, message);
    std::fflush(stderr);
    std::abort();
}

} // namespace platform
