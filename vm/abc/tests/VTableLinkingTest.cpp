// Virtual tables: environments of their own for new and overriding methods, shared
// ones for what the base table's type holds unchanged, the initialiser's environment,
// linking once, empty indexes and the memory estimate.
#include "BindopsTestSupport.h"

#include "vm/abc/TraitsBindings.h"

#include <string>

namespace ovrik::test {
namespace {

namespace ids = bindops_block;

class VTableLinkingTest : public BindopsTest {
};

TEST_F(VTableLinkingTest, OverridingOneOfThreeMethodsSharesTheOtherTwoEnvironments)
{
    load();
    VTable* object = linked(builtin(BuiltinType::Object), nullptr);
    VTable* three = linked(defs["Three"], object);
    VTable* overrides = linked(defs["OverridesOne"], three);
    VTable* adds = linked(defs["AddsOne"], overrides);

    Traits* threeType = defs["Three"];
    const uint32_t a = indexOf(threeType, "a");
    const uint32_t b = indexOf(threeType, "b");
    const uint32_t c = indexOf(threeType, "c");
    EXPECT_EQ(indexOf(defs["OverridesOne"], "b"), b) << "an override keeps its base's index";

    struct Case {
        const char* what;
        VTable* table;
        uint32_t index;
        VTable* sharedWith; // null: an environment of its own
        uint32_t methodId;
    };
    const Case cases[] = {
        {"Three.a", three, a, nullptr, ids::mid::Three_a},
        {"Three.b", three, b, nullptr, ids::mid::Three_b},
        {"Three.c", three, c, nullptr, ids::mid::Three_c},
        {"OverridesOne.a", overrides, a, three, ids::mid::Three_a},
        {"OverridesOne.b", overrides, b, nullptr, ids::mid::OverridesOne_b},
        {"OverridesOne.c", overrides, c, three, ids::mid::Three_c},
        {"AddsOne.a", adds, a, overrides, ids::mid::Three_a},
        {"AddsOne.b", adds, b, overrides, ids::mid::OverridesOne_b},
        {"AddsOne.c", adds, c, overrides, ids::mid::Three_c},
        {"AddsOne.d", adds, indexOf(defs["AddsOne"], "d"), nullptr, ids::mid::AddsOne_d},
    };
    for (const Case& k : cases) {
        MethodEnv* env = k.table->methodEnv(k.index);
        ASSERT_NE(env, nullptr) << k.what;
        EXPECT_EQ(env->method(), method(k.methodId)) << k.what;
        if (k.sharedWith)
            EXPECT_EQ(env, k.sharedWith->methodEnv(k.index)) << k.what << " shares its base's environment";
        else
            EXPECT_EQ(env->scope()->vtable(), k.table) << k.what << " runs in its own table's scope";
    }
    // Object's methods are shared all the way down.
    for (uint32_t i = 0; i < object->methodCount(); ++i)
        EXPECT_EQ(adds->methodEnv(i), object->methodEnv(i)) << "Object's index " << i;
}

TEST_F(VTableLinkingTest, TheInitialiserGetsAnEnvironmentAndLinkingTwiceChangesNothing)
{
    load();
    VTable* object = linked(builtin(BuiltinType::Object), nullptr);
    VTable* three = newVTable(&core(), defs["Three"], object, toplevel);
    ScopeChain* scope = scopeFor(three);
    linkMethods(three, scope);

    ASSERT_TRUE(three->isLinked());
    ASSERT_NE(three->init(), nullptr);
    EXPECT_EQ(three->init()->method(), method(ids::mid::Three_iinit));
    EXPECT_EQ(three->init()->scope(), scope);

    MethodEnv* init = three->init();
    MethodEnv* a = three->methodEnv(indexOf(defs["Three"], "a"));
    linkMethods(three, scopeFor(three));
    EXPECT_EQ(three->init(), init);
    EXPECT_EQ(three->methodEnv(indexOf(defs["Three"], "a")), a);
}

TEST_F(VTableLinkingTest, TheAbcEnvironmentKeepsTheFirstEnvironmentOfEachMethod)
{
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "traits verbose" : "quiet");
        load(verbose ? uint32_t(kVerboseTraits) : 0u);
        VTable* object = linked(builtin(BuiltinType::Object), nullptr);
        VTable* three = linked(defs["Three"], object);
        MethodEnv* first = three->methodEnv(indexOf(defs["Three"], "a"));
        EXPECT_EQ(abcEnv->methodEnvAt(ids::mid::Three_a), first);
        EXPECT_EQ(abcEnv->methodEnvAt(ids::mid::Three_iinit), three->init());

        console.clear();
        MethodEnv* second = makeMethodEnv(three, method(ids::mid::Three_a), scopeFor(three));
        EXPECT_NE(second, first);
        EXPECT_EQ(abcEnv->methodEnvAt(ids::mid::Three_a), first) << "the first stays";
        const bool warned =
            console.view().find("WARNING: tried to re-register global MethodEnv for Three/a()\n") != std::string::npos;
        EXPECT_EQ(warned, verbose) << console.view();
    }
}

TEST_F(VTableLinkingTest, LinkingResolvesTheTypeInTheScopesTypeChain)
{
    load();
    VTable* object = linked(builtin(BuiltinType::Object), nullptr);
    Traits* type = defs["OverridesOne"];
    ASSERT_FALSE(type->isResolved());
    VTable* three = linked(defs["Three"], object);
    VTable* vtable = newVTable(&core(), type, three, toplevel);
    ScopeChain* scope = scopeFor(vtable);
    linkMethods(vtable, scope);
    EXPECT_TRUE(type->isResolved());
    EXPECT_EQ(type->m_declaringScope, scope->scopeTraits());
}

TEST_F(VTableLinkingTest, AnIndexNoTraitFillsStaysEmptyAndIsReportedInTraitsVerboseMode)
{
    // The getter takes index n; its setter's index n + 1 is reserved and empty.
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "traits verbose" : "quiet");
        load(verbose ? uint32_t(kVerboseTraits) : 0u);
        VTable* object = linked(builtin(BuiltinType::Object), nullptr);
        console.clear();
        VTable* getterOnly = linked(defs["GetterOnly"], object);
        const uint32_t setter = indexOf(defs["GetterOnly"], "p") + 1;
        ASSERT_LT(setter, getterOnly->methodCount());
        EXPECT_EQ(getterOnly->methodEnv(setter), nullptr);
        const std::string warning = "WARNING: empty disp_id " + std::to_string(setter) + " on GetterOnly\n";
        EXPECT_EQ(console.view().find(warning) != std::string::npos, verbose) << console.view();
    }
}

TEST_F(VTableLinkingTest, ABaseWithItsPropertyTableThroughAPointerPassesThatOn)
{
    load();
    VTable* object = linked(builtin(BuiltinType::Object), nullptr);
    VTable* three = linked(defs["Three"], object);
    defs["Three"]->m_flags |= kTraitsTableThroughPointer;
    linked(defs["OverridesOne"], three);
    EXPECT_TRUE(defs["OverridesOne"]->isTableThroughPointer());
    EXPECT_FALSE(defs["GetterOnly"]->isTableThroughPointer());
}

TEST_F(VTableLinkingTest, TheMemoryEstimateCountsOnlyTheEnvironmentsATableMadeItself)
{
    load();
    VTable* object = linked(builtin(BuiltinType::Object), nullptr);
    VTable* three = linked(defs["Three"], object);
    VTable* adds = linked(defs["AddsOne"], linked(defs["OverridesOne"], three));

    const uint64_t table = sizeof(VTable);
    const uint64_t perIndex = sizeof(MethodEnv*);
    const uint64_t perParameter = sizeof(Traits*) + sizeof(Atom);
    // Three makes a, b and c (two parameters); AddsOne only d.
    EXPECT_EQ(vtableBytesUsed(three), table + three->methodCount() * perIndex + 3 * sizeof(MethodEnv) + 2 * perParameter);
    EXPECT_EQ(vtableBytesUsed(adds), table + adds->methodCount() * perIndex + sizeof(MethodEnv));

    // A class-side table counts its instance table too.
    Traits* classSide = defs.classes[ids::cid::AddsOne];
    VTable* classTable = newVTable(&core(), classSide, nullptr, toplevel);
    classTable->setIVTable(adds);
    EXPECT_EQ(vtableBytesUsed(classTable), vtableBytesUsed(adds) + table + classTable->methodCount() * perIndex);
}

} // namespace
} // namespace ovrik::test

namespace ovrik::test {
namespace {

// Vector.<*> with its class object and scope chains, as its class constructor records
// them, and the Vector class's table.
class VectorSpecialisationTest : public BindopsClassesTest {
protected:
    VectorSpecialisationTest()
    {
        VTable* anyInstances = linked(builtin(BuiltinType::VectorObject), objectVT);
        ClassClosure* vectorAny = makeClass(BuiltinClassId::VectorObject, builtin::cid::Vector_object, anyInstances);
        toplevel->setVectorObjectScopes(scopeFor(vectorAny->vtable()), scopeFor(anyInstances));
        vectorVT = classTable(builtin::cid::Vector, linked(builtin(BuiltinType::Vector), objectVT));
    }

    VTable* vectorVT = nullptr;
};

TEST_F(VectorSpecialisationTest, ASpecialisationFollowsVectorOfAnyAndIsFoundByNameTheSecondTime)
{
    ClassClosure* vectorAny = toplevel->vectorObjectClass();
    VTable* first = newParameterizedVTables(vectorVT, defs["Three"], interned("Vector.<Three>"));
    Traits* classSide = first->traits();

    EXPECT_EQ(utf8(classSide->name()), "Vector.<Three>$");
    EXPECT_EQ(classSide->kind(), TraitsKind::RunTime);
    EXPECT_EQ(classSide->ns(), vectorVT->traits()->ns());
    EXPECT_EQ(classSide->isDynamic(), vectorAny->traits()->isDynamic());
    EXPECT_EQ(classSide->itraits(), types->applyTypeParameter(builtin(BuiltinType::Vector), defs["Three"], nullptr));

    VTable* instances = first->ivtable();
    ASSERT_NE(instances, nullptr);
    EXPECT_EQ(instances->traits(), classSide->itraits());
    EXPECT_EQ(first->base(), vectorAny->vtable()->base());
    EXPECT_EQ(instances->base(), vectorAny->ivtable());
    EXPECT_EQ(instances->init(), vectorAny->ivtable()->init()) << "the instance initialiser is Vector.<*>'s";
    EXPECT_TRUE(first->isLinked());
    EXPECT_TRUE(instances->isLinked());
    for (uint32_t i = 0; i < instances->methodCount(); ++i)
        EXPECT_EQ(instances->methodEnv(i), vectorAny->ivtable()->methodEnv(i)) << "instance method " << i;

    VTable* second = newParameterizedVTables(vectorVT, defs["Three"], interned("Vector.<Three>"));
    EXPECT_NE(second, first);
    EXPECT_EQ(second->traits(), classSide) << "the class side is found by its name";
    EXPECT_EQ(second->ivtable()->traits(), instances->traits());
}

} // namespace
} // namespace ovrik::test
