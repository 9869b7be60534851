// The style sheet's text readers over the cases that tell a careful scanner from a
// loose one: where values end, which malformed texts give nothing, the selector limit.
#include "api/text/CssScanner.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ovrik {
namespace {

// The styles as the sheet stores them: selector to its declarations, a later rule's
// selector replacing the earlier one's; "null" for a malformed text.
std::string stored(std::string_view css)
{
    const auto rules = scanCss(css);
    if (!rules)
        return "null";
    std::map<std::string, const CssRule*> bySelector;
    for (const CssRule& rule : *rules) {
        for (const std::string& selector : rule.selectors)
            bySelector[selector] = &rule;
    }
    std::string out;
    for (const auto& [selector, rule] : bySelector) {
        out += selector + "{";
        for (const CssDeclaration& d : rule->declarations)
            out += "[" + d.name + "=" + d.value + "]";
        out += "}";
    }
    return out;
}

std::string selectorList(size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += (i ? ",s" : "s") + std::to_string(i);
    return out + "{a:b}";
}

TEST(CssScannerTest, StoresRulesAsTheSheetReadsThem)
{
    struct Case {
        std::string css;
        std::string expected;
    } const cases[] = {
        {"p{color:red }", "p{[color=red ]}"},
        {"p { font-size: 12px; }", "p{[fontSize=12px]}"},
        {"p{ }", "null"}, // the blanks are passed, then "}" is read as a name
        {"P, H1 {margin-left:4;}", "h1{[marginLeft=4]}p{[marginLeft=4]}"},
        {"p{color:red", "null"},
        {"p{color:red;", "p{[color=red]}"},
        {"p{}", "p{}"},
        {"p color:red;}", "null"},
        {"p /* a comment */ {a:b}", "p{[a=b]}"},
        {"p{a :b}", "p{[a =b]}"},
        {"p{a:b}p{c:d}", "p{[c=d]}"},
        {"p", "null"},
        {"p,", "p{}"},
        {",{a:b}", "{[a=b]}"},
        {"p{a:}", "p{[a=]}"},
        {"p{a:;b:c}", "p{[a=][b=c]}"},
        {"p{a:b\nc:d}", "p{[a=b][c=d]}"},
        {"p{a-:b}", "p{[a-=b]}"},
        {"p{a--b:c}", "p{[a-b=c]}"},
        {"p{a:b} /* unterminated", "p{[a=b]}"},
        {"p{a", "null"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stored(c.css), c.expected) << c.css;
}

TEST(CssScannerTest, SixteenSelectorsMakeARuleSeventeenNothing)
{
    EXPECT_NE(stored(selectorList(16)), "null");
    EXPECT_EQ(stored(selectorList(17)), "null");
}

TEST(CssScannerTest, FontFamiliesBecomeEngineNames)
{
    struct Case {
        std::string family;
        std::optional<std::string> expected;
    } const cases[] = {
        {"Arial, sans-serif, \"Times New Roman\"", "Arial,_sans,Times New Roman"},
        {"MONO", "_typewriter"},
        {"Serif", "_serif"},
        {"\"Times\" x", std::nullopt},
        {"Arial, \"Times\" x", "Arial"},
        {"\"Times", "Times"},
        {"a,,b", "a,b"},
        {"a ,b", "a ,b"},
        {"", std::nullopt},
        {" , ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseCssFontFamily(c.family), c.expected) << c.family;
}

TEST(CssScannerTest, ColoursReadSixDigitsAfterTheHash)
{
    struct Case {
        std::string color;
        uint32_t expected;
    } const cases[] = {
        {"#FF0000", 0xFF0000},   {"#a1B2c3", 0xA1B2C3}, {"#12345678", 0}, {"#1234 ", 0x1234},
        {"#1234 x", 0},          {"FF0000", 0},         {"#f00", 0xF00},  {"#", 0},
        {"#FF0000\t\r\n", 0xFF0000}, {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseCssColor(c.color), c.expected) << c.color;
}

} // namespace
} // namespace ovrik
