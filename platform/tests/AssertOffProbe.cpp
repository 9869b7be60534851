// Assertions off in this file alone, as a release build has them. It builds with the
// project's warnings as errors, so `half` (read only by an assertion) must count as used.
#undef TARMO_ENABLE_ASSERTS
#include "platform/Assert.h"

#include "platform/tests/AssertProbes.h"

namespace platform::assert_probes {

int incrementInsideAssertOff(int& counter)
{
    TARMO_ASSERT(++counter > 0);
    return counter;
}

void assertEvenOff(int value)
{
    const int half = value / 2;
    TARMO_ASSERT(half * 2 == value);
}

} // namespace platform::assert_probes
