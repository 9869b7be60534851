#include "memory/TextConv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_view_literals;
using Gelmo::TextEncoding;

namespace {

std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
        out += ' ';
    }
    return out;
}

std::string hex(std::u16string_view units)
{
    std::string out;
    for (char16_t unit : units)
        out += std::to_string(unit) + ' ';
    return out;
}

struct ToUtf8Case {
    const char* name;
    std::string_view text;
    TextEncoding encoding;
    bool windowsFlag;
    std::string_view expected;
};

TEST(TextConv, CodePageToUtf8ReadsEachEncoding)
{
    const ToUtf8Case cases[] = {
        {"ASCII is copied (Windows)", "Hello, world!"sv, TextEncoding::WindowsLatin1, false, "Hello, world!"sv},
        {"ASCII is copied (platform)", "Hello"sv, TextEncoding::PlatformDefault, false, "Hello"sv},
        {"empty gives empty", ""sv, TextEncoding::WindowsLatin1, false, ""sv},
        {"empty gives empty (platform)", ""sv, TextEncoding::PlatformDefault, true, ""sv},
        {"reading stops at NUL", "A\0\x80"sv, TextEncoding::WindowsLatin1, false, "A"sv},
        {"1252 euro", "\x80"sv, TextEncoding::WindowsLatin1, false, "\xE2\x82\xAC"sv},
        {"1252 upper half is Latin-1", "caf\xE9 \xA0\xFF"sv, TextEncoding::WindowsLatin1, false, "caf\xC3\xA9 \xC2\xA0\xC3\xBF"sv},
        {"1252 ignores the flag", "\x80"sv, TextEncoding::WindowsLatin1, true, "\xE2\x82\xAC"sv},
        {"platform default is Mac Roman", "\x80\x8E"sv, TextEncoding::PlatformDefault, false, "\xC3\x84\xC3\xA9"sv},
        {"Mac Roman euro and Apple logo", "\xDB\xF0"sv, TextEncoding::PlatformDefault, false, "\xE2\x82\xAC\xEF\xA3\xBF"sv},
        {"id 4 reads Mac Roman", "\x80"sv, TextEncoding::PlatformDoubleByte, false, "\xC3\x84"sv},
        {"id 5 reads Mac Roman", "\x80"sv, TextEncoding::PlatformSecondary, false, "\xC3\x84"sv},
        {"Windows flag reads 1252", "\x80"sv, TextEncoding::PlatformDefault, true, "\xE2\x82\xAC"sv},
        {"Windows flag on id 4", "\xE9"sv, TextEncoding::PlatformDoubleByte, true, "\xC3\xA9"sv},
    };
    for (const ToUtf8Case& c : cases) {
        EXPECT_EQ(hex(Gelmo::codePageToUTF8(c.text, c.encoding, c.windowsFlag)), hex(c.expected)) << c.name;
    }
}

TEST(TextConv, WindowsLatin1ControlRangeUsesTheCodePageTable)
{
    // Bytes 0x80-0x9F, in order; the five unassigned bytes stand for their C1 control.
    const char16_t expected[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    for (int i = 0; i < 32; ++i) {
        const char byte[1] = {static_cast<char>(0x80 + i)};
        std::u16string units = Gelmo::codePageToUtf16(std::string_view(byte, 1), Gelmo::codepage::kWindowsLatin1);
        EXPECT_EQ(hex(units), hex(std::u16string(1, expected[i]))) << "byte 0x" << std::hex << 0x80 + i;
        std::u16string fromUtf8 = Gelmo::codePageToUtf16(
            Gelmo::codePageToUTF8(std::string_view(byte, 1), TextEncoding::WindowsLatin1, false),
            Gelmo::codepage::kUtf8);
        EXPECT_EQ(hex(fromUtf8), hex(units)) << "UTF-8 of byte 0x" << std::hex << 0x80 + i;
    }
}

TEST(TextConv, EveryUpperByteRoundTripsThroughUtf8)
{
    struct Page {
        const char* name;
        TextEncoding encoding;
        bool windowsFlag;
    };
    const Page pages[] = {
        {"Windows Latin-1", TextEncoding::WindowsLatin1, true},
        {"Mac Roman", TextEncoding::PlatformDefault, false},
    };
    for (const Page& page : pages) {
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            const std::string original(1, static_cast<char>(byte));
            std::string utf8 = Gelmo::codePageToUTF8(original, page.encoding, page.windowsFlag);
            EXPECT_EQ(hex(Gelmo::platformStringFromCodePage(utf8, page.windowsFlag)), hex(original))
                << page.name << " byte 0x" << std::hex << byte;
        }
    }
}

TEST(TextConv, ConvertToUtf8DispatchesOnTheEncodingId)
{
    const ToUtf8Case cases[] = {
        {"UTF-16 big-endian", "\0A\0B\0\0"sv, TextEncoding::Utf16BigEndian, false, "AB"sv},
        {"UTF-16 little-endian", "A\0B\0\0\0"sv, TextEncoding::Utf16LittleEndian, false, "AB"sv},
        {"UTF-16 stops at the first zero unit", "A\0\0\0B\0"sv, TextEncoding::Utf16LittleEndian, false, "A"sv},
        {"UTF-16 starting with a zero unit", "\0\0A\0"sv, TextEncoding::Utf16LittleEndian, false, ""sv},
        {"UTF-16 without terminator ends with the view", "A\0B\0"sv, TextEncoding::Utf16LittleEndian, false, "AB"sv},
        {"UTF-16 lone trailing byte is dropped", "A\0B"sv, TextEncoding::Utf16LittleEndian, false, "A"sv},
        {"UTF-16 beyond Latin-1", "\x20\xAC\x00\xE9"sv, TextEncoding::Utf16BigEndian, false, "\xE2\x82\xAC\xC3\xA9"sv},
        {"UTF-16 surrogate pair", "\xD8\x3D\xDE\x00"sv, TextEncoding::Utf16BigEndian, false, "\xF0\x9F\x98\x80"sv},
        {"UTF-16 unpaired high surrogate", "\xD8\x3D\x00\x41"sv, TextEncoding::Utf16BigEndian, false, "\xEF\xBF\xBD" "A"sv},
        {"UTF-16 unpaired low surrogate", "\xDE\x00"sv, TextEncoding::Utf16BigEndian, false, "\xEF\xBF\xBD"sv},
        {"UTF-8 is copied", "caf\xC3\xA9"sv, TextEncoding::Utf8, false, "caf\xC3\xA9"sv},
        {"UTF-8 copy stops at NUL", "ab\0cd"sv, TextEncoding::Utf8, false, "ab"sv},
        {"Windows Latin-1", "\xE9"sv, TextEncoding::WindowsLatin1, false, "\xC3\xA9"sv},
        {"platform default", "\x8E"sv, TextEncoding::PlatformDefault, false, "\xC3\xA9"sv},
        {"empty code-page text", ""sv, TextEncoding::PlatformDefault, false, ""sv},
        {"unknown id", "abc"sv, static_cast<TextEncoding>(7), false, ""sv},
        {"unknown id 255", "abc"sv, static_cast<TextEncoding>(255), false, ""sv},
    };
    for (const ToUtf8Case& c : cases) {
        EXPECT_EQ(hex(Gelmo::convertToUTF8(c.text, c.encoding, c.windowsFlag)), hex(c.expected)) << c.name;
    }
}

TEST(TextConv, PlatformStringFromUtf8ReplacesWhatThePageLacks)
{
    struct Case {
        const char* name;
        std::string_view utf8;
        bool windowsFlag;
        std::string_view expected;
    };
    const Case cases[] = {
        {"empty", ""sv, true, ""sv},
        {"ASCII copied", "plain text"sv, true, "plain text"sv},
        {"ASCII copied (platform)", "plain text"sv, false, "plain text"sv},
        {"reading stops at NUL", "a\0\xC3\xA9"sv, true, "a"sv},
        {"1252 euro", "a\xE2\x82\xAC" "b"sv, true, "a\x80" "b"sv},
        {"1252 U+00FF", "\xC3\xBF"sv, true, "\xFF"sv},
        {"1252 U+00A0", "\xC2\xA0"sv, true, "\xA0"sv},
        {"1252 C1 control with a code-page character is unmappable", "\xC2\x80"sv, true, "?"sv},
        {"1252 unassigned byte's control maps back", "\xC2\x81"sv, true, "\x81"sv},
        {"1252 CJK is unmappable", "\xE4\xB8\xAD"sv, true, "?"sv},
        {"1252 emoji is one character", "\xF0\x9F\x98\x80"sv, true, "?"sv},
        {"invalid lead byte", "\xFF"sv, true, "?"sv},
        {"truncated sequence", "\xE2\x82"sv, true, "??"sv},
        {"overlong form", "\xC0\xAF"sv, true, "??"sv},
        {"encoded surrogate", "\xED\xA0\x80"sv, true, "???"sv},
        {"Mac Roman e-acute", "\xC3\xA9"sv, false, "\x8E"sv},
        {"Mac Roman euro", "\xE2\x82\xAC"sv, false, "\xDB"sv},
        {"Mac Roman lacks U+00A4", "\xC2\xA4"sv, false, "?"sv},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(Gelmo::platformStringFromCodePage(c.utf8, c.windowsFlag)), hex(c.expected)) << c.name;
    }
}

TEST(TextConv, CodePageToUtf16ReadsEachPage)
{
    struct Case {
        const char* name;
        std::string_view bytes;
        uint32_t codePage;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {"1200 units up to the first zero unit", "A\0B\0\0\0C\0"sv, 1200, u"AB"},
        {"1201 units are byte-swapped", "\0A\0B\0\0"sv, 1201, u"AB"},
        {"1200 zero byte inside a unit is not the end", "\0\x01\0\0"sv, 1200, u"\u0100"},
        {"1200 lone trailing byte", "A\0B"sv, 1200, u"A"},
        {"1252 stops at the first zero byte", "a\0b"sv, 1252, u"a"},
        {"1252 U+00FF", "\xFF"sv, 1252, u"\u00FF"},
        {"1252 euro", "\x80"sv, 1252, u"\u20AC"},
        {"Mac Roman", "\x80\xDB"sv, 10000, u"\u00C4\u20AC"},
        {"UTF-8", "\xC3\xA9\xF0\x9F\x98\x80"sv, 65001, u"\u00E9\U0001F600"},
        {"UTF-8 invalid byte", "a\xFF" "b"sv, 65001, u"a\uFFFDb"},
        {"Shift-JIS through the platform", "\x82\xA0\x92\x86"sv, 932, u"\u3042\u4E2D"},
        {"ISO-8859-5 through the platform", "\xB0"sv, 28595, u"\u0410"},
        {"EBCDIC page with a two-digit number", "\xC1\xF1"sv, 37, u"A1"},
        {"bytes invalid in their page read as UTF-8", "\xC3\xA9"sv, 20127, u"\u00E9"},
        {"unknown page reads Mac Roman", "\x80"sv, 12345, u"\u00C4"},
        {"empty", ""sv, 932, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(Gelmo::codePageToUtf16(c.bytes, c.codePage)), hex(c.expected)) << c.name;
    }
}

TEST(TextConv, Utf16ToCodePageWritesQuestionMarksForMissingCharacters)
{
    struct Case {
        const char* name;
        std::u16string_view text;
        uint32_t codePage;
        std::string_view expected;
    };
    const Case cases[] = {
        {"1200 little-endian units", u"AB", 1200, "A\0B\0"sv},
        {"1201 big-endian units", u"A\u20AC", 1201, "\0A\x20\xAC"sv},
        {"stops at the first zero unit", std::u16string_view(u"A\0B", 3), 1200, "A\0"sv},
        {"1252", u"\u20AC\u00FF\u00E9", 1252, "\x80\xFF\xE9"sv},
        {"1252 unmappable", u"a\u4E2Db", 1252, "a?b"sv},
        {"1252 C1 control with a code-page character", u"\u0080", 1252, "?"sv},
        {"1252 surrogate pair is one character", u"\U0001F600", 1252, "?"sv},
        {"1252 unpaired surrogate", u"\xD800x", 1252, "?x"sv},
        {"Mac Roman", u"\u00C4\u20AC\uF8FF", 10000, "\x80\xDB\xF0"sv},
        {"Mac Roman unmappable", u"\u00A4", 10000, "?"sv},
        {"UTF-8", u"\u00E9\U0001F600", 65001, "\xC3\xA9\xF0\x9F\x98\x80"sv},
        {"UTF-8 unpaired surrogate", u"\xDC00", 65001, "?"sv},
        {"Shift-JIS through the platform", u"\u3042\u4E2D", 932, "\x82\xA0\x92\x86"sv},
        {"Shift-JIS unmappable", u"\u3042\u0101\u3042", 932, "\x82\xA0?\x82\xA0"sv},
        {"unknown page writes Mac Roman", u"\u00C4", 12345, "\x80"sv},
        {"empty", u"", 932, ""sv},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(Gelmo::utf16ToCodePage(c.text, c.codePage)), hex(c.expected)) << c.name;
    }
}

TEST(TextConv, ReplacementKeepsStatefulEncodingsInStep)
{
    // ISO-2022-JP shifts in and out of its Japanese set with escape sequences; the '?'
    // for a missing character must be written in the ASCII state.
    const std::u16string text = u"\u3042\u0101\u3044";
    std::string encoded = Gelmo::utf16ToCodePage(text, 50220);
    EXPECT_EQ(hex(Gelmo::codePageToUtf16(encoded, 50220)), hex(u"\u3042?\u3044"sv)) << hex(encoded);
}

}
