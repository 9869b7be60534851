#include "text/glyphs/core/FixedMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace saffron {
namespace {

constexpr Fixed kOne = kFixedOne;

TEST(FixedDivTest, StatusesAndTruncation)
{
    struct Case {
        Fixed a, b, expected;
        int status;
    };
    const Case cases[] = {
        {kOne, 0, 0, kDivByZero},
        {kOne, 0x16666, 46811, kDivOk},
        {0x7FFF0000, 0x100, 0, kDivOverflow},
        {1, 0x7FFF0000, 0, kDivUnderflow},
        {kOne, 3 * kOne, 21845, kDivOk},
        {-kOne, 3 * kOne, -21845, kDivOk},
        {kOne, -3 * kOne, -21845, kDivOk},
        {12345, -kOne, -12345, kDivOk},
        {-7 * kOne, -kOne, 7 * kOne, kDivOk},
        {0, 5 * kOne, 0, kDivOk},
        {9 * kOne, kOne, 9 * kOne, kDivOk},
    };
    for (const Case& c : cases) {
        int status = -1;
        const Fixed q = fixedDiv(c.a, c.b, &status);
        EXPECT_EQ(q, c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(status, c.status) << c.a << " / " << c.b;
    }
}

TEST(FixedDivTest, RandomQuotientsWithinOneUnitOfTruncation)
{
    std::mt19937 random(7);
    int checked = 0;
    for (int k = 0; k < 200000; ++k) {
        const auto a = static_cast<Fixed>(random());
        const auto b = static_cast<Fixed>(random() >> (random() % 31));
        if (b == 0)
            continue;
        const int64_t exact = (int64_t(a) * 65536) / b; // truncated toward zero
        int status = -1;
        const Fixed q = fixedDiv(a, b, &status);
        if (exact > INT32_MAX || exact < -INT32_MAX) {
            EXPECT_EQ(status, kDivOverflow) << a << " / " << b;
            EXPECT_EQ(q, 0);
            continue;
        }
        if (status == kDivOverflow && std::llabs(exact) >= (int64_t(1) << 30))
            continue; // the quotient's magnitude is at the edge of the range
        if (exact == 0) {
            EXPECT_TRUE(status == kDivUnderflow || (status == kDivOk && q == 0)) << a << " / " << b;
            continue;
        }
        ASSERT_TRUE(status == kDivOk || (status == kDivUnderflow && std::llabs(exact) <= 1)) << a << " / " << b;
        if (status == kDivOk) {
            // One unit, or the reciprocal's last bit for quotients above 2^29 units.
            EXPECT_LE(std::llabs(int64_t(q) - exact), std::max<int64_t>(1, std::llabs(exact) >> 29)) << a << " / " << b;
        }
        ++checked;
    }
    EXPECT_GT(checked, 100000);
}

TEST(FixedMathTest, ProductsFloorForEverySign)
{
    std::mt19937 random(3);
    for (int k = 0; k < 100000; ++k) {
        const auto a = static_cast<Fixed>(random()) >> (random() % 16);
        const auto b = static_cast<Fixed>(random()) >> (random() % 16);
        const int64_t exact = static_cast<int64_t>(std::floor(static_cast<long double>(a) * b / 65536.0L));
        EXPECT_EQ(fixedMul(a, b), static_cast<Fixed>(exact)) << a << " * " << b;
    }
    EXPECT_EQ(fixedMul(-1, 1), -1); // floor(-1 / 65536)
    EXPECT_EQ(fixedMul(kOne, INT32_MIN), INT32_MIN);
}

TEST(FixedMathTest, FloatConversionsByBits)
{
    struct Case {
        float f;
        Fixed v;
    };
    const Case toFixed[] = {
        {0.0f, 0},           {1.0f, kOne},       {-1.5f, -0x18000},    {1e-30f, 0},
        {32767.5f, 0x7FFF8000}, {32768.0f, 0},   {std::nanf(""), 0},  {INFINITY, 0},
        {1.0f / 65536.0f, 1},  {0.9f / 65536.0f, 0}, {-2.75f, -0x2C000},
    };
    for (const Case& c : toFixed)
        EXPECT_EQ(floatToFixed(c.f), c.v) << c.f;

    std::mt19937 random(5);
    for (int k = 0; k < 100000; ++k) {
        const float f = std::ldexp(static_cast<float>(random() % 0xFFFFFF) - 0x7FFFFF, -int(8 + random() % 24));
        EXPECT_EQ(floatToFixed(f), static_cast<Fixed>(std::trunc(static_cast<double>(f) * 65536.0))) << f;

        const auto v = static_cast<Fixed>(random());
        const float back = fixedToFloat(v);
        const double exact = v / 65536.0;
        // Truncated to 24 significant bits: never larger in magnitude, less than one ulp away.
        EXPECT_LE(std::fabs(static_cast<double>(back)), std::fabs(exact)) << v;
        EXPECT_LT(std::fabs(exact - back), std::fabs(static_cast<double>(std::nextafter(back, back * 2)) - back) + 1e-30)
            << v;
    }
    EXPECT_EQ(fixedToFloat(0), 0.0f);
    EXPECT_EQ(fixedToFloat(-kOne), -1.0f);
    EXPECT_EQ(fixedToFloat(INT32_MIN), -32768.0f);
}

TEST(FixedMathTest, RootsWithinOneUnit)
{
    EXPECT_LE(std::abs(fixedSqrt(4 * kOne) - 2 * kOne), 1);
    EXPECT_EQ(fixedSqrt(0), 0);
    EXPECT_LE(std::abs(fixedSqrt24(256) - kOne), 1);
    std::mt19937 random(11);
    for (int k = 0; k < 50000; ++k) {
        const auto x = static_cast<Fixed>(random() >> (1 + random() % 31));
        if (x <= 0)
            continue;
        const double real = x / 65536.0;
        EXPECT_EQ(fixedSqrt(x), static_cast<Fixed>(std::floor(std::sqrt(real) * 65536.0))) << x;
        const double rsqrt = 65536.0 / std::sqrt(real);
        if (rsqrt < 2e9) {
            EXPECT_LE(std::fabs(fixedRsqrt(x) - rsqrt), std::max(2.0, rsqrt * 1e-6)) << x;
        }
        const auto y = static_cast<uint32_t>(random()) | 1;
        EXPECT_LE(std::fabs(fixedSqrt24(y) - std::sqrt(y / 256.0) * 65536.0), 1.0 + std::sqrt(y / 256.0) * 65536.0 * 1e-7)
            << y;
    }
}

TEST(FixedMathTest, NormalizeGivesUnitVectors)
{
    Fixed ux = 99, uy = 99;
    EXPECT_EQ(fixedNormalize(0, 0, &ux, &uy), 0);
    EXPECT_EQ(ux, 99);
    ASSERT_EQ(fixedNormalize(0, -5 * kOne, &ux, &uy), 1);
    EXPECT_EQ(ux, 0);
    EXPECT_EQ(uy, -kOne);
    ASSERT_EQ(fixedNormalize(3 * kOne, 4 * kOne, &ux, &uy), 1);
    EXPECT_LE(std::abs(ux - 39321), 1); // 0.6
    EXPECT_LE(std::abs(uy - 52428), 1); // 0.8
    ASSERT_EQ(fixedNormalize(-3, 4, &ux, &uy), 1);
    EXPECT_LE(std::abs(ux + 39322), 2);
    EXPECT_LE(std::abs(uy - 52428), 2);
    std::mt19937 random(13);
    for (int k = 0; k < 20000; ++k) {
        const auto x = static_cast<Fixed>(random()) >> (random() % 31);
        const auto y = static_cast<Fixed>(random()) >> (random() % 31);
        if (x == 0 && y == 0)
            continue;
        ASSERT_EQ(fixedNormalize(x, y, &ux, &uy), 1);
        const double length = std::hypot(double(x), double(y));
        EXPECT_LE(std::fabs(ux - x / length * 65536.0), 2.0) << x << "," << y;
        EXPECT_LE(std::fabs(uy - y / length * 65536.0), 2.0) << x << "," << y;
    }
}

TEST(FixedMathTest, SineCosineAndPower)
{
    EXPECT_EQ(fixedSin(411774), 0);
    EXPECT_LE(std::abs(fixedSin(102943) - kOne), 4);
    EXPECT_EQ(fixedCos(0), kOne);
    for (Fixed angle = -900000; angle <= 900000; angle += 977) {
        const double radians = angle / 65536.0;
        EXPECT_LE(std::fabs(fixedSin(angle) - std::sin(radians) * 65536.0), 12.0) << angle;
        EXPECT_LE(std::fabs(fixedCos(angle) - std::cos(radians) * 65536.0), 12.0) << angle;
    }
    for (Fixed y : {0, kOne / 3, kOne, 0x23333, -kOne / 2})
        EXPECT_EQ(fixedPow(kOne, y), kOne) << y;
    EXPECT_LE(std::abs(fixedPow(kOne / 2, 2 * kOne) - kOne / 4), 4);
    // Gamma curves on [0, 1] follow the two polynomial corrections to about 1%.
    for (Fixed x = 655; x < kOne; x += 3001) {
        for (double gamma : {0.45, 1.8, 2.2}) {
            const double expected = std::pow(x / 65536.0, gamma) * 65536.0;
            EXPECT_LE(std::fabs(fixedPow(x, static_cast<Fixed>(gamma * 65536)) - expected), 800.0)
                << x << "^" << gamma;
        }
    }
}

} // namespace
} // namespace saffron
