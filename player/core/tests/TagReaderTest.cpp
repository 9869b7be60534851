// The tag header reader and the raw readers on shared and bounded ranges.

#include "player/core/SParser.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;

class TagReaderTest : public test::ProcessHeapTest {};

TEST_F(TagReaderTest, TagHeaders)
{
    struct Row {
        const char* name;
        Bytes bytes;
        int64_t limit;
        int32_t code;
        int32_t posAfter;
        int32_t tagEnd;
    };
    const Row rows[] = {
        {"short form", {0x43, 0x00, 9, 9, 9}, 5, 1, 2, 5},
        {"long form of length 0", {0x7f, 0x02, 0, 0, 0, 0}, 6, 9, 6, 6},
        {"one header byte", {0x43}, 1, -1, 0, 0},
        {"long length not in yet", {0x7f, 0x02, 0, 0}, 4, -1, 0, 0},
        {"body not in yet", {0x43, 0x00, 9}, 3, -1, 0, 0},
        {"length with bit 31", {0x7f, 0x02, 0, 0, 0, 0x80}, 6, -2, 6, 0},
        {"length near 2^31 past the data", {0x7f, 0x02, 0xf0, 0xff, 0xff, 0x7f}, 6, -1, 0, 0},
    };
    for (const Row& row : rows) {
        SParser parser;
        parser.attach(row.bytes.data(), 0, static_cast<int32_t>(row.bytes.size()), row.bytes.size());
        EXPECT_EQ(parser.getTag(row.limit), row.code) << row.name;
        EXPECT_EQ(parser.pos(), row.posAfter) << row.name;
        if (row.code >= 0) {
            EXPECT_EQ(parser.tagEnd(), row.tagEnd) << row.name;
        }
    }
    // A header split over two arrivals is read once, whole, after the second.
    const Bytes split = {0x7f, 0x02, 2, 0, 0, 0, 7, 7};
    SParser parser;
    parser.attach(split.data(), 0, static_cast<int32_t>(split.size()), split.size());
    EXPECT_EQ(parser.getTag(3), -1);
    EXPECT_EQ(parser.getTag(8), 9);
    EXPECT_EQ(parser.tagEnd(), 8);
    // A position past a bounded range is invalid.
    parser.setPos(20);
    EXPECT_EQ(parser.getTag(100), -2);
    EXPECT_TRUE(parser.readPastEnd());
}

TEST_F(TagReaderTest, RawReadersStopAtTheEndOfTheData)
{
    const Bytes bytes = {'a', 'b', 0, 'c', 'd'};
    SParser parser;
    parser.attach(bytes.data(), 0, static_cast<int32_t>(bytes.size()), bytes.size());
    EXPECT_STREQ(parser.getString(), "ab");
    EXPECT_EQ(parser.pos(), 3);
    EXPECT_FALSE(parser.readPastEnd());
    EXPECT_EQ(parser.getString(), nullptr) << "no terminator before the end";
    EXPECT_EQ(parser.pos(), 5);
    EXPECT_TRUE(parser.readPastEnd()) << "a string ending at the end of the data without a terminator";

    // A negative position reads nothing: an error, unless the skip is told to ignore it.
    parser.clearReadPastEnd();
    parser.setPos(-2);
    EXPECT_EQ(parser.getStringCopy(), nullptr);
    EXPECT_TRUE(parser.readPastEnd());
    parser.clearReadPastEnd();
    parser.skipString(true);
    EXPECT_EQ(parser.pos(), -2);
    EXPECT_FALSE(parser.readPastEnd());
    parser.skipString();
    EXPECT_EQ(parser.pos(), -2);
    EXPECT_TRUE(parser.readPastEnd());

    parser.clearReadPastEnd();
    parser.setPos(3);
    parser.skipString();
    EXPECT_EQ(parser.pos(), 5);
    EXPECT_TRUE(parser.readPastEnd());

    parser.clearReadPastEnd();
    parser.setPos(3);
    EXPECT_EQ(parser.getUInt32(), 0u) << "missing bytes read as 0";
    EXPECT_TRUE(parser.readPastEnd());

    uint8_t out[8] = {};
    parser.clearReadPastEnd();
    parser.setPos(1);
    EXPECT_EQ(parser.getData(out, 8), 4) << "cut at the tag end";
    EXPECT_EQ(out[3], 'd');
    parser.setPos(7);
    EXPECT_EQ(parser.getData(out, 1), 0);
    EXPECT_TRUE(parser.readPastEnd());
}

TEST_F(TagReaderTest, AttachSharedLimitsTheTagEndToTheRecord)
{
    const Bytes bytes(10, 1);
    SParser owner;
    owner.attach(bytes.data(), 0, 10, bytes.size());
    SParser reader;
    reader.attachShared(owner.buffer(), 2, 50);
    EXPECT_EQ(reader.tagEnd(), 10);
    EXPECT_EQ(owner.buffer()->references, 2);
    reader.attachShared(owner.buffer(), 4, -1);
    EXPECT_EQ(reader.tagEnd(), 10);
    EXPECT_EQ(reader.pos(), 4);
    EXPECT_EQ(owner.buffer()->references, 2);

    const Bytes other(4, 2);
    SParser unbounded;
    unbounded.attach(other.data(), 0, -1, other.size());
    reader.attachShared(unbounded.buffer(), 0, -1);
    EXPECT_EQ(reader.tagEnd(), SParser::kUnboundedTagEnd);
    EXPECT_EQ(owner.buffer()->references, 1);
}

} // namespace
} // namespace vello
