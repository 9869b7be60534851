#include "net/rtmfp/util/JunkyRandomSource.h"

#include <gtest/gtest.h>

namespace RTMFPUtil {
namespace {

// The minimal-standard generator's published check: from seed 1 the 10,000th state is
// 1043618065.
TEST(JunkyRandomSource, FollowsTheMinimalStandardSequence)
{
    JunkyRandomSource source;
    source.setSeed(1);
    EXPECT_EQ(source.next(), 16807u);
    EXPECT_EQ(source.next(), 282475249u);
    EXPECT_EQ(source.next(), 1622650073u);
    uint32_t value = 0;
    for (int draw = 4; draw <= 10000; ++draw)
        value = source.next();
    EXPECT_EQ(value, 1043618065u);
    EXPECT_EQ(JunkyRandomSource::maximum(), 2147483647u);
}

TEST(JunkyRandomSource, StaysInRangeFromAnySeedAndZeroStaysZero)
{
    JunkyRandomSource source;
    source.setSeed(0);
    EXPECT_EQ(source.next(), 0u);
    EXPECT_EQ(source.next(), 0u);
    // An address seeds it with all 32 bits; each draw is back below the maximum.
    for (uint32_t seed : {0x7FFFFFFEu, 0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        source.setSeed(seed);
        for (int draw = 0; draw < 3; ++draw)
            EXPECT_LE(source.next(), JunkyRandomSource::maximum()) << seed;
    }
    JunkyRandomSource fresh;
    EXPECT_NE(fresh.next(), 0u);
}

} // namespace
} // namespace RTMFPUtil
