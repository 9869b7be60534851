// The function header reader: both forms, and every cut of a valid header refused.
#include "player/script2/FunctionHeader.h"

#include <gtest/gtest.h>

#include <vector>

namespace vello {
namespace {

// "f", two parameters (register 1 "a", local "b"), 3 registers, PreloadThis, 2 code bytes.
const std::vector<uint8_t> kSecondForm = {'f', 0, 2, 0, 3, 0x01, 0x00, 1, 'a', 0, 0, 'b', 0, 2, 0, 0x99, 0x00};
// "", one parameter "x", 1 code byte.
const std::vector<uint8_t> kFirstForm = {0, 1, 0, 'x', 0, 1, 0, 0x00};

TEST(FunctionHeaderTest, BothFormsReadTheirFields)
{
    FunctionHeader header;
    ASSERT_TRUE(readFunctionHeader(kSecondForm.data(), kSecondForm.size(), true, header));
    EXPECT_EQ(header.name, "f");
    EXPECT_EQ(header.registerCount, 3);
    EXPECT_EQ(header.flags, FunctionHeader::kPreloadThis);
    ASSERT_EQ(header.parameters.size(), 2u);
    EXPECT_EQ(header.parameters[0].reg, 1);
    EXPECT_EQ(header.parameters[0].name, "a");
    EXPECT_EQ(header.parameters[1].reg, 0);
    EXPECT_EQ(header.parameters[1].name, "b");
    EXPECT_EQ(header.codeOffset, 15u);
    EXPECT_EQ(header.codeSize, 2);

    ASSERT_TRUE(readFunctionHeader(kFirstForm.data(), kFirstForm.size(), false, header));
    EXPECT_EQ(header.name, "");
    EXPECT_EQ(header.flags, 0);
    ASSERT_EQ(header.parameters.size(), 1u);
    EXPECT_EQ(header.parameters[0].name, "x");
    EXPECT_EQ(header.codeOffset, 7u);
}

TEST(FunctionHeaderTest, AHeaderOrCodeRunningPastTheRangeIsRefused)
{
    for (const auto& [bytes, second] : {std::pair{kSecondForm, true}, std::pair{kFirstForm, false}}) {
        FunctionHeader header;
        for (size_t cut = 0; cut < bytes.size(); ++cut)
            EXPECT_FALSE(readFunctionHeader(bytes.data(), cut, second, header)) << cut;
    }
    // A parameter count no range could hold.
    const std::vector<uint8_t> huge = {0, 0xFF, 0xFF, 0};
    FunctionHeader header;
    EXPECT_FALSE(readFunctionHeader(huge.data(), huge.size(), false, header));
    EXPECT_FALSE(readFunctionHeader(nullptr, 10, false, header));
}

} // namespace
} // namespace vello
