#include "vm/core/XMLText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ovrik {
namespace {

std::string hexUnits(const std::u16string& text)
{
    std::string out;
    for (char16_t unit : text) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%04X ", unsigned(unit));
        out += buffer;
    }
    return out;
}

// The same text as 8-bit units, when every unit fits.
bool narrowed(const std::u16string& text, std::vector<uint8_t>& out)
{
    out.clear();
    for (char16_t unit : text) {
        if (unit > 0xFF)
            return false;
        out.push_back(uint8_t(unit));
    }
    return true;
}

TEST(IsXMLName, AcceptsLettersThenNameCharacters)
{
    const struct {
        std::u16string text;
        bool valid;
    } cases[] = {
        {u"", false},
        {u"a", true},
        {u"_", true},
        {u"Z9", true},
        {u"_a.b-c_1", true},
        {u"1a", false},
        {u".a", false},
        {u"-a", false},
        {u"a:b", false},
        {u":a", false},
        {u"a b", false},
        {u"a\t", false},
        {u"\u00E9t\u00E9", true},      // Latin-1 letters
        {u"\u00FF", true},
        {u"\u00D7", false},            // multiplication sign
        {u"a\u00F7", false},           // division sign
        {u"\u00AA", false},            // feminine ordinal: no letter class
        {u"a\u00B5", false},           // micro sign: no letter class
        {u"a\u00B7", true},            // middle dot, an extender, continues a name
        {u"\u00B7a", false},           // but cannot begin one
        {u"a\u0300", true},            // combining grave accent
        {u"\u0300a", false},
        {u"a\u0661", true},            // Arabic-Indic digit one
        {u"\u0661", false},
        {u"\u0131\u0134", true},       // range ends around the gap at U+0132
        {u"\u0132", false},
        {u"\u3041\u3094", true},
        {u"\u3095", false},
        {u"\u4E00\u9FA5", true},       // ideographs
        {u"\u9FA6", false},
        {u"\u3007", true},
        {u"\uAC00\uD7A3", true},       // Hangul syllables
        {u"\uD7A4", false},
        {u"a\U00010000", false},       // surrogates are no name characters
        {u"a\uFFFF", false},
    };
    for (const auto& c : cases) {
        const std::span<const char16_t> wide(c.text.data(), c.text.size());
        EXPECT_EQ(isXMLName(wide), c.valid) << hexUnits(c.text);
        std::vector<uint8_t> narrow;
        if (narrowed(c.text, narrow)) {
            EXPECT_EQ(isXMLName(std::span<const uint8_t>(narrow)), c.valid) << hexUnits(c.text) << " 8-bit";
        }
    }
}

struct EscapeCase {
    std::u16string text;
    std::string element;
    std::string elementTrimmed;
    std::string attribute;
};

TEST(Escapes, EscapeElementTextAndAttributeValues)
{
    const EscapeCase cases[] = {
        {u"", "", "", ""},
        {u"plain", "plain", "plain", "plain"},
        {u"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c>d"},
        {u"\"q\" 'a'", "\"q\" 'a'", "\"q\" 'a'", "&quot;q&quot; 'a'"},
        {std::u16string(u"a\0b", 3), "a&#x0;b", "a&#x0;b", "a&#x0;b"},
        {u" \t\r\nx y\n\t ", " \t\r\nx y\n\t ", "x y", " &#x9;&#xD;&#xA;x y&#xA;&#x9; "},
        {u" \t\n\r ", " \t\n\r ", "", " &#x9;&#xA;&#xD; "},
        {u"\u00E9", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
        {u"\u007F\u0080", "\x7F\xC2\x80", "\x7F\xC2\x80", "\x7F\xC2\x80"},
        {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80", "\xDF\xBF\xE0\xA0\x80", "\xDF\xBF\xE0\xA0\x80"},
        {u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF", "\xE2\x82\xAC\xEF\xBF\xBF", "\xE2\x82\xAC\xEF\xBF\xBF"},
        // Each half of a surrogate pair is encoded by itself.
        {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80", "\xED\xA0\xBD\xED\xB8\x80", "\xED\xA0\xBD\xED\xB8\x80"},
        // Non-breaking space is not trimmed.
        {u"\u00A0x\u00A0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
    };
    for (const EscapeCase& c : cases) {
        const std::span<const char16_t> wide(c.text.data(), c.text.size());
        std::string element, trimmed, attribute;
        escapeElementValue(wide, false, element);
        escapeElementValue(wide, true, trimmed);
        escapeAttributeValue(wide, attribute);
        EXPECT_EQ(element, c.element) << hexUnits(c.text);
        EXPECT_EQ(trimmed, c.elementTrimmed) << hexUnits(c.text) << " trimmed";
        EXPECT_EQ(attribute, c.attribute) << hexUnits(c.text) << " attribute";

        std::vector<uint8_t> narrow;
        if (!narrowed(c.text, narrow))
            continue;
        const std::span<const uint8_t> units(narrow);
        element.clear();
        trimmed.clear();
        attribute.clear();
        escapeElementValue(units, false, element);
        escapeElementValue(units, true, trimmed);
        escapeAttributeValue(units, attribute);
        EXPECT_EQ(element, c.element) << hexUnits(c.text) << " 8-bit";
        EXPECT_EQ(trimmed, c.elementTrimmed) << hexUnits(c.text) << " 8-bit trimmed";
        EXPECT_EQ(attribute, c.attribute) << hexUnits(c.text) << " 8-bit attribute";
    }
}

TEST(Escapes, AppendToWhatTheOutputHolds)
{
    std::string out = "<a>";
    const std::u16string text = u"1<2";
    escapeElementValue(std::span<const char16_t>(text.data(), text.size()), false, out);
    out += "</a>";
    EXPECT_EQ(out, "<a>1&lt;2</a>");
}

} // namespace
} // namespace ovrik
