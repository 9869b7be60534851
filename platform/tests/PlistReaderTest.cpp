#include "platform/PlistReader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::PlistReader;
using platform::PlistValue;

std::string document(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

std::string dictionaryWith(const std::string& entry)
{
    return document("<dict>" + entry + "</dict>");
}

TEST(PlistReaderTest, ReadsEachKindOfValue)
{
    struct Case {
        const char* name;
        std::string entry;
        PlistValue expected;
    };
    const Case cases[] = {
        {"string", "<key>K</key><string>hello world</string>", PlistValue::string("hello world")},
        {"empty string", "<key>K</key><string/>", PlistValue::string("")},
        {"true", "<key>K</key><true/>", PlistValue::boolean(true)},
        {"false", "<key>K</key><false></false>", PlistValue::boolean(false)},
        {"integer", "<key>K</key><integer> -42 </integer>", PlistValue::integer(-42)},
        {"entities", "<key>K</key><string>a &lt;b&gt; &amp; &quot;c&quot; &apos;&#65;&#x42;&#x263A;</string>",
         PlistValue::string("a <b> & \"c\" 'AB\xE2\x98\xBA")},
        {"CDATA", "<key>K</key><string>x<![CDATA[<y>&]]>z</string>", PlistValue::string("x<y>&z")},
        {"nested array", "<key>K</key><array><string>x</string><array><integer>1</integer></array></array>",
         PlistValue::array({PlistValue::string("x"), PlistValue::array({PlistValue::integer(1)})})},
        {"real read over", "<key>K</key><real>1.5</real>", PlistValue()},
    };
    for (const Case& c : cases) {
        const auto result = PlistReader::read(dictionaryWith(c.entry));
        ASSERT_EQ(result.error, "") << c.name;
        const PlistValue* value = result.value.find("K");
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_EQ(*value, c.expected) << c.name;
        EXPECT_EQ(result.value.find("Missing"), nullptr) << c.name;
    }
    const auto keyed = PlistReader::read(dictionaryWith("<key>a&amp;b</key><integer>7</integer>"));
    ASSERT_NE(keyed.value.find("a&b"), nullptr);
    EXPECT_EQ(*keyed.value.find("a&b"), PlistValue::integer(7));
}

TEST(PlistReaderTest, RefusesMalformedDocuments)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string good = dictionaryWith("<key>K</key><string>v</string>");
    const Case cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"truncated before the end tag", good.substr(0, good.size() - 3)},
        {"no plist element", "<dict></dict>"},
        {"text after", good + "x"},
        {"unknown element", dictionaryWith("<key>K</key><number>1</number>")},
        {"value without key", dictionaryWith("<string>v</string>")},
        {"key without value", dictionaryWith("<key>K</key>")},
        {"mismatched close", dictionaryWith("<key>K</key><string>v</integer>")},
        {"bad integer", dictionaryWith("<key>K</key><integer>12a</integer>")},
        {"integer overflow", dictionaryWith("<key>K</key><integer>99999999999999999999</integer>")},
        {"empty integer", dictionaryWith("<key>K</key><integer/>")},
        {"unknown entity", dictionaryWith("<key>K</key><string>&nbsp;</string>")},
        {"surrogate reference", dictionaryWith("<key>K</key><string>&#xD800;</string>")},
        {"unterminated entity", dictionaryWith("<key>K</key><string>&amp</string>")},
        {"text in boolean", dictionaryWith("<key>K</key><true>yes</true>")},
        {"unterminated comment", document("<!-- <dict/>")},
        {"unterminated tag", "<plist version=\"1.0\""},
    };
    for (const Case& c : cases) {
        const auto result = PlistReader::read(c.text);
        EXPECT_NE(result.error, "") << c.name;
        EXPECT_TRUE(result.value.isNone()) << c.name;
    }
}

TEST(PlistReaderTest, NestingIsBoundedWithoutRecursingDeeply)
{
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<dict><key>k</key>";
        text += "<true/>";
        for (int i = 0; i < depth; ++i)
            text += "</dict>";
        return document(text);
    };
    EXPECT_EQ(PlistReader::read(nested(PlistReader::kMaxDepth)).error, "");
    EXPECT_NE(PlistReader::read(nested(PlistReader::kMaxDepth + 1)).error, "");
    EXPECT_NE(PlistReader::read(nested(1000)).error, "");
    // Unclosed, too: the reader stops at the limit, not at the end of the text.
    std::string open = "<plist>";
    for (int i = 0; i < 100000; ++i)
        open += "<array>";
    EXPECT_NE(PlistReader::read(open).error, "");
}

TEST(PlistReaderTest, LooseReadingsOfSettings)
{
    struct Case {
        PlistValue value;
        bool boolean;
        int32_t integer;
    };
    const Case cases[] = {
        {PlistValue::boolean(true), true, 1},
        {PlistValue::boolean(false), false, 0},
        {PlistValue::integer(9), true, 9},
        {PlistValue::integer(0), false, 0},
        {PlistValue::integer(int64_t(1) << 40), true, INT32_MAX},
        {PlistValue::string("YES"), true, 0},
        {PlistValue::string("no"), false, 0},
        {PlistValue::string("true"), true, 0},
        {PlistValue::string("  -007x"), true, -7},
        {PlistValue::string("000"), false, 0},
        {PlistValue::string(""), false, 0},
        {PlistValue::string("99999999999"), true, INT32_MAX},
        {PlistValue::string("-99999999999"), true, INT32_MIN},
        {PlistValue::array({}), false, 0},
        {PlistValue(), false, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].value.boolValue(), cases[i].boolean) << "case " << i;
        EXPECT_EQ(cases[i].value.intValue(), cases[i].integer) << "case " << i;
    }
}

TEST(PlistReaderTest, ReadsTheFixtureInfoPlist)
{
    const auto result = PlistReader::readFile(TARMO_PLATFORM_FIXTURES "/Info.plist");
    ASSERT_EQ(result.error, "");
    ASSERT_NE(result.value.find("CTInitialWindowTitle"), nullptr);
    EXPECT_EQ(*result.value.find("CTInitialWindowTitle")->asString(), "Brush & Teeth \xE2\x98\xBA");
    ASSERT_NE(result.value.find("Nested"), nullptr);
    EXPECT_EQ(*result.value.find("Nested")->find("Empty"), PlistValue::dictionary({}));
    EXPECT_NE(PlistReader::readFile(TARMO_PLATFORM_FIXTURES "/absent.plist").error, "");
}

} // namespace
