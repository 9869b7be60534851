// vello.xml.XMLNode as scripts use it: the text form (markup for elements, the escaped
// value for every other type), the links appendChild, insertBefore and removeNode keep,
// with errors 2102 and 2103, the child Array kept in step, clones shallow and deep, and
// the names, prefixes and namespace look-ups through "xmlns" attributes.
#include "api/system/tests/XMLFixture.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/exec/BindingOperations.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class XMLNodeTest : public XMLFixture {
protected:
    ScriptObject* element(const char* name) { return node(1, name); }
    ScriptObject* textNode(const char* value) { return node(3, value); }
    void append(ScriptObject* parent, ScriptObject* child)
    {
        call(parent, "appendChild", child ? child->atom() : nullObjectAtom);
    }
    void setAttribute(ScriptObject* n, const char* name, const char* value)
    {
        const Atom attributes = get(n, "attributes");
        last = asMovie([&] { atomPtr<ScriptObject>(attributes)->setAtomProperty(text(name), text(value)); });
    }
    ScriptObject* linkOf(ScriptObject* n, const char* name) { return objectAt(n, name); }
    // The names of the children along the links, then "|" and those of the child Array
    // when there is one.
    std::string children(ScriptObject* parent)
    {
        std::string out;
        for (ScriptObject* c = linkOf(parent, "firstChild"); c; c = linkOf(c, "nextSibling"))
            out += textOf(get(c, "nodeName")) + " ";
        return out;
    }
    std::string childArray(ScriptObject* parent)
    {
        auto* array = static_cast<ArrayObject*>(objectAt(parent, "childNodes"));
        std::string out;
        for (uint32_t i = 0; i < array->getLength(); ++i)
            out += textOf(get(array->getUintProperty(i), "nodeName")) + " ";
        return out;
    }
};

TEST_F(XMLNodeTest, TextFormWritesElementsAsMarkupAndEveryOtherTypeAsItsEscapedValue)
{
    struct Case {
        const char* name;
        ScriptObject* node;
        const char* text;
    };
    ScriptObject* withText = element("p");
    append(withText, textNode("a<b"));
    ScriptObject* noName = node(1, nullptr);
    setAttribute(noName, "k", "v");
    append(noName, textNode("t"));
    ScriptObject* attributed = element("e");
    setAttribute(attributed, "q", "\"'&");
    const std::vector<Case> cases = {
        {"an empty element", element("br"), "<br />"},
        {"an element with a text child", withText, "<p>a&lt;b</p>"},
        {"the five entities", textNode("& < > \" '"), "&amp; &lt; &gt; &quot; &apos;"},
        {"a null value", textNode(nullptr), ""},
        {"a CDATA node made by a script", node(4, "<x>"), "&lt;x&gt;"},
        {"a processing instruction made by a script", node(7, "p q"), "p q"},
        {"a comment made by a script", node(8, "c"), "c"},
        {"a DOCTYPE made by a script", node(10, "<!DOCTYPE d>"), "&lt;!DOCTYPE d&gt;"},
        {"an XML declaration made by a script", node(13, "xml v"), "xml v"},
        {"a null-name element writes its attributes and children only", noName, " k=\"v\"t"},
        {"attribute values are escaped, names are not", attributed, "<e q=\"&quot;&apos;&amp;\" />"},
        {"a name is written unescaped", element("a&b"), "<a&b />"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toText(c.node), c.text) << c.name;
}

TEST_F(XMLNodeTest, AppendAndInsertKeepTheLinksAndRefuseLoopsAndStrangers)
{
    ScriptObject* root = element("r");
    ScriptObject* a = element("a");
    ScriptObject* b = element("b");
    ScriptObject* c = element("c");
    objectAt(root, "childNodes");
    append(root, a);
    append(root, b);
    EXPECT_EQ(children(root), "a b ");
    EXPECT_EQ(childArray(root), "a b ");

    // Appending a present child leaves the order as it is.
    append(root, a);
    EXPECT_EQ(children(root), "a b ");

    // The receiver's own parent, by either method: 2103, nothing changed.
    append(a, root);
    EXPECT_EQ(raised(), "Error 2103");
    call(a, "insertBefore", root->atom(), nullObjectAtom);
    EXPECT_EQ(raised(), "Error 2103");
    append(a, a);
    EXPECT_EQ(raised(), "Error 2103");
    EXPECT_EQ(messageOf(last), "Error #2103: XML recursion failure: new child would create infinite loop.");

    // A present child or a foreign reference node: 2102.
    call(root, "insertBefore", a->atom(), b->atom());
    EXPECT_EQ(raised(), "Error 2102");
    call(root, "insertBefore", c->atom(), element("x")->atom());
    EXPECT_EQ(raised(), "Error 2102");
    EXPECT_EQ(messageOf(last), "Error #2102: The before XMLNode parameter must be a child of the caller.");
    EXPECT_EQ(children(root), "a b ");

    // A null new node: TypeError 1009.
    append(root, nullptr);
    EXPECT_EQ(raised(), "TypeError 1009");
    call(root, "insertBefore", nullObjectAtom, a->atom());
    EXPECT_EQ(raised(), "TypeError 1009");

    call(root, "insertBefore", c->atom(), b->atom());
    EXPECT_EQ(raised(), "nothing");
    EXPECT_EQ(children(root), "a c b ");
    EXPECT_EQ(childArray(root), "a c b ");
    EXPECT_EQ(linkOf(b, "previousSibling"), c);
    EXPECT_EQ(linkOf(c, "parentNode"), root);

    // With a null reference node insertBefore appends.
    ScriptObject* d = element("d");
    call(root, "insertBefore", d->atom(), nullObjectAtom);
    EXPECT_EQ(children(root), "a c b d ");
    EXPECT_EQ(linkOf(root, "lastChild"), d);

    // Moving a child of another parent takes it from there first.
    ScriptObject* other = element("o");
    append(other, b);
    EXPECT_EQ(children(root), "a c d ");
    EXPECT_EQ(childArray(root), "a c d ");
    EXPECT_EQ(children(other), "b ");
}

TEST_F(XMLNodeTest, RemoveNodeLinksTheFormerSiblingsAndKeepsItsOwnChildren)
{
    ScriptObject* root = element("r");
    ScriptObject* a = element("a");
    ScriptObject* b = element("b");
    ScriptObject* c = element("c");
    for (ScriptObject* child : {a, b, c})
        append(root, child);
    append(b, element("inner"));
    objectAt(root, "childNodes");
    call(b, "removeNode");
    EXPECT_EQ(children(root), "a c ");
    EXPECT_EQ(childArray(root), "a c ");
    EXPECT_EQ(linkOf(a, "nextSibling"), c);
    EXPECT_EQ(linkOf(c, "previousSibling"), a);
    for (const char* name : {"parentNode", "previousSibling", "nextSibling"})
        EXPECT_EQ(linkOf(b, name), nullptr) << name;
    EXPECT_EQ(children(b), "inner ");
    call(a, "removeNode");
    call(c, "removeNode");
    EXPECT_EQ(linkOf(root, "firstChild"), nullptr);
    EXPECT_EQ(linkOf(root, "lastChild"), nullptr);
    EXPECT_EQ(call(root, "hasChildNodes"), falseAtom);
    // A node with no parent is left alone.
    call(c, "removeNode");
    EXPECT_EQ(raised(), "nothing");
}

TEST_F(XMLNodeTest, ClonesCopyTheNodeAndWhenDeepTheWholeSubtree)
{
    ScriptObject* root = element("r");
    append(root, textNode("t&"));
    ScriptObject* inner = element("i");
    setAttribute(inner, "k", "v");
    append(root, inner);

    ScriptObject* shallow = atomPtr<ScriptObject>(call(root, "cloneNode", falseAtom));
    EXPECT_EQ(toText(shallow), "<r />");
    // The attributes were never read: the clone's stay null, which the text form shows
    // as nothing and the getter then makes.
    EXPECT_EQ(getSlotAtom(shallow, pg::slot::XMLNode__attributes - 1), nullObjectAtom);

    ScriptObject* deep = atomPtr<ScriptObject>(call(root, "cloneNode", trueAtom));
    EXPECT_EQ(toText(deep), "<r>t&amp;<i k=\"v\" /></r>");
    EXPECT_EQ(linkOf(deep, "parentNode"), nullptr);
    ScriptObject* innerClone = linkOf(deep, "lastChild");
    EXPECT_NE(innerClone, inner);
    EXPECT_NE(get(innerClone, "attributes"), get(inner, "attributes"));

    // A document's clone is a plain node.
    ScriptObject* doc = document("<a/>");
    ScriptObject* docClone = atomPtr<ScriptObject>(call(doc, "cloneNode", trueAtom));
    EXPECT_FALSE(toplevel->isInstanceOfPlayerClass(docClone->atom(), pg::cid::XMLDocument));
    EXPECT_EQ(toText(docClone), "<a />");
}

TEST_F(XMLNodeTest, NamesPrefixesAndNamespacesThroughXmlnsAttributes)
{
    ScriptObject* doc = document("<p:root xmlns:p=\"urn:p\" xmlns=\"urn:default\"><p:kid><plain/></p:kid>"
                                 "<q xmlns:p=\"urn:other\"/></p:root>");
    ScriptObject* root = linkOf(doc, "firstChild");
    ScriptObject* kid = linkOf(root, "firstChild");
    ScriptObject* plain = linkOf(kid, "firstChild");
    ScriptObject* q = linkOf(root, "lastChild");
    EXPECT_EQ(textOf(get(root, "localName")), "root");
    EXPECT_EQ(textOf(get(root, "prefix")), "p");
    EXPECT_EQ(textOf(get(plain, "prefix")), "");
    EXPECT_EQ(textOf(get(plain, "localName")), "plain");
    EXPECT_EQ(textOf(get(textNode("x"), "prefix")), "(null)");

    EXPECT_EQ(textOf(get(root, "namespaceURI")), "urn:p");
    EXPECT_EQ(textOf(get(kid, "namespaceURI")), "urn:p");
    EXPECT_EQ(callText(plain, "getNamespaceForPrefix", text("p")), "urn:p");
    EXPECT_EQ(textOf(get(plain, "namespaceURI")), "urn:default");
    EXPECT_EQ(callText(q, "getNamespaceForPrefix", text("p")), "urn:other");
    EXPECT_EQ(callText(plain, "getNamespaceForPrefix", text("none")), "(null)");

    EXPECT_EQ(callText(plain, "getPrefixForNamespace", text("urn:p")), "p");
    EXPECT_EQ(callText(plain, "getPrefixForNamespace", text("urn:default")), "");
    EXPECT_EQ(callText(q, "getPrefixForNamespace", text("urn:other")), "p");
    EXPECT_EQ(callText(plain, "getPrefixForNamespace", text("urn:none")), "(null)");

    // A null prefix meets the default declaration's length test.
    call(root, "getNamespaceForPrefix", nullStringAtom);
    EXPECT_EQ(raised(), "TypeError 1009");
}

} // namespace
} // namespace ovrik::test
