// The E4X node tree: child storage, insertion and replacement with the cycle check,
// names and namespace declarations, a start tag's attributes, equality, copies, and
// trees deeper than the native stack allows to recurse.
#include "testsupport/CoreTestSupport.h"

#include "vm/builtins/E4XNode.h"
#include "vm/builtins/XMLTokenizer.h"

#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ovrik;
using coretest::ScriptError;
using coretest::text;

// Stand-ins for the XML object and class: chosen atoms are XML objects or lists on
// given nodes, notifications are recorded, and the copy settings are the test's.
class StandInSeams final : public E4XSeams {
public:
    StandInSeams() { m_previous = E4XSeams::install(this); }
    ~StandInSeams() override { E4XSeams::install(m_previous); }

    ValueKind classify(Toplevel*, Atom value) override
    {
        if (xml.count(value))
            return ValueKind::XML;
        if (lists.count(value))
            return ValueKind::XMLList;
        return ValueKind::Other;
    }
    E4XNode* xmlNode(Atom value) override { return xml.at(value); }
    uint32_t xmlListLength(Atom value) override { return uint32_t(lists.at(value).size()); }
    E4XNode* xmlListNode(Atom value, uint32_t index) override { return lists.at(value).at(index); }
    void notifyChange(Toplevel*, E4XNode* node, String* type, Atom value, Atom detail) override
    {
        notifications.push_back({node, text(type), value, detail});
    }
    bool ignoreComments(Toplevel*) override { return skipComments; }
    bool ignoreProcessingInstructions(Toplevel*) override { return skipInstructions; }

    struct Notification {
        E4XNode* node;
        std::string type;
        Atom value;
        Atom detail;
    };
    std::map<Atom, E4XNode*> xml;
    std::map<Atom, std::vector<E4XNode*>> lists;
    std::vector<Notification> notifications;
    bool skipComments = true;
    bool skipInstructions = true;

private:
    E4XSeams* m_previous = nullptr;
};

class E4XNodeTest : public coretest::ObjectModelTest {
protected:
    Namespace* publicNS() { return core.findPublicNamespace(); }

    ElementE4XNode* element(const char* localName)
    {
        ElementE4XNode* node = ElementE4XNode::create(gc(), nullptr);
        node->setQualifiedName(&core, name(localName), nullptr);
        return node;
    }
    TextE4XNode* textNode(const char* value) { return TextE4XNode::create(gc(), nullptr, name(value)); }
    Atom stringAtom(const char* value) { return nameAtom(value); }
    Namespace* ns(const char* prefix, const char* uri)
    {
        const Atom prefixAtom = prefix ? nameAtom(prefix) : undefinedAtom;
        return Namespace::create(gc(), prefixAtom, name(uri), NamespaceKind::Public, core.currentApiMask());
    }
    std::string valueOf(const E4XNode* node) { return node && node->text() ? text(node->text()) : "(none)"; }
    std::string uriOf(const E4XNode* node)
    {
        Multiname qname;
        if (!node->qualifiedName(publicNS(), qname))
            return "(no name)";
        return text(qname.getNamespace()->getURI());
    }

    // A chain of `depth` elements below the answered root.
    ElementE4XNode* chain(uint32_t depth)
    {
        ElementE4XNode* root = element("n");
        ElementE4XNode* last = root;
        for (uint32_t i = 1; i < depth; ++i) {
            ElementE4XNode* next = element("n");
            last->appendChild(next);
            last = next;
        }
        return root;
    }

    void expectTypeError(int32_t id, const std::function<void()>& action, const char* arg1 = nullptr,
                         const char* arg2 = nullptr)
    {
        try {
            action();
            ADD_FAILURE() << "no error " << id;
        } catch (const ScriptError& error) {
            EXPECT_EQ(error.kind, "TypeError");
            EXPECT_EQ(error.id, id);
            if (arg1) {
                EXPECT_EQ(error.arg1, arg1);
            }
            if (arg2) {
                EXPECT_EQ(error.arg2, arg2);
            }
        }
    }

    StandInSeams seams;
};

TEST_F(E4XNodeTest, OneChildSitsInTheWordAndASecondMakesAList)
{
    ElementE4XNode* e = element("e");
    E4XNode* a = textNode("a");
    E4XNode* b = element("b");
    e->appendChild(a);
    EXPECT_FALSE(e->holdsChildList());
    EXPECT_EQ(e->childCount(), 1u);
    EXPECT_EQ(e->childAt(0), a);
    EXPECT_EQ(e->childAt(1), nullptr);
    EXPECT_EQ(a->parent(), e);

    E4XNode* x = textNode("x");
    e->putChildAt(0, x);
    EXPECT_FALSE(e->holdsChildList()) << "replacing the single child needs no list";
    EXPECT_EQ(e->childAt(0), x);

    e->appendChild(b);
    EXPECT_TRUE(e->holdsChildList());
    ASSERT_EQ(e->length(), 2u);
    EXPECT_EQ(e->childAt(0), x);
    EXPECT_EQ(e->childAt(1), b);

    e->removeChildAt(0);
    ASSERT_EQ(e->childCount(), 1u);
    EXPECT_EQ(e->childAt(0), b);
    e->dropChildren();
    EXPECT_EQ(e->childCount(), 0u);

    E4XNode* leaf = textNode("t");
    leaf->appendChild(b);
    EXPECT_EQ(leaf->childCount(), 0u) << "leaves have no children";
}

TEST_F(E4XNodeTest, ReplacingPastTheEndAppendsATextNode)
{
    ElementE4XNode* e = element("e");
    e->appendChild(element("a"));
    e->appendChild(element("b"));
    EXPECT_EQ(e->replaceValueAt(&core, &toplevel, 7, stringAtom("t"), undefinedAtom), nullptr);
    ASSERT_EQ(e->childCount(), 3u);
    E4XNode* added = e->childAt(2);
    EXPECT_EQ(added->kind(), uint32_t(kTextNode));
    EXPECT_EQ(valueOf(added), "t");
    EXPECT_EQ(added->parent(), e);

    ElementE4XNode* empty = element("empty");
    empty->replaceValueAt(&core, &toplevel, 3, makeIntAtom(42), undefinedAtom);
    ASSERT_EQ(empty->childCount(), 1u);
    EXPECT_EQ(valueOf(empty->childAt(0)), "42");
}

TEST_F(E4XNodeTest, ReplacingWithTextNotifiesWhenAnAncestorListens)
{
    ElementE4XNode* root = element("root");
    ElementE4XNode* child = element("child");
    root->appendChild(child);
    E4XNode* old = textNode("old");
    child->appendChild(old);

    // Without a notifier nothing is sent.
    child->replaceValueAt(&core, &toplevel, 0, stringAtom("quiet"), undefinedAtom);
    EXPECT_TRUE(seams.notifications.empty());
    EXPECT_EQ(old->parent(), nullptr);

    ScriptObject* listener = newObject();
    root->setNotifier(&core, listener, publicNS());
    EXPECT_EQ(root->notifier(), listener);
    EXPECT_EQ(text(root->localName()), "root") << "the record keeps the plain name";

    E4XNode* previous = child->replaceValueAt(&core, &toplevel, 0, stringAtom("new"), undefinedAtom);
    EXPECT_EQ(valueOf(previous), "quiet");
    ASSERT_EQ(seams.notifications.size(), 1u);
    const StandInSeams::Notification& n = seams.notifications[0];
    EXPECT_EQ(n.type, "textSet");
    EXPECT_EQ(n.node, child->childAt(0));
    EXPECT_EQ(text(atomPtr<String>(n.value)), "new");
    EXPECT_EQ(text(atomPtr<String>(n.detail)), "quiet");

    // Past the end there is no previous child: the detail is the caller's.
    child->replaceValueAt(&core, &toplevel, 5, stringAtom("more"), stringAtom("past"));
    ASSERT_EQ(seams.notifications.size(), 2u);
    EXPECT_EQ(text(atomPtr<String>(seams.notifications[1].detail)), "past");
}

TEST_F(E4XNodeTest, InsertingAnAncestorIsACycleAndASiblingIsNot)
{
    ElementE4XNode* root = element("root");
    ElementE4XNode* a = element("a");
    ElementE4XNode* b = element("b");
    root->appendChild(a);
    root->appendChild(b);
    const Atom rootValue = stringAtom("xml:root");
    const Atom aValue = stringAtom("xml:a");
    const Atom bValue = stringAtom("xml:b");
    seams.xml = {{rootValue, root}, {aValue, a}, {bValue, b}};

    expectTypeError(errors::kXmlIllegalCyclicalLoop, [&] { a->insertValueAt(&core, &toplevel, 0, rootValue); });
    expectTypeError(errors::kXmlIllegalCyclicalLoop, [&] { a->insertValueAt(&core, &toplevel, 0, aValue); });
    expectTypeError(errors::kXmlIllegalCyclicalLoop,
                    [&] { a->replaceValueAt(&core, &toplevel, 0, rootValue, undefinedAtom); });
    EXPECT_EQ(a->childCount(), 0u) << "a failed check stores nothing";
    EXPECT_EQ(root->childCount(), 2u);

    a->insertValueAt(&core, &toplevel, 0, bValue);
    ASSERT_EQ(a->childCount(), 1u);
    EXPECT_EQ(a->childAt(0), b);
    EXPECT_EQ(b->parent(), a);
}

TEST_F(E4XNodeTest, AttributeValuesBecomeTextAndListsInsertTheirOwnNodes)
{
    ElementE4XNode* e = element("e");
    AttributeE4XNode* attribute = AttributeE4XNode::create(gc(), nullptr, name("v"));
    const Atom attributeValue = stringAtom("v");
    seams.xml[attributeValue] = attribute;
    e->replaceValueAt(&core, &toplevel, 0, attributeValue, undefinedAtom);
    ASSERT_EQ(e->childCount(), 1u);
    EXPECT_EQ(e->childAt(0)->kind(), uint32_t(kTextNode));
    EXPECT_EQ(valueOf(e->childAt(0)), "v");

    E4XNode* first = element("first");
    E4XNode* second = textNode("second");
    const Atom list = stringAtom("list");
    seams.lists[list] = {first, second};
    e->insertValueAt(&core, &toplevel, 0, list);
    ASSERT_EQ(e->childCount(), 3u);
    EXPECT_EQ(e->childAt(0), first);
    EXPECT_EQ(e->childAt(1), second);
    EXPECT_EQ(first->parent(), e);

    // A list replaces one child by all of its nodes.
    ElementE4XNode* other = element("other");
    E4XNode* replaced = textNode("r");
    other->appendChild(replaced);
    EXPECT_EQ(other->replaceValueAt(&core, &toplevel, 0, list, undefinedAtom), replaced);
    ASSERT_EQ(other->childCount(), 2u);
    EXPECT_EQ(other->childAt(1), second);
    EXPECT_EQ(replaced->parent(), nullptr);

    const Atom emptyList = stringAtom("empty");
    seams.lists[emptyList] = {};
    ElementE4XNode* untouched = element("untouched");
    untouched->insertValueAt(&core, &toplevel, 0, emptyList);
    EXPECT_EQ(untouched->childCount(), 0u);
}

TEST_F(E4XNodeTest, PlainNamesAndRecords)
{
    struct Case {
        const char* what;
        Namespace* ns;
        bool record;
    };
    const Case cases[] = {
        {"no namespace", nullptr, false},
        {"public, empty URI", publicNS(), false},
        {"prefix \"\", empty URI", Namespace::create(gc(), nameAtom(""), name(""), NamespaceKind::Explicit, 0),
         false},
        {"a URI", ns(nullptr, "u"), true},
        {"a prefix", ns("p", "u"), true},
    };
    for (const Case& c : cases) {
        E4XNode* node = AttributeE4XNode::create(gc(), nullptr, name("v"));
        node->setQualifiedName(&core, core.newStringLatin1("local"), c.ns);
        EXPECT_EQ(node->nameRecord() != nullptr, c.record) << c.what;
        EXPECT_TRUE(node->localName()->isInterned()) << c.what;
        Multiname qname;
        ASSERT_TRUE(node->qualifiedName(publicNS(), qname)) << c.what;
        EXPECT_EQ(qname.isQualified(), c.record) << c.what;
        EXPECT_TRUE(qname.isAttr()) << c.what;
        EXPECT_EQ(qname.getNamespace(), c.ns && c.record ? c.ns : publicNS()) << c.what;
    }
    E4XNode* unnamed = textNode("t");
    Multiname none;
    EXPECT_FALSE(unnamed->qualifiedName(publicNS(), none));
}

TEST_F(E4XNodeTest, DeclaringNamespaces)
{
    // Prefix "" on an element in the empty URI declares nothing.
    ElementE4XNode* plain = element("plain");
    plain->addInScopeNamespace(&core, ns("", "u"), publicNS());
    plain->addInScopeNamespace(&core, ns(nullptr, "u"), publicNS());
    EXPECT_EQ(plain->declarationCount(), 0u);

    ElementE4XNode* e = element("e");
    e->addInScopeNamespace(&core, ns("p", "u1"), publicNS());
    e->addInScopeNamespace(&core, ns("p", "u2"), publicNS());
    ASSERT_EQ(e->declarationCount(), 1u) << "another URI replaces the declaration";
    EXPECT_EQ(text(e->declarationList()->list.get(0)->getURI()), "u2");
    e->addInScopeNamespace(&core, ns("p", "u2"), publicNS());
    EXPECT_EQ(e->declarationCount(), 2u) << "the same URI is held twice";

    // A name in the declared prefix moves to a namespace of the same URI, no prefix.
    ElementE4XNode* renamed = ElementE4XNode::create(gc(), nullptr);
    renamed->setQualifiedName(&core, name("r"), ns("q", "old"));
    AttributeE4XNode* attribute = AttributeE4XNode::create(gc(), renamed, name("v"));
    attribute->setQualifiedName(&core, name("at"), ns("q", "attr"));
    renamed->addAttribute(attribute);
    renamed->addInScopeNamespace(&core, ns("q", "new"), publicNS());
    for (const E4XNode* node : {static_cast<const E4XNode*>(renamed), static_cast<const E4XNode*>(attribute)}) {
        Multiname qname;
        ASSERT_TRUE(node->qualifiedName(publicNS(), qname));
        EXPECT_TRUE(isUndefined(qname.getNamespace()->getPrefix()));
    }
    EXPECT_EQ(uriOf(renamed), "old");
    EXPECT_EQ(uriOf(attribute), "attr");
}

TEST_F(E4XNodeTest, InScopeNamespacesHideOuterPrefixes)
{
    ElementE4XNode* outer = element("outer");
    ElementE4XNode* inner = element("inner");
    outer->appendChild(inner);
    outer->addInScopeNamespace(&core, ns("p", "outer-p"), publicNS());
    outer->addInScopeNamespace(&core, ns("q", "outer-q"), publicNS());
    inner->addInScopeNamespace(&core, ns("p", "inner-p"), publicNS());

    RCList<Namespace> list(gc(), 4);
    inner->collectInScopeNamespaces(list);
    ASSERT_EQ(list.length(), 2u);
    EXPECT_EQ(text(list.get(0)->getURI()), "inner-p");
    EXPECT_EQ(text(list.get(1)->getURI()), "outer-q");
}

TEST_F(E4XNodeTest, ResolvingPrefixedNames)
{
    ElementE4XNode* outer = element("outer");
    ElementE4XNode* inner = element("inner");
    outer->appendChild(inner);
    outer->addInScopeNamespace(&core, ns("p", "pu"), publicNS());

    String* qname = name("p:a");
    Namespace* found = inner->resolvePrefixedName(&core, &toplevel, qname, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(text(found->getURI()), "pu");
    EXPECT_EQ(qname, name("a")) << "the local name, interned";

    String* xmlName = name("xml:lang");
    Namespace* xmlNS = inner->resolvePrefixedName(&core, &toplevel, xmlName, true);
    ASSERT_NE(xmlNS, nullptr);
    EXPECT_EQ(text(xmlNS->getURI()), "http://www.w3.org/XML/1998/namespace");

    String* plainAttribute = name("a");
    EXPECT_EQ(inner->resolvePrefixedName(&core, &toplevel, plainAttribute, true), nullptr);
    String* plainElement = name("a");
    EXPECT_EQ(inner->resolvePrefixedName(&core, &toplevel, plainElement, false), nullptr);

    String* leadingColon = name(":a");
    expectTypeError(errors::kXmlBadQName,
                    [&] { inner->resolvePrefixedName(&core, &toplevel, leadingColon, false); }, ":a");
    String* unbound = name("zz:a");
    expectTypeError(errors::kXmlPrefixNotBound,
                    [&] { inner->resolvePrefixedName(&core, &toplevel, unbound, false); }, "zz", "a");
}

TEST_F(E4XNodeTest, TakingOverATagsAttributes)
{
    auto tagOf = [&](XMLToken& tag, std::initializer_list<const char*> pairs) {
        tag.text = name("e");
        tag.type = XMLToken::kTag;
        for (const char* s : pairs)
            tag.attributes.add(name(s));
    };

    // As the builder does: the attributes first, the element's own name after them.
    ElementE4XNode* e = ElementE4XNode::create(gc(), nullptr);
    XMLToken tag(gc());
    tagOf(tag, {"xmlns", "u", "xmlns:p", "u", "XMLNS:p", "u", "xmlnsx", "v", "xmlns:d", "", "p:b", "2"});
    e->copyTagAttributes(&core, &toplevel, tag, publicNS());
    ASSERT_EQ(e->declarationCount(), 3u) << "xmlns:d=\"\" declares nothing";
    const RCList<Namespace>& declarations = e->declarationList()->list;
    EXPECT_EQ(declarations.get(0)->getPrefix(), nameAtom(""));
    EXPECT_EQ(text(declarations.get(0)->getURI()), "u");
    EXPECT_EQ(declarations.get(1)->getPrefix(), nameAtom("p"));
    EXPECT_EQ(declarations.get(2)->getPrefix(), nameAtom("p")) << "XMLNS:p is a declaration too";
    ASSERT_EQ(e->attributeCount(), 2u);
    EXPECT_EQ(text(e->attributeAt(0)->localName()), "xmlnsx");
    EXPECT_EQ(valueOf(e->attributeAt(0)), "v");
    EXPECT_EQ(uriOf(e->attributeAt(0)), "") << "an unprefixed attribute is in no namespace";
    EXPECT_EQ(e->attributeAt(0)->parent(), e);
    EXPECT_EQ(text(e->attributeAt(1)->localName()), "b");
    EXPECT_EQ(uriOf(e->attributeAt(1)), "u");

    // The default declaration applies to unprefixed element names below.
    ElementE4XNode* child = element("c");
    e->appendChild(child);
    String* childName = name("c");
    Namespace* defaultNS = child->resolvePrefixedName(&core, &toplevel, childName, false);
    ASSERT_NE(defaultNS, nullptr);
    EXPECT_EQ(text(defaultNS->getURI()), "u");

    ElementE4XNode* bad = element("e");
    XMLToken badPrefix(gc());
    tagOf(badPrefix, {"xmlns:", "u"});
    expectTypeError(errors::kXmlBadQName, [&] { bad->copyTagAttributes(&core, &toplevel, badPrefix, publicNS()); },
                    "xmlns:");
    XMLToken twice(gc());
    tagOf(twice, {"a", "1", "a", "2"});
    expectTypeError(errors::kXmlDuplicateAttribute,
                    [&] { bad->copyTagAttributes(&core, &toplevel, twice, publicNS()); }, "a", "e");
    EXPECT_EQ(bad->attributeCount(), 1u) << "the attributes before the duplicate stay";
}

TEST_F(E4XNodeTest, EqualityIgnoresAttributeOrderAndDeclarations)
{
    auto build = [&](bool swapAttributes, bool swapChildren, bool declare) {
        ElementE4XNode* e = element("e");
        const char* names[] = {"x", "y"};
        for (int i = 0; i < 2; ++i) {
            const char* n = names[swapAttributes ? 1 - i : i];
            AttributeE4XNode* attribute = AttributeE4XNode::create(gc(), e, name(n));
            attribute->setQualifiedName(&core, name(n), nullptr);
            e->addAttribute(attribute);
        }
        e->appendChild(swapChildren ? textNode("2") : textNode("1"));
        e->appendChild(swapChildren ? textNode("1") : textNode("2"));
        if (declare)
            e->addInScopeNamespace(&core, ns("p", "u"), publicNS());
        return e;
    };
    ElementE4XNode* base = build(false, false, false);
    EXPECT_TRUE(base->sameAs(&toplevel, &core, build(true, false, false)));
    EXPECT_TRUE(base->sameAs(&toplevel, &core, build(false, false, true)));
    EXPECT_FALSE(base->sameAs(&toplevel, &core, build(false, true, false)));
    EXPECT_FALSE(base->sameAs(&toplevel, &core, element("other")));
    EXPECT_FALSE(base->sameAs(&toplevel, &core, textNode("e")));
}

TEST_F(E4XNodeTest, CopiesLeaveOutCommentsAsTheSettingSays)
{
    ElementE4XNode* e = element("e");
    e->addInScopeNamespace(&core, ns("p", "u"), publicNS());
    AttributeE4XNode* attribute = AttributeE4XNode::create(gc(), e, name("1"));
    attribute->setQualifiedName(&core, name("a"), ns("p", "u"));
    e->addAttribute(attribute);
    e->appendChild(textNode("t"));
    e->appendChild(CommentE4XNode::create(gc(), nullptr, name("c")));
    e->appendChild(PIE4XNode::create(gc(), nullptr, name("pi")));
    ElementE4XNode* root = element("root");
    root->appendChild(e);

    seams.skipComments = true;
    seams.skipInstructions = false;
    E4XNode* copy = e->deepCopy(&core, &toplevel, publicNS());
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(copy->declarationCount(), 1u);
    ASSERT_EQ(copy->attributeCount(), 1u);
    EXPECT_NE(copy->attributeAt(0), attribute);
    EXPECT_EQ(copy->attributeAt(0)->parent(), copy);
    EXPECT_EQ(uriOf(copy->attributeAt(0)), "u");
    ASSERT_EQ(copy->childCount(), 2u);
    EXPECT_EQ(copy->childAt(1)->kind(), uint32_t(kProcessingInstructionNode));
    EXPECT_EQ(copy->childAt(0)->parent(), copy);

    seams.skipComments = false;
    E4XNode* full = e->deepCopy(&core, &toplevel, publicNS());
    ASSERT_EQ(full->childCount(), 3u);
    EXPECT_EQ(full->childAt(1)->kind(), uint32_t(kCommentNode));
    EXPECT_TRUE(full->sameAs(&toplevel, &core, e));
}

TEST_F(E4XNodeTest, DeepTreesAreWalkedWithoutRecursionOrStopAtTheStackLimit)
{
    ElementE4XNode* deep = chain(100000);
    ElementE4XNode* deepTwin = chain(100000);
    EXPECT_GE(deep->bytesUsed(), 100000u * sizeof(ElementE4XNode));

    ElementE4XNode* shallow = chain(1000);
    ElementE4XNode* other = chain(1000);
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    core.setStackLimit(here - 2 * 1024 * 1024);
    E4XNode* copy = shallow->deepCopy(&core, &toplevel, publicNS());
    EXPECT_TRUE(copy->sameAs(&toplevel, &core, other));

    for (int operation = 0; operation < 2; ++operation) {
        try {
            if (operation == 0)
                deep->deepCopy(&core, &toplevel, publicNS());
            else
                deep->sameAs(&toplevel, &core, deepTwin);
            ADD_FAILURE() << "operation " << operation << " did not stop";
        } catch (const ScriptError& error) {
            EXPECT_EQ(error.id, errors::kStackOverflow) << "operation " << operation;
        }
    }
    core.setStackLimit(0);

    deep->disposeTree();
    E4XNode* first = deep->childAt(0);
    ASSERT_NE(first, nullptr) << "the root keeps its children";
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(first->childCount(), 0u);
}

} // namespace
