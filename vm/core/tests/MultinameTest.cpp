#include "vm/core/Multiname.h"

#include "vm/core/PrintWriter.h"
#include "vm/core/tests/NameFixture.h"

#include "memory/HeapEntryRecord.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace ovrik {
namespace {

class MultinameTest : public test::NameTest {
protected:
    Namespace* ns(const char* uri, NamespaceKind kind = NamespaceKind::Public, ApiMask api = 1)
    {
        return namespaces().newNamespace(str(uri), kind, api);
    }
    NamespaceSet* set(std::initializer_list<Namespace*> members)
    {
        NamespaceSet* s = NamespaceSet::create(gc(), uint32_t(members.size()));
        uint32_t i = 0;
        for (Namespace* member : members)
            s->setNamespaceAt(i++, member);
        return s;
    }
    static Multiname attr(Multiname m)
    {
        m.setAttr(true);
        return m;
    }
    static std::string printed(const Multiname& m, uint32_t flags = 0)
    {
        StringBuffer out;
        m.format(out, flags);
        return std::string(out.view());
    }
};

TEST_F(MultinameTest, MatchesByAttributeLocalNameAndNamespace)
{
    Namespace* a = ns("a");
    Namespace* aAgain = ns("a", NamespaceKind::Public, 4);
    Namespace* aProtected = ns("a", NamespaceKind::Protected);
    Namespace* b = ns("b");
    String* x = interned("x");
    String* y = interned("y");
    const Multiname element(a, x, true);
    const Multiname attribute = attr(Multiname(a, x, true));
    const Multiname unnamespaced(static_cast<Namespace*>(nullptr), x);

    const struct {
        const char* what;
        Multiname m;
        const Multiname* q;
        bool matches;
    } cases[] = {
        {"same name, same namespace", Multiname(a, x), &element, true},
        {"an equal namespace object: URI and kind count", Multiname(aAgain, x), &element, true},
        {"another kind", Multiname(aProtected, x), &element, false},
        {"another URI", Multiname(b, x), &element, false},
        {"another local name", Multiname(a, y), &element, false},
        {"a local name equal by its units", Multiname(a, str("x")), &element, true},
        {"no namespace means any", unnamespaced, &element, true},
        {"a node name without namespace against one namespace", Multiname(a, x), &unnamespaced, false},
        {"the any name", Multiname(static_cast<Namespace*>(nullptr), nullptr), &element, true},
        {"the any name with a set matches whatever the set", Multiname(set({b}), nullptr), &element, true},
        {"the any name in the node's namespace", Multiname(aAgain, nullptr), &element, true},
        {"the any name in another namespace", Multiname(b, nullptr), &element, false},
        {"a set holding the namespace", Multiname(set({b, aAgain}), x), &element, true},
        {"a set without it", Multiname(set({b, aProtected}), x), &element, false},
        {"an empty set", Multiname(set({}), x), &element, false},
        {"an attribute name against an element", attr(Multiname(a, x)), &element, false},
        {"the any attribute name against an element", attr(Multiname(static_cast<Namespace*>(nullptr), nullptr)),
         &element, false},
        {"an element name against an attribute", Multiname(static_cast<Namespace*>(nullptr), nullptr), &attribute,
         false},
        {"the any attribute name against an attribute",
         attr(Multiname(static_cast<Namespace*>(nullptr), nullptr)), &attribute, true},
        {"an attribute name against an attribute", attr(Multiname(a, x)), &attribute, true},
        {"the any name against a node without a name", Multiname(static_cast<Namespace*>(nullptr), nullptr),
         nullptr, true},
        {"the any attribute name against a node without a name",
         attr(Multiname(static_cast<Namespace*>(nullptr), nullptr)), nullptr, true},
        {"a local name against a node without a name", Multiname(static_cast<Namespace*>(nullptr), x), nullptr,
         false},
        {"the any name in a namespace against a node without a name", Multiname(a, nullptr), nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.m.matches(c.q), c.matches) << c.what;
}

TEST_F(MultinameTest, PrintsNamesWithTheirNamespaces)
{
    Namespace* publicNs = namespaces().publicNamespace(0);
    String* x = interned("x");
    const struct {
        const char* what;
        Multiname m;
        uint32_t flags;
        const char* text;
    } cases[] = {
        {"a public name", Multiname(publicNs, x), 0, "x"},
        {"a package name", Multiname(ns("vello.display"), x), 0, "vello.display::x"},
        {"a private name with the empty URI", Multiname(ns("", NamespaceKind::Private), x), 0, "::x"},
        {"a private name, hidden", Multiname(ns("C", NamespaceKind::Private), x), Multiname::kHideNonPublicNamespaces,
         "x"},
        {"a package name is not hidden", Multiname(ns("vello"), x), Multiname::kHideNonPublicNamespaces, "vello::x"},
        {"an attribute", attr(Multiname(publicNs, x)), 0, "@x"},
        {"the any name", Multiname(static_cast<Namespace*>(nullptr), nullptr), 0, "*"},
        {"the any name in a package", Multiname(ns("a"), nullptr), 0, "a::*"},
        {"no namespace", Multiname(static_cast<Namespace*>(nullptr), x), 0, "x"},
        {"a set", Multiname(set({publicNs, ns("a"), ns("", NamespaceKind::Protected)}), x), 0,
         "{public, a, protected}::x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printed(c.m, c.flags), c.text) << c.what;

    StringBuffer out;
    Multiname::formatQualified(out, ns("q"), interned("n"), false);
    EXPECT_EQ(out.view(), "q::n");
}

TEST_F(MultinameTest, CopyFromCountsTheNameAndTheSingleNamespace)
{
    Namespace* a = namespaces().internNamespace(ns("copy.a"));
    Namespace* b = namespaces().internNamespace(ns("copy.b"));
    String* x = interned("copy.x");
    String* y = interned("copy.y");
    const uint32_t a0 = a->refCount();
    const uint32_t b0 = b->refCount();
    const uint32_t x0 = x->refCount();
    const uint32_t y0 = y->refCount();

    Multiname kept;
    kept.copyFrom(Multiname(a, x, true));
    EXPECT_EQ(a->refCount(), a0 + 1);
    EXPECT_EQ(x->refCount(), x0 + 1);
    EXPECT_TRUE(kept.isQualified());

    kept.copyFrom(kept);
    EXPECT_EQ(a->refCount(), a0 + 1) << "copying a record onto itself keeps the counts";
    EXPECT_EQ(x->refCount(), x0 + 1);

    kept.copyFrom(Multiname(b, y));
    EXPECT_EQ(a->refCount(), a0) << "the old namespace is released";
    EXPECT_EQ(x->refCount(), x0) << "the old name is released";
    EXPECT_EQ(b->refCount(), b0 + 1);
    EXPECT_EQ(y->refCount(), y0 + 1);
    EXPECT_FALSE(kept.isQualified());

    NamespaceSet* members = set({a});
    const uint32_t aInSet = a->refCount();
    kept.copyFrom(Multiname(members, y));
    EXPECT_EQ(b->refCount(), b0);
    EXPECT_EQ(y->refCount(), y0 + 1) << "released and taken again";
    EXPECT_EQ(a->refCount(), aInSet) << "a set is not counted by the record";
    EXPECT_EQ(kept.getNsset(), members);

    kept.copyFrom(Multiname());
    EXPECT_EQ(y->refCount(), y0);
    EXPECT_EQ(a->refCount(), aInSet) << "dropping a set releases nothing";
}

TEST_F(MultinameTest, NamespaceSetsCountTheirMembersAndKnowThePublicOnes)
{
    Namespace* a = namespaces().internNamespace(ns("set.a"));
    const uint32_t before = a->refCount();
    NamespaceSet* s = set({a, a});
    EXPECT_EQ(a->refCount(), before + 2);
    EXPECT_FALSE(s->containsAnyPublicNamespace());
    s->setNamespaceAt(1, namespaces().publicNamespace(0));
    EXPECT_EQ(a->refCount(), before + 1) << "a replaced member is released";
    EXPECT_TRUE(s->containsAnyPublicNamespace());
    EXPECT_FALSE(set({ns("", NamespaceKind::Private)})->containsAnyPublicNamespace());
    delete s;
    EXPECT_EQ(a->refCount(), before) << "a set releases its members when it goes";

    const Multiname m(set({a, namespaces().publicNamespace(0)}), nullptr);
    EXPECT_EQ(m.namespaceCount(), 2u);
    EXPECT_EQ(m.namespaceAt(0), a);
    EXPECT_EQ(Multiname(a, nullptr).namespaceCount(), 1u);
    EXPECT_EQ(Multiname().namespaceCount(), 0u);
}

TEST_F(MultinameTest, ASetOfTwoToTheThirtyMembersAbortsTheHeap)
{
    testing::internal::CaptureStderr();
    const bool completed = Gelmo::runEntered([&] { NamespaceSet::create(gc(), NamespaceSet::kMaxCount + 1); });
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(completed);
    EXPECT_NE(written.find("Implementation limit exceeded: attempting to allocate too-large object\n"),
              std::string::npos);
    EXPECT_EQ(NamespaceSet::kMaxCount + 1, 1u << 30);
}

} // namespace
} // namespace ovrik
