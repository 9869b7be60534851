#include "text/glyphs/core/GlyphTables_p.h"

#include <gtest/gtest.h>

#include <iterator>

namespace saffron::detail {
namespace {

TEST(GlyphTablesTest, CountsAndSpotValues)
{
    EXPECT_EQ(std::size(kLeadingZeros), 256u);
    EXPECT_EQ(kLeadingZeros[0], 8);
    EXPECT_EQ(kLeadingZeros[1], 7);
    EXPECT_EQ(kLeadingZeros[0x80], 0);
    EXPECT_EQ(kLeadingZeros[0x3F], 2);

    EXPECT_EQ(std::size(kReciprocalSeeds), 128u);
    EXPECT_EQ(kReciprocalSeeds[0], 254);   // 65536 / 128.5 = 510.0
    EXPECT_EQ(kReciprocalSeeds[127], 1);   // 65536 / 255.5 = 256.5, rounded up

    EXPECT_EQ(std::size(kRootSeeds), 96u);
    EXPECT_EQ(kRootSeeds[0], 254);
    EXPECT_EQ(kRootSeeds[95], 1);

    EXPECT_EQ(std::size(kSine), 257u);
    EXPECT_EQ(kSine[0], 0);
    EXPECT_EQ(kSine[128], 46340); // floor(65536 * sin(pi / 4))
    EXPECT_EQ(kSine[256], 65536);

    EXPECT_EQ(std::size(kFlattening), 1024u);
    EXPECT_EQ(kFlattening[0], 1);
    EXPECT_EQ(kFlattening[32], 3);   // one pixel off the chord: floor(sqrt(5)) + 1
    EXPECT_EQ(kFlattening[1023], 6); // floor(sqrt(5 * sqrt(1023 / 32))) + 1

    EXPECT_EQ(std::size(kSteps), 122u);
    EXPECT_EQ(kSteps[0], 0);
    EXPECT_EQ(kSteps[3], 21845);
    EXPECT_EQ(kSteps[121], 541);

    EXPECT_EQ(std::size(kLumaR), 256u);
    EXPECT_EQ(kLumaR[255] + kLumaG[255] + kLumaB[255], 254); // 76 + 149 + 29 (each floored)
    EXPECT_EQ(kLumaG[100], 58);

    EXPECT_EQ(std::size(kReciprocals), 512u);
    EXPECT_EQ(kReciprocals[0], 0);
    EXPECT_EQ(kReciprocals[3], 21845);
    EXPECT_EQ(kReciprocals[511], 128);
}

} // namespace
} // namespace saffron::detail
