// EncodedU32 as the movie writer emits it and as the player reads it back.
#include "player/core/SParser.h"
#include "tools/swfgen/BitWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace vello {
namespace {


struct EncodedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t value;
};

const std::vector<EncodedCase>& boundaryCases()
{
    static const std::vector<EncodedCase> cases = {
        {"zero", {0x00}, 0},
        {"largest one-byte value", {0x7F}, 0x7F},
        {"smallest two-byte value", {0x80, 0x01}, 0x80},
        {"largest two-byte value", {0xFF, 0x7F}, 0x3FFF},
        {"smallest three-byte value", {0x80, 0x80, 0x01}, 0x4000},
        {"largest three-byte value", {0xFF, 0xFF, 0x7F}, 0x1FFFFF},
        {"smallest four-byte value", {0x80, 0x80, 0x80, 0x01}, 0x200000},
        {"largest four-byte value", {0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
        {"smallest five-byte value", {0x80, 0x80, 0x80, 0x80, 0x01}, 0x10000000},
        {"largest value", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF},
    };
    return cases;
}

TEST(EncodedU32, WriterEmitsTheShortestFormAtEveryBoundary)
{
    for (const auto& c : boundaryCases()) {
        swfgen::BitWriter writer;
        writer.encodedU32(c.value);
        EXPECT_EQ(writer.bytes(), c.bytes) << c.name;
    }
}

TEST(EncodedU32, ReaderTakesBackWhatTheWriterWrote)
{
    for (const auto& c : boundaryCases()) {
        std::vector<uint8_t> data = c.bytes;
        data.push_back(0x55); // the next field must stay unread
        SParser parser;
        parser.attach(data.data(), 0, static_cast<int32_t>(data.size()), data.size());
        EXPECT_EQ(parser.getEncodedU32(), c.value) << c.name;
        EXPECT_EQ(parser.pos(), static_cast<int32_t>(c.bytes.size())) << c.name;
        EXPECT_FALSE(parser.readPastEnd()) << c.name;
    }
}

TEST(EncodedU32, FifthByteSuppliesTheTopBitsAsItIs)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t value;
        int32_t consumed;
    };
    const std::vector<Case> cases = {
        {"continuation bit of the fifth byte is not followed", {0x80, 0x80, 0x80, 0x80, 0x81, 0x7F}, 0x10000000, 5},
        {"bits above 31 fall away", {0x80, 0x80, 0x80, 0x80, 0xF3}, 0x30000000, 5},
        {"a value that ends early stops early", {0x81, 0x00, 0xFF}, 1, 2},
    };
    for (const auto& c : cases) {
        SParser parser;
        parser.attach(c.bytes.data(), 0, static_cast<int32_t>(c.bytes.size()), c.bytes.size());
        EXPECT_EQ(parser.getEncodedU32(), c.value) << c.name;
        EXPECT_EQ(parser.pos(), c.consumed) << c.name;
    }
}

TEST(EncodedU32, TruncatedValueStaysInsideTheData)
{
    const std::vector<uint8_t> bytes = {0xFF, 0xFF};
    SParser parser;
    parser.attach(bytes.data(), 0, 2, bytes.size());
    EXPECT_EQ(parser.getEncodedU32(), 0x3FFFu);
    EXPECT_EQ(parser.pos(), 2);
    EXPECT_TRUE(parser.readPastEnd());
}

} // namespace
} // namespace vello
