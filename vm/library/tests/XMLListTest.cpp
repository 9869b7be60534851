// XMLList objects: reads through a list, assignments through it (to its one item, to
// the place an empty list resolves to, to indexes in and past it), deletes, calls, the
// string forms, enumeration and the list methods.
#include "vm/library/tests/XMLTestFixture.h"

#include "vm/core/ErrorMessages.h"
#include "vm/core/NamespaceSet.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

using Items = std::vector<std::string>;

class XMLListTest : public XMLTest {
protected:
    Atom children(Atom x) { return asXML(x)->children()->atom(); }
    // The name as compiled code writes it: in the open namespaces, public and AS3.
    Multiname openName(const char* name)
    {
        NamespaceSet* open = NamespaceSet::create(gc(), 2);
        open->setNamespaceAt(0, core.findPublicNamespace());
        open->setNamespaceAt(1, core.internNamespace(core.newNamespace(core.internStringLatin1(builtin::uri::AS3),
                                                                       NamespaceKind::Public, core.currentApiMask())));
        return Multiname(open, core.internStringLatin1(name));
    }
};

INSTANTIATE_TEST_SUITE_P(Debugger, XMLListTest, ::testing::Bool(), debuggerName);

TEST_P(XMLListTest, ReadsGatherWhatTheElementItemsAnswer)
{
    const Atom l = list("<a><x/></a>t<b><x>1</x><x/></b>");
    EXPECT_EQ(items(get(l, "x")), (Items{"x", "x('1')", "x"}));
    EXPECT_EQ(asList(get(l, "@none"))->length(), 0u);
    EXPECT_TRUE(asList(l)->hasAtomProperty(str("x")));
    EXPECT_FALSE(asList(l)->hasAtomProperty(str("y")));
    // Indexes read and test the items.
    EXPECT_EQ(asList(l)->getUintProperty(1), asList(l)->xmlAt(1)->atom());
    EXPECT_EQ(asList(l)->getUintProperty(5), undefinedAtom);
    EXPECT_EQ(asList(l)->getAtomProperty(str("5")), undefinedAtom);
    EXPECT_TRUE(asList(l)->hasAtomProperty(str("2")));
    EXPECT_FALSE(asList(l)->hasAtomProperty(str("3")));
    EXPECT_EQ(asList(list(""))->length(), 0u);
    // Descendants in document order, item after item.
    Multiname x(core.findPublicNamespace(), core.internStringLatin1("x"));
    EXPECT_EQ(items(asList(l)->getDescendants(&x)), (Items{"x", "x('1')", "x"}));

    // A for-in loop sees "0", "1" ... with the items as values.
    XMLListObject* three = asList(list("<a/><b/><c/>"));
    std::vector<std::string> names;
    for (int32_t index = three->nextNameIndex(0); index != 0; index = three->nextNameIndex(index)) {
        names.push_back(text(three->nextName(index)));
        EXPECT_EQ(three->nextValue(index), three->xmlAt(uint32_t(index - 1))->atom());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_P(XMLListTest, AssignmentsThroughTheList)
{
    // Through one item: that item's property.
    const Atom r = xml("<r><a/></r>");
    asList(get(r, "a"))->setAtomProperty(str("b"), str("v"));
    EXPECT_EQ(tree(r), "r(a(b('v')))");
    // Through two: TypeError 1089.
    const Atom two = xml("<r><a/><a/></r>");
    EXPECT_EQ(errorId([&] { asList(get(two, "a"))->setAtomProperty(str("b"), str("v")); }),
              errors::kXmlAssignmentToMultiItemList);
    // Through an empty list, the place it resolves to is made first.
    const Atom x = xml("<x/>");
    asList(get(x, "a"))->setAtomProperty(str("b"), str("v"));
    EXPECT_EQ(tree(x), "x(a(b('v')))");
    // ... unless it resolves through a list of two: 1089 again.
    const Atom below = get(get(two, "a"), "b");
    EXPECT_EQ(errorId([&] { asList(below)->setAtomProperty(str("c"), str("v")); }),
              errors::kXmlAssignmentToMultiItemList);
    // A list without target resolves to nothing: nothing happens.
    const Atom loose = list("");
    asList(loose)->setAtomProperty(str("c"), str("v"));
    EXPECT_EQ(asList(loose)->length(), 0u);
}

TEST_P(XMLListTest, AssigningPastTheEndMakesANewItem)
{
    // The children named item of x: a new element after x's last child, then its text.
    const Atom x = xml("<x><p/></x>");
    XMLListObject* named = asList(get(x, "item"));
    named->setUintProperty(0, str("t"));
    EXPECT_EQ(tree(x), "x(p,item('t'))");
    ASSERT_EQ(named->length(), 1u);
    EXPECT_EQ(named->xmlAt(0)->node(), asXML(x)->node()->childAt(1));
    // An attribute of x: made on x, and the list's item is that attribute.
    XMLListObject* attribute = asList(get(x, "@a"));
    attribute->setUintProperty(0, makeIntAtom(5));
    ASSERT_EQ(asXML(x)->node()->attributeCount(), 1u);
    EXPECT_EQ(markup(x), "<x a=\"5\">\n  <p/>\n  <item>t</item>\n</x>");
    ASSERT_EQ(attribute->length(), 1u);
    EXPECT_EQ(attribute->xmlAt(0)->node(), asXML(x)->node()->attributeAt(0));
    // An attribute that exists is not made again.
    asList(get(x, "@a"))->setUintProperty(1, str("6"));
    EXPECT_EQ(asXML(x)->node()->attributeCount(), 1u);
    // Past the end of the children: after the last of them.
    XMLListObject* all = asXML(x)->children();
    all->setUintProperty(9, xml("<z/>"));
    EXPECT_EQ(tree(x), "x(p,item('t'),z)");
    EXPECT_EQ(all->length(), 3u);
    // Without a target a new item has no place in a tree.
    XMLListObject* loose = asList(list(""));
    loose->setUintProperty(0, xml("<q/>"));
    EXPECT_EQ(items(loose->atom()), Items{"q"});
}

TEST_P(XMLListTest, AssigningToAnItemReplacesItsNode)
{
    struct Case {
        const char* what;
        uint32_t index;
        std::function<Atom()> value;
        const char* tree;
        Items items;
    };
    const Case cases[] = {
        // Three items in place of one: seven items, the nodes in the replaced one's place.
        {"a list of three", 1, [&] { return list("<x/><y/><z/>"); }, "r(a,x,y,z,c,d,e)",
         {"a", "x", "y", "z", "c", "d", "e"}},
        {"an element", 2, [&] { return xml("<x/>"); }, "r(a,b,x,d,e)", {"a", "b", "x", "d", "e"}},
        // A string goes into the element's children.
        {"a string", 0, [&] { return str("s"); }, "r(a('s'),b,c,d,e)", {"a('s')", "b", "c", "d", "e"}},
    };
    for (const Case& c : cases) {
        const Atom r = xml("<r><a/><b/><c/><d/><e/></r>");
        XMLListObject* all = asXML(r)->children();
        ASSERT_EQ(all->length(), 5u);
        all->setUintProperty(c.index, c.value());
        EXPECT_EQ(tree(r), c.tree) << c.what;
        EXPECT_EQ(items(all->atom()), c.items) << c.what;
    }
    // An attribute item takes the string form, in its element.
    const Atom x = xml("<x a=\"1\"/>");
    XMLListObject* attributes = asXML(x)->attributes();
    attributes->setUintProperty(0, xml("<v>2</v>"));
    EXPECT_EQ(markup(x), "<x a=\"2\"/>");
    // A text item is replaced in its parent.
    const Atom t = xml("<t>old<b/></t>");
    XMLListObject* texts = asXML(t)->text();
    texts->setUintProperty(0, str("new"));
    EXPECT_EQ(tree(t), "t('new',b)");
    EXPECT_EQ(items(texts->atom()), Items{"'new'"});
}

TEST_P(XMLListTest, DeletesThroughTheList)
{
    const Atom r = xml("<r a=\"1\"><x/><y><x/></y><x/></r>");
    XMLListObject* all = asXML(r)->children();
    // An index: out of the list and out of the tree.
    EXPECT_TRUE(all->delUintProperty(0));
    EXPECT_EQ(tree(r), "r(y(x),x)");
    EXPECT_EQ(items(all->atom()), (Items{"y(x)", "x"}));
    EXPECT_TRUE(all->delUintProperty(7));
    // A name: from every element item.
    EXPECT_TRUE(all->deleteAtomProperty(str("x")));
    EXPECT_EQ(tree(r), "r(y,x)");
    // An attribute item leaves its element.
    XMLListObject* attributes = asXML(r)->attributes();
    EXPECT_TRUE(attributes->delUintProperty(0));
    EXPECT_EQ(markup(r), "<r>\n  <y/>\n  <x/>\n</r>");
    EXPECT_EQ(attributes->length(), 0u);
}

TEST_P(XMLListTest, StringForms)
{
    struct Case {
        std::function<Atom()> make;
        const char* string;
        const char* markup;
    };
    const Case cases[] = {
        // Two texts: their concatenation.
        {[&] { return asXML(xml("<r>a<b/>c</r>"))->text()->atom(); }, "ac", "a\nc"},
        // Items with element children: the markup, one line feed between items.
        {[&] { return children(xml("<r><a><x/></a><b>t</b></r>")); }, "<a>\n  <x/>\n</a>\n<b>t</b>",
         "<a>\n  <x/>\n</a>\n<b>t</b>"},
        // The line feed stays without pretty printing.
        {[&] {
             xmlClass()->set_prettyPrinting(false);
             return list("<a><x/></a><b/>");
         },
         "<a><x/></a>\n<b/>", "<a><x/></a>\n<b/>"},
        {[&] { return list(""); }, "", ""},
        // One item of simple content: its text.
        {[&] { return list("<a>t</a>"); }, "t", "<a>t</a>"},
    };
    for (const Case& c : cases) {
        const Atom l = c.make();
        EXPECT_EQ(text(l), c.string);
        EXPECT_EQ(markup(l), c.markup);
    }
}

TEST_P(XMLListTest, ACallOfOneItemReachesTheItem)
{
    // A function on XML's prototype that XMLList's does not have.
    const Atom localName = get(prototypeOf(xmlClass()), "localName");
    set(prototypeOf(xmlClass()), "itemMethod", localName);
    const Multiname method = openName("itemMethod");
    const Atom one = list("<a/>");
    Atom argv[] = {one};
    EXPECT_EQ(text(asList(one)->callProperty(&method, 0, argv)), "a");
    const Atom two = list("<a/><b/>");
    Atom argv2[] = {two};
    const Raised r = raised([&] { asList(two)->callProperty(&method, 0, argv2); });
    EXPECT_EQ(r.id, errors::kNotAFunction);
    if (withDebugger()) {
        EXPECT_EQ(r.message, "Error #1006: value is not a function.");
    }
    // The list's own methods first.
    const Multiname length = openName("length");
    Atom argv3[] = {two};
    EXPECT_EQ(asList(two)->callProperty(&length, 0, argv3), makeIntAtom(2));
}

TEST_P(XMLListTest, NormalizeMergesAdjacentTextItems)
{
    const Atom a = xml("<a>p<![CDATA[]]><e>x</e>q<![CDATA[r]]></a>");
    XMLListObject* all = asXML(a)->children();
    EXPECT_EQ(items(all->atom()), (Items{"'p'", "?", "e('x')", "'q'", "?"}));
    EXPECT_EQ(as3(all->atom(), "normalize"), all->atom());
    // The texts after a text go into it, out of the list and out of the tree.
    EXPECT_EQ(items(all->atom()), (Items{"'p'", "e('x')", "'qr'"}));
    EXPECT_EQ(tree(a), "a('p',e('x'),'qr')");
    // An item that is only an empty text goes.
    const Atom b = xml("<b><![CDATA[]]></b>");
    XMLListObject* empty = asXML(b)->text();
    ASSERT_EQ(empty->length(), 1u);
    as3(empty->atom(), "normalize");
    EXPECT_EQ(empty->length(), 0u);
    EXPECT_EQ(asXML(b)->node()->childCount(), 0u);
    // Element items normalise their own children.
    xmlClass()->set_ignoreWhitespace(false);
    const Atom c = list("<c>x<![CDATA[y]]></c><d> </d>");
    xmlClass()->set_ignoreWhitespace(true);
    as3(c, "normalize");
    EXPECT_EQ(items(c), (Items{"c('xy')", "d"}));
    EXPECT_EQ(text(c), "<c>xy</c>\n<d/>");
}

// A tree that several items share is counted once.
TEST_P(XMLListTest, BytesUsedCountsASharedTreeOnce)
{
    std::string longText(4000, 'x');
    const std::string source = "<r><a/><b>" + longText + "</b></r>";
    const Atom r = xml(source.c_str());
    XMLListObject* both = asXML(r)->children();
    ASSERT_EQ(both->length(), 2u);
    XMLObject* a = both->xmlAt(0);
    XMLObject* b = both->xmlAt(1);
    // The first item brings its subtree; the second, from the same tree, only itself.
    EXPECT_GE(both->bytesUsed(), a->bytesUsed() + b->ScriptObject::bytesUsed());
    EXPECT_LT(both->bytesUsed(), a->bytesUsed() + b->bytesUsed());
    // Items of two trees bring both.
    const Atom other = xml(source.c_str());
    XMLListObject* apart = asList(list(""));
    apart->appendValue(asXML(r)->children()->xmlAt(1)->atom());
    apart->appendValue(asXML(other)->children()->xmlAt(1)->atom());
    EXPECT_GE(apart->bytesUsed(), 2 * longText.size());
}

TEST_P(XMLListTest, TheListMethods)
{
    xmlClass()->set_ignoreComments(false);
    const Atom r = xml("<r><a k=\"1\"><x/>t<!--c--></a><b k=\"2\"><x/></b></r>");
    const Atom l = children(r);
    struct Case {
        const char* method;
        std::vector<Atom> arguments;
        Items items;
    };
    const Case cases[] = {
        {"children", {}, {"x", "'t'", "<!--c-->", "x"}},
        {"child", {str("x")}, {"x", "x"}},
        {"child", {str("1")}, {"'t'"}},
        {"elements", {}, {"x", "x"}},
        {"comments", {}, {"<!--c-->"}},
        {"text", {}, {"'t'"}},
        // The name "*" by value is the any name: every node below.
        {"descendants", {}, {"x", "'t'", "<!--c-->", "x"}},
        {"attributes", {}, {"?", "?"}},
        {"attribute", {str("k")}, {"?", "?"}},
        {"copy", {}, {"a(x,'t',<!--c-->)", "b(x)"}},
    };
    for (const Case& c : cases) {
        const Atom result = c.arguments.empty() ? as3(l, c.method) : as3(l, c.method, {c.arguments[0]});
        EXPECT_EQ(items(result), c.items) << c.method;
    }
    EXPECT_EQ(text(as3(l, "attribute", {str("k")})), "12");
    EXPECT_EQ(as3(l, "hasComplexContent"), trueAtom);
    EXPECT_EQ(as3(l, "hasSimpleContent"), falseAtom);
    EXPECT_EQ(as3(list(""), "hasSimpleContent"), trueAtom);
    EXPECT_EQ(as3(list(""), "hasComplexContent"), falseAtom);
    EXPECT_EQ(as3(asXML(r)->text()->atom(), "hasSimpleContent"), trueAtom);
    EXPECT_EQ(asXML(as3(l, "parent"))->node(), asXML(r)->node());
    EXPECT_EQ(as3(list("<a/><b/>"), "parent"), undefinedAtom);
    EXPECT_EQ(as3(list(""), "parent"), undefinedAtom);
    EXPECT_EQ(as3(l, "contains", {xml("<b k=\"2\"><x/></b>")}), trueAtom);
    EXPECT_EQ(as3(l, "contains", {xml("<b/>")}), falseAtom);
    EXPECT_EQ(as3(l, "propertyIsEnumerable", {makeIntAtom(1)}), trueAtom);
    EXPECT_EQ(as3(l, "propertyIsEnumerable", {str("2")}), falseAtom);
    EXPECT_EQ(as3(l, "hasOwnProperty", {str("x")}), trueAtom);
    EXPECT_EQ(as3(l, "length"), makeIntAtom(2));

    // The methods of one item.
    const Atom one = get(r, "b");
    EXPECT_EQ(as3(one, "childIndex"), makeIntAtom(1));
    EXPECT_EQ(text(as3(one, "localName")), "b");
    EXPECT_EQ(text(as3(one, "nodeKind")), "element");
    EXPECT_EQ(text(as3(one, "name")), "b");
    as3(one, "prependChild", {xml("<p/>")});
    as3(one, "appendChild", {xml("<q/>")});
    EXPECT_EQ(tree(asList(one)->xmlAt(0)->atom()), "b(p,x,q)");
    as3(one, "setChildren", {str("s")});
    as3(one, "setLocalName", {str("c")});
    EXPECT_EQ(markup(asList(one)->xmlAt(0)->atom()), "<c k=\"2\">s</c>");
    struct Single {
        const char* method;
        const char* name;
    };
    const Single singles[] = {
        {"childIndex", "childIndex"}, {"localName", "localName"}, {"nodeKind", "nodeKind"},
        {"inScopeNamespaces", "inScopeNamespaces"}, {"namespaceDeclarations", "namespaceDeclarations"},
        {"name", "name"}, {"namespace", "namespace"},
    };
    for (const Single& s : singles) {
        const Raised e = raised([&] { as3(l, s.method); });
        EXPECT_EQ(e.id, errors::kXmlOnlyWorksWithOneItemLists) << s.method;
        if (withDebugger()) {
            EXPECT_EQ(e.message, std::string("Error #1086: The ") + s.name +
                                     " method only works on lists containing one item.");
        }
    }
    EXPECT_EQ(errorId([&] { as3(list(""), "appendChild", {str("x")}); }), errors::kXmlOnlyWorksWithOneItemLists);
    EXPECT_EQ(errorId([&] { as3(l, "setName", {str("x")}); }), errors::kXmlOnlyWorksWithOneItemLists);
}

} // namespace
} // namespace ovrik::test
