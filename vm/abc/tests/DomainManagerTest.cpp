// The domain manager over real domains: the built-in block read into a root domain
// with the manager as the reader's type system, and empty blocks read into domains
// built on it.
#include "vm/abc/tests/AbcTestSupport.h"

#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/Domain.h"
#include "vm/abc/DomainManager.h"
#include "vm/core/Multiname.h"
#include "vm/core/NamespaceSet.h"

#include "memory/GCRoot.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class DomainManagerTest : public AbcCoreTest {
protected:
    DomainManagerTest()
    {
        core.types = &manager;
        root = Domain::create(m_core.get(), nullptr);
        readDomain = root;
        builtinPool = loadBuiltin();
        child = Domain::create(m_core.get(), root);
        grandchild = Domain::create(m_core.get(), child);
        childPool = poolIn(child);
        grandchildPool = poolIn(grandchild);
    }

    // An empty block read into `domain`.
    PoolObject* poolIn(Domain* domain)
    {
        readDomain = domain;
        return readOk(BlockBytes{}.bytes());
    }

    Namespace* packageNamespace(const char* uri)
    {
        return m_core->internNamespace(m_core->newNamespace(interned(uri), NamespaceKind::Public, kApiMask));
    }
    NamespaceSet* setOf(std::initializer_list<Namespace*> members)
    {
        NamespaceSet* set = NamespaceSet::create(m_gc.get(), uint32_t(members.size()));
        uint32_t i = 0;
        for (Namespace* ns : members)
            set->setNamespaceAt(i++, ns);
        return set;
    }
    // Distinct types to define names with.
    Traits* typeA() { return builtinType(BuiltinType::Int); }
    Traits* typeB() { return builtinType(BuiltinType::Uint); }
    // Distinct script initialisers to define names with.
    MethodInfo* initA() { return builtinPool->methodAt(0); }
    MethodInfo* initB() { return builtinPool->methodAt(1); }

    DomainManager manager{m_core.get()};
    Domain* root = nullptr;
    Domain* child = nullptr;
    Domain* grandchild = nullptr;
    PoolObject* childPool = nullptr;
    PoolObject* grandchildPool = nullptr;
    // What the fixture holds stays alive through collections.
    Gelmo::GCRoot m_fixtureRoot{m_gc.get(), this, sizeof(*this)};
};

TEST_F(DomainManagerTest, DomainsAreOneLevelDeeperThanTheirBase)
{
    struct Case {
        const char* name;
        Domain* domain;
        Domain* base;
        uint32_t depth;
    };
    const Case cases[] = {
        {"root", root, nullptr, 0},
        {"child", child, root, 1},
        {"grandchild", grandchild, child, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.domain->base(), c.base) << c.name;
        EXPECT_EQ(c.domain->depth(), c.depth) << c.name;
        EXPECT_EQ(c.domain->chainAt(0), root) << c.name;
        EXPECT_EQ(c.domain->chainAt(c.depth), c.domain) << c.name;
    }
    EXPECT_EQ(childPool->domain(), child);
}

TEST_F(DomainManagerTest, TheBuiltinBlockDefinesItsTypesAndScriptsInItsDomain)
{
    Namespace* pub = publicNamespace();
    Traits* object = builtinType(BuiltinType::Object);
    EXPECT_EQ(manager.lookupName(root, interned("Object"), pub), object);
    EXPECT_EQ(manager.lookupName(grandchild, interned("Object"), pub), object);

    MethodInfo* init = manager.findScript(grandchildPool, Multiname(pub, interned("Object")));
    ASSERT_NE(init, nullptr);
    ASSERT_FALSE(isAmbiguous(init));
    EXPECT_EQ(init->declaringTraits(), builtinPool->scriptTraitsAt(builtinPool->scriptCount() - 1));
}

TEST_F(DomainManagerTest, LookupNameSeesTheBasesAndTheRootFirst)
{
    Namespace* pub = publicNamespace();
    Namespace* other = packageNamespace("other");
    child->addNamedType(interned("inChild"), pub, typeA());
    root->addNamedType(interned("shadowed"), pub, typeA());
    grandchild->addNamedType(interned("shadowed"), pub, typeB());
    grandchild->addNamedType(interned("deep"), other, typeB());

    struct Case {
        const char* name;
        Domain* domain;
        const char* local;
        Namespace* ns;
        Traits* expected;
    };
    const Case cases[] = {
        {"own definition", child, "inChild", pub, typeA()},
        {"definition of a base", grandchild, "inChild", pub, typeA()},
        {"not in a base's view", root, "inChild", pub, nullptr},
        {"the root's definition wins", grandchild, "shadowed", pub, typeA()},
        {"another namespace", grandchild, "deep", pub, nullptr},
        {"its own namespace", grandchild, "deep", other, typeB()},
        {"no definition", grandchild, "absent", pub, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.lookupName(c.domain, interned(c.local), c.ns), c.expected) << c.name;
}

TEST_F(DomainManagerTest, AddNamedTypeKeepsTheFirstDefinition)
{
    Namespace* pub = publicNamespace();
    manager.addNamedType(*childPool, interned("T"), pub, typeA());
    manager.addNamedType(*childPool, interned("T"), pub, typeB());
    EXPECT_EQ(childPool->namedType(interned("T"), pub), typeA());
    EXPECT_EQ(childPool->namedTypeCount(), 1u);

    // A name the domain chain resolves is not entered into the pool at all.
    manager.addNamedType(*childPool, interned("Object"), pub, typeB());
    EXPECT_EQ(childPool->namedType(interned("Object"), pub), nullptr);

    manager.addDomainType(*grandchildPool, interned("Object"), pub, typeB());
    manager.addDomainType(*grandchildPool, interned("U"), pub, typeA());
    manager.addDomainType(*grandchildPool, interned("U"), pub, typeB());
    EXPECT_EQ(grandchild->namedType(interned("Object"), pub), nullptr);
    EXPECT_EQ(grandchild->namedType(interned("U"), pub), typeA());
}

TEST_F(DomainManagerTest, TheNamedTypeTableGrowsBeforeItIsFourFifthsFull)
{
    Namespace* pub = publicNamespace();
    for (uint32_t count = 0; count < 40; ++count) {
        const uint32_t before = childPool->namedTypeCapacity();
        const std::string name = "T" + std::to_string(count);
        manager.addNamedType(*childPool, interned(name.c_str()), pub, typeA());
        const uint32_t expected = before == 0 ? 8 : (count * 5 + 5 >= 4 * before ? 2 * before : before);
        EXPECT_EQ(childPool->namedTypeCapacity(), expected) << "adding to " << count << " types";
    }
}

TEST_F(DomainManagerTest, PoolLevelTypeLookupAnswersNoneOneOrAmbiguous)
{
    Namespace* red = packageNamespace("red");
    Namespace* blue = packageNamespace("blue");
    Namespace* green = packageNamespace("green");
    child->addNamedType(interned("Shade"), red, typeA());
    manager.addNamedType(*childPool, interned("Shade"), blue, typeB());
    manager.addNamedType(*childPool, interned("Same"), red, typeA());
    manager.addNamedType(*childPool, interned("Same"), blue, typeA());

    Traits* const ambiguousType = ambiguous<Traits>();
    struct Case {
        const char* name;
        Multiname multiname;
        Traits* expected;
    };
    const Case cases[] = {
        {"from the domain", Multiname(red, interned("Shade")), typeA()},
        {"from the pool's own types", Multiname(blue, interned("Shade")), typeB()},
        {"a set with one match", Multiname(setOf({green, red}), interned("Shade")), typeA()},
        {"a set whose members differ", Multiname(setOf({red, green, blue}), interned("Shade")), ambiguousType},
        {"a set whose members agree", Multiname(setOf({red, blue}), interned("Same")), typeA()},
        {"no match", Multiname(setOf({green}), interned("Shade")), nullptr},
        {"no name", Multiname(red, nullptr), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.findType(*childPool, c.multiname), c.expected) << c.name;
    // What the domain and the pool answered is cached for the next lookup.
    EXPECT_EQ(childPool->cachedType(interned("Shade"), red), typeA());
    EXPECT_EQ(childPool->cachedType(interned("Shade"), blue), typeB());
}

TEST_F(DomainManagerTest, ScriptLookupAnswersTheInitialiserNoneOrAmbiguous)
{
    Namespace* red = packageNamespace("red");
    Namespace* blue = packageNamespace("blue");
    manager.addNamedScript(*childPool, interned("shade"), red, initA());
    manager.addNamedScript(*grandchildPool, interned("shade"), blue, initB());
    // A second script for a name the chain already defines is not recorded.
    manager.addNamedScript(*grandchildPool, interned("shade"), red, initB());

    MethodInfo* const ambiguousInit = ambiguous<MethodInfo>();
    struct Case {
        const char* name;
        PoolObject* pool;
        Multiname multiname;
        MethodInfo* expected;
    };
    const Case cases[] = {
        {"defined in the pool's domain", childPool, Multiname(red, interned("shade")), initA()},
        {"defined in a base", grandchildPool, Multiname(red, interned("shade")), initA()},
        {"not visible from a base", childPool, Multiname(blue, interned("shade")), nullptr},
        {"two scripts through a set", grandchildPool, Multiname(setOf({red, blue}), interned("shade")), ambiguousInit},
        {"one script through a set", childPool, Multiname(setOf({red, blue}), interned("shade")), initA()},
        {"no script", grandchildPool, Multiname(red, interned("tint")), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.findScript(c.pool, c.multiname), c.expected) << c.name;
}

} // namespace
} // namespace ovrik::test
