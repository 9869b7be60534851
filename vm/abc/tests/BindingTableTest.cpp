// The binding table: probing, growth, namespace matching by identity and by URI and API
// versions, ambiguity in namespace sets, enumeration.
#include "testsupport/TypesTestSupport.h"

#include "vm/abc/BindingTable.h"
#include "vm/core/Multiname.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class BindingTableTest : public TypesTest {
protected:
    Namespace* ns(const char* uri, NamespaceKind kind = NamespaceKind::Public, ApiMask api = kApiMask)
    {
        Namespace* made = namespaces().newNamespace(interned(uri), kind, api);
        return kind == NamespaceKind::Private ? made : namespaces().internNamespace(made);
    }
    NamespaceSet* setOf(std::initializer_list<Namespace*> members)
    {
        NamespaceSet* set = NamespaceSet::create(gc(), uint32_t(members.size()));
        uint32_t i = 0;
        for (Namespace* m : members)
            set->setNamespaceAt(i++, m);
        return set;
    }
};

TEST_F(BindingTableTest, GrowsBeforeAnAddWouldFillItToEightyPercent)
{
    struct Case {
        uint32_t adds;
        uint32_t capacity;
    };
    // From capacity 2: the 2nd, 4th, 7th and 13th adds double the table first.
    const Case cases[] = {{1, 2}, {2, 4}, {3, 4}, {4, 8}, {6, 8}, {7, 16}, {12, 16}, {13, 32}};
    Namespace* pub = ns("");
    for (const Case& c : cases) {
        BindingTable* table = BindingTable::create(gc(), 2);
        std::vector<String*> names;
        for (uint32_t i = 0; i < c.adds; ++i) {
            names.push_back(interned(("n" + std::to_string(i)).c_str()));
            table->add(names.back(), pub, makeBinding(BindingKind::Var, i));
        }
        EXPECT_EQ(table->capacity(), c.capacity) << c.adds << " adds";
        EXPECT_EQ(table->size(), c.adds) << c.adds << " adds";
        for (uint32_t i = 0; i < c.adds; ++i)
            EXPECT_EQ(table->get(names[i], pub), makeBinding(BindingKind::Var, i)) << c.adds << " adds, name " << i;
    }
}

TEST_F(BindingTableTest, ProbesFindEveryNameOfAFullTableAndEndForAbsentOnes)
{
    // Many names, so that probes collide and run long; the table stays below 80 %.
    BindingTable* table = BindingTable::create(gc(), 2);
    Namespace* pub = ns("");
    std::vector<String*> names;
    for (uint32_t i = 0; i < 400; ++i) {
        names.push_back(interned(("name" + std::to_string(i)).c_str()));
        table->add(names.back(), pub, makeBinding(BindingKind::Method, i));
    }
    EXPECT_LT(uint64_t(table->size()) * 5, uint64_t(table->capacity()) * 4);
    for (uint32_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(table->get(names[i], pub), makeBinding(BindingKind::Method, i)) << "name " << i;
    for (uint32_t i = 0; i < 400; ++i) {
        String* absent = interned(("absent" + std::to_string(i)).c_str());
        ASSERT_EQ(table->get(absent, pub), kBindingNone) << "absent " << i;
    }
    // The same names in another namespace are not bound.
    EXPECT_EQ(table->get(names[7], ns("other")), kBindingNone);
}

TEST_F(BindingTableTest, AddingTheSameNameTwiceReplacesTheBinding)
{
    BindingTable* table = BindingTable::create(gc(), 8);
    String* x = interned("x");
    Namespace* pub = ns("");
    table->add(x, pub, makeBinding(BindingKind::Var, 1));
    const uint32_t flags = table->add(x, pub, makeBinding(BindingKind::Const, 2));
    EXPECT_EQ(table->size(), 1u);
    EXPECT_EQ(table->get(x, pub), makeBinding(BindingKind::Const, 2));
    EXPECT_EQ(flags, kApiMask << 1) << "the entry keeps its namespace's API versions";
}

TEST_F(BindingTableTest, ANameUnderTwoUrisIsMarkedAndASetSeesBoth)
{
    struct Case {
        const char* name;
        Binding privateBinding;
        Binding expected;
    };
    const Binding publicBinding = makeBinding(BindingKind::Method, 3);
    const Case cases[] = {
        {"different bindings", makeBinding(BindingKind::Method, 4), kBindingAmbiguous},
        {"equal bindings", publicBinding, publicBinding},
    };
    for (const Case& c : cases) {
        BindingTable* table = BindingTable::create(gc(), 8);
        String* x = interned("x");
        Namespace* pub = ns("");
        Namespace* priv = ns("secret", NamespaceKind::Private);
        table->add(x, pub, publicBinding);
        table->add(x, priv, c.privateBinding);
        for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i))
            EXPECT_TRUE(table->entryAt(i).hasOtherUris()) << c.name;

        Multiname both(setOf({priv, pub}), x);
        EXPECT_EQ(table->get(both), c.expected) << c.name;
        Multiname onlyPrivate(setOf({priv}), x);
        EXPECT_EQ(table->get(onlyPrivate), c.privateBinding) << c.name;
        Namespace* found = nullptr;
        EXPECT_EQ(table->getMulti(onlyPrivate, found), c.privateBinding) << c.name;
        EXPECT_EQ(found, priv) << c.name;
    }
}

TEST_F(BindingTableTest, OneUriKeepsSeparateBindingsForDisjointApiVersions)
{
    BindingTable* table = BindingTable::create(gc(), 8);
    String* x = interned("x");
    Namespace* v1 = ns("lib", NamespaceKind::Public, 0x1);
    Namespace* v2 = ns("lib", NamespaceKind::Public, 0x2);
    table->add(x, v1, makeBinding(BindingKind::Var, 1));
    table->add(x, v2, makeBinding(BindingKind::Var, 2));
    EXPECT_EQ(table->size(), 2u);

    struct Case {
        ApiMask api;
        Binding expected;
    };
    const Case cases[] = {
        {0x1, makeBinding(BindingKind::Var, 1)},
        {0x2 | 0x4, makeBinding(BindingKind::Var, 2)},
        {0x4, kBindingNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table->get(x, ns("lib", NamespaceKind::Public, c.api)), c.expected) << "api " << c.api;

    // An entry gathers the versions of every namespace stored through it.
    const uint32_t flags = table->add(x, ns("lib", NamespaceKind::Public, 0x1 | 0x8), makeBinding(BindingKind::Var, 3));
    EXPECT_EQ(flags >> 1, 0x1u | 0x8u);
    EXPECT_EQ(table->size(), 2u);
}

TEST_F(BindingTableTest, EnumerationVisitsEveryEntryOnce)
{
    BindingTable* empty = BindingTable::create(gc(), 4);
    EXPECT_EQ(empty->nextIndex(0), 0u);

    BindingTable* table = BindingTable::create(gc(), 2);
    Namespace* pub = ns("");
    for (uint32_t i = 0; i < 20; ++i)
        table->add(interned(("e" + std::to_string(i)).c_str()), pub, makeBinding(BindingKind::Var, i));
    uint32_t seen = 0;
    uint32_t valueSum = 0;
    for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) {
        ++seen;
        valueSum += bindingIndex(table->entryAt(i).value);
    }
    EXPECT_EQ(seen, 20u);
    EXPECT_EQ(valueSum, 190u);
}

TEST_F(BindingTableTest, AnyNamespaceLookupSkipsUnboundEntries)
{
    BindingTable* table = BindingTable::create(gc(), 8);
    String* x = interned("x");
    table->add(x, ns("a"), kBindingNone);
    table->add(x, ns("b"), makeBinding(BindingKind::Var, 5));
    EXPECT_EQ(table->findAnyNamespace(x), makeBinding(BindingKind::Var, 5));
    EXPECT_EQ(table->findAnyNamespace(interned("y")), kBindingNone);
}

} // namespace
} // namespace ovrik::test
