// Binding, first calls and preparation, calls with atoms, methods without code.
#include "vm/exec/tests/InvokeTestSupport.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecErrors.h"

#include <cmath>
#include <cstring>

namespace invoketest {
namespace {

using namespace ovrik;

using ExecMgrTest = InvokeTest;

const void* entryOf(TypedEntry entry) { return reinterpret_cast<const void*>(entry); }

// Gives `m` the body `bytes` (a whole body record after its method index) and rebuilds
// its signature, whose frame figures come from the body.
template <size_t N>
void setBody(MethodInfo* m, const uint8_t (&bytes)[N])
{
    m->setBodyPosition(bytes, bytes + N);
    m->buildSignature(nullptr);
}

TEST_F(ExecMgrTest, ResolvedSignatureInstallsFirstCallEntriesByReturnType)
{
    EXPECT_EQ(method(mid::nothing)->entry(), entryOf(&BaseExecMgr::firstCallTyped));
    EXPECT_EQ(method(mid::twice)->entry(), entryOf(&BaseExecMgr::firstCallTypedDouble));
    EXPECT_EQ(method(mid::nothing)->invoker(), &BaseExecMgr::firstCallAtoms);
    // Never resolved: no entries yet.
    EXPECT_EQ(method(mid::Thing_cinit)->entry(), nullptr);
    EXPECT_EQ(method(mid::Thing_cinit)->invoker(), nullptr);
}

TEST_F(ExecMgrTest, AMethodNothingResolvedIsPreparedByItsFirstTypedCall)
{
    // Thing's class initialiser: bound, never resolved, so it has no entries yet.
    VTable* classVTable = newVTable(&core, pool->classTraitsAt(invoke_block::cid::Thing), nullptr, &toplevel);
    ScopeChain* classScope = ScopeChain::create(
        gc(), classVTable, nullptr, ScopeTypeChain::createEmpty(gc(), classVTable->traits()), nullptr, nullptr);
    MethodEnv* e = MethodEnv::create(gc(), method(mid::Thing_cinit), classScope);
    ArgWord receiver = 0;
    const coretest::ScriptError error = errorOf([&] { e->callTyped(0, &receiver); });
    // It has neither code nor a body.
    EXPECT_EQ(error.id, 1001);
    EXPECT_TRUE(method(mid::Thing_cinit)->hasFlag(method_flag::kTypesResolved));
}

TEST_F(ExecMgrTest, FirstCallPreparesAndLaterCallsGoStraightToTheEntry)
{
    MethodEnv* e = env(mid::twice);
    MethodInfo* m = method(mid::twice);
    EXPECT_EQ(e->m_entry, entryOf(&BaseExecMgr::delegateEntry));

    EXPECT_EQ(doubleOfWord(callTyped(mid::twice, {wordOfDouble(1.25)})), 2.5);
    EXPECT_EQ(m->entry(), entryOf(&invokeCompiledMethodDouble));
    EXPECT_EQ(m->invoker(), &BaseExecMgr::invokeWithAtoms);
    EXPECT_EQ(e->m_entry, entryOf(&invokeCompiledMethodDouble));

    EXPECT_EQ(doubleOfWord(callTyped(mid::twice, {wordOfDouble(2)})), 4);
    EXPECT_EQ(recordedCalls().size(), 2u);
}

TEST_F(ExecMgrTest, SecondCallOfAMethodWithoutCodeSkipsPreparation)
{
    // A body lets preparation succeed; the console line marks each preparation.
    static const uint8_t kBody[] = {2, 3, 1, 1, 1, 0x47, 0};
    setBody(method(mid::missing), kBody);
    for (int i = 0; i < 2; ++i) {
        const coretest::ScriptError e = errorOf([&] { callAtoms(mid::missing, {intAtom(1)}); });
        EXPECT_EQ(e.kind, "VerifyError");
        EXPECT_EQ(e.id, 1107);
    }
    EXPECT_EQ(console.view(), "execpolicy interp global/missing\n");
    EXPECT_TRUE(method(mid::missing)->hasFlag(method_flag::kPreparedWithoutCode));
}

TEST_F(ExecMgrTest, MethodWithoutCodeOrBodyRaises1001)
{
    for (bool typed : {false, true}) {
        const coretest::ScriptError e = errorOf([&] {
            if (typed)
                callTyped(mid::missingUntyped, {wordOfAtom(undefinedAtom)});
            else
                callAtoms(mid::missingUntyped, {undefinedAtom});
        });
        EXPECT_EQ(e.kind, "VerifyError") << (typed ? "typed entry" : "atom invoker");
        EXPECT_EQ(e.id, 1001) << (typed ? "typed entry" : "atom invoker");
        EXPECT_EQ(e.arg1, "global/missingUntyped") << (typed ? "typed entry" : "atom invoker");
    }
}

TEST_F(ExecMgrTest, MethodWithoutCodeButWithBodyChecksTheCountThenRaises1107)
{
    static const uint8_t kBody[] = {2, 3, 1, 1, 1, 0x47, 0};
    setBody(method(mid::missing), kBody);
    struct Case {
        const char* name;
        std::vector<Atom> args;
        const char* kind;
        int32_t id;
    };
    const Case cases[] = {
        {"none", {}, "ArgumentError", 1063},
        {"required only", {intAtom(1)}, "VerifyError", 1107},
        {"all", {intAtom(1), stringAtom("s")}, "VerifyError", 1107},
        {"one too many", {intAtom(1), stringAtom("s"), intAtom(3)}, "ArgumentError", 1063},
    };
    for (const Case& c : cases) {
        const coretest::ScriptError e = errorOf([&] { callAtoms(mid::missing, c.args); });
        EXPECT_EQ(e.kind, c.kind) << c.name;
        EXPECT_EQ(e.id, c.id) << c.name;
        if (e.id == 1063) {
            EXPECT_EQ(e.arg2, "1") << c.name;
        }
    }
}

TEST_F(ExecMgrTest, ABodyThatFailsVerificationRaisesItsErrorOnEveryCall)
{
    // Three locals for the receiver and both parameters; the code falls off its end.
    static const uint8_t kBody[] = {2, 3, 1, 1, 1, 0x02, 0};
    setBody(method(mid::missing), kBody);
    for (int call = 0; call < 2; ++call) {
        const coretest::ScriptError e = errorOf([&] { callAtoms(mid::missing, {intAtom(1)}); });
        EXPECT_EQ(e.kind, "VerifyError") << call;
        EXPECT_EQ(e.id, 1020) << call;
    }
    // Never prepared: each call verifies again.
    EXPECT_FALSE(method(mid::missing)->hasFlag(method_flag::kPreparedWithoutCode));
    EXPECT_EQ(method(mid::missing)->invoker(), &BaseExecMgr::firstCallAtoms);
}

TEST_F(ExecMgrTest, AnInitialiserWithoutCodeSetsTheSlotDefaultsBeforeFailing)
{
    Traits* defaults = type("Defaults");
    ToplevelVerifyErrors thrower(&toplevel);
    resolveSignatures(*defaults, &thrower);
    VTable* vtable = newVTable(&core, defaults, nullptr, &toplevel);
    ScopeChain* classScope =
        ScopeChain::create(gc(), vtable, nullptr, ScopeTypeChain::createEmpty(gc(), defaults), nullptr, nullptr);
    static const uint8_t kBody[] = {2, 2, 1, 1, 1, 0x47, 0};
    setBody(method(mid::Defaults_iinit), kBody);
    MethodEnv* e = MethodEnv::create(gc(), method(mid::Defaults_iinit), classScope);
    TraitsBindings* bindings = getTraitsBindings(*defaults);
    namespace slot = invoke_block::slot;

    // Too few arguments, then the right count: the defaults are set either way.
    for (int32_t argc : {0, 1}) {
        ScriptObject* object = ScriptObject::create(gc(), vtable, nullptr);
        Atom argv[2] = {object->atom(), intAtom(1)};
        const coretest::ScriptError error = errorOf([&] { e->invokeAtoms(argc, argv); });
        EXPECT_EQ(error.id, argc == 0 ? 1063 : 1107) << argc;
        auto field = [&](uint32_t slotId, auto sample) {
            decltype(sample) value{};
            std::memcpy(&value, reinterpret_cast<const char*>(object) + bindings->slotOffset(slotId - 1), sizeof value);
            return value;
        };
        EXPECT_EQ(field(slot::Defaults_count, int32_t()), -5) << argc;
        EXPECT_EQ(coretest::text(field(slot::Defaults_label, static_cast<String*>(nullptr))), "x") << argc;
        EXPECT_EQ(field(slot::Defaults_ratio, double()), 0.5) << argc;
        EXPECT_EQ(field(slot::Defaults_flag, int32_t()), 1) << argc;
        EXPECT_EQ(field(slot::Defaults_anything, Atom()), intAtom(3)) << argc;
    }
    EXPECT_EQ(method(mid::Defaults_iinit)->invoker(), &BaseExecMgr::noCodeInitInvokerTyped);
}

TEST_F(ExecMgrTest, ArgumentCountErrorExpectsTheRequiredCountBothWays)
{
    // optionals(a, b = 7, c = 2.5, d = "d", e = 4): one required, five declared.
    std::vector<Atom> tooMany(6, intAtom(1));
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"atoms, too few", [&] { callAtoms(mid::optionals, {}); }},
        {"atoms, too many", [&] { callAtoms(mid::optionals, tooMany); }},
        {"typed, too few", [&] { callTyped(mid::optionals, {}); }},
        {"typed, too many", [&] { callTyped(mid::optionals, std::vector<ArgWord>(6, wordOfInt(1))); }},
        {"Function.call, too many", [&] { execMgr->callArgs(env(mid::optionals), global->atom(), 6, tooMany.data()); }},
    };
    for (const auto& [name, call] : calls) {
        const coretest::ScriptError e = errorOf(call);
        EXPECT_EQ(e.kind, "ArgumentError") << name;
        EXPECT_EQ(e.id, 1063) << name;
        EXPECT_EQ(e.arg1, "global/optionals") << name;
        EXPECT_EQ(e.arg2, "1") << name;
    }
    EXPECT_TRUE(recordedCalls().empty());
}

// An ArgumentError class whose construction hands back the message it was given.
class MessageClass final : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    Atom construct(int32_t, Atom* argv) override { throw std::string(coretest::text(atomPtr<String>(argv[1]))); }
};

TEST_F(ExecMgrTest, ArgumentCountMessageNamesTheMethodAndBothCounts)
{
    // With a debugger the message carries its text.
    core.withDebugger = true;
    core.createTools(0);
    Traits* classTraits = pool->classTraitsAt(invoke_block::cid::Thing);
    ToplevelVerifyErrors thrower(&toplevel);
    resolveSignatures(*classTraits, &thrower);
    VTable* cvtable = newVTable(&core, classTraits, nullptr, &toplevel);
    toplevel.setBuiltinClass(BuiltinClassId::ArgumentError, new (gc(), cvtable) MessageClass(cvtable));
    struct Case {
        size_t argc;
        const char* message;
    };
    const Case cases[] = {
        {0, "Error #1063: Argument count mismatch on global/optionals. Expected 1, got 0."},
        {6, "Error #1063: Argument count mismatch on global/optionals. Expected 1, got 6."},
    };
    for (const Case& c : cases) {
        std::string message;
        try {
            callAtoms(mid::optionals, std::vector<Atom>(c.argc, intAtom(1)));
        } catch (const std::string& m) {
            message = m;
        }
        EXPECT_EQ(message, c.message);
    }
}

TEST_F(ExecMgrTest, AtomArgumentsArriveInTheirDeclaredForms)
{
    ScriptObject* thing = newThing("SubThing");
    Namespace* ns = core.namespaces().newNamespace(str("urn:x"), NamespaceKind::Public, 1);
    const Atom nsAtom = reinterpret_cast<Atom>(ns) | kNamespaceType;
    callAtoms(mid::forms, {doubleAtom(-3.9), intAtom(-1), intAtom(5), stringAtom(""), intAtom(12), undefinedAtom,
                           undefinedAtom, nsAtom, thing->atom()});
    ASSERT_EQ(recordedCalls().size(), 1u);
    const Call& call = recordedCalls()[0];
    EXPECT_EQ(call.receiverWord, Atom(reinterpret_cast<uintptr_t>(global)));
    EXPECT_EQ(call.env, env(mid::forms));
    ASSERT_EQ(call.words.size(), 9u);
    EXPECT_EQ(intOfWord(call.words[0]), -3) << "int";
    EXPECT_EQ(uintOfWord(call.words[1]), 0xFFFFFFFFu) << "uint";
    EXPECT_EQ(doubleOfWord(call.words[2]), 5.0) << "Number";
    EXPECT_EQ(call.words[3], 0u) << "Boolean of the empty string";
    EXPECT_EQ(coretest::text(pointerOfWord<String>(call.words[4])), "12") << "String";
    EXPECT_EQ(atomOfWord(call.words[5]), nullObjectAtom) << "Object given undefined";
    EXPECT_EQ(atomOfWord(call.words[6]), undefinedAtom) << "* given undefined";
    EXPECT_EQ(pointerOfWord<Namespace>(call.words[7]), ns) << "Namespace";
    EXPECT_EQ(pointerOfWord<ScriptObject>(call.words[8]), thing) << "a subtype of Thing";
}

TEST_F(ExecMgrTest, NullsAndUndefinedBecomeTheNullOfEachForm)
{
    callAtoms(mid::forms, {undefinedAtom, nullObjectAtom, undefinedAtom, undefinedAtom, undefinedAtom, nullStringAtom,
                           nullObjectAtom, undefinedAtom, undefinedAtom});
    const Call& call = recordedCalls().at(0);
    EXPECT_EQ(call.words[0], 0u) << "int";
    EXPECT_EQ(call.words[1], 0u) << "uint";
    EXPECT_TRUE(std::isnan(doubleOfWord(call.words[2]))) << "Number";
    EXPECT_EQ(call.words[3], 0u) << "Boolean";
    EXPECT_EQ(call.words[4], 0u) << "String given undefined";
    // A compiled method's Object parameter holds the null object for every null word.
    EXPECT_EQ(atomOfWord(call.words[5]), nullObjectAtom) << "Object given a null string";
    EXPECT_EQ(atomOfWord(call.words[6]), nullObjectAtom) << "*";
    EXPECT_EQ(call.words[7], 0u) << "Namespace";
    EXPECT_EQ(call.words[8], 0u) << "Thing";
}

TEST_F(ExecMgrTest, AtomsOfTheWrongClassRaise1034)
{
    const std::vector<Atom> base = {intAtom(0), intAtom(0), intAtom(0), falseAtom, nullStringAtom,
                                    nullObjectAtom, nullObjectAtom, nullNsAtom, nullObjectAtom};
    struct Case {
        const char* name;
        size_t index;
        Atom value;
    };
    const Case cases[] = {
        {"a plain object for Thing", 8, newObject()->atom()},
        {"a string for Thing", 8, stringAtom("thing")},
        {"an int for Thing", 8, intAtom(3)},
        {"a string for Namespace", 7, stringAtom("urn:x")},
    };
    for (const Case& c : cases) {
        std::vector<Atom> args = base;
        args[c.index] = c.value;
        const coretest::ScriptError e = errorOf([&] { callAtoms(mid::forms, args); });
        EXPECT_EQ(e.kind, "TypeError") << c.name;
        EXPECT_EQ(e.id, 1034) << c.name;
    }
    EXPECT_TRUE(recordedCalls().empty());
}

TEST_F(ExecMgrTest, ResultsAreBoxedByTheirDeclaredType)
{
    struct Case {
        const char* name;
        uint32_t method;
        ArgWord result;
        Atom expected;
    };
    ScriptObject* thing = newThing("Thing");
    String* s = str("text");
    const Case cases[] = {
        {"int in 29 bits", mid::asInt, wordOfInt(-(1 << 28)), intAtom(-(1 << 28))},
        {"uint 0x0FFFFFFF", mid::asUint, wordOfUint(0x0FFFFFFF), intAtom(0x0FFFFFFF)},
        {"Boolean true", mid::asBoolean, 1, trueAtom},
        {"Boolean false", mid::asBoolean, 0, falseAtom},
        {"String", mid::asString, wordOfPointer(s), ovrik::stringAtom(s)},
        {"null String", mid::asString, 0, nullStringAtom},
        {"Object keeps its atom", mid::asObject, wordOfAtom(undefinedAtom), undefinedAtom},
        {"Thing", mid::asThing, wordOfPointer(thing), thing->atom()},
        {"null Thing", mid::asThing, 0, nullObjectAtom},
    };
    for (const Case& c : cases) {
        nextResult() = c.result;
        EXPECT_EQ(callAtoms(c.method, {undefinedAtom}), c.expected) << c.name;
    }
    EXPECT_EQ(callAtoms(mid::nothing, {}), undefinedAtom) << "void";
}

TEST_F(ExecMgrTest, WideIntegersBoxToDoubles)
{
    struct Case {
        const char* name;
        uint32_t method;
        ArgWord result;
        double expected;
    };
    const Case cases[] = {
        {"uint 0x10000000", mid::asUint, wordOfUint(0x10000000), 268435456.0},
        {"uint 0xFFFFFFFF", mid::asUint, wordOfUint(0xFFFFFFFF), 4294967295.0},
        {"int 2^28", mid::asInt, wordOfInt(1 << 28), 268435456.0},
        {"int -2^28 - 1", mid::asInt, wordOfInt(-(1 << 28) - 1), -268435457.0},
    };
    for (const Case& c : cases) {
        nextResult() = c.result;
        const Atom a = callAtoms(c.method, {undefinedAtom});
        ASSERT_TRUE(isDouble(a)) << c.name;
        EXPECT_EQ(atomGetDouble(a), c.expected) << c.name;
    }
}

TEST_F(ExecMgrTest, NumberResultsBecomeIntAtomsOnlyWhenIntegral)
{
    EXPECT_EQ(callAtoms(mid::twice, {doubleAtom(1.5)}), intAtom(3));
    for (double half : {1.75, -0.0, 1e300}) {
        const Atom a = callAtoms(mid::twice, {doubleAtom(half)});
        ASSERT_TRUE(isDouble(a)) << half;
        EXPECT_EQ(atomGetDouble(a), 2 * half) << half;
        EXPECT_EQ(std::signbit(atomGetDouble(a)), std::signbit(half)) << half;
    }
}

TEST_F(ExecMgrTest, WithADebuggerCallsRunThroughTheDebugEntry)
{
    core.withDebugger = true;
    core.createTools(0);
    ASSERT_NE(core.debugger(), nullptr);
    callAtoms(mid::nothing, {});
    EXPECT_EQ(method(mid::nothing)->entry(), entryOf(&BaseExecMgr::debugEnterTyped));
    EXPECT_EQ(method(mid::twice)->entry(), entryOf(&BaseExecMgr::firstCallTypedDouble));
    EXPECT_EQ(doubleOfWord(callTyped(mid::twice, {wordOfDouble(1)})), 2.0);
    EXPECT_EQ(method(mid::twice)->entry(), entryOf(&BaseExecMgr::debugEnterDouble));

    // The entry is one deeper than the caller's, and gone after the call.
    CallStackEntry caller(&core, env(mid::forms), method(mid::forms));
    callAtoms(mid::nothing, {});
    EXPECT_EQ(recordedCalls().back().depth, caller.depth() + 1);
    EXPECT_EQ(core.callStackTop(), &caller);

    // With a debugger the pool's environment counts the calls of each method.
    AbcEnv* abcEnv = AbcEnv::create(&core, pool, nullptr);
    ScopeChain* counted = ScopeChain::create(gc(), globalVTable, abcEnv, scope->scopeTraits(), nullptr, nullptr);
    MethodEnv* e = MethodEnv::create(gc(), method(mid::nothing), counted);
    ArgWord receiver = wordOfPointer(global);
    e->callTyped(0, &receiver);
    e->callTyped(0, &receiver);
    EXPECT_EQ(e->invocationCount(), 2u);
    EXPECT_EQ(env(mid::nothing)->invocationCount(), 0u) << "an environment without an AbcEnv";
}

TEST_F(ExecMgrTest, DebugEntriesReachAProfilerThatWantsDataUnlessTheSamplerSamples)
{
    struct Case {
        const char* name;
        bool wantsData;
        bool sampling;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"data wanted", true, false, {"+global/nothing", "-"}},
        {"no data wanted", false, false, {}},
        // The samples carry the calls then.
        {"sampler sampling", true, true, {}},
    };
    core.withDebugger = true;
    core.withProfiler = true;
    core.withSampler = true;
    core.initSampler();
    ASSERT_NE(core.sampler(), nullptr);
    for (const Case& c : cases) {
        core.profilerWantsData = c.wantsData;
        core.createTools(0);
        if (c.sampling)
            core.sampler()->startSampling();
        MethodEnv* e = MethodEnv::create(gc(), method(mid::nothing), scope);
        {
            CallStackEntry entry(&core, e, method(mid::nothing));
            e->debugEnter();
            e->debugExit(&entry);
        }
        core.sampler()->stopSampling();
        EXPECT_EQ(static_cast<TestProfiler*>(core.profiler())->events, c.events) << c.name;
    }
}

TEST_F(ExecMgrTest, EveryCallThroughADebugEntryReachesTheDebuggersHooksOnce)
{
    // A method prepared while the core has no debugger runs without hooks, and keeps
    // its entries once a debugger comes.
    callTyped(mid::twice, {wordOfDouble(1)});
    EXPECT_EQ(recordedCalls().back().depth, 0) << "no call-stack entry without a debugger";
    core.withDebugger = true;
    core.createTools(0);
    auto* debugger = static_cast<TestDebugger*>(core.debugger());
    ASSERT_NE(debugger, nullptr);
    callTyped(mid::twice, {wordOfDouble(1)});
    EXPECT_EQ(debugger->entries, 0);
    EXPECT_EQ(debugger->exits, 0);

    // Calls nested three deep, each entered from the debugger's entry hook.
    debugger->reentryDepth = 3;
    debugger->reenter = [&] { callTyped(mid::nothing, {}); };
    callTyped(mid::nothing, {});
    EXPECT_EQ(debugger->entryDepths, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(debugger->entries, 3);
    EXPECT_EQ(debugger->exits, 3);
    EXPECT_EQ(core.callStackTop(), nullptr);

    // A call that throws is entered; the throw pops its entry without the exit hook,
    // and the depths go on from where they were.
    debugger->reentryDepth = 2;
    debugger->reenter = [&] { errorOf([&] { callAtoms(mid::asObject, {nullStringAtom}); }); };
    debugger->entryDepths.clear();
    debugger->entries = debugger->exits = 0;
    callTyped(mid::nothing, {});
    EXPECT_EQ(debugger->entryDepths, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(debugger->entries, 2);
    EXPECT_EQ(debugger->exits, 1) << "the throwing call never returned";
    EXPECT_EQ(core.callStackTop(), nullptr);
    debugger->reenter = nullptr;
    callTyped(mid::nothing, {});
    EXPECT_EQ(debugger->entryDepths.back(), 1);
    EXPECT_EQ(debugger->exits, 2);
}

TEST_F(ExecMgrTest, FunctionCallAndApplyPassTheirArguments)
{
    const Atom args[] = {intAtom(4), intAtom(5)};
    execMgr->callArgs(env(mid::optionals), global->atom(), 2, args);
    ScriptObject* array = classes.newArray(&toplevel, 2);
    classes.pushArray(array, intAtom(6));
    classes.pushArray(array, doubleAtom(0.5));
    execMgr->applyArray(env(mid::optionals), global->atom(), array);
    execMgr->callArgs(env(mid::nothing), global->atom(), 0, nullptr);
    ASSERT_EQ(recordedCalls().size(), 3u);
    EXPECT_EQ(intOfWord(recordedCalls()[0].words[1]), 5);
    EXPECT_EQ(intOfWord(recordedCalls()[1].words[0]), 6);
    EXPECT_EQ(intOfWord(recordedCalls()[1].words[1]), 0) << "0.5 as an int";
    EXPECT_EQ(recordedCalls()[2].method, int(mid::nothing));
}

TEST_F(ExecMgrTest, FunctionCallOfAMethodWithoutCodeGoesThroughItsInvoker)
{
    const Atom args[] = {intAtom(1), intAtom(2), intAtom(3)};
    auto callThree = [&] { execMgr->callArgs(env(mid::missing), global->atom(), 3, args); };
    // Without a body the method fails its verification before any count is checked.
    coretest::ScriptError e = errorOf(callThree);
    EXPECT_EQ(e.kind, "VerifyError");
    EXPECT_EQ(e.id, 1001);

    static const uint8_t kBody[] = {2, 3, 1, 1, 1, 0x47, 0};
    setBody(method(mid::missing), kBody);
    e = errorOf(callThree);
    EXPECT_EQ(e.kind, "ArgumentError");
    EXPECT_EQ(e.id, 1063);
}

TEST_F(ExecMgrTest, LargeArgumentAreasComeFromScratchMemoryAndAreReleased)
{
    // Function.call of restOf(a:int, ...rest): an area of the receiver and every
    // argument, one word each. Up to 4000 bytes it is on the stack.
    struct Case {
        size_t arguments;
        bool scratch;
    };
    const Case cases[] = {{498, false}, {499, false}, {500, true}, {2000, true}};
    for (const Case& c : cases) {
        std::vector<Atom> args(c.arguments, intAtom(1));
        void* const top = gc()->scratchTop();
        execMgr->callArgs(env(mid::restOf), global->atom(), int32_t(c.arguments), args.data());
        const Call& call = recordedCalls().back();
        EXPECT_EQ(call.scratchTop != top, c.scratch) << c.arguments;
        EXPECT_EQ(gc()->scratchTop(), top) << c.arguments << ": released";
        EXPECT_EQ(uintOfWord(call.words[2]), c.arguments - 1) << c.arguments;
    }
}

TEST_F(ExecMgrTest, AThrowWhileConvertingIntoAScratchAreaReleasesIt)
{
    // forms, made to drop extra arguments, called with enough of them to need scratch
    // memory; its Thing parameter refuses a plain object after the area was taken.
    method(mid::forms)->setFlags(method_flag::kIgnoreRest);
    method(mid::forms)->buildSignature(nullptr);
    std::vector<Atom> args(600, nullObjectAtom);
    args[8] = newObject()->atom();
    void* const top = gc()->scratchTop();
    const coretest::ScriptError e =
        errorOf([&] { execMgr->callArgs(env(mid::forms), global->atom(), 600, args.data()); });
    EXPECT_EQ(e.kind, "TypeError");
    EXPECT_EQ(e.id, 1034);
    EXPECT_EQ(gc()->scratchTop(), top);
    EXPECT_TRUE(recordedCalls().empty());
}

} // namespace
} // namespace invoketest
