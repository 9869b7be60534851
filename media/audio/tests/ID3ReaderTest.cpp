// The ID3 tag reader: headers (sizes, versions, flags, truncation), the frame walk (flags,
// compression, unsynchronisation, padding, frames that do not fit) and the texts in each
// encoding, and the ID3v1 trailer's fields.
#include "media/audio/ID3Reader.h"

#include "testsupport/ID3Tags.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

namespace media {
namespace {

using namespace id3test;
using Frames = std::vector<std::pair<std::string, std::string>>;

Frames walk(const Bytes& data, int32_t swfVersion = 10)
{
    ID3V2 reader;
    Frames out;
    if (reader.parseHeader(data.data(), int32_t(data.size())) <= 0)
        return out;
    const char* id = nullptr;
    const char* text = nullptr;
    while (reader.nextFrame(id, text, swfVersion))
        out.emplace_back(id, text ? text : "");
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ID3ReaderTest, HeadersAreCheckedAndMeasured)
{
    struct Row {
        const char* name;
        Bytes data;
        int32_t expected;
    };
    const Bytes whole = tag({textFrame("TIT2", "x")}, 3);
    const Bytes truncated(whole.begin(), whole.end() - 1);
    Bytes experimental = whole;
    experimental[5] = 0x20;
    Bytes footer = whole;
    footer[5] = 0x10;
    Bytes version5 = whole;
    version5[3] = 5;
    const Row rows[] = {
        {"nine bytes", bytesOf("ID3\3\0\0\0\0\0"), -1},
        {"no mark", bytesOf("ID4\3\0\0\0\0\0\0"), -1},
        {"whole tag", whole, int32_t(whole.size())},
        {"truncated", truncated, 0},
        {"experimental flag", experimental, -1},
        {"footer flag", footer, int32_t(whole.size())},
        {"version 5", version5, -1},
        {"version 2", tag({}, 2), 10},
    };
    for (const Row& row : rows) {
        ID3V2 reader;
        EXPECT_EQ(reader.parseHeader(row.data.data(), int32_t(row.data.size())), row.expected) << row.name;
    }
    // A truncated tag's size is known all the same.
    ID3V2 reader;
    EXPECT_EQ(reader.parseHeader(truncated.data(), int32_t(truncated.size())), 0);
    EXPECT_EQ(reader.tagSize(), int32_t(whole.size()));
}

Bytes deflate(const Bytes& data)
{
    uLongf length = compressBound(uLong(data.size()));
    Bytes out(length);
    EXPECT_EQ(compress(out.data(), &length, data.data(), uLong(data.size())), Z_OK);
    out.resize(length);
    return out;
}

TEST(ID3ReaderTest, FramesGiveTheirTextsAsUtf8)
{
    const Bytes latin = textFrame("TPE1", "caf\xE9");
    const Bytes utf16 = frame("TIT2", {2, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x00, 0x00, 0x41});
    const Bytes userText = frame("TXXX", {0, 'a', 0, 'b'});
    const Bytes comment = frame("COMM", {1, 'e', 'n', 'g', 0xFF, 0xFE, 0, 0, 'h', 0, 'i', 0});
    const Bytes badEncoding = frame("TALB", {5, 'x'});
    const Bytes url = frame("WOAR", bytesOf("http://a.example/"));
    const Bytes userUrl = frame("WXXX", {0, 'd', 0, 'h', 't'});
    const Bytes picture = frame("APIC", {0, 1, 2, 3});
    const Bytes encrypted = frame("TYER", {0, 9, '1', '9'}, 3, 0x0040);
    const Bytes text = Bytes{0} + bytesOf("inflated");
    const Bytes compressed = [&] {
        Bytes body;
        appendBigEndian(body, uint32_t(text.size()));
        return frame("TCON", body + deflate(text), 3, 0x0080);
    }();
    const Bytes v4Compressed = [&] {
        Bytes body;
        appendSynchsafe(body, uint32_t(text.size()));
        return frame("TCON", body + deflate(text), 4, 0x0009);
    }();
    const Bytes lonePair = frame("TIT3", {1, 0xFE, 0xFF, 0xD8, 0x00, 0x00, 0x42, 0xDC, 0x00});

    struct Row {
        const char* name;
        Bytes data;
        Frames expected;
    };
    const Row rows[] = {
        {"latin-1", tag({latin}), {{"TPE1", "caf\xC3\xA9"}}},
        {"utf-16 pair, stops at NUL", tag({utf16}), {{"TIT2", "\xF0\x9F\x98\x80"}}},
        {"description dropped", tag({userText}), {{"TXXX", "b"}}},
        {"comment after its mark", tag({comment}), {{"COMM", "hi"}}},
        {"unknown encoding skipped", tag({badEncoding, latin}), {{"TPE1", "caf\xC3\xA9"}}},
        {"url frames", tag({url, userUrl}), {{"WOAR", "http://a.example/"}, {"WXXX", "ht"}}},
        {"other frames and encrypted ones skipped", tag({picture, encrypted, latin}), {{"TPE1", "caf\xC3\xA9"}}},
        {"compressed, 2.3", tag({compressed}), {{"TCON", "inflated"}}},
        {"compressed with its length, 2.4", tag({v4Compressed}, 4), {{"TCON", "inflated"}}},
        {"held high surrogate drops what follows; a lone low stays", tag({lonePair}), {{"TIT3", "\xED\xB0\x80"}}},
        {"padding ends the walk", tag({latin}, 3, 0, 20) + textFrame("TIT2", "after"), {{"TPE1", "caf\xC3\xA9"}}},
        {"version 2.2 has no frames", tag({textFrame("TT2", "x")}, 2), {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(walk(row.data), row.expected) << row.name;
}

TEST(ID3ReaderTest, MalformedFramesEndTheWalk)
{
    Bytes tooLong = tag({textFrame("TIT2", "one"), textFrame("TPE1", "two")});
    // The second frame claims more than the tag holds.
    tooLong[10 + 14 + 7] = 0x7F;
    const Bytes badZlib = tag({frame("TCON", {0, 0, 0, 4, 1, 2, 3, 4}, 3, 0x0080), textFrame("TIT2", "x")});
    const Bytes hugeInflation = tag({frame("TCON", {0x7F, 0, 0, 0, 1, 2}, 3, 0x0080)});
    EXPECT_EQ(walk(tooLong), (Frames{{"TIT2", "one"}}));
    EXPECT_EQ(walk(badZlib), Frames{});
    EXPECT_EQ(walk(hugeInflation), Frames{});
}

TEST(ID3ReaderTest, UnsynchronisationDropsTheZeroAfterFF)
{
    // Flag 0x80: the body's FF 00 E0 reads FF E0.
    Bytes data = tag({frame("TIT2", {3, 'a', 0xFF, 0x00, 0xE0, 'b'})}, 3, 0x80);
    EXPECT_EQ(walk(data), (Frames{{"TIT2", "a\xFF\xE0" "b"}}));
    // Without it the zero stays, and ends the text.
    data[5] = 0;
    EXPECT_EQ(walk(data), (Frames{{"TIT2", "a\xFF"}}));
}

TEST(ID3ReaderTest, AnEmptyTextIsEmptyFromSwf9AndThePreviousTextBefore)
{
    const Bytes data = tag({textFrame("TIT2", "first"), frame("TPE1", {0})});
    EXPECT_EQ(walk(data, 9), (Frames{{"TIT2", "first"}, {"TPE1", ""}}));
    EXPECT_EQ(walk(data, 8), (Frames{{"TIT2", "first"}, {"TPE1", "first"}}));
}

TEST(ID3ReaderTest, TrailerFieldsAreCutAndTrimmed)
{
    Bytes data = bytesOf("audio") + trailer("Song \t\r\n", "Artist", "Comment", 7, 255);
    std::optional<ID3V1Tag> fields = readID3V1(data.data(), int32_t(data.size()));
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->songName, "Song");
    EXPECT_EQ(fields->artist, "Artist");
    EXPECT_EQ(fields->comment, "Comment");
    EXPECT_EQ(fields->track, std::optional<uint8_t>(7));
    EXPECT_EQ(fields->genre, 255);

    // ID3v1.0: thirty comment bytes and no track.
    data = trailer("", "", std::string(30, 'c'));
    fields = readID3V1(data.data(), int32_t(data.size()));
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->comment, std::string(30, 'c'));
    EXPECT_FALSE(fields->track);

    data[0] = 'X';
    EXPECT_FALSE(readID3V1(data.data(), int32_t(data.size())));
    EXPECT_FALSE(readID3V1(data.data(), 127));
}

} // namespace
} // namespace media
