#include "player/script3/UrlVariables.h"

#include <gtest/gtest.h>

#include <string>

namespace vello {
namespace {

// The pairs a text gives, as "name=value;" each.
std::string variables(std::string_view text, int32_t swfVersion, bool codePage)
{
    std::string seen;
    forEachUrlVariable(text, swfVersion, codePage,
                       [&](const std::string& name, const std::string& value) { seen += name + "=" + value + ";"; });
    return seen;
}

// Mac OS Roman, the system code page here: 0x80 is U+00C4, 0x81 U+00C5, 0xC3 U+221A,
// 0xA9 U+00A9.
TEST(UrlVariablesTest, PairsAreDecodedAsUtf8UnlessTheCodePageIsChosen)
{
    struct Case {
        const char* text;
        int32_t swfVersion;
        bool codePage;
        const char* expected;
    };
    const Case cases[] = {
        {"a=1&b=%41+%2B", 10, false, "a=1;b=A +;"},
        {"a&=nameless&b=", 10, false, "a=;b=;"},
        {"x=%4G&y=%G4&z=%4", 10, false, "x=;y=4;z=;"},
        {"n=%00", 9, false, "n=%00;"},
        {"n=%00x", 8, false, "n=;"},
        {"e=%E2%82%AC&f=caf\xC3\xA9", 10, false, "e=\xE2\x82\xAC;f=caf\xC3\xA9;"},
        // The text asks for the code page: escapes and raw bytes are code-page text.
        {"e=%80&useCodepage=true", 10, false, "e=\xC3\x84;useCodepage=true;"},
        {"f=caf\xC3\xA9&USECODEPAGE:TRUE", 10, false, "f=caf\xE2\x88\x9A\xC2\xA9;USECODEPAGE:TRUE=;"},
        // The caller's choice: runs of escapes are read in the code page; without a "%"
        // the text is not searched, so its raw bytes stay UTF-8.
        {"e=%80%81", 10, true, "e=\xC3\x84\xC3\x85;"},
        {"f=caf\xC3\xA9&useCodepage=true", 10, true, "f=caf\xC3\xA9;useCodepage=true;"},
        // Below SWF 6 text stays in the code page's bytes.
        {"e=%80", 5, false, "e=\x80;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(variables(c.text, c.swfVersion, c.codePage), c.expected) << c.text << " SWF " << c.swfVersion;
}

TEST(UrlVariablesTest, KeepingReservedCharactersLeavesTheirEscapes)
{
    UrlDecoding decoding;
    decoding.keepReserved = true;
    std::string out;
    const std::string_view text = "%26+%41%3D";
    for (size_t position = 0; position < text.size();)
        position = decodeUrlComponent(text, position, out, decoding);
    EXPECT_EQ(out, "%26+A%3D");
}

TEST(UrlVariablesTest, WholeSequencesCopyWhatTheLeadAnnouncesAndDropACutOne)
{
    struct Case {
        std::string_view text;
        bool wholeSequences;
        const char* expected;
    };
    const Case cases[] = {
        {"\xC3%41", false, "\xC3" "A"},
        {"\xC3%41", true, "\xC3%41"},
        {"ab\xE2\x82", false, "ab\xE2\x82"},
        {"ab\xE2\x82", true, "ab"},
        {"\xF0\x9F\x98\x80!", true, "\xF0\x9F\x98\x80!"},
    };
    for (const Case& c : cases) {
        UrlDecoding decoding;
        decoding.wholeSequences = c.wholeSequences;
        std::string out;
        for (size_t position = 0; position < c.text.size();)
            position = decodeUrlComponent(c.text, position, out, decoding);
        EXPECT_EQ(out, c.expected) << c.text << (c.wholeSequences ? " whole" : "");
    }
}

} // namespace
} // namespace vello
