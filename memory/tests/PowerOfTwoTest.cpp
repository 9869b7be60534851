#include "memory/PowerOfTwo.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(PowerOfTwo, NextPowerOfTwoIsAtLeastTwoAndNeverBelowN)
{
    struct Case {
        int32_t n;
        uint32_t expected;
    };
    const Case cases[] = {
        {std::numeric_limits<int32_t>::min(), 2},
        {-1, 2},
        {0, 2},
        {1, 2},
        {2, 2},
        {3, 4},
        {4, 4},
        {5, 8},
        {1024, 1024},
        {1025, 2048},
        {(1 << 30) - 1, 1u << 30},
        {1 << 30, 1u << 30},
        {(1 << 30) + 1, 1u << 31},
        {std::numeric_limits<int32_t>::max(), 1u << 31},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Gelmo::nextPowerOfTwo(c.n), c.expected) << "n = " << c.n;
    }
}

}
