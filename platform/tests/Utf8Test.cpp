#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::UnpairedSurrogates;

TEST(Utf8Test, EncodesEachLengthAtItsBounds)
{
    struct Case {
        char32_t codePoint;
        std::string bytes;
    };
    const Case cases[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"}, // a surrogate's own value
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        platform::appendUtf8(out, c.codePoint);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << uint32_t(c.codePoint);
        EXPECT_EQ(platform::utf8Length(c.codePoint), c.bytes.size()) << std::hex << uint32_t(c.codePoint);
    }
}

TEST(Utf8Test, WritesUnpairedSurrogatesAsTheCallerChooses)
{
    const std::u16string text = u"a\xD83D\xDE00" // a pair
                                u"\xD83D"        // a high surrogate before a letter
                                u"b\xDE00"       // a lone low surrogate
                                u"\xD83D";       // a high surrogate at the end
    struct Case {
        const char* name;
        UnpairedSurrogates unpaired;
        std::string bytes;
    };
    const Case cases[] = {
        {"kept", UnpairedSurrogates::kept(), "a\xF0\x9F\x98\x80\xED\xA0\xBD" "b\xED\xB8\x80\xED\xA0\xBD"},
        {"replaced", UnpairedSurrogates::replacedBy(U'?'), "a\xF0\x9F\x98\x80?b??"},
        {"high replaced", UnpairedSurrogates::highReplacedBy(platform::kReplacementCharacter),
         "a\xF0\x9F\x98\x80\xEF\xBF\xBD" "b\xED\xB8\x80\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::utf16ToUtf8(text, c.unpaired), c.bytes) << c.name;
}

} // namespace
