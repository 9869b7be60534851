// The older engine's XML node tree through the methods and properties scripts use: the
// child list's operations and their refusals, declaration nodes of SWF 5 documents,
// names and namespaces, clones, and the bindings' argument rules and properties.
#include "avm1/builtins/tests/XMLFixture.h"

#include "avm1/builtins/XMLTree.h"

namespace vello {
namespace {

class XMLTreeTest : public test::XMLFixture {
protected:
    // The document's first element.
    ScriptObject* rootOf(ScriptObject* document) { return object(document, "firstChild"); }
};

TEST_F(XMLTreeTest, AppendingAChildOfTheSameParentAgainMovesNothing)
{
    ScriptObject* const document = newXML("<r><a /><b /></r>");
    ScriptObject* const r = rootOf(document);
    ScriptObject* const a = object(r, "firstChild");
    ScriptObject* const b = object(r, "lastChild");
    call(r, "appendChild", {word(b)});
    call(r, "appendChild", {word(a)});
    EXPECT_EQ(toString(document), "<r><a /><b /></r>");
    EXPECT_EQ(object(r, "firstChild"), a);
    EXPECT_EQ(object(a, "nextSibling"), b);
}

TEST_F(XMLTreeTest, ANodeIsNeverPutBelowItself)
{
    // Refused from SWF 8 by the format's rule, and below it as well, so that the tree
    // never becomes cyclic.
    for (const int version : {6, 7, 8, 10}) {
        useVersion(version);
        ScriptObject* const document = newXML("<r><a><b /></a></r>");
        ScriptObject* const r = rootOf(document);
        ScriptObject* const a = object(r, "firstChild");
        ScriptObject* const b = object(a, "firstChild");
        call(r, "appendChild", {word(r)});
        call(a, "appendChild", {word(r)});
        call(b, "appendChild", {word(r)});
        call(b, "insertBefore", {word(a), null()});
        call(a, "insertBefore", {word(r), word(b)});
        EXPECT_EQ(toString(document), "<r><a><b /></a></r>") << version;
        EXPECT_EQ(object(r, "parentNode"), document) << version;
    }
}

TEST_F(XMLTreeTest, InsertBeforeTakesAChildReferenceOrAppends)
{
    ScriptObject* const foreign = rootOf(newXML("<f />"));
    ScriptObject* const plain = player().newScriptObject();
    const struct {
        const char* name;
        std::vector<ScriptAtom> rest;  // after the node inserted
        const char* after;
    } cases[] = {
        {"one argument: nothing", {}, "<r><a /></r>"},
        {"a null reference: nothing", {null()}, "<r><a /></r>"},
        {"a reference of another parent: nothing", {word(foreign)}, "<r><a /></r>"},
        {"an undefined reference: appended", {ScriptAtom()}, "<r><a /><n /></r>"},
        {"a reference that is no node: appended", {word(plain)}, "<r><a /><n /></r>"},
        {"before the first child", {ScriptAtom::fromWord(0)}, "<r><n /><a /></r>"},
    };
    for (const auto& c : cases) {
        ScriptObject* const document = newXML("<r><a /></r>");
        ScriptObject* const r = rootOf(document);
        ScriptObject* const n = rootOf(newXML("<n />"));
        std::vector<ScriptAtom> args = {word(n)};
        for (const ScriptAtom& value : c.rest)
            args.push_back(value.word() == 0 ? word(object(r, "firstChild")) : value);
        call(r, "insertBefore", args);
        EXPECT_EQ(toString(document), c.after) << c.name;
    }
}

TEST_F(XMLTreeTest, RemovingTheOnlyChildEmptiesTheList)
{
    ScriptObject* const document = newXML("<r><a /></r>");
    ScriptObject* const r = rootOf(document);
    ScriptObject* const children = object(r, "childNodes");
    ASSERT_TRUE(children);
    EXPECT_EQ(children->getLength(), 1u);
    ScriptObject* const a = object(r, "firstChild");
    call(a, "removeNode");
    EXPECT_TRUE(get(r, "firstChild").isNull());
    EXPECT_EQ(children->getLength(), 0u) << "the array a script holds is refreshed";
    EXPECT_TRUE(get(a, "parentNode").isNull());
    EXPECT_EQ(call(r, "hasChildNodes").word(), ScriptAtom::kFalse);
    // A node without a parent: nothing happens.
    call(a, "removeNode");
    EXPECT_EQ(toString(a), "<a />");
}

TEST_F(XMLTreeTest, DeclarationNodesOfSwf5StandOutsideTheSiblingChain)
{
    useVersion(5);
    ScriptObject* const document = newXML("<?xml version=\"1.0\"?><a /><!DOCTYPE d>");
    ScriptObject* const a = object(document, "firstChild");
    ASSERT_TRUE(a);
    EXPECT_EQ(text(get(a, "nodeName")), "a");
    EXPECT_EQ(object(document, "lastChild"), a) << "the last child is a declaration";
    EXPECT_TRUE(get(a, "nextSibling").isNull());
    ScriptObject* const children = object(document, "childNodes");
    ASSERT_TRUE(children);
    ASSERT_EQ(children->getLength(), 3u);
    ScriptAtom element;
    children->getElementAt(0, element);
    EXPECT_TRUE(element.isUndefined());
    children->getElementAt(1, element);
    EXPECT_EQ(element.object(), a);
    children->getElementAt(2, element);
    EXPECT_TRUE(element.isUndefined());

    useVersion(6);
    ScriptObject* const later = newXML("<?xml version=\"1.0\"?><a />");
    EXPECT_EQ(object(later, "childNodes")->getLength(), 1u) << "no declaration nodes from SWF 6";
}

TEST_F(XMLTreeTest, PrefixAndLocalNameSplitAtTheFirstInnerColon)
{
    const struct {
        double type;
        const char* name;
        const char* prefix;
        const char* localName;
    } cases[] = {
        {1, "a:b", "a", "b"}, {1, "a:", "", "a:"}, {1, "a:b:c", "a", "b:c"}, {1, "ab", "", "ab"}, {3, "text", "null", "null"},
    };
    for (const auto& c : cases) {
        ScriptObject* const node = newNode(c.type, c.name);
        EXPECT_EQ(text(get(node, "prefix")), c.prefix) << c.name;
        EXPECT_EQ(text(get(node, "localName")), c.localName) << c.name;
    }
}

TEST_F(XMLTreeTest, NamespacesAreFoundUpTheTreeAndCachedUntilTheNameChanges)
{
    ScriptObject* const document = newXML("<r xmlns:p=\"u1\" xmlns=\"d\" xmlns:e=\"\"><p:c><q /></p:c></r>");
    ScriptObject* const r = rootOf(document);
    ScriptObject* const c = object(r, "firstChild");
    ScriptObject* const q = object(c, "firstChild");
    EXPECT_EQ(text(get(c, "namespaceURI")), "u1") << "declared on the parent";
    EXPECT_EQ(text(get(q, "namespaceURI")), "d") << "the default, two levels up";
    EXPECT_EQ(text(call(q, "getNamespaceForPrefix", {string("p")})), "u1");
    EXPECT_EQ(text(call(q, "getNamespaceForPrefix", {string("e")})), "null") << "an empty URI";
    EXPECT_EQ(text(call(q, "getNamespaceForPrefix", {string("z")})), "null");
    EXPECT_EQ(text(call(q, "getPrefixForNamespace", {string("u1")})), "p");
    EXPECT_EQ(text(call(q, "getPrefixForNamespace", {string("d")})), "") << "a default declaration";
    EXPECT_EQ(text(call(q, "getPrefixForNamespace", {string("none")})), "null");

    object(r, "attributes")->setMember(name("xmlns:p"), string("u2"));
    EXPECT_EQ(text(get(c, "namespaceURI")), "u1") << "cached";
    set(c, "nodeName", string("p:c"));
    EXPECT_EQ(text(get(c, "namespaceURI")), "u2") << "a new name clears the cache";
}

TEST_F(XMLTreeTest, AShallowCloneCopiesNameAndAttributesOnly)
{
    ScriptObject* const r = rootOf(newXML("<r a=\"1\"><c /></r>"));
    ScriptObject* const copy = call(r, "cloneNode", {boolean(false)}).object();
    ASSERT_TRUE(copy);
    EXPECT_EQ(toString(copy), "<r a=\"1\" />");
    EXPECT_TRUE(get(copy, "parentNode").isNull());
    object(copy, "attributes")->setMember(name("a"), string("2"));
    EXPECT_EQ(toString(r), "<r a=\"1\"><c /></r>") << "the source keeps its attribute";

    ScriptObject* const deep = call(r, "cloneNode", {boolean(true)}).object();
    ASSERT_TRUE(deep);
    EXPECT_EQ(toString(deep), "<r a=\"1\"><c /></r>");
    EXPECT_NE(object(deep, "firstChild"), object(r, "firstChild"));
}

TEST_F(XMLTreeTest, NameAndValueFollowTheTextFormNotTheType)
{
    ScriptObject* const textNode = newNode(3, "v");
    set(textNode, "nodeName", string("n"));
    EXPECT_EQ(text(get(textNode, "nodeName")), "n");
    EXPECT_TRUE(get(textNode, "nodeValue").isNull());
    ScriptObject* const element = newNode(1, "e");
    set(element, "nodeValue", string("w"));
    EXPECT_TRUE(get(element, "nodeName").isNull());
    EXPECT_EQ(text(get(element, "nodeValue")), "w");
    set(element, "nodeValue", ScriptAtom());
    EXPECT_EQ(text(get(element, "nodeValue")), "w") << "undefined stores nothing";
    EXPECT_EQ(text(get(element, "nodeType")), "1");
    set(element, "nodeType", number(3));
    EXPECT_EQ(text(get(element, "nodeType")), "1") << "read-only";
}

TEST_F(XMLTreeTest, TheNodeConstructorWantsANewExpression)
{
    ScriptObject* const plain = player().newScriptObject();
    plain->setMember(name("make"), word(m_node));
    call(plain, "make", {number(1), string("a")});
    EXPECT_EQ(plain->type(), ScriptObject::kTypePlain) << "called, not constructed";

    const struct {
        double type;
        const char* expected;
    } cases[] = {{257, "1"}, {3.7, "3"}, {-1, "255"}};
    for (const auto& c : cases)
        EXPECT_EQ(text(get(newNode(c.type, "x"), "nodeType")), c.expected) << c.type;
    EXPECT_EQ(construct(m_node, {number(1)})->type(), ScriptObject::kTypePlain) << "one argument";
}

TEST_F(XMLTreeTest, DocumentPropertiesAndTheirDefaults)
{
    ScriptObject* const document = newXML("");
    EXPECT_TRUE(get(document, "loaded").isUndefined());
    EXPECT_TRUE(get(document, "xmlDecl").isUndefined());
    EXPECT_TRUE(get(document, "docTypeDecl").isUndefined());
    EXPECT_EQ(text(get(document, "status")), "0");
    EXPECT_EQ(get(document, "ignoreWhite").word(), ScriptAtom::kFalse);
    set(document, "loaded", number(1));
    EXPECT_EQ(get(document, "loaded").word(), ScriptAtom::kTrue);
    const struct {
        double value;
        const char* stored;
    } statuses[] = {{3.9, "3"}, {-3.9, "-3"}, {4294967297.0, "1"}};
    for (const auto& s : statuses) {
        set(document, "status", number(s.value));
        EXPECT_EQ(text(get(document, "status")), s.stored) << s.value;
    }
    ScriptObject* const node = newNode(1, "n");
    EXPECT_TRUE(get(node, "status").isUndefined()) << "a node has no document properties";
}

TEST_F(XMLTreeTest, ContentTypeComesFromThePrototypeFromSwf6)
{
    prototypeOf(m_xml)->setMember(name("contentType"), string("text/xml"));
    const struct {
        int version;
        const char* read;
    } cases[] = {{5, "application/x-www-form-urlencoded"}, {6, "text/xml"}};
    for (const auto& c : cases) {
        useVersion(c.version);
        ScriptObject* const document = newXML("");
        EXPECT_EQ(text(get(document, "contentType")), c.read) << c.version;
        set(document, "contentType", string("a/b"));
        EXPECT_EQ(text(get(document, "contentType")), "a/b") << c.version;
    }
    useVersion(10);
    ScriptObject* const inheriting = newXML("");
    prototypeOf(m_xml)->findMember(name("contentType"))->m_value.release();
    EXPECT_EQ(text(get(inheriting, "contentType")), "application/x-www-form-urlencoded");
}

TEST_F(XMLTreeTest, NodesMadeWithoutTheXMLNodeClassGetNoProperties)
{
    m_global->deleteMember(name("XMLNode"));
    ScriptObject* const document = newXML("<a />");
    ScriptObject* const a = object(document, "firstChild");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getPrototype(), nullptr);
    EXPECT_TRUE(get(a, "nodeName").isUndefined());
    ScriptObject* const plain = player().newScriptObject();
    EXPECT_TRUE(get(plain, "nodeName").isUndefined()) << "nothing on Object's prototype";
    EXPECT_EQ(text(call(document, "toString")), "<a />");
}

TEST_F(XMLTreeTest, FactoriesAndTheDataReceiverMarker)
{
    ScriptObject* const document = newXML("");
    ScriptObject* const element = call(document, "createElement", {string("e")}).object();
    ScriptObject* const textNode = call(document, "createTextNode", {string("a<b")}).object();
    ASSERT_TRUE(element && textNode);
    call(element, "appendChild", {word(textNode)});
    call(document, "appendChild", {word(element)});
    EXPECT_EQ(toString(document), "<e>a&lt;b</e>");
    EXPECT_TRUE(call(document, "createElement").isUndefined()) << "without an argument";
    EXPECT_TRUE(call(element, "createElement", {string("x")}).isUndefined()) << "not a document";

    ScriptObject* const receiver = construct(makeFunction(253, 13, true), {});
    EXPECT_EQ(receiver->type(), ScriptObject::kTypeDataReceiver);
}

} // namespace
} // namespace vello
