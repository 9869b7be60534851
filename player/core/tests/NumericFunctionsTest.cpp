#include "player/core/NumericFunctions.h"
#include "player/core/TRandomFast.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace vello;

TEST(NumericFunctions, SpecialValuesAndRounding)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(std::bit_cast<uint64_t>(nanValue()), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(positiveInfinity(), inf);
    struct Case {
        double x;
        int infinite;
        bool nan;
    };
    for (const auto& c : std::vector<Case>{{inf, 1, false}, {-inf, -1, false}, {nanValue(), 0, true},
                                           {-nanValue(), 0, true}, {1e308, 0, false}, {0.0, 0, false}}) {
        EXPECT_EQ(isInfinite(c.x), c.infinite) << c.x;
        EXPECT_EQ(isNaN(c.x), c.nan) << c.x;
    }
    EXPECT_TRUE(std::isnan(fmodChecked(5, 0)));
    EXPECT_EQ(fmodChecked(5, 3), 2);
    EXPECT_EQ(fmodChecked(-5, 3), -2);

    struct Rounding {
        double x;
        double halfUp;
        double truncated;
    };
    for (const auto& c : std::vector<Rounding>{{-2.5, -2, -2}, {2.5, 3, 2}, {-0.4, 0, 0}, {1.49, 1, 1}, {-7.9, -8, -7}}) {
        EXPECT_EQ(roundHalfUp(c.x), c.halfUp) << c.x;
        EXPECT_EQ(truncateTowardZero(c.x), c.truncated) << c.x;
    }
}

TEST(TRandomFast, StepsTheRegisterAndMixesThroughTheNoiseHash)
{
    TRandomFast generator{1, 0x48000000, 0x7FFFFFFF};
    // The same generator and first value as Math.random from seed 1; a logical shift in
    // the noise hash would give another value.
    EXPECT_EQ(generator.random(), 1745237431);
    EXPECT_EQ(generator.uValue, 0x48000000u);
    generator.random();
    EXPECT_EQ(generator.uValue, 0x24000000u) << "an even state shifts without feedback";
}

TEST(TRandomFast, SeedsItselfAndNeverAnswersANegativeValue)
{
    TRandomFast generator;
    for (int i = 0; i < 200000; ++i)
        ASSERT_GE(generator.random(), 0) << "draw " << i;
    EXPECT_EQ(generator.uXorMask, 0x48000000u);
    EXPECT_EQ(generator.uSequenceLength, 0x7FFFFFFFu);
}

} // namespace
