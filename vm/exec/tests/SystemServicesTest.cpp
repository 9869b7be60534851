#include "vm/exec/SystemServices.h"

#include "memory/RuntimeClocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace Gelmo;

namespace ovrik::test {
namespace {

TEST(SystemServicesTest, TheWholeMillisecondDoubleAgreesWithTheIntegerClock)
{
    for (int i = 0; i < 100; ++i) {
        const int64_t before = currentTimeMillis();
        const double now = currentTimeMillisDouble();
        const int64_t after = currentTimeMillis();
        EXPECT_EQ(now, std::trunc(now)) << "no fractional part";
        EXPECT_GE(now, double(before) - 1.0);
        EXPECT_LE(now, double(after) + 1.0);
    }
}

TEST(SystemServicesTest, EnvironmentVariablesAreReadThroughThePlatform)
{
    ::setenv("TARMO_SYSTEM_SERVICES_PROBE", "yes", 1);
    EXPECT_EQ(getEnvironmentVariable("TARMO_SYSTEM_SERVICES_PROBE"), "yes");
    ::unsetenv("TARMO_SYSTEM_SERVICES_PROBE");
    EXPECT_EQ(getEnvironmentVariable("TARMO_SYSTEM_SERVICES_PROBE"), std::nullopt);
}

} // namespace
} // namespace ovrik::test
