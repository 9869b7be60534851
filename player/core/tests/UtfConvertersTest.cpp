#include "player/core/UtfConverters.h"

#include "player/core/CString.h"

#include "testsupport/ProcessHeapTest.h"
#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Gelmo;

namespace {

using namespace vello;

struct Decoded {
    int32_t result;
    std::u16string units;
};

Decoded decode(const std::string& bytes, int32_t capacity)
{
    std::vector<char16_t> out(size_t(capacity) + 1, u'#');
    Decoded d;
    d.result = utf8ToUTF16(bytes.data(), int32_t(bytes.size()), out.data(), capacity);
    d.units.assign(out.data(), out.data() + capacity);
    return d;
}

TEST(UtfConverters, Utf8ToUtf16IsLenientAndEndsAsSpecified)
{
    struct Case {
        const char* name;
        std::string bytes;
        int32_t capacity;
        int32_t result;
        std::u16string prefix; // the leading units written
        int32_t counted;
    };
    const std::vector<Case> cases = {
        {"truncated final sequence ends with a NUL", "ab\xE2\x82", 10, 3, std::u16string(u"ab\0", 3), 0},
        {"encoded surrogate", "\xED\xA0\x80", 4, 1, u"\uFFFD", 1},
        {"four bytes make a pair", "\xF0\x9F\x98\x80", 4, 2, u"\xD83D\xDE00", 2},
        {"five bytes above U+10FFFF", "\xF8\x88\x80\x80\x80", 4, 1, u"\uFFFD", 1},
        {"overlong five bytes wrap to U+0000", "\xF8\x80\x80\x80\x80", 4, 1, std::u16string(1, u'\0'), 1},
        {"overlong six bytes wrap to U+0000", "\xFC\x80\x80\x80\x80\x80", 4, 1, std::u16string(1, u'\0'), 1},
        {"continuation bytes are not checked", "\xC3\x41", 4, 1, u"\u0081", 1},
        {"one unit too small", "abc", 2, 0, std::u16string(1, u'\0'), 3},
        {"no room for the second unit of a pair", "a\xF0\x9F\x98\x80", 2, 0, std::u16string(1, u'\0'), 3},
        {"truncation with one unit of room", "\xC3", 1, 0, std::u16string(1, u'\0'), 0},
        {"ends at a boundary: no NUL", "ab", 2, 2, u"ab", 2},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.bytes, c.capacity);
        EXPECT_EQ(d.result, c.result) << c.name;
        EXPECT_EQ(d.units.substr(0, c.prefix.size()), c.prefix) << c.name;
        EXPECT_EQ(utf8ToUTF16(c.bytes.data(), int32_t(c.bytes.size()), nullptr, 0), c.counted) << c.name;
    }
    EXPECT_EQ(utf8ToUTF16(nullptr, 3, nullptr, 0), 0);
}

TEST(UtfConverters, Utf16ToUtf8)
{
    struct Case {
        const char* name;
        std::u16string units;
        std::string bytes;
        int32_t counted;
    };
    const std::vector<Case> cases = {
        {"ASCII, two and three bytes", u"a\u00E9\u4E2D", "a\xC3\xA9\xE4\xB8\xAD", 6},
        {"pair as four bytes, counted as six", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", 6},
        {"unpaired high surrogate", u"\xD83Dx", "\xEF\xBF\xBDx", 4},
        {"unpaired high surrogate at the end", u"\xD83D", "\xEF\xBF\xBD", 3},
        {"lone low surrogate keeps its bytes", u"\xDE00", "\xED\xB8\x80", 3},
    };
    for (const Case& c : cases) {
        char out[16];
        const int32_t n = encodeUTF16AsUTF8(c.units.data(), int32_t(c.units.size()), out, sizeof out);
        EXPECT_EQ(std::string(out, size_t(n)), c.bytes) << c.name;
        EXPECT_EQ(encodeUTF16AsUTF8(c.units.data(), int32_t(c.units.size()), nullptr, 0), c.counted) << c.name;
        // One byte short: nothing but a NUL.
        char small[16];
        std::memset(small, '#', sizeof small);
        EXPECT_EQ(encodeUTF16AsUTF8(c.units.data(), int32_t(c.units.size()), small, int32_t(c.bytes.size()) - 1), 0)
            << c.name;
        EXPECT_EQ(small[0], '\0') << c.name;
    }
    char out[4];
    EXPECT_EQ(encodeCodePointUTF8(0xD83D, 0xDE00, out, out + 4), 4);
    EXPECT_EQ(encodeCodePointUTF8(0xD83D, 0xDE00, out, out + 3), 0);
    EXPECT_EQ(encodeCodePointUTF8(0xD83D, u'a', out, out + 4), 3);
}

using HeapConverters = test::ProcessHeapTest;

TEST_F(HeapConverters, NewTextsInBothDirections)
{
    // Big-endian "AB".
    const char16_t bigEndian[] = {0x4100, 0x4200, 0};
    char* swapped = utf16ToUTF8(bigEndian, true);
    EXPECT_STREQ(swapped, "AB");
    freeCString(swapped);
    char* empty = utf16ToUTF8(nullptr, false);
    EXPECT_STREQ(empty, "");
    freeCString(empty);

    struct Case {
        const char* text;
        const char16_t* units; // null: no text
    };
    for (const Case& c : std::vector<Case>{{"ab\xC3\xA9", u"ab\u00E9"},
                                           {"x\xF0\x9F\x98\x80", u"x\xD83D\xDE00"},
                                           {"ab\xE2\x82", u"ab"},
                                           {"", u""},
                                           {"\xC3", nullptr}}) {
        char16_t* units = duplicateUTF8AsUTF16(c.text);
        if (c.units) {
            EXPECT_EQ(std::u16string(units), std::u16string(c.units)) << c.text;
        } else {
            EXPECT_EQ(units, nullptr) << c.text;
        }
        systemFree(units);
    }
    char16_t* none = duplicateUTF8AsUTF16(nullptr);
    EXPECT_EQ(none[0], u'\0');
    systemFree(none);
    // Many three-byte characters leave more than 128 units spare: the text is still whole.
    std::string wide;
    for (int i = 0; i < 100; ++i)
        wide += "\xE4\xB8\xAD";
    char16_t* shrunk = duplicateUTF8AsUTF16(wide.c_str());
    EXPECT_EQ(std::u16string(shrunk), std::u16string(100, u'\u4E2D'));
    systemFree(shrunk);

    const char16_t text[] = {0x4100, 0x0042, 0};
    for (const auto& [codePage, expected] :
         std::vector<std::pair<int, std::u16string>>{{1201, u"\x0041\x4200"}, {1200, u"\x4100\x0042"}, {0, u"\x4100\x0042"}}) {
        char16_t* copy = duplicateUnits16ForCodePage(text, codePage);
        EXPECT_EQ(std::u16string(copy), expected) << codePage;
        systemFree(copy);
    }
}

TEST(UtfConverters, ByteOrderMarks)
{
    struct Case {
        std::string bytes;
        ByteOrderMark mark;
    };
    for (const Case& c : std::vector<Case>{{"\xEF\xBB\xBFx", ByteOrderMark::Utf8},
                                           {"\xFE\xFF", ByteOrderMark::Utf16BigEndian},
                                           {"\xFF\xFE", ByteOrderMark::Utf16LittleEndian},
                                           {"ab", ByteOrderMark::None},
                                           {"\xEF\xBB", ByteOrderMark::None},
                                           {"", ByteOrderMark::None}})
        EXPECT_EQ(detectByteOrderMark(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.mark);
    EXPECT_EQ(detectByteOrderMark(nullptr, 0), ByteOrderMark::None);
    EXPECT_TRUE(isUTF16CodePage(1200));
    EXPECT_TRUE(isUTF16CodePage(1201));
    EXPECT_FALSE(isUTF16CodePage(65001));
}

} // namespace
