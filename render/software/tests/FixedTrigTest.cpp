#include "render/software/FixedTrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace render;

constexpr int32_t deg(double d)
{
    return static_cast<int32_t>(d * 65536);
}

TEST(SineTable, FollowsItsRule)
{
    EXPECT_EQ(kSineTable[0], 0u);
    EXPECT_EQ(kSineTable[360], 2147483648u) << "90 degrees is exactly 2^31";
    EXPECT_EQ(kSineTable[120], 1073741824u) << "30 degrees is 2^30";
    for (int i = 0; i < 512; ++i) {
        const double expected = std::floor(2147483648.0 * std::sin(i / 4.0 * M_PI / 180.0) + 0.5);
        EXPECT_NEAR(double(kSineTable[i]), expected, 1.0) << "entry " << i;
    }
}

TEST(FixedTrig, SineAndCosineOfWholeAngles)
{
    struct Case {
        const char* name;
        int32_t (*function)(int32_t, int, int);
        int32_t angle;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"sin 90", fixedSin, deg(90), 65536},
        {"sin 270", fixedSin, deg(270), -65536},
        {"sin -90", fixedSin, deg(-90), -65536},
        {"sin 720 is sin 0", fixedSin, deg(720), 0},
        {"sin -360 is sin 0", fixedSin, deg(-360), 0},
        {"sin 180", fixedSin, deg(180), 0},
        {"sin 30", fixedSin, deg(30), 32768},
        {"cos 0", fixedCos, 0, 65536},
        {"cos 180", fixedCos, deg(180), -65536},
        {"cos 90", fixedCos, deg(90), 0},
        {"cos 60", fixedCos, deg(60), 32768},
        {"cos 360", fixedCos, deg(360), 65536},
        {"cos -360", fixedCos, deg(-360), 65536},
        {"cos 240", fixedCos, deg(240), -32768},
        // The increment between entries is a quarter of the slope: plain linear
        // interpolation would give 114 here.
        {"sin 0.1 interpolates at a quarter slope", fixedSin, 6554, 29},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.function(c.angle, 16, 16), c.expected) << c.name;
}

TEST(FixedTrig, ArcTangent)
{
    EXPECT_EQ(fixedAtanUnit(0, 16, 16), 0);
    EXPECT_EQ(fixedAtanUnit(65536, 16, 16), 2949120) << "atan(1) is exactly 45 degrees";

    struct Case {
        int32_t y;
        int32_t x;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {1, 1, 2949120},         {1, -1, deg(135)}, {-1, -1, deg(-135)}, {0, -1, deg(180)},
        {5, 0, deg(90)},         {-5, 0, deg(-90)}, {0, 0, deg(90)},     {0, 7, 0},
        {1, 2, 1740967},         {2, 1, 4157273},   {-1, 2, -1740967},   {-2, 1, -4157273},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixedAtan2(c.y, c.x, 16, 16), c.expected) << "(" << c.y << ", " << c.x << ")";
}

TEST(FixedTrig, ArcTangentIsOddInYForOddRatios)
{
    // A ratio that halves to an odd last bit rounds by its magnitude, so the angle of
    // (x, -y) is the negated angle of (x, y).
    for (int32_t y : {1, 3, 7, 1000, 65535, 123457})
        for (int32_t x : {3, 7, 11, 65536, 99991})
            EXPECT_EQ(fixedAtan2(-y, x, 16, 16), -fixedAtan2(y, x, 16, 16)) << y << ", " << x;
}

TEST(FixedTrig, AgreesWithTheFloatingFunctionsOverAWholeTurn)
{
    // The quarter-slope interpolation stays within three quarters of one table step
    // (a quarter degree) of the true value.
    for (int32_t a = -deg(720); a <= deg(720); a += 4099) {
        const double radians = a / 65536.0 * M_PI / 180.0;
        ASSERT_NEAR(fixedSin(a, 16, 16) / 65536.0, std::sin(radians), 0.0034) << a;
        ASSERT_NEAR(fixedCos(a, 16, 16) / 65536.0, std::cos(radians), 0.0034) << a;
    }
    for (int32_t y = -70000; y <= 70000; y += 6997)
        for (int32_t x = -70000; x <= 70000; x += 7919) {
            if (x == 0 && y == 0)
                continue;
            const double expected = std::atan2(double(y), double(x)) * 180.0 / M_PI;
            ASSERT_NEAR(fixedAtan2(y, x, 16, 16) / 65536.0, expected, 2e-3) << y << ", " << x;
        }
}

} // namespace
