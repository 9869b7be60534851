// The methods of XML over small documents, called as compiled code calls them (through
// the AS3 binding of the receiver, so the natives' argument defaults take part):
// insertion, appending, normalising, names and namespaces, the queries, their errors,
// and a chain of elements deeper than the native stack allows to walk.
#include "vm/library/tests/XMLTestFixture.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/QNameObject.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

using Items = std::vector<std::string>;

class XMLMethodsTest : public XMLTest {
protected:
    // The texts of an array's elements: the URIs of namespaces, else the string forms.
    std::vector<std::string> uris(Atom array)
    {
        std::vector<std::string> out;
        ArrayObject* a = atomPtr<ArrayObject>(array);
        for (uint32_t i = 0; i < a->getLength(); ++i) {
            const Atom element = a->getUintProperty(i);
            out.push_back(isNamespace(element) ? coretest::text(atomPtr<Namespace>(element)->getURI()) : text(element));
        }
        return out;
    }
    std::string prefixOf(Atom ns) { return text(atomPtr<Namespace>(ns)->getPrefix()); }
    Atom childAt(Atom x, uint32_t index) { return asXML(x)->children()->xmlAt(index)->atom(); }
};

INSTANTIATE_TEST_SUITE_P(Debugger, XMLMethodsTest, ::testing::Bool(), debuggerName);

TEST_P(XMLMethodsTest, InsertionsAgainstAChildOrTheEnds)
{
    struct Case {
        const char* method;
        // Which child the insertion is placed against: -1 null, -2 undefined, -3 an
        // element of another tree, -4 a list of two children; else that child, and
        // 100 + n a list holding child n alone.
        int reference;
        const char* tree;
    };
    const Case cases[] = {
        {"insertChildAfter", -1, "r(c,a,b)"},
        {"insertChildBefore", -1, "r(a,b,c)"},
        {"insertChildAfter", 0, "r(a,c,b)"},
        {"insertChildAfter", 1, "r(a,b,c)"},
        {"insertChildBefore", 0, "r(c,a,b)"},
        {"insertChildBefore", 101, "r(a,c,b)"},
        {"insertChildAfter", -2, "r(a,b)"},
        {"insertChildBefore", -3, "r(a,b)"},
        {"insertChildAfter", -3, "r(a,b)"},
        {"insertChildAfter", -4, "r(a,b)"},
    };
    for (const Case& c : cases) {
        const Atom r = xml("<r><a/><b/></r>");
        Atom reference = nullObjectAtom;
        if (c.reference == -2)
            reference = undefinedAtom;
        else if (c.reference == -3)
            reference = xml("<a/>");
        else if (c.reference == -4)
            reference = asXML(r)->children()->atom();
        else if (c.reference >= 100)
            reference = asXML(r)->child(makeIntAtom(c.reference - 100))->atom();
        else if (c.reference >= 0)
            reference = childAt(r, uint32_t(c.reference));
        const Atom result = as3(r, c.method, {reference, xml("<c/>")});
        const bool placed = std::string(c.tree) != "r(a,b)";
        EXPECT_EQ(result, placed ? r : undefinedAtom) << c.method << " " << c.reference;
        EXPECT_EQ(tree(r), c.tree) << c.method << " " << c.reference;
    }
    // Nothing goes into a text.
    const Atom t = xml("t");
    EXPECT_EQ(as3(t, "insertChildAfter", {nullObjectAtom, xml("<c/>")}), undefinedAtom);
}

TEST_P(XMLMethodsTest, AppendedMarkupIsParsedOnlyForOlderContent)
{
    // Bit 0 clear: the string is parsed and its element appended.
    setKeepsChildValues(false);
    const Atom parsed = xml("<a/>");
    as3(parsed, "appendChild", {str("<b>t</b>")});
    EXPECT_EQ(tree(parsed), "a(b('t'))");
    // Set (the current level): it goes in as text.
    setKeepsChildValues(true);
    const Atom kept = xml("<a/>");
    EXPECT_EQ(as3(kept, "appendChild", {str("<b>t</b>")}), kept);
    EXPECT_EQ(tree(kept), "a('<b>t</b>')");
    EXPECT_EQ(markup(kept), "<a>&lt;b&gt;t&lt;/b&gt;</a>");

    // An element goes after the last child, whatever its kind; the node itself is
    // inserted, not a copy.
    const Atom r = xml("<r><a/>t</r>");
    const Atom c = xml("<c/>");
    as3(r, "appendChild", {c});
    EXPECT_EQ(tree(r), "r(a,'t',c)");
    EXPECT_EQ(asXML(c)->node()->parent(), asXML(r)->node());
    // A string after an element child goes in as an element of that child's name: the
    // list assignment under appendChild names a new item after the last item read.
    as3(r, "appendChild", {str("s")});
    EXPECT_EQ(tree(r), "r(a,'t',c,c('s'))");
    // prependChild puts it first.
    as3(r, "prependChild", {xml("<z/>")});
    EXPECT_EQ(tree(r), "r(z,a,'t',c,c('s'))");
}

TEST_P(XMLMethodsTest, NormalizeMergesTextsAndDropsEmptyOnes)
{
    xmlClass()->set_ignoreWhitespace(false);
    const Atom r = xml("<r>a<![CDATA[b]]>c<e>  \n</e><f> x </f>  <g/></r>");
    xmlClass()->set_ignoreWhitespace(true);
    EXPECT_EQ(tree(r), "r('a',?,'c',e('  \n'),f(' x '),'  ',g)");
    EXPECT_EQ(as3(r, "normalize"), r);
    EXPECT_EQ(tree(r), "r('abc',e,f(' x '),g)");
    // A CDATA section first takes the texts after it and stays a CDATA section.
    const Atom cdata = xml("<r><![CDATA[x]]>y</r>");
    as3(cdata, "normalize");
    EXPECT_EQ(markup(cdata), "<r><![CDATA[xy]]></r>");
    // Texts appended one by one.
    const Atom a = xml("<a/>");
    as3(a, "appendChild", {str("p")});
    as3(a, "appendChild", {str("q")});
    EXPECT_EQ(tree(a), "a('p','q')");
    as3(a, "normalize");
    EXPECT_EQ(tree(a), "a('pq')");
}

TEST_P(XMLMethodsTest, RemoveNamespaceKeepsANamespaceInUse)
{
    const Atom r = xml("<p:r xmlns:p=\"u\" xmlns:q=\"w\" q:x=\"1\"><a xmlns:s=\"v\"><b xmlns:s=\"v\"/></a></p:r>");
    // The element's own namespace and an attribute's stay declared.
    as3(r, "removeNamespace", {as3(r, "namespace", {str("p")})});
    as3(r, "removeNamespace", {as3(r, "namespace", {str("q")})});
    EXPECT_EQ(uris(as3(r, "namespaceDeclarations")), (std::vector<std::string>{"u", "w"}));
    // One nobody is in goes, here and below, whatever object names it.
    EXPECT_EQ(as3(r, "removeNamespace", {ns("s", "v")}), r);
    const Atom a = childAt(r, 0);
    EXPECT_EQ(uris(as3(a, "namespaceDeclarations")), std::vector<std::string>{});
    EXPECT_EQ(uris(as3(childAt(a, 0), "namespaceDeclarations")), std::vector<std::string>{});
    // A fresh object for a namespace in use is not the declaration: it goes too.
    as3(r, "removeNamespace", {ns("q", "w")});
    EXPECT_EQ(uris(as3(r, "namespaceDeclarations")), std::vector<std::string>{"u"});
    // A namespace without a prefix takes the first declaration of its URI.
    const Atom twice = xml("<r xmlns:a=\"u\" xmlns:b=\"u\"/>");
    as3(twice, "removeNamespace", {ns("u")});
    const Atom left = as3(twice, "namespaceDeclarations");
    ASSERT_EQ(atomPtr<ArrayObject>(left)->getLength(), 1u);
    EXPECT_EQ(prefixOf(atomPtr<ArrayObject>(left)->getUintProperty(0)), "b");
}

TEST_P(XMLMethodsTest, QueriesOfTheNode)
{
    xmlClass()->set_ignoreComments(false);
    xmlClass()->set_ignoreProcessingInstructions(false);
    const Atom r = xml("<r a=\"1\" b=\"2\"><x/>t<!--c--><?p v?><![CDATA[d]]><y><x/></y><?q?></r>");
    xmlClass()->set_ignoreComments(true);
    xmlClass()->set_ignoreProcessingInstructions(true);
    struct Case {
        const char* method;
        std::vector<Atom> arguments;
        Items items;
    };
    const Case cases[] = {
        {"children", {}, {"x", "'t'", "<!--c-->", "<?p?>", "?", "y(x)", "<?q?>"}},
        // A name that is an index gives that child, whatever its kind.
        {"child", {str("1")}, {"'t'"}},
        {"child", {makeIntAtom(2)}, {"<!--c-->"}},
        {"child", {str("9")}, {}},
        {"child", {str("x")}, {"x"}},
        {"elements", {}, {"x", "y(x)"}},
        {"elements", {str("y")}, {"y(x)"}},
        {"comments", {}, {"<!--c-->"}},
        {"text", {}, {"'t'", "?"}},
        {"processingInstructions", {}, {"<?p?>", "<?q?>"}},
        {"processingInstructions", {str("q")}, {"<?q?>"}},
        // The default name is the any name: every node below, each kind.
        {"descendants", {}, {"x", "'t'", "<!--c-->", "<?p?>", "?", "y(x)", "x", "<?q?>"}},
        {"descendants", {str("x")}, {"x", "x"}},
        {"attributes", {}, {"?", "?"}},
        {"attribute", {str("b")}, {"?"}},
    };
    for (const Case& c : cases) {
        std::initializer_list<Atom> none;
        const Atom result = c.arguments.empty() ? as3(r, c.method, none)
                                                : as3(r, c.method, {c.arguments[0]});
        EXPECT_EQ(items(result), c.items) << c.method;
    }
    EXPECT_EQ(text(as3(r, "attribute", {str("b")})), "2");

    struct Kind {
        Atom value;
        const char* nodeKind;
        bool simple;
        bool complex;
    };
    const Kind kinds[] = {
        {r, "element", false, true},
        {childAt(r, 0), "element", true, false},
        {childAt(r, 1), "text", true, false},
        {childAt(r, 2), "comment", false, false},
        {childAt(r, 3), "processing-instruction", false, false},
        // CDATA is text.
        {childAt(r, 4), "text", true, false},
        {first(r, "@a")->atom(), "attribute", true, false},
    };
    for (const Kind& k : kinds) {
        EXPECT_EQ(text(as3(k.value, "nodeKind")), k.nodeKind);
        EXPECT_EQ(as3(k.value, "hasSimpleContent"), booleanAtom(k.simple)) << k.nodeKind;
        EXPECT_EQ(as3(k.value, "hasComplexContent"), booleanAtom(k.complex)) << k.nodeKind;
    }

    // Positions among the parent's children: an attribute and a root have none.
    EXPECT_EQ(as3(childAt(r, 5), "childIndex"), makeIntAtom(5));
    EXPECT_EQ(as3(first(r, "@a")->atom(), "childIndex"), makeIntAtom(-1));
    EXPECT_EQ(as3(r, "childIndex"), makeIntAtom(-1));
    EXPECT_EQ(as3(r, "parent"), undefinedAtom);
    EXPECT_EQ(asXML(as3(childAt(r, 5), "parent"))->node(), asXML(r)->node());

    // Only the name "0" is enumerable, whether a string or a number.
    for (const Atom name : {str("0"), makeIntAtom(0)})
        EXPECT_EQ(as3(r, "propertyIsEnumerable", {name}), trueAtom);
    for (const Atom name : {str("1"), str("x"), makeIntAtom(1)})
        EXPECT_EQ(as3(r, "propertyIsEnumerable", {name}), falseAtom);
    EXPECT_EQ(as3(r, "hasOwnProperty", {str("y")}), trueAtom);
    EXPECT_EQ(as3(r, "hasOwnProperty", {str("@b")}), trueAtom);
    EXPECT_EQ(as3(r, "hasOwnProperty", {str("z")}), falseAtom);

    // contains: the same object, or an equal tree.
    EXPECT_EQ(as3(r, "contains", {r}), trueAtom);
    EXPECT_EQ(as3(childAt(r, 0), "contains", {xml("<x/>")}), trueAtom);
    EXPECT_EQ(as3(r, "contains", {xml("<x/>")}), falseAtom);
    EXPECT_EQ(as3(r, "contains", {str("<r/>")}), falseAtom);
    // A copy leaves out the comments and instructions the settings ignore now.
    const Atom copy = as3(r, "copy");
    EXPECT_EQ(tree(copy), "r(x,'t',?,y(x))");
    xmlClass()->set_ignoreComments(false);
    xmlClass()->set_ignoreProcessingInstructions(false);
    const Atom whole = as3(r, "copy");
    EXPECT_NE(asXML(whole)->node(), asXML(r)->node());
    EXPECT_EQ(core.equals(whole, r), trueAtom);
}

// With no argument, or "*", descendants() and elements() take every name of every
// namespace, as children(), x.* and x..* do: a document under a default namespace
// answers as one in none.
TEST_P(XMLMethodsTest, TheDefaultQueriesTakeEveryNamespace)
{
    for (const char* source : {"<a><b><c/></b>t<d/></a>", "<a xmlns=\"u\"><b><c/></b>t<d/></a>"}) {
        const Atom a = xml(source);
        std::initializer_list<Atom> none;
        for (const bool byDefault : {true, false}) {
            auto query = [&](const char* method) { return byDefault ? as3(a, method, none) : as3(a, method, {str("*")}); };
            const std::string what = std::string(source) + (byDefault ? " by default" : " with *");
            EXPECT_EQ(items(query("elements")), (Items{"b(c)", "d"})) << what;
            EXPECT_EQ(items(query("descendants")), (Items{"b(c)", "c", "'t'", "d"})) << what;
        }
        EXPECT_EQ(items(as3(a, "children", none)), (Items{"b(c)", "'t'", "d"})) << source;
        EXPECT_EQ(items(as3(a, "elements", {str("b")})).size(), std::string(source).find("xmlns") == std::string::npos ? 1u : 0u)
            << source << ": a plain name is the public one";
    }
}

TEST_P(XMLMethodsTest, NamesAndNamespacesOfTheNode)
{
    const Atom r = xml("<p:r xmlns:p=\"u\" xmlns=\"d\" p:a=\"1\"><c/></p:r>");
    EXPECT_EQ(text(as3(r, "localName")), "r");
    const Atom name = as3(r, "name");
    ASSERT_NE(QNameObject::as(name), nullptr);
    EXPECT_EQ(text(name), "u::r");
    EXPECT_EQ(as3(xml("t"), "name"), nullObjectAtom);
    EXPECT_EQ(as3(xml("t"), "localName"), nullObjectAtom);
    EXPECT_EQ(text(as3(asXML(r)->attributes()->xmlAt(0)->atom(), "name")), "u::a");

    // The namespace of the name, and the namespaces of prefixes.
    EXPECT_EQ(prefixOf(as3(r, "namespace")), "p");
    EXPECT_EQ(coretest::text(atomPtr<Namespace>(as3(childAt(r, 0), "namespace"))->getURI()), "d");
    EXPECT_EQ(as3(r, "namespace", {str("x")}), undefinedAtom);
    EXPECT_EQ(as3(xml("t"), "namespace"), nullObjectAtom);
    EXPECT_EQ(uris(as3(childAt(r, 0), "inScopeNamespaces")), (std::vector<std::string>{"u", "d"}));
    EXPECT_EQ(uris(as3(childAt(r, 0), "namespaceDeclarations")), std::vector<std::string>{});
    EXPECT_EQ(uris(as3(r, "namespaceDeclarations")), (std::vector<std::string>{"u", "d"}));
    // Without any declaration in scope: the public namespace.
    EXPECT_EQ(uris(as3(xml("<a/>"), "inScopeNamespaces")), std::vector<std::string>{""});

    // A declaration already in force above is none of the element's own.
    const Atom again = xml("<r xmlns:p=\"u\"><a xmlns:p=\"u\" xmlns:q=\"u\"/></r>");
    EXPECT_EQ(uris(as3(childAt(again, 0), "namespaceDeclarations")), std::vector<std::string>{"u"});

    // Renaming.
    const Atom x = xml("<a x=\"1\"/>");
    as3(x, "setLocalName", {str("b")});
    EXPECT_EQ(markup(x), "<b x=\"1\"/>");
    as3(x, "setName", {construct(toplevel->qnameClass(), {ns("u"), str("c")})});
    EXPECT_EQ(markup(x), "<c x=\"1\" xmlns=\"u\"/>");
    as3(first(x, "@x")->atom(), "setName", {construct(toplevel->qnameClass(), {ns("q", "w"), str("y")})});
    // The attribute's prefix is declared on its element, the element's namespace takes
    // the free empty prefix.
    EXPECT_EQ(markup(x), "<c q:y=\"1\" xmlns:q=\"w\" xmlns=\"u\"/>");
    // A QName without a namespace takes the default one.
    as3(x, "setName", {construct(toplevel->qnameClass(), {nullObjectAtom, str("e")})});
    EXPECT_EQ(text(as3(x, "name")), "e");
    as3(x, "setNamespace", {ns("s", "v")});
    EXPECT_EQ(markup(x), "<s:e q:y=\"1\" xmlns:q=\"w\" xmlns:s=\"v\"/>");
    as3(x, "addNamespace", {ns("t", "z")});
    EXPECT_EQ(uris(as3(x, "namespaceDeclarations")), (std::vector<std::string>{"w", "v", "z"}));
    // A text has no name to set.
    const Atom t = xml("t");
    as3(t, "setName", {str("n")});
    EXPECT_EQ(as3(t, "localName"), nullObjectAtom);
}

TEST_P(XMLMethodsTest, ReplaceAndSetChildren)
{
    struct Case {
        const char* what;
        std::function<void(Atom)> change;
        const char* tree;
    };
    const Case cases[] = {
        // The first child of the name gives way, and the others of that name go.
        {"a name", [&](Atom r) { as3(r, "replace", {str("a"), xml("<z/>")}); }, "r(z,'t',b)"},
        {"an index", [&](Atom r) { as3(r, "replace", {makeIntAtom(1), xml("<z/>")}); }, "r(a,z,b,a)"},
        {"any name", [&](Atom r) { as3(r, "replace", {str("*"), xml("<z/>")}); }, "r(z)"},
        {"a missing name", [&](Atom r) { as3(r, "replace", {str("m"), xml("<z/>")}); }, "r(a,'t',b,a)"},
        {"a string", [&](Atom r) { as3(r, "replace", {str("b"), str("s")}); }, "r(a,'t','s',a)"},
        // setChildren puts one text in place of all the children.
        {"setChildren", [&](Atom r) { as3(r, "setChildren", {str("new")}); }, "r('new')"},
        {"setChildren with XML", [&](Atom r) { as3(r, "setChildren", {xml("<z><y/></z>")}); }, "r(z(y))"},
    };
    for (const Case& c : cases) {
        const Atom r = xml("<r><a/>t<b/><a/></r>");
        c.change(r);
        EXPECT_EQ(tree(r), c.tree) << c.what;
    }
    // The replacing value is a copy.
    const Atom r = xml("<r><a/></r>");
    const Atom z = xml("<z/>");
    as3(r, "replace", {str("a"), z});
    EXPECT_NE(asXML(r)->node()->childAt(0), asXML(z)->node());
}

TEST_P(XMLMethodsTest, ErrorsOfTheMethods)
{
    struct Case {
        const char* what;
        std::function<void()> raise;
        int32_t error;
    };
    const Atom r = xml("<r><a><b/></a></r>");
    const Case cases[] = {
        {"setName of no XML name", [&] { as3(r, "setName", {str("1x")}); }, errors::kXmlInvalidName},
        {"setLocalName of no XML name", [&] { as3(r, "setLocalName", {str("a b")}); }, errors::kXmlInvalidName},
        {"setName of the any name", [&] { as3(r, "setName", {str("*")}); }, errors::kXmlInvalidName},
        {"attribute of null", [&] { as3(r, "attribute", {nullObjectAtom}); }, errors::kUndefinedTerm},
        {"attribute of undefined", [&] { as3(r, "attribute", {undefinedAtom}); }, errors::kUndefinedTerm},
        {"child of null", [&] { as3(r, "child", {nullObjectAtom}); }, errors::kUndefinedTerm},
        // The list assignment under appendChild has made its new child by then.
        {"an element into itself",
         [&] {
             const Atom s = xml("<s/>");
             as3(s, "appendChild", {s});
         },
         errors::kXmlIllegalCyclicalLoop},
        {"an ancestor below", [&] { as3(childAt(childAt(r, 0), 0), "prependChild", {r}); },
         errors::kXmlIllegalCyclicalLoop},
        {"an ancestor before a child",
         [&] { as3(childAt(r, 0), "insertChildBefore", {nullObjectAtom, r}); }, errors::kXmlIllegalCyclicalLoop},
        {"an ancestor after a child", [&] { as3(childAt(r, 0), "insertChildAfter", {nullObjectAtom, r}); },
         errors::kXmlIllegalCyclicalLoop},
    };
    for (const Case& c : cases) {
        const Raised e = raised(c.raise);
        EXPECT_EQ(e.id, c.error) << c.what;
        EXPECT_EQ(e.cls, toplevel->typeErrorClass()) << c.what;
    }
    // The tree is as it was.
    EXPECT_EQ(tree(r), "r(a(b))");
    const Raised invalid = raised([&] { as3(r, "setName", {str("1x")}); });
    if (withDebugger()) {
        EXPECT_EQ(invalid.message, "Error #1117: Invalid XML name: 1x.");
    }

    // Names that need the default namespace, when there is none.
    Namespace* before = core.defaultXmlNamespace();
    core.setDefaultXmlNamespace(nullptr);
    EXPECT_EQ(errorId([&] { as3(r, "setName", {str("n")}); }), errors::kNoDefaultNamespace);
    EXPECT_EQ(errorId([&] { as3(r, "replace", {str("a"), str("s")}); }), errors::kNoDefaultNamespace);
    core.setDefaultXmlNamespace(before);
}

// A chain of 100,000 elements, built bottom-up by appendChild: the recursive walks stop
// in the stack-overflow error, and the toplevel goes on working.
TEST_P(XMLMethodsTest, ADeepChainEndsInTheStackOverflowError)
{
    Atom chain = xml("<e/>");
    for (int i = 1; i < 100000; ++i) {
        const Atom parent = xml("<e/>");
        as3(parent, "appendChild", {chain});
        chain = parent;
    }
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    core.setStackLimit(here - 2 * 1024 * 1024);
    const std::function<void()> walks[] = {
        [&] { as3(chain, "toXMLString"); },
        [&] { as3(chain, "normalize"); },
        [&] { as3(chain, "removeNamespace", {ns("p", "u")}); },
        [&] { text(chain); },
    };
    for (const auto& walk : walks)
        EXPECT_EQ(errorId(walk), errors::kStackOverflow);
    core.setStackLimit(0);

    // Still working: a small document writes its markup.
    EXPECT_EQ(text(as3(xml("<a><b/></a>"), "toXMLString")), "<a>\n  <b/>\n</a>");
    // And the chain itself is whole.
    uint32_t depth = 0;
    for (const E4XNode* node = asXML(chain)->node(); node; node = node->childAt(0))
        ++depth;
    EXPECT_EQ(depth, 100000u);
}

} // namespace
} // namespace ovrik::test
