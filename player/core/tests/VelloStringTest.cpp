#include "player/core/CString.h"
#include "player/core/NumericFunctions.h"
#include "player/core/VelloString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace vello;

std::string textOf(const VelloString& s)
{
    return s.buffer() ? std::string(s.buffer()) : std::string("<none>");
}

TEST(VelloString, AppendGrowth)
{
    VelloString none;
    none.appendChar('x');
    EXPECT_EQ(none.size(), 257) << "from no buffer";

    VelloString empty("");
    ASSERT_TRUE(empty.holdsSharedEmpty());
    EXPECT_EQ(empty.size(), 1);
    empty.appendChar('x');
    EXPECT_EQ(empty.size(), 257) << "from the shared empty text, which is not freed";
    EXPECT_EQ(textOf(empty), "x");

    VelloString twelve(12);
    twelve.appendCString("0123456789");
    ASSERT_EQ(twelve.length(), 10);
    VelloString copy(12);
    copy.appendCString("0123456789");
    twelve.appendChar('a');
    EXPECT_EQ(twelve.size(), 12) << "appendChar uses the last byte";
    copy.appendChars("a", 1);
    EXPECT_EQ(copy.size(), 268) << "appendChars grows when text and terminator fill the buffer";
    EXPECT_EQ(textOf(copy), "0123456789a");

    VelloString large(2048);
    large.appendCString(std::string(2046, 'a').c_str());
    large.appendChar('b');
    ASSERT_EQ(large.length(), 2047);
    ASSERT_EQ(large.size(), 2048);
    large.appendChar('c');
    EXPECT_EQ(large.size(), 3072) << "half the size again from 1 KB on";

    VelloString self("abc");
    self.appendCString(self.buffer()); // grows while reading its own text
    EXPECT_EQ(textOf(self), "abcabc");
}

TEST(VelloString, AssignmentReusesAndSharesTheEmptyText)
{
    VelloString s;
    s.assignChars("abcdef", 3);
    EXPECT_EQ(textOf(s), "abc");
    EXPECT_EQ(s.size(), 4) << "assignment reserves no slack";

    VelloString roomy(100);
    roomy.assignChars("abc", -1);
    EXPECT_EQ(roomy.size(), 100) << "a large enough buffer is reused";
    EXPECT_EQ(textOf(roomy), "abc");

    roomy.assignCString("");
    EXPECT_TRUE(roomy.holdsSharedEmpty());
    EXPECT_EQ(roomy.size(), 1);
    EXPECT_EQ(roomy.length(), 0);

    VelloString copyOfEmpty(roomy);
    EXPECT_TRUE(copyOfEmpty.holdsSharedEmpty());
    VelloString none;
    VelloString copyOfNone(none);
    EXPECT_EQ(copyOfNone.buffer(), nullptr);

    EXPECT_FALSE(none == copyOfEmpty) << "no buffer differs from the empty text";
    EXPECT_TRUE(none == copyOfNone);
    EXPECT_TRUE(roomy == copyOfEmpty);

    VelloString fromNull(static_cast<const ovrik::String*>(nullptr));
    EXPECT_TRUE(fromNull.holdsSharedEmpty()) << "a null VM string assigns the empty text";

    VelloString t("hello");
    t.truncate(-1);
    EXPECT_EQ(textOf(t), "hello");
    t.truncate(2);
    EXPECT_EQ(textOf(t), "he");
    EXPECT_EQ(t.size(), 6);
}

TEST(VelloString, Substrings)
{
    const VelloString hello("hello");
    struct Case {
        int start;
        int end;
        const char* expected;
    };
    const std::vector<Case> cases = {{1, 3, "ell"}, {2, -1, "llo"}, {0, 0, "h"},     {3, 2, "<none>"},
                                     {5, -1, "<none>"}, {-1, 2, "<none>"}, {1, 5, "<none>"}};
    for (const auto& c : cases)
        EXPECT_EQ(textOf(VelloString(hello, c.start, c.end)), c.expected) << c.start << " through " << c.end;
}

TEST(VelloString, Integers)
{
    struct Case {
        int32_t value;
        int radix;
        const char* expected;
    };
    const std::vector<Case> cases = {{255, 16, "ff"},          {-1, 16, "ffffffff"}, {-42, 10, "-42"}, {0, 10, "0"},
                                     {INT32_MIN, 10, "-2147483648"}, {35, 36, "z"},  {5, 2, "101"},   {7, 1, ""},
                                     {7, 37, ""}};
    for (const auto& c : cases) {
        VelloString s("");
        s.appendInt(c.value, c.radix);
        EXPECT_EQ(textOf(s), c.expected) << c.value << " in radix " << c.radix;
    }
    struct Padded {
        int32_t value;
        int width;
        const char* expected;
    };
    for (const auto& c : std::vector<Padded>{{5, 2, "05"}, {123, 2, "123"}, {-5, 3, "0-5"}}) {
        VelloString s("");
        s.appendIntPadded(c.value, c.width);
        EXPECT_EQ(textOf(s), c.expected) << c.value << " width " << c.width;
    }
}

TEST(VelloString, FormatLanguage)
{
    VelloString s("old");
    s.format("%d%%|%b|%2|%q|%s", 12, 0, 7, "x");
    EXPECT_EQ(textOf(s), "12%|f|07||x") << "the unrecognised directive takes no argument";

    struct Case {
        const char* name;
        std::string (*make)();
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"three chars, char, hex, true", [] {
             VelloString t;
             t.appendFormat("%3 %c%x %b", "Monday", 'A', 255, 5);
             return textOf(t);
         }, "Mon Aff t"},
        {"integral doubles", [] {
             VelloString t;
             t.appendFormat("%f/%f", 42.0, -3.0);
             return textOf(t);
         }, "42/-3"},
        {"a null text appends nothing, a final % stops", [] {
             VelloString t;
             t.appendFormat("[%s]%", static_cast<const char*>(nullptr));
             return textOf(t);
         }, "[]"},
        {"a pointer is printed whole", [] {
             VelloString t;
             t.appendFormat("%p", reinterpret_cast<void*>(uintptr_t(0x123456789ABCull)));
             return textOf(t);
         }, "0x123456789abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.make(), c.expected) << c.name;
}

#if defined(TARMO_ENABLE_ASSERTS)
TEST(VelloStringDeathTest, ADirectiveGivenTheWrongKindOfArgumentIsCaught)
{
    VelloString s;
    EXPECT_DEATH(s.appendFormat("%d", "text"), "wrong kind");
    EXPECT_DEATH(s.appendFormat("%s %s", "one"), "next < count");
}
#endif

TEST(VelloString, EscapingAndPercentEncoding)
{
    struct Case {
        bool spaceAsPlus;
        bool codePage;
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {{true, false, "a b-c", "a+b%2Dc"},
                                     {false, false, "a b-c", "a%20b%2Dc"},
                                     {false, true, "\xC3\xA9", "%E9"},
                                     {false, false, "\xC3\xA9", "%C3%A9"}};
    for (const auto& c : cases) {
        VelloString s("");
        s.appendEscaped(c.text, 6, c.spaceAsPlus, c.codePage);
        EXPECT_EQ(textOf(s), c.expected) << c.text;
    }

    struct Encoded {
        const char* text;
        bool strict;
        const char* expected;
    };
    const std::vector<Encoded> encoded = {{"\xC3\xA9.txt", true, "%C3%A9.txt"},
                                          {"\xC3\xA9.txt", false, "%C3%A9.txt"},
                                          {"a b", false, "a b"},
                                          {"a b_", true, "a%20b%5F"},
                                          {"x\xE2\x82", false, "x%E2%82"}};
    for (const auto& c : encoded) {
        char* out = VelloString(c.text).percentEncode(c.strict);
        EXPECT_STREQ(out, c.expected) << c.text;
        freeCString(out);
    }
    EXPECT_EQ(VelloString("").percentEncode(true), nullptr);
}

TEST(VelloString, ComparisonAndCase)
{
    const VelloString none;
    const VelloString empty("");
    const VelloString a("a");
    EXPECT_TRUE(none < a);
    EXPECT_FALSE(none < empty);
    EXPECT_FALSE(empty < none);
    EXPECT_TRUE(empty < a);
    EXPECT_FALSE(a < a);

    EXPECT_TRUE(a.equalsCString("a"));
    EXPECT_FALSE(a.equalsCString(nullptr));
    EXPECT_TRUE(none.equalsCString(nullptr));

    const VelloString high("\xE9" "A");
    EXPECT_EQ(high.charCodeAt(0), -23.0);
    EXPECT_EQ(high.charCodeAt(1), 65.0);
    EXPECT_TRUE(std::isnan(high.charCodeAt(-1)));
    EXPECT_TRUE(std::isnan(high.charCodeAt(2)));

    VelloString mixed("AbC\xC9z");
    mixed.toLowerCase();
    EXPECT_EQ(textOf(mixed), "abc\xC9z") << "only ASCII letters fold";
    mixed.toUpperCaseInPlace();
    EXPECT_EQ(textOf(mixed), "ABC\xC9Z");
}

TEST(CStringFunctions, ComparisonsPrefixesAndSearches)
{
    EXPECT_LT(stringCompareNoCase("ABC", "abd"), 0);
    EXPECT_EQ(stringCompareNoCase("ABC", "abc"), 0);
    EXPECT_EQ(stringCompareNoCaseN("abcX", "ABCY", 3), 0);
    EXPECT_EQ(stringCompareNoCaseN("a", "b", 0), 0);
    EXPECT_TRUE(stringsEqual("Foo", "foo", false));
    EXPECT_FALSE(stringsEqual("Foo", "foo", true));
    EXPECT_FALSE(stringsEqual(nullptr, "foo", true));
    EXPECT_FALSE(stringEqualNoCase("a", nullptr));

    const char* abc = "ABCdef";
    EXPECT_EQ(skipPrefixNoCase(abc, "abc"), abc + 3);
    EXPECT_EQ(skipPrefix("ab", "abc"), nullptr);
    EXPECT_EQ(skipPrefix(abc, ""), abc);
    EXPECT_EQ(skipPrefix(nullptr, "a"), nullptr);
    const char16_t* wide = u"Http://x";
    EXPECT_EQ(skipPrefixNoCase16(wide, "HTTP:"), wide + 5);
    EXPECT_EQ(skipPrefix16(wide, "http"), nullptr);

    const char* path = "a/b/c";
    EXPECT_EQ(findChar(path, '/'), path + 1);
    EXPECT_EQ(findLastChar(path, '/'), path + 3);
    EXPECT_EQ(findChar(path, '\0'), nullptr);
    EXPECT_EQ(findLastChar("", 'a'), nullptr);
    EXPECT_EQ(findSubstring(path, "b/"), path + 2);
    EXPECT_EQ(findSubstring(path, ""), path);
    EXPECT_EQ(findSubstring(path, "x"), nullptr);

    char* both = concatCStrings("ab", "cd");
    EXPECT_STREQ(both, "abcd");
    freeCString(both);
    EXPECT_EQ(concatCStrings("a", nullptr), nullptr);
    char* some = duplicateChars("abcdef", 2);
    EXPECT_STREQ(some, "ab");
    freeCString(some);
}

TEST(CStringFunctions, NumbersAndHexDigits)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    const std::vector<Case> cases = {{"-12x", -12}, {"+5", 0}, {" 5", 0}, {"", 0}, {"-", 0},
                                     {"2147483647", INT32_MAX}, {"2147483648", INT32_MIN}, {"4294967297", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(parseDecimalInt(c.text), c.value) << c.text;
    EXPECT_EQ(parseDecimalInt16(u"-77z"), -77);

    uint8_t out = 0;
    EXPECT_EQ(decodeHexPair('4', 'g', &out), 1);
    EXPECT_EQ(decodeHexPair('g', '4', &out), 0);
    EXPECT_EQ(decodeHexPair('4', 'f', &out), 2);
    EXPECT_EQ(out, 0x4F);
    EXPECT_EQ(hexDigitUpper(0x1A), 'A');
    int digits = 0;
    for (int c = 0; c < 256; ++c)
        digits += isHexDigit(c);
    EXPECT_EQ(digits, 22);

    struct Lead {
        uint8_t byte;
        int length;
    };
    for (const auto& c : std::vector<Lead>{{0x41, 1}, {0xBF, 1}, {0xC3, 2}, {0xE2, 3}, {0xF0, 4}, {0xF8, 5}, {0xFC, 6}})
        EXPECT_EQ(utf8SequenceLength(c.byte), c.length) << int(c.byte);
}

} // namespace
