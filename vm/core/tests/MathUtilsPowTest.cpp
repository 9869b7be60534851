#include "vm/core/MathUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace ovrik {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool sameNumber(double a, double b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

TEST(MathUtilsPowTest, SpecialCases)
{
    struct Case {
        double x;
        double y;
        double expected;
        const char* why;
    };
    const Case cases[] = {
        {1, kNaN, kNaN, "a NaN exponent first"},
        {kNaN, kNaN, kNaN, "a NaN exponent first"},
        {kNaN, 0, 1, "a zero exponent before the base is looked at"},
        {kNaN, -0.0, 1, "a zero exponent before the base is looked at"},
        {-kInfinity, 0, 1, "a zero exponent before the base is looked at"},
        {kNaN, 1, kNaN, "a NaN base"},
        {kNaN, 0.5, kNaN, "a NaN base"},
        {2, 10, 1024, "int exponent"},
        {2, -2, 0.25, "negative int exponent"},
        {10, -2, 0.01, "negative int exponent"},
        {-2, 3, -8, "negative base, odd exponent"},
        {-2, -3, -0.125, "negative base, odd negative exponent"},
        {-1, 2147483647, -1, "largest int exponent"},
        {-1, -2147483648.0, 1, "smallest int exponent"},
        {2, 1023, 0x1p1023, "int exponent"},
        {2, 1024, kInfinity, "overflow"},
        {0.5, 1074, 0x1p-1074, "down to the smallest subnormal"},
        {2, -1074, 0x1p-1074, "down to the smallest subnormal by division"},
        {10, -320, 1e-320, "the quotient underflows, the C library keeps the subnormal"},
        {kInfinity, 3, kInfinity, "infinite base, int exponent"},
        {-kInfinity, 3, -kInfinity, "infinite base, odd exponent"},
        {-kInfinity, 2, kInfinity, "infinite base, even exponent"},
        {kInfinity, -1, 0, "infinite base, negative exponent"},
        {-kInfinity, -3, -0.0, "infinite base, odd negative exponent"},
        {-kInfinity, -2, 0, "infinite base, even negative exponent"},
        {0, -1, kInfinity, "zero base, negative exponent"},
        {-0.0, -1, -kInfinity, "negative zero, odd negative exponent"},
        {-0.0, -2, kInfinity, "negative zero, even negative exponent"},
        {-0.0, 3, -0.0, "negative zero, odd exponent"},
        {0, 3, 0, "zero base"},
        {1, kInfinity, kNaN, "magnitude 1, infinite exponent"},
        {-1, kInfinity, kNaN, "magnitude 1, infinite exponent"},
        {1, -kInfinity, kNaN, "magnitude 1, infinite exponent"},
        {1, 0.5, 1, "base 1"},
        {2, kInfinity, kInfinity, "large base, infinite exponent"},
        {-2, -kInfinity, 0, "large base, negative infinite exponent"},
        {2, -kInfinity, 0, "large base, negative infinite exponent"},
        {0.5, kInfinity, 0, "small base, infinite exponent"},
        {-0.5, kInfinity, 0, "small base, infinite exponent"},
        {0.5, -kInfinity, kInfinity, "small base, negative infinite exponent"},
        {0, kInfinity, 0, "zero base, infinite exponent"},
        {0, -kInfinity, kInfinity, "zero base, negative infinite exponent"},
        {-8, 1.0 / 3.0, kNaN, "negative base, fractional exponent"},
        {-1, 0.5, kNaN, "negative base, fractional exponent"},
        {-kInfinity, 0.5, kInfinity, "negative infinite base, fractional exponent"},
        {-kInfinity, -0.5, 0, "negative infinite base, negative fractional exponent"},
        {-kInfinity, 2147483649.0, -kInfinity, "negative infinite base, odd exponent beyond int"},
        {-kInfinity, -2147483649.0, -0.0, "negative infinite base, odd negative exponent beyond int"},
        {-0.0, 2147483649.0, -0.0, "negative zero, odd exponent beyond int"},
        {-0.0, 2147483648.0, 0, "negative zero, even exponent beyond int"},
        {-0.0, 0.5, 0, "negative zero, fractional exponent"},
        {-0.0, -0.5, kInfinity, "negative zero, negative fractional exponent"},
        {-2, 2147483649.0, -kInfinity, "negative base, odd exponent beyond int"},
        {-2, 2147483648.0, kInfinity, "negative base, even exponent beyond int"},
        {4, 0.5, 2, "the C library"},
        {2, 0.5, std::sqrt(2.0), "the C library"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameNumber(MathUtils::pow(c.x, c.y), c.expected))
            << "pow(" << c.x << ", " << c.y << ") = " << MathUtils::pow(c.x, c.y) << ", not " << c.expected << " ("
            << c.why << ")";
    }
}

TEST(MathUtilsPowTest, NumberHelpers)
{
    EXPECT_TRUE(MathUtils::isNaN(kNaN));
    EXPECT_FALSE(MathUtils::isNaN(kInfinity));
    EXPECT_TRUE(MathUtils::isInfinite(-kInfinity));
    EXPECT_FALSE(MathUtils::isInfinite(1.7976931348623157e308));
    struct Case {
        double value;
        double integer;
    };
    const Case cases[] = {{2.7, 2}, {-2.7, -2}, {-0.5, -0.0}, {0.5, 0}, {1e300, 1e300}, {-kInfinity, -kInfinity}};
    for (const Case& c : cases)
        EXPECT_TRUE(sameNumber(MathUtils::toInteger(c.value), c.integer)) << c.value;
}

} // namespace
} // namespace ovrik
