// The package-internal scanner of the legacy XML document: XMLParser's scan of a source
// by the virtual machine's tokenizer and the XMLTag each token is read into (its type,
// value, empty flag and attribute object), the statuses, a tag kept as it was on a
// failing status, and the null checks.
#include "api/system/tests/XMLFixture.h"

#include "api/system/XMLParserObject.h"
#include "api/system/XMLTagObject.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class XMLParserTest : public XMLFixture {
protected:
    XMLParserObject* parser() { return static_cast<XMLParserObject*>(make(pg::cid::XMLParser)); }
    XMLTagObject* tag() { return static_cast<XMLTagObject*>(make(pg::cid::XMLTag)); }

    // The tag as "status type value empty attrs", attrs as name=value pairs in the
    // object's enumeration or "null".
    std::string read(XMLParserObject* scan, XMLTagObject* into)
    {
        int32_t status = 0;
        last = asMovie([&] { status = scan->getNext(into); });
        std::string attrs = "null";
        const Atom object = into->get_attrs();
        if (isObject(object) && !isNull(object)) {
            attrs.clear();
            ScriptObject* o = atomPtr<ScriptObject>(object);
            for (int32_t at = o->nextNameIndex(0); at != 0; at = o->nextNameIndex(at))
                attrs += textOf(o->nextName(at)) + "=" + textOf(o->nextValue(at)) + ";";
        } else if (!isNull(object)) {
            attrs = textOf(object);
        }
        return std::to_string(status) + " " + std::to_string(into->get_type()) + " " +
               textOf(stringAtomOrNull(into->get_value())) + " " + (into->get_empty() ? "empty" : "open") + " " +
               attrs;
    }
    static Atom stringAtomOrNull(String* s) { return s ? stringAtom(s) : nullStringAtom; }
    std::vector<std::string> scan(const char* source, bool ignoreWhite)
    {
        XMLParserObject* scanner = parser();
        XMLTagObject* into = tag();
        last = asMovie([&] { scanner->startParse(str(source), ignoreWhite); });
        std::vector<std::string> tokens;
        for (int i = 0; i < 8; ++i) {
            tokens.push_back(read(scanner, into));
            if (tokens.back()[0] == '-')
                break;
        }
        return tokens;
    }
};

TEST_F(XMLParserTest, TokensComeBackAsTagsWithTheirTypesValuesAndAttributes)
{
    struct Case {
        const char* name;
        const char* source;
        bool ignoreWhite;
        std::vector<std::string> tokens;
    };
    const std::vector<Case> cases = {
        {"an empty source", "", false, {"-1 0 (null) open (undefined)"}},
        {"an empty-element tag", "<a/>", false, {"0 1 a empty null", "-1 1 a empty null"}},
        {"an end tag keeps its slash", "</a>", false, {"0 1 /a open null", "-1 1 /a open null"}},
        {"a later duplicate attribute wins", "<a x='1' x=\"2\">", false, {"0 1 a open x=2;", "-1 1 a open x=2;"}},
        {"ignoreWhite skips the whitespace before a text, not after", "  word  <", true,
         {"0 3 word   open null", "-6 3 word   open null"}},
        {"without ignoreWhite the text keeps both", "  word  <", false,
         {"0 3   word   open null", "-6 3   word   open null"}},
        {"text with references, CDATA, comment, instruction, DOCTYPE, declaration",
         "<?xml version='1.0'?><!DOCTYPE d [<!ENTITY e 'x'>]><!--c--><?p q?><![CDATA[<&>]]>&lt;&#65;",
         false,
         {"0 13 xml version='1.0' open null", "0 10 <!DOCTYPE d [<!ENTITY e 'x'>]> open null", "0 8 c open null",
          "0 7 p q open null", "0 4 <&> open null", "0 3 <A open null", "-1 3 <A open null"}},
        {"a failing status keeps the tag", "<b y='1'/><c z='", false,
         {"0 1 b empty y=1;", "-8 1 b empty y=1;"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan(c.source, c.ignoreWhite), c.tokens) << c.name;
}

TEST_F(XMLParserTest, StatusesOfUnterminatedConstructs)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"<![CDATA[x", -2}, {"<?xml v", -3}, {"<!DOCTYPE x", -4}, {"<!--x", -5},
        {"<>", -6},         {"<a b='x", -8}, {"<?p x", -11},
    };
    for (const auto& [source, status] : cases) {
        const std::vector<std::string> tokens = scan(source, false);
        EXPECT_EQ(tokens.front().substr(0, tokens.front().find(' ')), std::to_string(status)) << source;
    }
}

TEST_F(XMLParserTest, NullSourceAndTagRaiseTypeError2007NamingTheParameter)
{
    XMLParserObject* scanner = parser();
    last = asMovie([&] { scanner->startParse(nullptr, false); });
    EXPECT_EQ(raised(), "TypeError 2007");
    EXPECT_EQ(messageOf(last), "Error #2007: Parameter source must be non-null.");
    last = asMovie([&] { scanner->getNext(nullptr); });
    EXPECT_EQ(raised(), "TypeError 2007");
    EXPECT_EQ(messageOf(last), "Error #2007: Parameter tag must be non-null.");
}

TEST_F(XMLParserTest, ALaterStartParseScansTheNewSourceFromItsStart)
{
    XMLParserObject* scanner = parser();
    XMLTagObject* into = tag();
    last = asMovie([&] { scanner->startParse(str("<a/><b/>"), false); });
    EXPECT_EQ(read(scanner, into), "0 1 a empty null");
    last = asMovie([&] { scanner->startParse(str("<c/>"), false); });
    EXPECT_EQ(read(scanner, into), "0 1 c empty null");
    EXPECT_EQ(read(scanner, into), "-1 1 c empty null");
    EXPECT_EQ(read(scanner, into), "-1 1 c empty null");
}

} // namespace
} // namespace ovrik::test
