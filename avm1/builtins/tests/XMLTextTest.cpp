// XML text into the older engine's tree and back: statuses and what a failed parse
// keeps, ignoreWhite by version, attributes and their order, entity references, CDATA,
// declarations, the id rule by version, re-parsing, and the escaping of text.
#include "avm1/builtins/tests/XMLFixture.h"

#include "avm1/builtins/XMLText.h"

namespace vello {
namespace {

using XMLTextTest = test::XMLFixture;

TEST_F(XMLTextTest, StatusesOfTheParse)
{
    const struct {
        const char* text;
        int32_t status;
        const char* kept;
    } cases[] = {
        {"", 0, ""},
        {"<a><b /></a>", 0, "<a><b /></a>"},
        {"<a>", -9, "<a />"},
        {"</a>", -10, ""},
        {"<a><b></a>", -9, "<a><b /></a>"},
        {"<a><b></c>", -10, "<a><b /></a>"},
        {"<abc></ab>", 0, "<abc />"},
        {"<abc></ >", 0, "<abc />"},
        {"<ab></abc>", -10, "<ab />"},
        {"<a>x<![CDATA[y", -2, "<a>x</a>"},
        {"<?xml v", -3, ""},
        {"<!DOCTYPE d", -4, ""},
        {"<a><!-- c", -5, "<a />"},
        {"<a><>", -6, "<a />"},
        {"<a b=\"<\" />", -8, ""},
    };
    for (const auto& c : cases) {
        ScriptObject* const document = newXML(c.text);
        EXPECT_EQ(text(get(document, "status")), std::to_string(c.status)) << c.text;
        EXPECT_EQ(toString(document), c.kept) << c.text;
    }
}

TEST_F(XMLTextTest, IgnoreWhiteDropsBlankTextByVersion)
{
    const struct {
        int version;
        const char* text;
        const char* serialised;
        uint32_t topLevel;
    } cases[] = {
        {6, "<a> <b /> x </a>", "<a><b /> x </a>", 1},
        {6, "<a />  ", "<a />", 1},
        // Up to SWF 5 the blank end of the text is one empty text node.
        {5, "<a />  ", "<a />", 2},
    };
    for (const auto& c : cases) {
        useVersion(c.version);
        prototypeOf(m_xml)->setMember(name("ignoreWhite"), boolean(true));
        ScriptObject* const document = newXML(c.text);
        EXPECT_EQ(toString(document), c.serialised) << c.version << " " << c.text;
        EXPECT_EQ(object(document, "childNodes")->getLength(), c.topLevel) << c.version << " " << c.text;
    }
    useVersion(10);
    ScriptObject* const document = newXML("");
    set(document, "ignoreWhite", boolean(false));
    call(document, "parseXML", {string("<a> </a>")});
    EXPECT_EQ(toString(document), "<a> </a>") << "the document's own setting over the prototype's";
}

TEST_F(XMLTextTest, AttributesKeepTheirFirstValueAndTheirSourceOrder)
{
    ScriptObject* const document = newXML("<a x=\"1\" y='2' x=\"3\" z=\"&lt;&amp;\" />");
    ScriptObject* const a = object(document, "firstChild");
    EXPECT_EQ(text(get(object(a, "attributes"), "x")), "1");
    EXPECT_EQ(toString(document), "<a y=\"2\" x=\"1\" z=\"&lt;&amp;\" />");
    ScriptObject* const ordered = newXML("<a b=\"1\" c=\"2\" d=\"3\" />");
    EXPECT_EQ(toString(ordered), "<a b=\"1\" c=\"2\" d=\"3\" />");
    // Added by script: newest first.
    object(object(ordered, "firstChild"), "attributes")->setMember(name("e"), string("4"));
    EXPECT_EQ(toString(ordered), "<a e=\"4\" b=\"1\" c=\"2\" d=\"3\" />");
}

TEST_F(XMLTextTest, EntityReferencesOfTextValues)
{
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"&lt;&#65;&#x42;&foo;&#X43;", "<AB&foo;&#X43;"},
        {"&amp;&gt;&quot;&apos;", "&>\"'"},
        {"&#65x;&# 66;&#+67;", "ABC"},
        {"&#;&#x;&", "&#;&#x;&"},
        {"a & b; c", "a & b; c"},
        {"&LT;", "&LT;"},
    };
    for (const auto& c : cases) {
        const std::string source = std::string("<a>") + c.text + "</a>";
        ScriptObject* const value = object(object(newXML(source.c_str()), "firstChild"), "firstChild");
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(text(get(value, "nodeValue")), c.value) << c.text;
    }
    ScriptObject* const nbsp = object(object(newXML("<a>&nbsp;</a>"), "firstChild"), "firstChild");
    StringRep16* rep = nullptr;
    player().scriptConversions().toStringRep(rep, get(nbsp, "nodeValue"));
    ASSERT_TRUE(rep && rep->length() == 1);
    EXPECT_EQ(rep->buffer()[0], 0xA0);
}

TEST_F(XMLTextTest, CDataIsTextAndComesBackEscaped)
{
    ScriptObject* const document = newXML("<a><![CDATA[<b>&amp;]]><!-- gone --></a>");
    ScriptObject* const value = object(object(document, "firstChild"), "firstChild");
    EXPECT_EQ(text(get(value, "nodeValue")), "<b>&amp;") << "not decoded";
    EXPECT_EQ(text(get(value, "nodeType")), "3");
    EXPECT_EQ(toString(document), "<a>&lt;b&gt;&amp;amp;</a>");
}

TEST_F(XMLTextTest, DeclarationsJoinAndDoctypesReplace)
{
    ScriptObject* const document = newXML("<?xml a?><?xml b?><!DOCTYPE x><!DOCTYPE y><r />");
    EXPECT_EQ(text(get(document, "xmlDecl")), "<?xml a?><?xml b?>");
    EXPECT_EQ(text(get(document, "docTypeDecl")), "<!DOCTYPE y>");
    EXPECT_EQ(toString(document), "<?xml a?><?xml b?><!DOCTYPE y><r />");

    const char* const roundTrip = "<?xml version=\"1.0\"?><a b=\"c\" />";
    EXPECT_EQ(toString(newXML(roundTrip)), roundTrip);
}

TEST_F(XMLTextTest, TheIdRuleByVersion)
{
    const struct {
        int version;
        bool mapped;
    } cases[] = {{7, false}, {8, true}};
    for (const auto& c : cases) {
        useVersion(c.version);
        ScriptObject* const document = newXML("<r><c id=\"n\" /><d id=\"\" /></r>");
        ScriptObject* const child = object(object(document, "firstChild"), "firstChild");
        ScriptObject* const holder = c.mapped ? object(document, "idMap") : document;
        ASSERT_TRUE(holder) << c.version;
        EXPECT_EQ(object(holder, "n"), child) << c.version;
        EXPECT_EQ(holder->findMember(name("")), nullptr) << c.version << ": an empty id names nothing";
    }
    // An idMap that is no object is replaced.
    ScriptObject* const document = newXML("");
    document->setMember(name("idMap"), number(1));
    call(document, "parseXML", {string("<c id=\"m\" />")});
    ASSERT_TRUE(object(document, "idMap"));
    EXPECT_EQ(object(object(document, "idMap"), "m"), object(document, "firstChild"));
}

TEST_F(XMLTextTest, ParsingAgainReplacesTheContent)
{
    ScriptObject* const document = newXML("<?xml v?><a><b /></a>");
    ScriptObject* const a = object(document, "firstChild");
    call(document, "parseXML", {string("")});
    EXPECT_TRUE(get(document, "firstChild").isNull());
    EXPECT_TRUE(get(document, "xmlDecl").isUndefined());
    EXPECT_TRUE(get(a, "parentNode").isNull());
    EXPECT_EQ(text(get(document, "status")), "0");
    call(document, "parseXML", {string("<c />")});
    EXPECT_EQ(toString(document), "<c />");
}

TEST_F(XMLTextTest, DeepDocumentsNeedNoDeepStack)
{
    constexpr int kDepth = 200000;
    std::string deep;
    for (int i = 0; i < kDepth; ++i)
        deep += "<a>";
    for (int i = 0; i < kDepth; ++i)
        deep += "</a>";
    ScriptObject* const document = newXML(deep.c_str());
    EXPECT_EQ(text(get(document, "status")), "0");
    ScriptObject* const copy = call(document, "cloneNode", {boolean(true)}).object();
    ASSERT_TRUE(copy);
    const std::string written = toString(copy);
    EXPECT_EQ(written.size(), size_t(kDepth) * 7 - 2);
}

TEST_F(XMLTextTest, EscapingLeavesPlainTextAlone)
{
    StringRep16* const plain = StringRep16::fromCString(player(), "plain text", 10);
    EXPECT_EQ(escapeXML(player(), plain), plain);
    StringRep16* const marked = StringRep16::fromCString(player(), "<\"&'>", 10);
    const OwnedCString escaped(escapeXML(player(), marked)->toCString());
    EXPECT_STREQ(escaped.get(), "&lt;&quot;&amp;&apos;&gt;");
}

} // namespace
} // namespace vello
