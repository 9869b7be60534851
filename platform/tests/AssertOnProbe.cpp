// Assertions on in this file alone, whatever the build's setting.
#undef TARMO_ENABLE_ASSERTS
#define TARMO_ENABLE_ASSERTS 1
#include "platform/Assert.h"

#include "platform/tests/AssertProbes.h"

namespace platform::assert_probes {

int incrementInsideAssertOn(int& counter)
{
    TARMO_ASSERT(++counter > 0);
    return counter;
}

void assertEvenOn(int value)
{
    const int half = value / 2;
    TARMO_ASSERT(half * 2 == value);
}

} // namespace platform::assert_probes
