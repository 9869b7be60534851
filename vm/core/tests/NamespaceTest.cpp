#include "vm/core/Namespace.h"
#include "vm/core/NamespaceTable.h"

#include "vm/core/ListImpl.h"
#include "vm/core/tests/NameFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ovrik {
namespace {

using test::textOf;

class NamespaceTest : public test::NameTest {
protected:
    // "undefined" for no prefix, else the prefix text in quotes.
    static std::string prefixOf(const Namespace* ns)
    {
        if (isUndefined(ns->getPrefix()))
            return "undefined";
        EXPECT_TRUE(isString(ns->getPrefix()));
        const String* prefix = atomPtr<String>(ns->getPrefix());
        EXPECT_TRUE(prefix->isInterned()) << "prefixes are interned";
        return "\"" + textOf(prefix) + "\"";
    }
};

TEST_F(NamespaceTest, FromAtomTakesQNamesNamespacesAndStringForms)
{
    Namespace* existing = namespaces().newNamespace(str("n"), NamespaceKind::Public, 1);
    const struct {
        const char* what;
        Atom value;
        const char* uri;
        const char* prefix;
    } cases[] = {
        {"a string", stringAtom("http://a"), "http://a", "undefined"},
        {"the empty string", stringAtom(""), "", "\"\""},
        {"undefined, as the readers pass for URI index 0", undefinedAtom, "undefined", "undefined"},
        {"null", nullObjectAtom, "null", "undefined"},
        {"an int", makeIntAtom(5), "5", "undefined"},
        {"a boolean", trueAtom, "true", "undefined"},
        {"a QName with a URI", qname("q"), "q", "undefined"},
        {"a QName with the empty URI keeps no prefix", qname(""), "", "undefined"},
        {"a QName without a URI gives its string form", qname(nullptr), "[object]", "undefined"},
        {"another object", newObjectAtom(), "[object]", "undefined"},
    };
    for (const auto& c : cases) {
        Namespace* ns = namespaces().newNamespaceFromAtom(c.value, NamespaceKind::Public, reader());
        ASSERT_NE(ns, nullptr) << c.what;
        EXPECT_EQ(textOf(ns->getURI()), c.uri) << c.what;
        EXPECT_TRUE(ns->getURI()->isInterned()) << c.what;
        EXPECT_EQ(prefixOf(ns), c.prefix) << c.what;
        EXPECT_EQ(ns->getKind(), NamespaceKind::Public) << c.what;
    }
    EXPECT_EQ(namespaces().newNamespaceFromAtom(existing->toAtom(), NamespaceKind::Private, reader()), existing)
        << "a namespace is itself, whatever kind is asked";
    EXPECT_EQ(namespaces().newNamespaceFromAtom(undefinedAtom, NamespaceKind::Explicit, reader())->getKind(),
              NamespaceKind::Explicit);
}

TEST_F(NamespaceTest, PrefixedNamespacesFollowThePrefixRules)
{
    Namespace* existing = namespaces().newNamespace(str("n"), NamespaceKind::Public, 1);
    const struct {
        const char* what;
        Atom prefix;
        Atom uri;
        std::optional<std::pair<const char*, const char*>> result; // (prefix, uri), or null
    } cases[] = {
        {"prefix and URI", stringAtom("p"), stringAtom("u"), {{"\"p\"", "u"}}},
        {"no prefix", undefinedAtom, stringAtom("u"), {{"undefined", "u"}}},
        {"empty prefix, empty URI", stringAtom(""), stringAtom(""), {{"\"\"", ""}}},
        {"no prefix, empty URI", undefinedAtom, stringAtom(""), {{"\"\"", ""}}},
        {"a prefix for no namespace", stringAtom("p"), stringAtom(""), std::nullopt},
        {"a number prefix for no namespace", makeIntAtom(0), stringAtom(""), std::nullopt},
        {"a prefix that starts with a digit", stringAtom("1p"), stringAtom("u"), {{"undefined", "u"}}},
        {"a prefix with a colon", stringAtom("a:b"), stringAtom("u"), {{"undefined", "u"}}},
        {"the empty prefix with a URI", stringAtom(""), stringAtom("u"), {{"undefined", "u"}}},
        {"a number prefix", makeIntAtom(5), stringAtom("u"), {{"undefined", "u"}}},
        {"a prefix with a dot and a dash", stringAtom("_a.b-c"), stringAtom("u"), {{"\"_a.b-c\"", "u"}}},
        {"a QName as URI", stringAtom("p"), qname("q"), {{"\"p\"", "q"}}},
        {"a Namespace as URI", stringAtom("p"), existing->toAtom(), {{"\"p\"", "n"}}},
        {"a Namespace as prefix reads its URI", existing->toAtom(), stringAtom("u"), {{"\"n\"", "u"}}},
        {"a number as URI", stringAtom("p"), makeIntAtom(7), {{"\"p\"", "7"}}},
    };
    for (const auto& c : cases) {
        Namespace* ns = namespaces().newPrefixedNamespace(c.prefix, c.uri, NamespaceKind::Public, reader());
        if (!c.result) {
            EXPECT_EQ(ns, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(ns, nullptr) << c.what;
        EXPECT_EQ(prefixOf(ns), c.result->first) << c.what;
        EXPECT_EQ(textOf(ns->getURI()), c.result->second) << c.what;
        EXPECT_TRUE(ns->getURI()->isInterned()) << c.what;
    }
}

TEST_F(NamespaceTest, NewNamespacesTakeTheEmptyPrefixOnlyForTheEmptyURI)
{
    Namespace* a = namespaces().newNamespace(str("vello.text"), NamespaceKind::PackageInternal, 8);
    EXPECT_EQ(prefixOf(a), "undefined");
    EXPECT_EQ(a->getKind(), NamespaceKind::PackageInternal);
    EXPECT_EQ(a->getApiMask(), 8u);
    EXPECT_EQ(a->getURI(), interned("vello.text")) << "the URI is interned";
    Namespace* b = namespaces().newNamespace(str(""), NamespaceKind::Public, 1);
    EXPECT_EQ(prefixOf(b), "\"\"");
    EXPECT_TRUE(b->isPublic());
    EXPECT_FALSE(a->isPublic());
    EXPECT_FALSE(namespaces().newNamespace(str(""), NamespaceKind::Private, 1)->isPublic());
    EXPECT_FALSE(namespaces().newNamespace(str("x"), NamespaceKind::Public, 1)->isPublic());
}

TEST_F(NamespaceTest, InterningMakesEqualNamespacesOneObject)
{
    auto make = [&](const char* uri, NamespaceKind kind, ApiMask api) {
        return namespaces().newNamespace(str(uri), kind, api);
    };
    Namespace* first = namespaces().internNamespace(make("u", NamespaceKind::Public, 1));
    EXPECT_EQ(namespaces().internNamespace(make("u", NamespaceKind::Public, 1)), first);
    EXPECT_NE(namespaces().internNamespace(make("u", NamespaceKind::Protected, 1)), first) << "another kind";
    EXPECT_NE(namespaces().internNamespace(make("u", NamespaceKind::Public, 2)), first) << "another mask";
    Namespace* prefixed = namespaces().newPrefixedNamespace(stringAtom("p"), stringAtom("u"), NamespaceKind::Public,
                                                            reader());
    EXPECT_NE(namespaces().internNamespace(prefixed), namespaces().internNamespace(
                                                          namespaces().newPrefixedNamespace(
                                                              undefinedAtom, stringAtom("u"), NamespaceKind::Public,
                                                              reader())))
        << "another prefix";

    Namespace* privateOne = make("u", NamespaceKind::Private, 1);
    Namespace* privateTwo = make("u", NamespaceKind::Private, 1);
    EXPECT_EQ(namespaces().internNamespace(privateOne), privateOne);
    EXPECT_EQ(namespaces().internNamespace(privateTwo), privateTwo) << "private namespaces stay distinct";
}

TEST_F(NamespaceTest, VersionedNamespacesAreInternedPerMaskAndOthersComeBackUnchanged)
{
    setPlayerVersions();
    Namespace* display = namespaces().newNamespace(str("vello.display"), NamespaceKind::Public, 1);
    Namespace* v4 = namespaces().getVersionedNamespace(display, 4);
    EXPECT_NE(v4, display);
    EXPECT_EQ(v4->getApiMask(), 4u);
    EXPECT_EQ(v4->getURI(), display->getURI());
    EXPECT_EQ(v4->getKind(), NamespaceKind::Public);
    Namespace* again = namespaces().newNamespace(wide(u"vello.display"), NamespaceKind::Public, 1 << 9);
    EXPECT_EQ(namespaces().getVersionedNamespace(again, 4), v4) << "equal versioned namespaces are one object";
    EXPECT_EQ(namespaces().getVersionedNamespace(v4, 4), v4);
    EXPECT_NE(namespaces().getVersionedNamespace(display, 8), v4);

    Namespace* publicOne = namespaces().newNamespace(str(""), NamespaceKind::Public, 1);
    EXPECT_EQ(namespaces().getVersionedNamespace(publicOne, 4), namespaces().publicNamespace(2))
        << "the empty URI is versioned: the public namespace of that version";

    Namespace* other = namespaces().newNamespace(str("vello.text"), NamespaceKind::Public, 1);
    EXPECT_EQ(namespaces().getVersionedNamespace(other, 4), other) << "an unversioned URI comes back unchanged";
    EXPECT_EQ(other->getApiMask(), 1u);
}

TEST_F(NamespaceTest, EachVersionHasItsPublicNamespace)
{
    EXPECT_EQ(namespaces().publicNamespace(0)->getApiMask(), 0u) << "a core without versions has one";
    setPlayerVersions();
    for (int32_t i = 0; i < 14; ++i) {
        Namespace* ns = namespaces().publicNamespace(i);
        EXPECT_TRUE(ns->isPublic()) << "version " << i;
        EXPECT_EQ(ns->getApiMask(), 1u << i) << "version " << i;
        EXPECT_EQ(namespaces().internNamespace(namespaces().newNamespace(str(""), NamespaceKind::Public, 1u << i)), ns)
            << "version " << i << " is interned";
    }
    EXPECT_EQ(namespaces().publicNamespaceForMask(1u << 5), namespaces().publicNamespace(5));
    EXPECT_EQ(namespaces().publicNamespaceForMask(0x3fff), namespaces().publicNamespace(0))
        << "a mask of several versions takes the first";
    EXPECT_EQ(namespaces().currentApiMask(), 1u << 13);
}

TEST_F(NamespaceTest, StripVersionMarkerAtBothEndsOfTheMarkerRange)
{
    const struct {
        const char* what;
        std::u16string uri;
        std::optional<std::string> stripped; // nothing: the URI comes back unchanged
    } cases[] = {
        {"the first marker", u"vello.display\uE000", "vello.display"},
        {"the last marker", u"vello.display\uF8FF", "vello.display"},
        {"a version marker", u"a\uE294", "a"},
        {"a marker alone", u"\uE000", ""},
        {"just below the range", std::u16string(u"a") + char16_t(0xDFFF), std::nullopt},
        {"just above the range", u"a\uF900", std::nullopt},
        {"no marker", u"vello.display", std::nullopt},
        {"a marker that is not last", u"\uE000a", std::nullopt},
        {"the empty URI", u"", std::nullopt},
    };
    for (const auto& c : cases) {
        String* uri = wide(c.uri);
        String* result = namespaces().stripVersionMarker(uri);
        if (!c.stripped) {
            EXPECT_EQ(result, uri) << c.what;
            continue;
        }
        EXPECT_EQ(textOf(result), *c.stripped) << c.what;
        EXPECT_TRUE(result->isInterned()) << c.what;
        EXPECT_EQ(result, interned(c.stripped->c_str())) << c.what;
    }
}

TEST_F(NamespaceTest, ANamespaceCountsItsUriAndPrefix)
{
    String* uri = interned("counted.uri");
    String* prefix = interned("cp");
    const uint32_t uriBefore = uri->refCount();
    const uint32_t prefixBefore = prefix->refCount();
    Namespace* ns = Namespace::create(gc(), ovrik::stringAtom(prefix), uri, NamespaceKind::Public, 1);
    EXPECT_EQ(uri->refCount(), uriBefore + 1);
    EXPECT_EQ(prefix->refCount(), prefixBefore + 1);
    delete ns;
    EXPECT_EQ(uri->refCount(), uriBefore);
    EXPECT_EQ(prefix->refCount(), prefixBefore);
}

// Interns a new namespace that nothing else holds, and answers its weak reference.
__attribute__((noinline)) Gelmo::GCWeakRef* internLoose(Gelmo::GC* gc, NamespaceTable& table, String* uri)
{
    Namespace* ns = table.internNamespace(table.newNamespace(uri, NamespaceKind::Public, 1));
    return gc->weakRefFor(ns);
}

// Interns a new namespace and keeps it in `list` as well.
__attribute__((noinline)) Gelmo::GCWeakRef* internKept(Gelmo::GC* gc, NamespaceTable& table, String* uri,
                                                        AtomList& list)
{
    Namespace* ns = table.internNamespace(table.newNamespace(uri, NamespaceKind::Public, 1));
    list.add(ns->toAtom());
    return gc->weakRefFor(ns);
}

TEST_F(NamespaceTest, TheTableHoldsItsNamespacesOnlyAsLongAsSomethingElseDoes)
{
    AtomList keep(gc(), 4);
    const uint32_t before = namespaces().liveCount();
    Gelmo::GCWeakRef* loose = internLoose(gc(), namespaces(), interned("loose.uri"));
    Gelmo::GCWeakRef* kept = internKept(gc(), namespaces(), interned("kept.uri"), keep);
    EXPECT_EQ(namespaces().liveCount(), before + 2);

    test::reapWithScrubbedStack(gc());
    EXPECT_TRUE(test::isAlive(loose)) << "the table's counted reference keeps a reap off it";
    test::collectWithScrubbedStack(gc());
    EXPECT_FALSE(test::isAlive(loose)) << "nothing else reached it, so the collection took it";
    ASSERT_TRUE(test::isAlive(kept));
    EXPECT_EQ(namespaces().liveCount(), before + 1) << "the dead namespace left the table";
    EXPECT_TRUE(namespaces().publicNamespace(0)->isPublic()) << "the public namespace is kept";

    Namespace* again = namespaces().internNamespace(
        namespaces().newNamespace(str("kept.uri"), NamespaceKind::Public, 1));
    EXPECT_EQ(again, static_cast<Namespace*>(kept->get())) << "the kept namespace is still the interned one";
}

TEST_F(NamespaceTest, ManyNamespacesGrowTheTable)
{
    std::vector<Namespace*> made;
    for (int32_t i = 0; i < 500; ++i)
        made.push_back(namespaces().internNamespace(
            namespaces().newNamespace(strings().intToString(i), NamespaceKind::Public, 1)));
    EXPECT_LE(uint64_t(namespaces().liveCount() + namespaces().deletedCount()) * 5,
              uint64_t(namespaces().capacity()) * 4);
    for (int32_t i = 0; i < 500; ++i) {
        EXPECT_EQ(namespaces().internNamespace(
                      namespaces().newNamespace(strings().intToString(i), NamespaceKind::Public, 1)),
                  made[size_t(i)])
            << "namespace " << i;
    }
}

} // namespace
} // namespace ovrik
