#include "api/system/globalization/backend/TextCopy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace globalization;

TEST(TextCopyTest, CopiesAllOrNothing)
{
    struct Case {
        const char* src;
        int32_t size;
        int32_t result;
        const char* after;
    };
    const Case cases[] = {
        {"abc", 4, 4, "abc"}, {"abcd", 4, 0, ""}, {"", 4, 1, ""}, {"abcd", 0, 5, "zzz"},
        {nullptr, 4, 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[4] = {'z', 'z', 'z', 0};
        EXPECT_EQ(textCopy(buffer, c.size, c.src), c.result) << (c.src ? c.src : "null") << " " << c.size;
        EXPECT_STREQ(buffer, c.after) << (c.src ? c.src : "null") << " " << c.size;
    }
    EXPECT_EQ(textCopy(nullptr, 4, "abc"), 0);
}

TEST(TextCopyTest, CopiesAndAppendsPrefixesAllOrNothing)
{
    char buffer[6] = "";
    EXPECT_EQ(textCopyN(buffer, 6, "abcdef", 2), 3);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(textCopyN(buffer, 6, "abc", -1), 4);
    EXPECT_EQ(textCopyN(buffer, 6, "abc", 9), 4);
    EXPECT_EQ(textAppend(buffer, 6, "de"), 6);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(textAppend(buffer, 6, "f"), 0); // already full
    EXPECT_STREQ(buffer, "");
    textCopy(buffer, 6, "ab");
    EXPECT_EQ(textAppendN(buffer, 6, "cdefgh", 3), 6);
    EXPECT_STREQ(buffer, "abcde");
    textCopy(buffer, 6, "ab");
    EXPECT_EQ(textAppend(buffer, 6, "cdef"), 0); // does not fit: all or nothing
    EXPECT_STREQ(buffer, "");
}

TEST(TextCopyTest, SixteenBitCopiesFollowTheSameRules)
{
    char16_t buffer[4] = {u'z', 0};
    EXPECT_EQ(utf16Copy(buffer, 4, u"abc"), 4);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(utf16Copy(buffer, 4, u"abcd"), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(utf16Copy(buffer, 0, u"abcd"), 5);
    EXPECT_EQ(utf16CopyN(buffer, 4, u"abcd", 1), 2);
    EXPECT_EQ(utf16Append(buffer, 4, u"bc"), 4);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    utf16Copy(buffer, 4, u"a");
    EXPECT_EQ(utf16AppendN(buffer, 4, u"xyz", 2), 4);
    EXPECT_EQ(std::u16string(buffer), u"axy");
    EXPECT_EQ(utf16Length(u"abc"), 3);
    EXPECT_EQ(utf16LengthBounded(u"abc", 2), 2);
    EXPECT_EQ(utf16LengthBounded(u"abc", -1), 3);

    EXPECT_EQ(asciiToUtf16("abcdef", buffer, 4), 4); // stops at size - 1 and terminates
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(asciiToUtf16(nullptr, buffer, 4), 0);
}

TEST(TextCopyTest, ChangesTheCaseOfAsciiLettersOnly)
{
    char text[] = "aZ-9\xE4q";
    asciiToUpper(text, 5);
    EXPECT_STREQ(text, "AZ-9\xE4q");
    asciiToLower(text, 2);
    EXPECT_STREQ(text, "az-9\xE4q");
}

} // namespace
