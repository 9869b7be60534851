// Method environments: the declaring-type check, the lazily built activation VTable
// and method-closure cache, and the scopes as an Array.
#include "vm/exec/tests/InvokeTestSupport.h"

#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/VTable.h"

namespace invoketest {
namespace {

using namespace ovrik;

using MethodEnvTest = InvokeTest;

TEST_F(MethodEnvTest, ADeclaringTypeOtherThanTheScopesIsACorruptBlock)
{
    VTable* thingVTable = newVTable(&core, type("Thing"), nullptr, &toplevel);
    ScopeChain* thingScope =
        ScopeChain::create(gc(), thingVTable, nullptr, ScopeTypeChain::createEmpty(gc(), type("Thing")), nullptr, nullptr);
    struct Case {
        uint32_t method;
        ScopeChain* scope;
        const char* line;
    };
    const Case cases[] = {
        {mid::forms, thingScope, "ERROR global/forms global Thing\n"},
        {mid::Thing_iinit, scope, "ERROR Thing Thing global\n"},
    };
    for (const Case& c : cases) {
        console.clear();
        const coretest::ScriptError e = errorOf([&] { MethodEnv::create(gc(), method(c.method), c.scope); });
        EXPECT_EQ(e.kind, "VerifyError") << c.line;
        EXPECT_EQ(e.id, 1107) << c.line;
        EXPECT_EQ(console.view(), c.line);
    }
}

class ActivationTest : public MethodEnvTest {
public:
    ActivationTest()
    {
        activationTraits = newTraits(&core, pool, nullptr, sizeof(ScriptObject), sizeof(ScriptObject),
                                             nullptr, TraitsKind::Activation);
        activationTraits->m_totalSize = sizeof(ScriptObject);
        activationChain = ScopeTypeChain::createEmpty(gc(), activationTraits);
        MethodInfo* m = method(mid::nothing);
        m->setFlags(method_flag::kNeedActivation);
        m->setActivation(reinterpret_cast<uintptr_t>(activationChain) | 1);
    }

    Traits* activationTraits = nullptr;
    ScopeTypeChain* activationChain = nullptr;
};

TEST_F(ActivationTest, WithoutAnActivationThereIsNoVTableAndTheWordStays)
{
    MethodEnv* e = env(mid::restOf);
    EXPECT_EQ(e->getActivationVTable(), nullptr);
    EXPECT_EQ(e->m_activationOrClosures, 0u);
}

TEST_F(ActivationTest, TheVTableIsBuiltOnceForTheActivationType)
{
    MethodEnv* e = env(mid::nothing);
    VTable* vtable = e->getActivationVTable();
    ASSERT_NE(vtable, nullptr);
    EXPECT_EQ(vtable->traits(), activationTraits);
    EXPECT_EQ(vtable->toplevel(), &toplevel);
    EXPECT_EQ(e->getActivationVTable(), vtable);
    EXPECT_EQ(e->m_activationOrClosures, reinterpret_cast<uintptr_t>(vtable)) << "untagged";
}

TEST_F(ActivationTest, EitherOrderEndsWithOneRecordHoldingBoth)
{
    for (bool closuresFirst : {true, false}) {
        MethodEnv* e = MethodEnv::create(gc(), method(mid::nothing), scope);
        WeakKeyHashtable* closures = nullptr;
        VTable* vtable = nullptr;
        if (closuresFirst) {
            closures = e->getMethodClosureTable();
            EXPECT_EQ(e->m_activationOrClosures & 3, 1u);
            vtable = e->getActivationVTable();
        } else {
            vtable = e->getActivationVTable();
            closures = e->getMethodClosureTable();
        }
        EXPECT_EQ(e->m_activationOrClosures & 3, 2u) << closuresFirst;
        EXPECT_EQ(e->getMethodClosureTable(), closures) << closuresFirst;
        EXPECT_EQ(e->getActivationVTable(), vtable) << closuresFirst;
    }
}

TEST_F(ActivationTest, AnActivationWithoutAScopeTypeIsACorruptBlock)
{
    method(mid::nothing)->setActivation(0);
    const coretest::ScriptError e = errorOf([&] { env(mid::nothing)->getActivationVTable(); });
    EXPECT_EQ(e.kind, "VerifyError");
    EXPECT_EQ(e.id, 1107);
}

TEST_F(MethodEnvTest, CompiledBodiesLinkTheirFrameWhileTheyRun)
{
    callAtoms(mid::nothing, {});
    EXPECT_EQ(recordedCalls().back().frameEnv, env(mid::nothing));
    EXPECT_EQ(core.currentMethodFrame(), nullptr);

    // A body that throws (asObject, given a null string) unlinks its frame too.
    MethodFrame outer;
    outer.enter(&core, env(mid::forms));
    const coretest::ScriptError e = errorOf([&] { callAtoms(mid::asObject, {nullStringAtom}); });
    EXPECT_EQ(e.kind, "Error");
    EXPECT_EQ(recordedCalls().back().frameEnv, env(mid::asObject));
    EXPECT_EQ(core.currentMethodFrame(), &outer);
    outer.exit(&core);
}

TEST_F(MethodEnvTest, LexicalScopesListTheScopesInnermostFirst)
{
    EXPECT_EQ(env(mid::nothing)->lexicalScopes(), nullptr) << "an empty chain";

    Traits* const kinds[2] = {globalTraits, type("Thing")};
    ScopeTypeChain* chain = ScopeTypeChain::createWithScopes(gc(), globalTraits, nullptr, kinds, 0, nullptr, nullptr);
    ScopeChain* two = ScopeChain::create(gc(), globalVTable, nullptr, chain, nullptr, nullptr);
    ScriptObject* inner = newThing("Thing");
    two->setScope(0, global->atom());
    two->setScope(1, inner->atom());
    MethodEnv* e = MethodEnv::create(gc(), method(mid::nothing), two);
    ScriptObject* scopes = e->lexicalScopes();
    ASSERT_NE(scopes, nullptr);
    ASSERT_EQ(classes.arrayLength(scopes), 2u);
    EXPECT_EQ(scopes->getUintProperty(0), inner->atom());
    EXPECT_EQ(scopes->getUintProperty(1), global->atom());
}

TEST_F(MethodEnvTest, ArgumentsOfAFunctionNameItsFunctionObjectAsCallee)
{
    MethodInfo* m = method(mid::argumentsOf);
    m->clearFlags(method_flag::kBoundToTraits);
    MethodEnv* e = env(mid::argumentsOf);
    ScriptObject* function = newObject();
    e->m_function = function;
    const Atom argv[2] = {global->atom(), intAtom(1)};
    ScriptObject* arguments = e->createArguments(argv, 1);
    const Atom callee = ovrik::stringAtom(core.constants().callee);
    EXPECT_EQ(arguments->getAtomProperty(callee), function->atom());
    EXPECT_EQ(classes.arraysMade, 1);
}

} // namespace
} // namespace invoketest
