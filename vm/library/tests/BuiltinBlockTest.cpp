#include "vm/library/builtin_ids.h"

#include <gtest/gtest.h>

namespace {

using namespace ovrik::builtin;

TEST(BuiltinBlock, StartsWithItsVersionAndKeepsObjectFirst)
{
    // 46.16, little-endian minor then major: what the block reader accepts.
    ASSERT_GE(abcLength, 4u);
    EXPECT_EQ(abcData[0], 0x10);
    EXPECT_EQ(abcData[1], 0x00);
    EXPECT_EQ(abcData[2], 0x2E);
    EXPECT_EQ(abcData[3], 0x00);
    // The reader takes the first class without a base as Object.
    EXPECT_EQ(cid::Object, 0u);
    EXPECT_EQ(entryScript, scriptCount - 1);
    EXPECT_LE(methodCount, methodSlotCount);
}

} // namespace
