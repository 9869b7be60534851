#include "platform/tests/AssertProbes.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::assert_probes;

struct Setting {
    const char* name;
    int (*incrementInside)(int&);
    void (*assertEven)(int);
    bool on;
};

const Setting kSettings[] = {
    {"assertions off", incrementInsideAssertOff, assertEvenOff, false},
    {"assertions on", incrementInsideAssertOn, assertEvenOn, true},
};

TEST(Assert, TheOperandRunsOnlyWithAssertionsOn)
{
    for (const Setting& setting : kSettings) {
        int counter = 41;
        EXPECT_EQ(setting.incrementInside(counter), setting.on ? 42 : 41) << setting.name;
        EXPECT_EQ(counter, setting.on ? 42 : 41) << setting.name;
    }
}

TEST(AssertDeathTest, AFalseOperandAbortsOnlyWithAssertionsOn)
{
    for (const Setting& setting : kSettings) {
        setting.assertEven(4);
        if (setting.on)
            EXPECT_DEATH(setting.assertEven(3), "assertion failed: half \\* 2 == value") << setting.name;
        else
            setting.assertEven(3);
    }
}

} // namespace
