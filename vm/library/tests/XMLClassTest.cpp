// XML and XMLList over the built-in block: the entry script's templates, the conversions
// of values to XML and lists with the text builder's rules and errors, and the E4X reads
// of the XML object.
#include "vm/library/tests/XMLTestFixture.h"

#include "vm/core/ErrorMessages.h"
#include "vm/core/Namespace.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/AotPropertyAccess.h"

#include "vm/library/builtin_ids.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;

INSTANTIATE_TEST_SUITE_P(Debugger, XMLTest, ::testing::Bool(), debuggerName);

TEST_P(XMLTest, TheEntryScriptFillsItsTwelveTemplates)
{
    ScriptObject* global = toplevel->mainScriptEnv()->global();
    struct Template {
        uint32_t slotId;
        const char* name;
    };
    const Template templates[] = {
        {b::slot::extendsXml, "extendsClass"},   {b::slot::implementsXml, "implementsInterface"},
        {b::slot::constructorXml, "constructor"}, {b::slot::constantXml, "constant"},
        {b::slot::variableXml, "variable"},       {b::slot::accessorXml, "accessor"},
        {b::slot::methodXml, "method"},           {b::slot::parameterXml, "parameter"},
        {b::slot::metadataXml, "metadata"},       {b::slot::argXml, "arg"},
        {b::slot::typeXml, "type"},               {b::slot::factoryXml, "factory"},
    };
    for (const Template& t : templates) {
        XMLObject* made = XMLObject::as(getSlotAtom(global, t.slotId - 1));
        ASSERT_NE(made, nullptr) << t.name;
        EXPECT_EQ(made->node()->kind(), kElementNode) << t.name;
        EXPECT_EQ(tree(made->node()), t.name);
        EXPECT_EQ(made->node()->parent(), nullptr) << t.name;
        // Plain names: in no namespace.
        Multiname name;
        ASSERT_TRUE(made->node()->qualifiedName(made->publicNamespace(), name));
        EXPECT_TRUE(name.getNamespace()->getURI()->isEmpty()) << t.name;
    }
}

TEST_P(XMLTest, ValuesBecomeXML)
{
    struct Case {
        const char* source;
        const char* tree;
    };
    const Case cases[] = {
        {"<a/>", "a"},
        {"  <a/>  ", "a"},
        {"<!--c--><a/>", "a"},
        {"hello", "'hello'"},
        {"", "''"},
        {"<r><a>x</a><b/></r>", "r(a('x'),b)"},
        {"<r>  <a/>  </r>", "r(a)"},
        {"<r>a &amp; b<![CDATA[<c>]]></r>", "r('a & b',?)"},
        {"<?xml version=\"1.0\"?><!DOCTYPE r><r/>", "r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree(xml(c.source)), c.tree) << c.source;

    // No argument, null and undefined give empty text, by call and by new.
    Atom none[] = {nullObjectAtom};
    EXPECT_EQ(tree(xmlClass()->call(0, none)), "''");
    for (const Atom nothing : {nullObjectAtom, undefinedAtom}) {
        Atom callArgs[] = {nullObjectAtom, nothing};
        Atom newArgs[] = {nullObjectAtom, nothing};
        EXPECT_EQ(tree(xmlClass()->call(1, callArgs)), "''");
        EXPECT_EQ(tree(xmlClass()->construct(1, newArgs)), "''");
    }
    // The text is parsed as a string: a number too.
    Atom number[] = {nullObjectAtom, makeIntAtom(5)};
    EXPECT_EQ(tree(xmlClass()->call(1, number)), "'5'");
}

TEST_P(XMLTest, XMLOfXMLIsItselfAndNewXMLACopy)
{
    const Atom x = xml("<a><b/></a>");
    Atom callArgs[] = {nullObjectAtom, x};
    EXPECT_EQ(xmlClass()->call(1, callArgs), x);
    Atom newArgs[] = {nullObjectAtom, x};
    const Atom copy = xmlClass()->construct(1, newArgs);
    EXPECT_NE(copy, x);
    EXPECT_NE(asXML(copy)->node(), asXML(x)->node());
    EXPECT_EQ(tree(copy), "a(b)");

    // A list of one gives its item; other lengths are not well-formed.
    const Atom one = list("<c/>");
    Atom oneArgs[] = {nullObjectAtom, one};
    EXPECT_EQ(xmlClass()->call(1, oneArgs), asList(one)->xmlAt(0)->atom());
    for (const char* source : {"", "<a/><b/>"}) {
        Atom args[] = {nullObjectAtom, list(source)};
        EXPECT_EQ(errorId([&] { xmlClass()->call(1, args); }), errors::kXmlMarkupMustBeWellFormed) << source;
    }
}

TEST_P(XMLTest, TheDefaultNamespaceNamesUnprefixedElements)
{
    Namespace* u = core.internNamespace(
        core.newNamespace(core.internStringLatin1("u"), NamespaceKind::Public, core.currentApiMask()));
    Namespace* before = core.defaultXmlNamespace();
    core.setDefaultXmlNamespace(u);
    const Atom x = xml("<a><b/></a>");
    core.setDefaultXmlNamespace(before);
    Multiname name;
    ASSERT_TRUE(asXML(x)->node()->qualifiedName(asXML(x)->publicNamespace(), name));
    EXPECT_EQ(coretest::text(name.getNamespace()->getURI()), "u");
    ASSERT_TRUE(asXML(x)->node()->childAt(0)->qualifiedName(asXML(x)->publicNamespace(), name));
    EXPECT_EQ(coretest::text(name.getNamespace()->getURI()), "u");

    core.setDefaultXmlNamespace(nullptr);
    EXPECT_EQ(errorId([&] { xml("<a/>"); }), errors::kNoDefaultNamespace);
    core.setDefaultXmlNamespace(before);
}

TEST_P(XMLTest, MalformedTextRaisesItsError)
{
    struct Case {
        const char* source;
        int32_t error;
        bool strict;
    };
    const Case cases[] = {
        {"<a/><b/>", errors::kXmlMarkupMustBeWellFormed, false},
        {"x<a/>", errors::kXmlMarkupMustBeWellFormed, false},
        {"<a></b>", errors::kXmlUnterminatedElementType, false},
        {"<a></b>", errors::kXmlUnterminatedElementType, true},
        {"<a>", errors::kXmlUnterminatedElementType, false},
        {"<a>", errors::kXmlUnterminatedElementType, true},
        {"<p:a xmlns:p=\"u\"></p:b>", errors::kXmlUnterminatedElementType, true},
        {"<a></a></c>", errors::kXmlMarkupMustBeWellFormed, false},
        {"<p:a/>", errors::kXmlPrefixNotBound, false},
        {"<a x=\"1\" x=\"2\"/>", errors::kXmlDuplicateAttribute, false},
        {"<a><![CDATA[x</a>", errors::kXmlUnterminatedCData, false},
        {"<?xml version=\"1.0\"", errors::kXmlUnterminatedXmlDecl, false},
        {"<!DOCTYPE a", errors::kXmlUnterminatedDocTypeDecl, false},
        {"<a><!-- x</a>", errors::kXmlUnterminatedComment, false},
        {"<a <b/>", errors::kXmlMalformedElement, false},
        {"<a x=\"1/>", errors::kXmlUnterminatedAttribute, false},
        {"<a><?p x</a>", errors::kXmlUnterminatedProcessingInstruction, false},
    };
    for (const Case& c : cases) {
        setStrictEndTags(c.strict);
        EXPECT_EQ(errorId([&] { xml(c.source); }), c.error) << c.source << (c.strict ? " strict" : "");
    }
    setStrictEndTags(false);
    // A prefixed end tag that only the strict switch refuses.
    EXPECT_EQ(tree(xml("<p:a xmlns:p=\"u\"></p:b>")), "a");
    setStrictEndTags(true);

    // The name of the open element is in the message, twice.
    const Raised open = raised([&] { xml("<a></b>"); });
    if (withDebugger()) {
        EXPECT_EQ(open.message, "Error #1085: The element type \"a\" must be terminated by the matching end-tag \"</a>\".");
    }
}

TEST_P(XMLTest, ClearedSettingsKeepCommentsInstructionsAndWhitespace)
{
    XMLClass* settings = xmlClass();
    settings->set_ignoreComments(false);
    settings->set_ignoreProcessingInstructions(false);
    settings->set_ignoreWhitespace(false);
    EXPECT_EQ(tree(xml("<r><!--c--><?p v?> <a/></r>")), "r(<!--c-->,<?p?>,' ',a)");
    settings->set_ignoreComments(true);
    settings->set_ignoreProcessingInstructions(true);
    settings->set_ignoreWhitespace(true);
    EXPECT_EQ(tree(xml("<r><!--c--><?p v?> <a/></r>")), "r(a)");
}

TEST_P(XMLTest, ValuesBecomeLists)
{
    using Items = std::vector<std::string>;
    EXPECT_EQ(items(list("<><a/><b/></>")), (Items{"a", "b"}));
    EXPECT_EQ(items(list("<a/><b/>")), (Items{"a", "b"}));
    EXPECT_EQ(items(list("")), Items{});
    Atom none[] = {nullObjectAtom};
    EXPECT_EQ(items(xmlListClass()->call(0, none)), Items{});
    // Every item is a root.
    XMLListObject* two = asList(list("<a/><b/>"));
    EXPECT_EQ(two->xmlAt(1)->node()->parent(), nullptr);

    // A list itself by call; a new list with the same items by new.
    Atom callArgs[] = {nullObjectAtom, two->atom()};
    EXPECT_EQ(xmlListClass()->call(1, callArgs), two->atom());
    Atom newArgs[] = {nullObjectAtom, two->atom()};
    XMLListObject* copy = asList(xmlListClass()->construct(1, newArgs));
    EXPECT_NE(copy, two);
    ASSERT_EQ(copy->length(), 2u);
    EXPECT_EQ(copy->xmlAt(0), two->xmlAt(0));
    EXPECT_EQ(copy->xmlAt(1), two->xmlAt(1));
}

TEST_P(XMLTest, AnXMLValueBecomesAListAimedAtItsParent)
{
    XMLObject* r = asXML(xml("<r><a/></r>"));
    XMLObject* a = asXML(r->getUintProperty(0));
    a = asList(get(r->atom(), "a"))->xmlAt(0);
    for (const bool byNew : {false, true}) {
        Atom argv[] = {nullObjectAtom, a->atom()};
        XMLListObject* made = asList(byNew ? xmlListClass()->construct(1, argv) : xmlListClass()->call(1, argv));
        ASSERT_EQ(made->length(), 1u);
        EXPECT_EQ(made->xmlAt(0), a);
        XMLObject* target = XMLObject::as(made->targetObject() ? made->targetObject()->atom() : nullObjectAtom);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->node(), r->node());
        ASSERT_NE(made->targetProperty(), nullptr);
        EXPECT_EQ(coretest::text(made->targetProperty()->getName()), "a");
    }
    // A root has no parent to aim at.
    Atom argv[] = {nullObjectAtom, r->atom()};
    XMLListObject* rootList = asList(xmlListClass()->call(1, argv));
    ASSERT_EQ(rootList->length(), 1u);
    EXPECT_EQ(rootList->xmlAt(0), r);
    EXPECT_EQ(rootList->targetObject(), nullptr);
}

TEST_P(XMLTest, TextWithoutADefaultNamespaceHasNoContainer)
{
    // An application descriptor: declaration, comment, default namespace, nesting.
    const char* descriptor =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!-- the application -->\n"
        "<application xmlns=\"http://tarmo.invalid/app/1.0\">\n"
        "  <id>sample</id>\n"
        "  <initialWindow><content>main.swf</content></initialWindow>\n"
        "</application>\n";
    XMLObject* app = XMLObject::createFromText(xmlClass(), core.newStringLatin1(descriptor), nullptr);
    EXPECT_EQ(tree(app->node()), "application(id('sample'),initialWindow(content('main.swf')))");
    Multiname name;
    ASSERT_TRUE(app->node()->qualifiedName(app->publicNamespace(), name));
    EXPECT_EQ(coretest::text(name.getNamespace()->getURI()), "http://tarmo.invalid/app/1.0");

    EXPECT_EQ(tree(XMLObject::createFromText(xmlClass(), core.newStringLatin1("<a></a><b/>"), nullptr)->node()),
              "a(b)");
    for (const char* source : {"<a/><b/>", "x<a/>"}) {
        EXPECT_EQ(errorId([&] { XMLObject::createFromText(xmlClass(), core.newStringLatin1(source), nullptr); }),
                  errors::kXmlMarkupMustBeWellFormed)
            << source;
    }
}

TEST_P(XMLTest, IndexZeroIsTheValueItself)
{
    XMLObject* x = asXML(xml("<a><b/></a>"));
    EXPECT_EQ(x->getUintProperty(0), x->atom());
    EXPECT_EQ(x->getUintProperty(1), undefinedAtom);
    EXPECT_TRUE(x->hasUintProperty(0));
    EXPECT_FALSE(x->hasUintProperty(1));
    EXPECT_TRUE(x->delUintProperty(0));
    EXPECT_EQ(tree(x->atom()), "a(b)");
    EXPECT_EQ(errorId([&] { x->setUintProperty(0, str("v")); }), errors::kXmlAssignmentToIndexedXmlNotAllowed);
    // By name as well: "0" reads and tests the value itself.
    EXPECT_EQ(x->getAtomProperty(str("0")), x->atom());
    EXPECT_TRUE(x->hasAtomProperty(str("0")));
    EXPECT_FALSE(x->hasAtomProperty(str("1")));

    // A for-in loop sees the one key "0".
    int32_t index = x->nextNameIndex(0);
    ASSERT_EQ(index, 1);
    EXPECT_EQ(text(x->nextName(index)), "0");
    EXPECT_EQ(x->nextValue(index), x->atom());
    EXPECT_EQ(x->nextNameIndex(index), 0);
}

TEST_P(XMLTest, ReadsListMatchingChildrenAndAttributes)
{
    XMLObject* x = asXML(xml("<r a=\"1\" b=\"2\"><a>t</a><b/><a><c/></a>text</r>"));
    using Items = std::vector<std::string>;
    EXPECT_EQ(items(get(x->atom(), "a")), (Items{"a('t')", "a(c)"}));
    // The wildcard without a namespace takes every child, and so does "*" by an atom:
    // the any name of every namespace.
    const Multiname anyChild{};
    EXPECT_EQ(items(x->getMultinameProperty(&anyChild)), (Items{"a('t')", "b", "a(c)", "'text'"}));
    EXPECT_EQ(items(x->getAtomProperty(str("*"))), (Items{"a('t')", "b", "a(c)", "'text'"}));
    EXPECT_EQ(items(x->getAtomProperty(str("missing"))), Items{});
    XMLListObject* attribute = asList(x->getAtomProperty(str("@b")));
    ASSERT_EQ(attribute->length(), 1u);
    EXPECT_EQ(text(attribute->xmlAt(0)->toString()), "2");
    EXPECT_EQ(asList(x->getAtomProperty(str("@*")))->length(), 2u);
    EXPECT_TRUE(x->hasAtomProperty(str("b")));
    EXPECT_TRUE(x->hasAtomProperty(str("@a")));
    EXPECT_FALSE(x->hasAtomProperty(str("c")));
    EXPECT_FALSE(x->hasAtomProperty(str("@c")));

    // Descendants in document order: an element before its own descendants.
    XMLObject* deep = asXML(xml("<r><a><a id=\"2\"/></a><b><a id=\"3\"/></b></r>"));
    Multiname any(core.findPublicNamespace(), core.internStringLatin1("a"));
    EXPECT_EQ(items(deep->getDescendants(&any)), (Items{"a(a)", "a", "a"}));
    Multiname ids(core.findPublicNamespace(), core.internStringLatin1("id"));
    ids.setAttr(true);
    XMLListObject* idList = asList(deep->getDescendants(&ids));
    ASSERT_EQ(idList->length(), 2u);
    EXPECT_EQ(text(idList->xmlAt(0)->toString()), "2");
    EXPECT_EQ(text(idList->xmlAt(1)->toString()), "3");
}

TEST_P(XMLTest, StringFormsOfSimpleContent)
{
    EXPECT_EQ(text(asXML(xml("<a>x<![CDATA[y]]></a>"))->toString()), "xy");
    EXPECT_EQ(text(asXML(xml("hello"))->toString()), "hello");
    EXPECT_EQ(text(asXML(xml("<a/>"))->toString()), "");
    // Complex content gives its markup.
    EXPECT_EQ(text(asXML(xml("<a><b/></a>"))->toString()), "<a>\n  <b/>\n</a>");
}

TEST_P(XMLTest, EqualityComparesTreesAndLists)
{
    struct Case {
        Atom left;
        Atom right;
        bool equal;
    };
    const Atom oneFive = list("<a>5</a>");
    const Atom empty = list("");
    const Case cases[] = {
        {xml("<a x=\"1\"><b/></a>"), xml("<a x=\"1\"><b/></a>"), true},
        {xml("<a><b/><c/></a>"), xml("<a><c/><b/></a>"), false},
        {xml("<a y=\"2\" x=\"1\"/>"), xml("<a x=\"1\" y=\"2\"/>"), true},
        {list("<a/><b>t</b>"), list("<a/><b>t</b>"), true},
        {list("<a/><b/>"), list("<a/>"), false},
        {oneFive, asList(oneFive)->xmlAt(0)->atom(), true},
        {oneFive, str("5"), true},
        {str("5"), oneFive, true},
        {xml("<a>5</a>"), makeIntAtom(5), true},
        {xml("<a>5</a>"), str("6"), false},
        {xml("<a><b/></a>"), str(""), false},
        {empty, undefinedAtom, true},
        {undefinedAtom, empty, true},
        {oneFive, undefinedAtom, false},
        {xml("<a/>"), nullObjectAtom, false},
        // Simple content meets text by its string form.
        {xml("<a>t</a>"), xml("t"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core.equals(c.left, c.right), booleanAtom(c.equal))
            << text(c.left == undefinedAtom ? str("undefined") : c.left) << " == " << (c.equal ? "" : "!");
    }
}

TEST_P(XMLTest, AddingXMLValuesMakesAList)
{
    using Items = std::vector<std::string>;
    EXPECT_EQ(items(toplevel->addAtoms(xml("<a/>"), xml("<b/>"))), (Items{"a", "b"}));
    EXPECT_EQ(items(toplevel->addAtoms(list("<a/><b/>"), xml("<c/>"))), (Items{"a", "b", "c"}));
    EXPECT_EQ(items(toplevel->addAtoms(xml("<c/>"), list("<a/><b/>"))), (Items{"c", "a", "b"}));
    // With a String it stays a concatenation.
    EXPECT_EQ(text(toplevel->addAtoms(xml("<a>1</a>"), str("x"))), "1x");
}

// A function that records the notifications it hears, and may throw. Instances have
// the size of a plain object, so what each one records and whether it throws are kept
// beside it.
class RecordingNotifier final : public ScriptObject {
public:
    struct State {
        std::vector<std::string> log;
        std::map<const ScriptObject*, std::string> labels;
        std::set<const ScriptObject*> throwing;
    };
    static inline State* state = nullptr;

    static RecordingNotifier* create(Toplevel* toplevel, const char* label)
    {
        ClassClosure* objectClass = toplevel->objectClass();
        VTable* ivtable = objectClass->ivtable();
        auto* notifier = new (toplevel->core()->gc(), ivtable) RecordingNotifier(ivtable, objectClass->prototypePtr());
        state->labels[notifier] = label;
        return notifier;
    }

    Atom call(int32_t argc, Atom* argv) override
    {
        AvmCore* core = this->core();
        std::string entry = state->labels[this] + ":" + std::to_string(argc);
        for (int32_t i = 2; i <= argc; ++i) {
            const Atom value = argv[i];
            entry += " ";
            if (value == undefinedAtom)
                entry += "undefined";
            else if (XMLObject* xml = XMLObject::as(value))
                entry += "<" + (xml->node()->localName() ? coretest::text(xml->node()->localName()) : std::string("#")) + ">";
            else
                entry += coretest::text(core->atomToString(value));
        }
        if (XMLObject* current = XMLObject::as(argv[1]))
            entry += " @" + coretest::text(current->node()->localName());
        state->log.push_back(entry);
        if (state->throwing.count(this))
            toplevel()->throwTypeError(errors::kNullObject);
        return undefinedAtom;
    }

private:
    using ScriptObject::ScriptObject;
};

TEST_P(XMLTest, AssignmentsChangeTheTree)
{
    struct Case {
        const char* document;
        const char* name;
        Atom value;
        const char* tree;
    };
    const Case cases[] = {
        {"<r/>", "a", str("t"), "r(a('t'))"},
        {"<r><a>x</a><b/><a/></r>", "a", str("t"), "r(a('t'),b)"},
        {"<r><a>x</a></r>", "a", str(""), "r(a)"},
        {"<r><a/><c/></r>", "a", xml("<b>k</b>"), "r(b('k'),c)"},
        {"<r/>", "a", makeIntAtom(5), "r(a('5'))"},
        // Not an XML name: nothing changes.
        {"<r><a/></r>", "1a", str("t"), "r(a)"},
    };
    for (const Case& c : cases) {
        XMLObject* x = asXML(xml(c.document));
        x->setAtomProperty(str(c.name), c.value);
        EXPECT_EQ(tree(x->atom()), c.tree) << c.document << " ." << c.name;
    }

    // The assigned element is copied, not inserted.
    XMLObject* r = asXML(xml("<r><a/></r>"));
    XMLObject* b = asXML(xml("<b/>"));
    r->setAtomProperty(str("a"), b->atom());
    EXPECT_NE(r->node()->childAt(0), b->node());
    EXPECT_EQ(b->node()->parent(), nullptr);

    // Attributes take the string form; a list its items' joined by spaces.
    XMLObject* withAttributes = asXML(xml("<r/>"));
    withAttributes->setAtomProperty(str("@n"), makeIntAtom(5));
    withAttributes->setAtomProperty(str("@l"), list("<x>a</x><y>b</y>"));
    withAttributes->setAtomProperty(str("@e"), list(""));
    EXPECT_EQ(text(asList(withAttributes->getAtomProperty(str("@n")))->xmlAt(0)->toString()), "5");
    EXPECT_EQ(text(asList(withAttributes->getAtomProperty(str("@l")))->xmlAt(0)->toString()), "a b");
    EXPECT_EQ(text(asList(withAttributes->getAtomProperty(str("@e")))->xmlAt(0)->toString()), "");
    withAttributes->setAtomProperty(str("@n"), str("6"));
    EXPECT_EQ(text(asList(withAttributes->getAtomProperty(str("@n")))->xmlAt(0)->toString()), "6");
    EXPECT_EQ(withAttributes->node()->attributeCount(), 3u);

    // Text and attribute objects take no assignment.
    XMLObject* textObject = asXML(xml("t"));
    textObject->setAtomProperty(str("a"), str("v"));
    EXPECT_EQ(tree(textObject->atom()), "'t'");
    XMLObject* attribute = asList(withAttributes->getAtomProperty(str("@n")))->xmlAt(0);
    attribute->setAtomProperty(str("a"), str("v"));
    EXPECT_EQ(text(attribute->toString()), "6");
}

TEST_P(XMLTest, DeletesRemoveEveryMatch)
{
    XMLObject* x = asXML(xml("<r p=\"1\" q=\"2\"><a/><b/><a>t</a></r>"));
    EXPECT_TRUE(x->deleteAtomProperty(str("a")));
    EXPECT_EQ(tree(x->atom()), "r(b)");
    EXPECT_TRUE(x->deleteAtomProperty(str("@*")));
    EXPECT_EQ(x->node()->attributeCount(), 0u);
    EXPECT_TRUE(x->deleteAtomProperty(str("0")));
    EXPECT_EQ(tree(x->atom()), "r(b)");

    // The unqualified wildcard matches text too; one with a namespace elements in it.
    XMLObject* mixed = asXML(xml("<r xmlns:p=\"u\"><p:a/>t<b/></r>"));
    using Items = std::vector<std::string>;
    const Multiname anyChild{};
    EXPECT_EQ(items(mixed->getMultinameProperty(&anyChild)), (Items{"a", "'t'", "b"}));
    Namespace* u = core.internNamespace(
        core.newNamespace(core.internStringLatin1("u"), NamespaceKind::Public, core.currentApiMask()));
    const Multiname inU(u, nullptr, true);
    EXPECT_EQ(items(mixed->getMultinameProperty(&inU)), (Items{"a"}));
}

TEST_P(XMLTest, CallsGoToThePrototypeThenToTheStringOfSimpleContent)
{
    // The name as compiled code writes it: in the open namespaces, public and AS3.
    NamespaceSet* open = NamespaceSet::create(gc(), 2);
    open->setNamespaceAt(0, core.findPublicNamespace());
    open->setNamespaceAt(1, atomPtr<Namespace>(getSlotAtom(toplevel->mainScriptEnv()->global(), b::slot::AS3 - 1)));
    const Multiname upper(open, core.internStringLatin1("toUpperCase"));
    XMLObject* complex = asXML(xml("<a><b/></a>"));
    Atom argv[] = {complex->atom()};
    const Raised notAFunction = raised([&] { complex->callProperty(&upper, 0, argv); });
    EXPECT_EQ(notAFunction.id, errors::kNotAFunction);
    if (withDebugger()) {
        EXPECT_EQ(notAFunction.message, "Error #1006: value is not a function.");
    }

    // Simple content reaches the String method of the name: its answer, or whatever that
    // method raises, but never 1006.
    XMLObject* simple = asXML(xml("<a>x</a>"));
    Atom simpleArgv[] = {simple->atom()};
    TryFrame frame(&core);
    try {
        EXPECT_EQ(text(simple->callProperty(&upper, 0, simpleArgv)), "X");
    } catch (const ScriptException&) {
        ErrorObject* error = errorOf(frame.restoreForCatch()->atom());
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->m_slots._errorID, errors::kNotAFunction);
    }
}

TEST_P(XMLTest, NotifiersHearChangesInnermostFirst)
{
    RecordingNotifier::State state;
    RecordingNotifier::state = &state;
    std::vector<std::string>& log = state.log;
    XMLObject* r = asXML(xml("<r><a/><c>old</c></r>"));
    XMLObject* a = asList(get(r->atom(), "a"))->xmlAt(0);
    RecordingNotifier* outer = RecordingNotifier::create(toplevel, "r");
    RecordingNotifier* inner = RecordingNotifier::create(toplevel, "a");
    r->node()->setNotifier(&core, outer, r->publicNamespace());
    a->node()->setNotifier(&core, inner, a->publicNamespace());

    a->setAtomProperty(str("@x"), str("1"));
    a->setAtomProperty(str("@x"), str("2"));
    using Log = std::vector<std::string>;
    EXPECT_EQ(log, (Log{"a:5 attributeAdded <a> x 1 @a", "r:5 attributeAdded <a> x 1 @r",
                        "a:5 attributeChanged <a> x 1 @a", "r:5 attributeChanged <a> x 1 @r"}));
    log.clear();

    r->setAtomProperty(str("a"), xml("<b/>"));
    EXPECT_EQ(log, (Log{"r:5 nodeChanged <r> <b> <a> @r"}));
    log.clear();

    r->setAtomProperty(str("c"), str("new"));
    // The target is the new text node, the detail the old one.
    EXPECT_EQ(log, (Log{"r:5 textSet <#> new <#> @r"}));
    log.clear();

    // A throwing notifier: its error reaches the assigning code, the outer one is not
    // called, the change stays and the frame chain is as it was.
    XMLObject* b = asList(get(r->atom(), "b"))->xmlAt(0);
    RecordingNotifier* thrower = RecordingNotifier::create(toplevel, "b");
    state.throwing.insert(thrower);
    b->node()->setNotifier(&core, thrower, b->publicNamespace());
    MethodFrame* framesBefore = core.currentMethodFrame();
    TryFrame* tryBefore = core.tryFrame();
    EXPECT_EQ(errorId([&] { b->setAtomProperty(str("@y"), str("1")); }), errors::kNullObject);
    EXPECT_EQ(log, (Log{"b:5 attributeAdded <b> y 1 @b"}));
    EXPECT_EQ(b->node()->attributeCount(), 1u);
    EXPECT_EQ(core.currentMethodFrame(), framesBefore);
    EXPECT_EQ(core.tryFrame(), tryBefore);
    RecordingNotifier::state = nullptr;
}

// The methods that change the tree report to the notifiers of the changed node and its
// ancestors, with the events of their table.
TEST_P(XMLTest, TheMethodsReportTheirChanges)
{
    RecordingNotifier::State state;
    RecordingNotifier::state = &state;
    std::vector<std::string>& log = state.log;
    using Log = std::vector<std::string>;
    const auto childAt = [&](Atom x, uint32_t i) { return asXML(x)->children()->xmlAt(i)->atom(); };
    const auto ns = [&](const char* prefix, const char* uri) {
        return construct(toplevel->namespaceClass(), {str(prefix), str(uri)});
    };

    const Atom r = xml("<r><a/>x<b/></r>");
    asXML(r)->node()->setNotifier(&core, RecordingNotifier::create(toplevel, "r"), asXML(r)->publicNamespace());
    asXML(r)->addNamespace(ns("p", "u"));
    asXML(r)->setLocalName(str("s"));
    asXML(childAt(r, 0))->setName(str("c"));
    asXML(r)->prependChild(xml("<z/>"));
    asXML(r)->insertChildAfter(childAt(r, 0), xml("<y/>"));
    asXML(r)->replace(str("b"), xml("<w/>"));
    asXML(r)->setNamespace(ns("q", "v"));
    EXPECT_EQ(log, (Log{"r:5 namespaceAdded <r> u undefined @r", "r:5 nameSet <s> s r @s", "r:5 nameSet <c> c a @s",
                        "r:5 nodeAdded <s> <z> undefined @s", "r:5 nodeAdded <s> <y> undefined @s",
                        "r:5 nodeChanged <s> <w> <b> @s", "r:5 namespaceSet <s> v undefined @s"}));
    log.clear();
    // Children first, then the element itself.
    asXML(r)->removeNamespace(ns("p", "u"));
    EXPECT_EQ(log, (Log{"r:5 namespaceRemoved <z> u undefined @s", "r:5 namespaceRemoved <y> u undefined @s",
                        "r:5 namespaceRemoved <c> u undefined @s", "r:5 namespaceRemoved <w> u undefined @s",
                        "r:5 namespaceRemoved <s> u undefined @s"}));
    log.clear();

    xmlClass()->set_ignoreWhitespace(false);
    const Atom n = xml("<n>p<![CDATA[q]]></n>");
    xmlClass()->set_ignoreWhitespace(true);
    asXML(n)->node()->setNotifier(&core, RecordingNotifier::create(toplevel, "n"), asXML(n)->publicNamespace());
    asXML(n)->normalize();
    EXPECT_EQ(log, (Log{"n:5 nodeRemoved <n> <#> undefined @n", "n:5 textSet <#> pq p @n"}));
    log.clear();

    const Atom m = xml("<m><k/></m>");
    asXML(m)->node()->setNotifier(&core, RecordingNotifier::create(toplevel, "m"), asXML(m)->publicNamespace());
    asXML(m)->children()->delUintProperty(0);
    EXPECT_EQ(log, (Log{"m:5 nodeRemoved <m> <k> undefined @m"}));
    RecordingNotifier::state = nullptr;
}

TEST_P(XMLTest, SetNotificationTakesAFunctionOrNull)
{
    const Atom x = xml("<a/>");
    const Multiname setNotification(core.internNamespace(core.newNamespace(core.internStringLatin1(b::uri::AS3),
                                                                           NamespaceKind::Public, core.currentApiMask())),
                                    core.internStringLatin1("setNotification"), true);
    Multiname notification = setNotification;
    notification.setName(core.internStringLatin1("notification"));
    const auto callAS3 = [&](const Multiname& method, std::initializer_list<Atom> arguments) {
        std::vector<Atom> argv{x};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return toplevel->callProperty(x, &method, int32_t(arguments.size()), argv.data(), aotReceiverVTable(toplevel, x));
    };

    const Atom f = get(prototypeOf(xmlClass()), "toString");
    EXPECT_EQ(callAS3(setNotification, {f}), undefinedAtom);
    EXPECT_EQ(callAS3(notification, {}), f);
    callAS3(setNotification, {nullObjectAtom});
    EXPECT_EQ(callAS3(notification, {}), nullObjectAtom);
    callAS3(setNotification, {f});
    callAS3(setNotification, {undefinedAtom});
    EXPECT_EQ(callAS3(notification, {}), nullObjectAtom);

    // Anything else, a number or a plain object, is refused and changes nothing.
    for (const Atom value : {makeIntAtom(5), newObject()->atom()}) {
        const Raised r = raised([&] { callAS3(setNotification, {value}); });
        EXPECT_EQ(r.id, errors::kInvalidArgument);
        if (withDebugger()) {
            EXPECT_EQ(r.message, "Error #1508: The value specified for argument f is invalid.");
        }
    }
    EXPECT_EQ(callAS3(notification, {}), nullObjectAtom);
}

// `namespace` passes on whether it was given an argument at all, even undefined: with
// none it answers the namespace of the name, with one the namespace of that prefix.
TEST_P(XMLTest, NamespaceCountsItsArguments)
{
    const Atom x = xml("<p:a xmlns:p=\"u\" xmlns:undefined=\"w\"/>");
    const Multiname method(core.internNamespace(core.newNamespace(core.internStringLatin1(b::uri::AS3),
                                                                  NamespaceKind::Public, core.currentApiMask())),
                           core.internStringLatin1("namespace"), true);
    const struct {
        std::vector<Atom> arguments;
        const char* uri;
    } rows[] = {
        {{}, "u"},
        {{undefinedAtom}, "w"},
        {{str("p")}, "u"},
        {{str("q")}, nullptr},
    };
    for (const auto& row : rows) {
        std::vector<Atom> argv{x};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        const Atom found =
            toplevel->callProperty(x, &method, int32_t(row.arguments.size()), argv.data(), aotReceiverVTable(toplevel, x));
        if (!row.uri) {
            EXPECT_EQ(found, undefinedAtom) << row.arguments.size();
            continue;
        }
        ASSERT_TRUE(isNamespace(found)) << row.uri;
        EXPECT_EQ(coretest::text(atomPtr<Namespace>(found)->getURI()), row.uri);
    }
}

// A QName as a run-time name: its own name replaces the template's, and a template with
// the attribute flag reads and writes the attribute of that qualified name.
TEST_P(XMLTest, QNameRunTimeNames)
{
    MethodEnv* env = someEnv();
    const Atom x = xml("<a x=\"1\"><x>2</x></a>");
    const Atom q = construct(toplevel->qnameClass(), {str(""), str("x")});
    NamespaceSet* publicOnly = NamespaceSet::create(core.gc(), 1);
    publicOnly->setNamespaceAt(0, core.findPublicNamespace());
    Multiname element(publicOnly, nullptr);
    element.setFlags(element.flags() | Multiname::kRuntimeName);
    Multiname attribute = element;
    attribute.setAttr(true);

    // The first item of a list, as text.
    const auto first = [&](Atom value) { return text(asList(value)->xmlAt(0)->toString()); };
    EXPECT_EQ(first(aotGetIndexByAtom(env, &attribute, q, x)), "1");
    EXPECT_EQ(first(aotGetIndexByAtom(env, &element, q, x)), "2");
    EXPECT_EQ(first(aotGetPropertyNamedBy(env, &attribute, q, x)), "2"); // by atom: the QName's name alone
    aotSetIndexByAtomEntry(env, &attribute, q, x, str("3"));
    EXPECT_EQ(first(get(x, "@x")), "3");
    aotSetPropertyNamedBy(env, &element, q, x, str("4"));
    EXPECT_EQ(first(get(x, "x")), "4");
    // By object name: the element x gives way to the value.
    aotSetPropertyByObjectName(env, atomPtr<ScriptObject>(q), x, atomPtr<ScriptObject>(xml("<y/>")));
    EXPECT_EQ(asList(get(x, "x"))->length(), 0u);
    EXPECT_EQ(asList(get(x, "y"))->length(), 1u);
}

// Deleting a name that XML binds as a method, in the public namespace, removes the
// child elements of that name; on another class the method stays and the answer is
// false.
TEST_P(XMLTest, DeleteOfAMethodNameRemovesTheChildren)
{
    MethodEnv* env = someEnv();
    const Atom x = xml("<a><children/><children/><other/></a>");
    NamespaceSet* withPublic = NamespaceSet::create(core.gc(), 2);
    withPublic->setNamespaceAt(0, core.findPublicNamespace());
    withPublic->setNamespaceAt(1, core.internNamespace(core.newNamespace(core.internStringLatin1(b::uri::AS3),
                                                                         NamespaceKind::Public, core.currentApiMask())));
    const Multiname children(withPublic, core.internStringLatin1("children"));
    EXPECT_EQ(env->deleteProperty(x, &children), trueAtom);
    EXPECT_EQ(asXML(x)->node()->childCount(), 1u);

    const Multiname push(withPublic, core.internStringLatin1("push"));
    EXPECT_EQ(env->deleteProperty(construct(toplevel->arrayClass()), &push), falseAtom);
}

TEST_P(XMLTest, SettingsFunctionsReadAndRestoreTheSettings)
{
    XMLClass* cls = xmlClass();
    const Atom settings = get(cls->atom(), "settings");
    const Atom setSettings = get(cls->atom(), "setSettings");
    const Atom defaultSettings = get(cls->atom(), "defaultSettings");
    const auto scramble = [&] {
        cls->m_settings = XMLClass::kIgnoreWhitespace;
        cls->m_prettyIndent = 7;
    };

    // Nothing, null and undefined restore the defaults; an empty object changes nothing.
    for (const bool withArgument : {false, true}) {
        for (const Atom nothing : {nullObjectAtom, undefinedAtom}) {
            scramble();
            if (withArgument)
                call(setSettings, cls->atom(), {nothing});
            else
                call(setSettings, cls->atom());
            EXPECT_EQ(cls->m_settings, XMLClass::kDefaultSettings);
            EXPECT_EQ(cls->m_prettyIndent, 2);
        }
    }
    scramble();
    call(setSettings, cls->atom(), {newObject()->atom()});
    EXPECT_EQ(cls->m_settings, XMLClass::kIgnoreWhitespace);
    EXPECT_EQ(cls->m_prettyIndent, 7);

    // Only Booleans set flags and only numbers the indent, through ToInt32.
    ScriptObject* o = newObject();
    set(o->atom(), "ignoreComments", trueAtom);
    set(o->atom(), "ignoreWhitespace", falseAtom);
    set(o->atom(), "prettyPrinting", makeIntAtom(1));
    set(o->atom(), "prettyIndent", str("4"));
    call(setSettings, cls->atom(), {o->atom()});
    EXPECT_EQ(cls->m_settings, XMLClass::kIgnoreComments);
    EXPECT_EQ(cls->m_prettyIndent, 7);
    set(o->atom(), "prettyIndent", core.doubleToAtom(4.7));
    call(setSettings, cls->atom(), {o->atom()});
    EXPECT_EQ(cls->m_prettyIndent, 4);

    // settings() reports the values as they are; defaultSettings() the defaults.
    cls->set_prettyIndent(0);
    const Atom now = call(settings, cls->atom());
    EXPECT_EQ(get(now, "prettyIndent"), makeIntAtom(0));
    EXPECT_EQ(get(now, "ignoreComments"), trueAtom);
    EXPECT_EQ(get(now, "ignoreProcessingInstructions"), falseAtom);
    EXPECT_EQ(get(now, "ignoreWhitespace"), falseAtom);
    EXPECT_EQ(get(now, "prettyPrinting"), falseAtom);
    const Atom defaults = call(defaultSettings, cls->atom());
    EXPECT_EQ(get(defaults, "prettyIndent"), makeIntAtom(2));
    for (const char* flag : {"ignoreComments", "ignoreProcessingInstructions", "ignoreWhitespace", "prettyPrinting"})
        EXPECT_EQ(get(defaults, flag), trueAtom) << flag;
    cls->m_settings = XMLClass::kDefaultSettings;
    cls->m_prettyIndent = 2;
}

TEST_P(XMLTest, PrototypeFunctionsCoerceTheirReceiver)
{
    const Atom prototype = prototypeOf(xmlClass());
    const Atom x = xml("<a><b/></a>");
    EXPECT_EQ(text(call(get(prototype, "toString"), prototype)), "");
    EXPECT_EQ(call(get(prototype, "hasOwnProperty"), prototype, {str("toString")}), trueAtom);
    EXPECT_EQ(errorId([&] { call(get(prototype, "children"), makeIntAtom(5)); }), errors::kCheckTypeFailed);
    // A call with a null `this` runs on the global object, which is no XML either.
    EXPECT_EQ(errorId([&] { call(get(prototype, "children"), nullObjectAtom); }), errors::kCheckTypeFailed);
    // They reach the natives.
    EXPECT_EQ(items(call(get(prototype, "children"), x)), std::vector<std::string>{"b"});

    EXPECT_EQ(callMethod(x, "length"), makeIntAtom(1));
    EXPECT_EQ(call(get(prototype, "valueOf"), x), x);
    EXPECT_EQ(AvmCore::toInt32(call(get(prototype, "length"), x)), 1);

    // None of them is enumerable.
    ScriptObject* object = atomPtr<ScriptObject>(prototype);
    for (int32_t index = object->nextNameIndex(0); index != 0; index = object->nextNameIndex(index))
        ADD_FAILURE() << text(object->nextName(index)) << " is enumerable";
}

// The prototype functions go on to the natives of their names: a template of the entry
// script copied, markup, children and insertion through XML's, and the list methods
// through XMLList's.
TEST_P(XMLTest, PrototypeFunctionsReachTheNatives)
{
    const Atom xmlPrototype = prototypeOf(xmlClass());
    const Atom method = getSlotAtom(toplevel->mainScriptEnv()->global(), b::slot::methodXml - 1);
    const Atom copy = call(get(xmlPrototype, "copy"), method);
    ASSERT_NE(XMLObject::as(copy), nullptr);
    EXPECT_NE(asXML(copy)->node(), asXML(method)->node());
    EXPECT_EQ(text(call(get(xmlPrototype, "toXMLString"), copy)), text(call(get(xmlPrototype, "toXMLString"), method)));
    EXPECT_EQ(text(call(get(xmlPrototype, "toXMLString"), copy)), "<method/>");

    const Atom x = xml("<a><b>t</b></a>");
    EXPECT_EQ(call(get(xmlPrototype, "appendChild"), x, {xml("<c/>")}), x);
    EXPECT_EQ(text(call(get(xmlPrototype, "toXMLString"), x)), "<a>\n  <b>t</b>\n  <c/>\n</a>");
    EXPECT_EQ(text(call(get(xmlPrototype, "toString"), asList(get(x, "b"))->xmlAt(0)->atom())), "t");
    EXPECT_EQ(text(call(get(xmlPrototype, "nodeKind"), x)), "element");
    EXPECT_EQ(call(get(xmlPrototype, "childIndex"), x), makeIntAtom(-1));
    EXPECT_EQ(call(get(xmlPrototype, "hasComplexContent"), x), trueAtom);
    EXPECT_EQ(call(get(xmlPrototype, "propertyIsEnumerable"), x, {str("0")}), trueAtom);

    const Atom listPrototype = prototypeOf(xmlListClass());
    const Atom children = call(get(xmlPrototype, "children"), x);
    EXPECT_EQ(AvmCore::toInt32(call(get(listPrototype, "length"), children)), 2);
    EXPECT_EQ(text(call(get(listPrototype, "toXMLString"), children)), "<b>t</b>\n<c/>");
    EXPECT_EQ(items(call(get(listPrototype, "elements"), children, {str("*")})), std::vector<std::string>{});
    EXPECT_EQ(items(call(get(listPrototype, "text"), children)), std::vector<std::string>{"'t'"});
    EXPECT_EQ(call(get(listPrototype, "hasSimpleContent"), children), falseAtom);
    EXPECT_EQ(asXML(call(get(listPrototype, "parent"), children))->node(), asXML(x)->node());
    const Atom one = get(x, "c");
    EXPECT_EQ(asXML(call(get(listPrototype, "setChildren"), one, {str("s")}))->node(), asList(one)->xmlAt(0)->node());
    EXPECT_EQ(text(call(get(listPrototype, "toString"), one)), "s");
}

TEST_P(XMLTest, ListPrototypeFunctionsCoerceTheirReceiver)
{
    const Atom prototype = prototypeOf(xmlListClass());
    const Atom l = list("<a/><b/>");
    EXPECT_EQ(text(call(get(prototype, "toString"), prototype)), "");
    EXPECT_EQ(call(get(prototype, "hasOwnProperty"), prototype, {str("toString")}), trueAtom);
    EXPECT_EQ(call(get(prototype, "propertyIsEnumerable"), prototype, {str("toString")}), falseAtom);
    // An XML `this` is no list, whatever the function.
    for (const char* name : {"children", "length", "toString", "namespace", "hasOwnProperty"})
        EXPECT_EQ(errorId([&] { call(get(prototype, name), xml("<a/>"), {str("a")}); }), errors::kCheckTypeFailed)
            << name;
    EXPECT_EQ(errorId([&] { call(get(prototype, "children"), makeIntAtom(5)); }), errors::kCheckTypeFailed);

    EXPECT_EQ(AvmCore::toInt32(call(get(prototype, "length"), l)), 2);
    EXPECT_EQ(call(get(prototype, "valueOf"), l), l);
    // They reach the natives.
    EXPECT_EQ(items(call(get(prototype, "copy"), l)), (std::vector<std::string>{"a", "b"}));
    // "namespace" goes on to the instance method and from there to `_namespace`, which
    // wants a list of one item.
    const Raised r = raised([&] { call(get(prototypeOf(xmlListClass()), "namespace"), l); });
    EXPECT_EQ(r.id, errors::kXmlOnlyWorksWithOneItemLists);
    if (withDebugger()) {
        EXPECT_EQ(r.message, "Error #1086: The namespace method only works on lists containing one item.");
    }
    const Atom one = call(get(prototypeOf(xmlClass()), "namespace"), xml("<a/>"));
    ASSERT_TRUE(isNamespace(one));
    EXPECT_TRUE(atomPtr<Namespace>(one)->getURI()->isEmpty());

    ScriptObject* object = atomPtr<ScriptObject>(prototype);
    for (int32_t index = object->nextNameIndex(0); index != 0; index = object->nextNameIndex(index))
        ADD_FAILURE() << text(object->nextName(index)) << " is enumerable";
}

} // namespace
} // namespace ovrik::test
