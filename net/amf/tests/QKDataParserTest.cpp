// The byte buffer: reads past the end that fail without touching a byte outside the
// data (and leave the position where the reads took it), tag headers both ways, failing
// strings with their positions, growth by doubling and then by 64 KB, and a reader that
// never writes into, nor frees, its caller's bytes.
#include "net/amf/QKDataParser.h"

#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes written(const QKDataParser& parser)
{
    return Bytes(parser.buffer(), parser.buffer() + parser.position());
}

TEST(QKDataParserTest, ReadsAnswerTheirValuesAndFailPastTheEndAtTheirPositions)
{
    struct Case {
        const char* name;
        Bytes data;
        std::function<uint64_t(QKDataParser&)> read;
        uint64_t value;
        int32_t position;
        bool error;
    };
    const std::vector<Case> cases = {
        {"byte", {0x9A}, [](QKDataParser& p) { return p.getByte(); }, 0x9A, 1, false},
        {"word", {0x12, 0x34}, [](QKDataParser& p) { return p.getWord(); }, 0x1234, 2, false},
        {"dword", {0x12, 0x34, 0x56, 0x78}, [](QKDataParser& p) { return p.getDWord(); }, 0x12345678, 4, false},
        {"qword of 1.0", {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, [](QKDataParser& p) { return p.getQWord(); },
         std::bit_cast<uint64_t>(1.0), 8, false},
        {"byte of nothing", {}, [](QKDataParser& p) { return p.getByte(); }, 0, 1, true},
        {"then a word", {}, [](QKDataParser& p) { p.getByte(); return p.getWord(); }, 0, 3, true},
        {"qword short of one byte", {1, 2, 3, 4, 5, 6, 7}, [](QKDataParser& p) { return p.getQWord(); }, 0, 8, true},
        {"a failure stays", {0x01}, [](QKDataParser& p) { p.getWord(); p.setPosition(0); return p.getByte(); }, 1, 1,
         true},
        {"short tag header", {0x00, 0x85}, [](QKDataParser& p) { int32_t n = -7; int32_t code = p.getTagHeader(n);
                                                                    return uint64_t(code) << 32 | uint32_t(n); },
         uint64_t(2) << 32 | 5, 2, false},
        {"long tag header", {0x00, 0xBF, 0, 0, 0, 0x10}, [](QKDataParser& p) { int32_t n = -7;
                                                                             int32_t code = p.getTagHeader(n);
                                                                             return uint64_t(code) << 32 | uint32_t(n); },
         uint64_t(2) << 32 | 16, 6, false},
        {"tag header without its word", {0x00}, [](QKDataParser& p) { int32_t n = -7; int32_t code = p.getTagHeader(n);
                                                                       return uint64_t(uint32_t(code)) << 32 | uint32_t(n); },
         uint64_t(0xFFFFFFFF) << 32 | uint32_t(-7), 2, true},
    };
    for (const Case& c : cases) {
        QKDataParser parser(c.data.data(), int32_t(c.data.size()));
        EXPECT_EQ(c.read(parser), c.value) << c.name;
        EXPECT_EQ(parser.position(), c.position) << c.name;
        EXPECT_EQ(parser.error(), c.error) << c.name;
    }
}

TEST(QKDataParserTest, StringsCopyTheirBytesAndFailingOnesAreEmptyWhereTheirLengthLeadsTheReader)
{
    struct Case {
        const char* name;
        Bytes data;
        int kind;
        std::string text;
        int32_t position;
        bool error;
    };
    const std::vector<Case> cases = {
        {"short", {0x00, 0x02, 'h', 'i', 'x'}, QKDataParser::kShortString, "hi", 4, false},
        {"long", {0, 0, 0, 3, 'a', 'b', 'c'}, QKDataParser::kLongString, "abc", 7, false},
        {"empty", {0x00, 0x00}, QKDataParser::kShortString, "", 2, false},
        {"short past the data", {0x00, 0x05, 0x61, 0x62}, QKDataParser::kShortString, "", 7, true},
        {"negative long length", {0xFF, 0xFF, 0xFF, 0xFF}, QKDataParser::kLongString, "", 4, true},
        {"long length past the data", {0x7F, 0xFF, 0xFF, 0xFF, 'a'}, QKDataParser::kLongString, "", 0x7FFFFFFF, true},
    };
    for (const Case& c : cases) {
        QKDataParser parser(c.data.data(), int32_t(c.data.size()));
        char* text = parser.getString(c.kind);
        EXPECT_EQ(std::string(text), c.text) << c.name;
        Gelmo::systemFree(text);
        EXPECT_EQ(parser.position(), c.position) << c.name;
        EXPECT_EQ(parser.error(), c.error) << c.name;
        // Every read after a failure, however far it moved the position, stays inside the
        // bounds.
        if (c.error) {
            EXPECT_EQ(parser.getByte(), 0) << c.name;
        }
    }
}

TEST(QKDataParserTest, PutsWriteBigEndianAndTagsGetTheirHeaders)
{
    struct Case {
        const char* name;
        std::function<bool(QKDataParser&)> put;
        Bytes bytes;
    };
    const Bytes sixteen(16, 0xAB);
    const Bytes three(3, 0xCD);
    Bytes longTag = {0x00, 0xBF, 0, 0, 0, 0x10};
    longTag.insert(longTag.end(), sixteen.begin(), sixteen.end());
    Bytes shortTag = {0x01, 0x43};
    shortTag.insert(shortTag.end(), three.begin(), three.end());
    const std::vector<Case> cases = {
        {"byte", [](QKDataParser& p) { return p.putByte(0xFF); }, {0xFF}},
        {"word", [](QKDataParser& p) { return p.putWord(0xBEEF); }, {0xBE, 0xEF}},
        {"dword", [](QKDataParser& p) { return p.putDWord(0x01020304); }, {1, 2, 3, 4}},
        {"qword of 1.0", [](QKDataParser& p) { return p.putQWord(std::bit_cast<uint64_t>(1.0)); },
         {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"short string", [](QKDataParser& p) { return p.putString("hi", QKDataParser::kShortString); },
         {0, 2, 'h', 'i'}},
        {"long string", [](QKDataParser& p) { return p.putString("hi", QKDataParser::kLongString); },
         {0, 0, 0, 2, 'h', 'i'}},
        {"other kind", [](QKDataParser& p) { return !p.putString("hi", 3); }, {}},
        {"long tag", [&](QKDataParser& p) { return p.startTag(2, true) && p.putBytes(sixteen.data(), 16) && p.endTag(); },
         longTag},
        {"short tag", [&](QKDataParser& p) { return p.startTag(5, false) && p.putBytes(three.data(), 3) && p.endTag(); },
         shortTag},
    };
    for (const Case& c : cases) {
        QKDataParser parser;
        EXPECT_TRUE(c.put(parser)) << c.name;
        EXPECT_EQ(written(parser), c.bytes) << c.name;
    }
}

TEST(QKDataParserTest, GrowthDoublesFromTwoHundredFiftySixThenAddsSixtyFourKilobytes)
{
    struct Case {
        const char* name;
        std::vector<int32_t> puts;
        int32_t size;
    };
    const std::vector<Case> cases = {
        {"first byte", {1}, 256},
        {"first 300 bytes", {300}, 1324},
        {"doubling", {256, 1}, 512},
        {"a full 70,000 grows by 64 KB", {68976, 1024, 1}, 135536},
    };
    for (const Case& c : cases) {
        QKDataParser parser;
        for (int32_t count : c.puts) {
            const Bytes bytes(size_t(count), 0x5A);
            ASSERT_TRUE(parser.putBytes(bytes.data(), count)) << c.name;
        }
        EXPECT_EQ(parser.size(), c.size) << c.name;
        EXPECT_EQ(written(parser), Bytes(size_t(parser.position()), 0x5A)) << c.name;
    }
}

TEST(QKDataParserTest, ARefusedPutWritesNothing)
{
    // A 16-bit length cannot hold the text: nothing, rather than a misframed stream.
    const std::string big(65536, 'x');
    QKDataParser writer;
    EXPECT_FALSE(writer.putString(big.c_str(), QKDataParser::kShortString));
    EXPECT_TRUE(writer.putString(big.c_str(), QKDataParser::kLongString));
    EXPECT_EQ(writer.position(), 4 + 65536);
    EXPECT_FALSE(writer.ensureSpace(0x7FFFFFFF));
    EXPECT_EQ(writer.position(), 4 + 65536);

    // A reader owns nothing: its puts would grow, and so free, the caller's block.
    Bytes data = {1, 2, 3};
    {
        QKDataParser reader(data.data(), int32_t(data.size()));
        EXPECT_FALSE(reader.ownsBuffer());
        EXPECT_FALSE(reader.putByte(9));
        EXPECT_FALSE(reader.startTag(2, true));
        EXPECT_FALSE(reader.endTag());
        EXPECT_EQ(reader.getByte(), 1);
    }
    EXPECT_EQ(data, (Bytes{1, 2, 3}));
}

} // namespace
} // namespace vello
