#include "vm/core/AbcBytes.h"

#include "vm/core/ErrorMessages.h"
#include "vm/core/tests/FakeThrower.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ovrik {
namespace {

struct U30Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t value;
    size_t length;
};

TEST(ReadU30, DecodesOneToFiveByteEncodings)
{
    const U30Case cases[] = {
        {"zero", {0x00}, 0, 1},
        {"largest one-byte value", {0x7F}, 127, 1},
        {"smallest two-byte value", {0x80, 0x01}, 128, 2},
        {"largest two-byte value", {0xFF, 0x7F}, 16383, 2},
        {"three bytes", {0x80, 0x80, 0x01}, 16384, 3},
        {"largest four-byte value", {0xFF, 0xFF, 0xFF, 0x7F}, (1u << 28) - 1, 4},
        {"five bytes", {0x80, 0x80, 0x80, 0x80, 0x01}, 1u << 28, 5},
        {"largest u30", {0xFF, 0xFF, 0xFF, 0xFF, 0x03}, (1u << 30) - 1, 5},
        {"stops at a clear high bit", {0x05, 0x99, 0x01}, 5, 1},
        {"the fifth byte ends the number even with its high bit set",
         {0x80, 0x80, 0x80, 0x80, 0x81, 0x01}, 1u << 28, 5},
        {"fifth-byte bits above bit 31 fall away", {0x80, 0x80, 0x80, 0x80, 0x10}, 0, 5},
    };
    for (const U30Case& c : cases) {
        FakeThrower thrower;
        const uint8_t* pos = c.bytes.data();
        EXPECT_EQ(readU30(thrower, pos, c.bytes.data() + c.bytes.size()), c.value) << c.what;
        EXPECT_EQ(size_t(pos - c.bytes.data()), c.length) << c.what;
    }
}

struct BadU30Case {
    const char* what;
    std::vector<uint8_t> bytes;
};

TEST(ReadU30, RaisesVerifyError1107ForValuesOutOfRangeOrPastTheEnd)
{
    const BadU30Case cases[] = {
        {"2^30", {0x80, 0x80, 0x80, 0x80, 0x04}},
        {"all 32 bits set", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"no bytes at all", {}},
        {"a continuation byte at the end", {0x80}},
        {"four continuation bytes and no fifth", {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const BadU30Case& c : cases) {
        FakeThrower thrower;
        // An exact-size heap block: a read past its end is caught by the sanitizers.
        const std::vector<uint8_t> bytes = c.bytes;
        const uint8_t* pos = bytes.data();
        try {
            readU30(thrower, pos, bytes.data() + bytes.size());
            ADD_FAILURE() << c.what << ": no error raised";
        } catch (const FakeThrower::Raised& raised) {
            EXPECT_EQ(raised.errorId, errors::kCorruptABC) << c.what;
            EXPECT_EQ(raised.errorId, 1107) << c.what;
        }
    }
}

TEST(DecodeVarU32, KeepsThePositionWhenTheEncodingRunsPastTheEnd)
{
    const std::vector<uint8_t> bytes = {0x80, 0x80};
    const uint8_t* pos = bytes.data();
    uint32_t value = 77;
    EXPECT_FALSE(decodeVarU32(pos, bytes.data() + bytes.size(), value));
    EXPECT_EQ(pos, bytes.data());
    EXPECT_EQ(value, 77u);
}

TEST(DecodeVarU32, DecodesValuesAboveTheU30Range)
{
    // Pool integers and instruction operands share the encoding without the u30 limit.
    const std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    const uint8_t* pos = bytes.data();
    uint32_t value = 0;
    ASSERT_TRUE(decodeVarU32(pos, bytes.data() + bytes.size(), value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
}

TEST(DecodeS24, SignExtendsLittleEndianOffsets)
{
    const struct {
        uint8_t bytes[3];
        int32_t value;
    } cases[] = {
        {{0x00, 0x00, 0x00}, 0},
        {{0x01, 0x00, 0x00}, 1},
        {{0x34, 0x12, 0x00}, 0x1234},
        {{0xFF, 0xFF, 0x7F}, 0x7FFFFF},
        {{0x00, 0x00, 0x80}, -0x800000},
        {{0xFF, 0xFF, 0xFF}, -1},
        {{0xFC, 0xFF, 0xFF}, -4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeS24(c.bytes), c.value) << "expected " << c.value;
}

} // namespace
} // namespace ovrik
