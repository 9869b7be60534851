// The markup of XML values: the string forms, pretty printing, escaping, namespace
// declarations and generated prefixes, and the round trip of markup through the text
// builder.
//
// The expected markup is written out by hand from the serialiser's rules. Where a case
// is one of ECMA-357's (2nd edition) examples of ToString and ToXMLString, its comment
// names the example by what it shows; where this system's rules differ from ECMA-357,
// the comment says so.
#include "vm/library/tests/XMLTestFixture.h"

#include "vm/builtins/XMLSerializer.h"
#include "vm/core/ErrorMessages.h"

#include "vm/library/builtin_ids.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;

class XMLSerializerTest : public XMLTest {
protected:
    std::string stringForm(Atom value) { return coretest::text(asXML(value)->stringForm()); }
    void setPretty(bool pretty, int32_t indent)
    {
        xmlClass()->set_prettyPrinting(pretty);
        xmlClass()->set_prettyIndent(indent);
    }
    void keepCommentsAndInstructions()
    {
        xmlClass()->set_ignoreComments(false);
        xmlClass()->set_ignoreProcessingInstructions(false);
    }
    // An element with one text child holding `value` exactly (the text builder would
    // trim it).
    Atom withText(const char* element, const char* value)
    {
        const Atom x = xml(element);
        asXML(x)->setChildren(str(value));
        return x;
    }
};

INSTANTIATE_TEST_SUITE_P(Debugger, XMLSerializerTest, ::testing::Bool(), debuggerName);

TEST_P(XMLSerializerTest, StringAndMarkupForms)
{
    struct Case {
        const char* what;
        std::function<Atom()> make;
        const char* stringForm;
        const char* markup;
    };
    const Case cases[] = {
        // ECMA-357: ToString of an element with simple content is its text.
        {"simple content", [&] { return xml("<a>hi</a>"); }, "hi", "<a>hi</a>"},
        // ECMA-357: ToString of complex content is its ToXMLString.
        {"complex content", [&] { return xml("<a><b/></a>"); }, "<a>\n  <b/>\n</a>", "<a>\n  <b/>\n</a>"},
        {"no children", [&] { return xml("<a/>"); }, "", "<a/>"},
        {"an empty text child", [&] { return withText("<a/>", ""); }, "", "<a></a>"},
        {"a text node", [&] { return xml("t & u"); }, "t & u", "t &amp; u"},
        {"an attribute", [&] { return first(xml("<a x=\"1 &lt; 2\"/>"), "@x")->atom(); }, "1 < 2", "1 &lt; 2"},
        // Two levels of children: two spaces, then four.
        {"default indentation", [&] { return xml("<r><a><x/></a><b/></r>"); },
         "<r>\n  <a>\n    <x/>\n  </a>\n  <b/>\n</r>", "<r>\n  <a>\n    <x/>\n  </a>\n  <b/>\n</r>"},
        // Mixed content: every child on a line of its own, texts trimmed.
        {"mixed content", [&] { return xml("<a>x<b/>y</a>"); }, "<a>\n  x\n  <b/>\n  y\n</a>",
         "<a>\n  x\n  <b/>\n  y\n</a>"},
        // ECMA-357: a single text child stays on the line of its element, trimmed.
        {"trimmed text", [&] { return withText("<a/>", " a "); }, " a ", "<a>a</a>"},
        // ECMA-357 EscapeElementValue: "<", ">" and "&" in text.
        {"escaped text", [&] { return withText("<a/>", "1 > 0 < 2 & 3"); }, "1 > 0 < 2 & 3",
         "<a>1 &gt; 0 &lt; 2 &amp; 3</a>"},
        {"CDATA alone", [&] { return xml("<a><![CDATA[<b> & c]]></a>"); }, "<b> & c",
         "<a><![CDATA[<b> & c]]></a>"},
    };
    for (const Case& c : cases) {
        const Atom x = c.make();
        EXPECT_EQ(stringForm(x), c.stringForm) << c.what;
        EXPECT_EQ(markup(x), c.markup) << c.what;
    }
}

TEST_P(XMLSerializerTest, AttributeValuesAreEscapedAndGreaterThanStays)
{
    // ECMA-357 EscapeAttributeValue: the quotation mark, "<", "&", tab, line feed and
    // carriage return; ">" and the apostrophe are written as they are.
    const Atom x = xml("<a/>");
    asXML(x)->setAtomProperty(str("@q"), str("x\"y\tz&w>v<'\n\r"));
    EXPECT_EQ(markup(x), "<a q=\"x&quot;y&#x9;z&amp;w>v&lt;'&#xA;&#xD;\"/>");
    // Text keeps no such entities for whitespace, but ">" is escaped there.
    EXPECT_EQ(markup(withText("<a/>", "x\"y>")), "<a>x\"y&gt;</a>");
}

TEST_P(XMLSerializerTest, CommentsAndProcessingInstructions)
{
    keepCommentsAndInstructions();
    struct Case {
        const char* source;
        const char* markup;
    };
    const Case cases[] = {
        // A processing instruction with a target and an empty text keeps the space.
        {"<?name?>", "<?name ?>"},
        {"<?p  some text?>", "<?p some text?>"},
        {"<!-- c & d -->", "<!-- c & d -->"},
        // A single child that is no text goes on a line of its own.
        {"<r><?p v?></r>", "<r>\n  <?p v?>\n</r>"},
        {"<r><!--c--><![CDATA[<d>]]></r>", "<r>\n  <!--c-->\n  <![CDATA[<d>]]>\n</r>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(markup(xml(c.source)), c.markup) << c.source;
    // Their string forms are their markup too.
    EXPECT_EQ(stringForm(xml("<!--c-->")), "<!--c-->");
    // Simple content leaves comments and instructions out of its string form.
    EXPECT_EQ(stringForm(xml("<a>x<!--c-->y<?p?></a>")), "xy");
}

TEST_P(XMLSerializerTest, SettingsTurnIndentationOff)
{
    const auto document = [&] {
        const Atom r = xml("<r><a/><b><c/></b></r>");
        first(r, "a")->setChildren(str(" t "));
        return r;
    };
    struct Case {
        bool pretty;
        int32_t indent;
        const char* markup;
    };
    const Case cases[] = {
        {true, 2, "<r>\n  <a>t</a>\n  <b>\n    <c/>\n  </b>\n</r>"},
        {true, 4, "<r>\n    <a>t</a>\n    <b>\n        <c/>\n    </b>\n</r>"},
        {true, 0, "<r>\n<a>t</a>\n<b>\n<c/>\n</b>\n</r>"},
        // Different from ECMA-357, which knows no negative indent: -1 keeps the text as
        // it is and adds no whitespace, as prettyPrinting off does.
        {true, -1, "<r><a> t </a><b><c/></b></r>"},
        {false, 2, "<r><a> t </a><b><c/></b></r>"},
        {false, -1, "<r><a> t </a><b><c/></b></r>"},
    };
    for (const Case& c : cases) {
        setPretty(c.pretty, c.indent);
        EXPECT_EQ(markup(document()), c.markup) << c.pretty << " " << c.indent;
    }
}

TEST_P(XMLSerializerTest, NamespacesAreDeclaredWhereTheyAreFirstNeeded)
{
    struct Case {
        const char* what;
        std::function<Atom()> make;
        const char* markup;
    };
    const Case cases[] = {
        // ECMA-357: ToXMLString of an element with a namespaced attribute.
        {"a namespaced attribute", [&] { return xml("<r xmlns:p=\"u\" p:a=\"1\" b=\"2\"/>"); },
         "<r p:a=\"1\" b=\"2\" xmlns:p=\"u\"/>"},
        {"a default namespace", [&] { return xml("<r xmlns=\"u\"><a/></r>"); }, "<r xmlns=\"u\">\n  <a/>\n</r>"},
        // An undeclared namespace without a prefix becomes the default one while the
        // empty prefix is free.
        {"an undeclared namespace",
         [&] {
             const Atom x = xml("<r/>");
             asXML(x)->setNamespace(ns("u"));
             return x;
         },
         "<r xmlns=\"u\"/>"},
        // ... and takes "aaa" when it is not. Different from ECMA-357, which leaves the
        // prefix to the implementation.
        {"the empty prefix in use",
         [&] {
             const Atom p = xml("<p xmlns=\"v\"><c/></p>");
             asXML(p)->children()->xmlAt(0)->setNamespace(ns("u"));
             return p;
         },
         "<p xmlns=\"v\">\n  <aaa:c xmlns:aaa=\"u\"/>\n</p>"},
        // Different from ECMA-357: a declaration of the empty URI is never written, so
        // the child below is read back in the default namespace of its parent.
        {"the empty URI", [&] { return xml("<r xmlns=\"v\"><c xmlns=\"\"><d/></c></r>"); },
         "<r xmlns=\"v\">\n  <c>\n    <d/>\n  </c>\n</r>"},
        {"no namespace", [&] { return xml("<r xmlns=\"\"><a/></r>"); }, "<r>\n  <a/>\n</r>"},
        // An attribute never takes the empty prefix: unprefixed, it would be in no
        // namespace. Different from ECMA-357, which leaves the prefix to the
        // implementation.
        {"an attribute beside a default declaration of its URI",
         [&] { return xml("<r xmlns=\"u\" xmlns:p=\"u\" p:a=\"1\"/>"); }, "<r p:a=\"1\" xmlns=\"u\" xmlns:p=\"u\"/>"},
        {"an attribute in an undeclared namespace",
         [&] {
             const Atom x = xml("<r a=\"1\"/>");
             asXML(x)->attributes()->xmlAt(0)->setNamespace(ns("u"));
             return x;
         },
         "<r aaa:a=\"1\" xmlns:aaa=\"u\"/>"},
        // The XML namespace keeps its own prefix and is never declared.
        {"the XML namespace", [&] { return xml("<r xml:lang=\"en\"><xml:s/></r>"); },
         "<r xml:lang=\"en\">\n  <xml:s/>\n</r>"},
        // A declared URI is escaped as an attribute value is, so that a quotation mark
        // or "&" in it reads back.
        {"a URI with a quotation mark", [&] { return xml("<r xmlns:p=\"a&quot;b&amp;c&lt;d>\"/>"); },
         "<r xmlns:p=\"a&quot;b&amp;c&lt;d>\"/>"},
        // A child written alone declares what it inherits.
        {"a child alone",
         [&] {
             const Atom r = xml("<r xmlns:p=\"u\" xmlns=\"v\"><p:c a=\"1\"><d/></p:c></r>");
             return asXML(r)->children()->xmlAt(0)->atom();
         },
         "<p:c a=\"1\" xmlns:p=\"u\" xmlns=\"v\">\n  <d/>\n</p:c>"},
        // An inner declaration of a prefix hides the outer one from its children.
        {"a prefix declared again",
         [&] { return xml("<p:r xmlns:p=\"u\"><p:a xmlns:p=\"w\"><p:b/></p:a><p:c/></p:r>"); },
         "<p:r xmlns:p=\"u\">\n  <p:a xmlns:p=\"w\">\n    <p:b/>\n  </p:a>\n  <p:c/>\n</p:r>"},
        // A namespace set on an element with a prefix is declared on it.
        {"a prefixed namespace set",
         [&] {
             const Atom x = xml("<r><a/></r>");
             asXML(x)->setNamespace(ns("q", "u"));
             return x;
         },
         "<q:r xmlns:q=\"u\">\n  <a/>\n</q:r>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(markup(c.make()), c.markup) << c.what;
}

TEST_P(XMLSerializerTest, GeneratedPrefixesTakeTheFirstFreeOne)
{
    const auto declaration = [&](const char* prefix) {
        return Namespace::create(gc(), str(prefix), core.internStringLatin1("v"), NamespaceKind::Public,
                                 core.currentApiMask());
    };
    struct Case {
        std::vector<const char*> used;
        bool forAttribute;
        const char* generated;
    };
    const Case cases[] = {
        {{}, false, ""},
        {{"p"}, false, ""},
        {{""}, false, "aaa"},
        {{"", "aaa", "aab"}, false, "aac"},
        {{"", "aab"}, false, "aaa"},
        {{"aaa", "", "aaz"}, false, "aab"},
        {{"", "aaa", "aab", "aac", "aba"}, false, "aad"},
        // An attribute's prefix is never the empty one.
        {{}, true, "aaa"},
        {{"aaa"}, true, "aab"},
    };
    Namespace* u = atomPtr<Namespace>(ns("u"));
    for (const Case& c : cases) {
        XMLNamespaceList ancestors(gc(), 8);
        for (const char* prefix : c.used)
            ancestors.add(declaration(prefix));
        Namespace* made = generatePrefix(&core, u, ancestors, c.forAttribute);
        ASSERT_TRUE(isString(made->getPrefix()));
        EXPECT_EQ(coretest::text(atomPtr<String>(made->getPrefix())), c.generated) << c.used.size();
        EXPECT_EQ(coretest::text(made->getURI()), "u");
    }
}

// Every three-letter prefix in use: the markup goes on with four letters, so it never
// names a namespace without a prefix.
TEST_P(XMLSerializerTest, AfterAllThreeLetterPrefixesComeFourLetterOnes)
{
    std::string text = "<r xmlns=\"v\"";
    for (char x = 'a'; x <= 'z'; ++x) {
        for (char y = 'a'; y <= 'z'; ++y) {
            for (char z = 'a'; z <= 'z'; ++z)
                text += std::string(" xmlns:") + x + y + z + "=\"v\"";
        }
    }
    text += "><c/></r>";
    XMLObject* r = asXML(xml(text.c_str()));
    ASSERT_EQ(r->node()->declarationCount(), 1u + 26 * 26 * 26);
    XMLObject* c = r->children()->xmlAt(0);
    c->setNamespace(ns("u"));
    const std::string out = markup(c->atom());
    const std::string head = "<aaaa:c xmlns=\"v\" xmlns:aaa=\"v\" xmlns:aab=\"v\"";
    EXPECT_EQ(out.substr(0, head.size()), head);
    const std::string tail = " xmlns:zzy=\"v\" xmlns:zzz=\"v\" xmlns:aaaa=\"u\"/>";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// Markup read back gives the same markup: the tokenizer's fuzz seeds (without their
// mode byte), a few documents with every kind of node, and the entry script's twelve
// templates.
TEST_P(XMLSerializerTest, MarkupReadBackGivesTheSameMarkup)
{
    keepCommentsAndInstructions();
    const auto roundTrip = [&](Atom x, const std::string& what) {
        const std::string once = markup(x);
        Atom argv[] = {nullObjectAtom, stringAtom(core.newStringUTF8(once.data(), int32_t(once.size())))};
        const std::string twice = markup(xmlClass()->construct(1, argv));
        EXPECT_EQ(twice, once) << what;
    };
    // The tokenizer's "document" seed names the prefix p without declaring it, which
    // the builder refuses; declared, it reads.
    EXPECT_EQ(errorId([&] {
                  xml("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r a='1' p:b=\"&lt;&#65;\"><!-- c "
                      "--><?pi x?><![CDATA[<d>]]>t&amp;&nbsp;&#x41;<e/></r>");
              }),
              errors::kXmlPrefixNotBound);
    const char* documents[] = {
        ("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r a='1' p:b=\"&lt;&#65;\" xmlns:p=\"u\"><!-- c "
         "--><?pi x?><![CDATA[<d>]]>t&amp;&nbsp;&#x41;<e/></r>"),
        "<a x=\"1\" y='2'>text</a>",
        "<r xmlns=\"d\" xmlns:p=\"u\"><p:a p:x=\"&quot;\t&amp;\"><b>  spaced  </b></p:a><c/>tail</r>",
        "<p:r xmlns:p=\"u\"><p:a xmlns:p=\"w\"><p:b/></p:a><q xmlns=\"\"/></p:r>",
        "<r>\xe9\xe8<![CDATA[]]><!----><?t?></r>",
    };
    for (const char* document : documents) {
        for (const bool pretty : {true, false}) {
            xmlClass()->set_prettyPrinting(pretty);
            roundTrip(xml(document), document);
        }
    }
    xmlClass()->set_prettyPrinting(true);

    ScriptObject* global = toplevel->mainScriptEnv()->global();
    const uint32_t templates[] = {
        b::slot::extendsXml, b::slot::implementsXml, b::slot::constructorXml, b::slot::constantXml,
        b::slot::variableXml, b::slot::accessorXml, b::slot::methodXml, b::slot::parameterXml,
        b::slot::metadataXml, b::slot::argXml, b::slot::typeXml, b::slot::factoryXml,
    };
    for (const uint32_t slot : templates) {
        const Atom t = getSlotAtom(global, slot - 1);
        ASSERT_NE(XMLObject::as(t), nullptr) << slot;
        roundTrip(t, "template " + std::to_string(slot));
    }
}

} // namespace
} // namespace ovrik::test
