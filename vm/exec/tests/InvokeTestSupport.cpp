#include "vm/exec/tests/InvokeTestSupport.h"

#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "testsupport/PlayerApiVersions.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/MethodFrame.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/ExecErrors.h"

#include <array>

namespace invoketest {

using namespace ovrik;

std::vector<Call>& recordedCalls()
{
    static std::vector<Call> calls;
    return calls;
}

void TestDebugger::traceMethod(MethodEnv* env)
{
    ++entries;
    ovrik::CallStackEntry* top = env->core()->callStackTop();
    const int32_t depth = top ? top->depth() : 0;
    entryDepths.push_back(depth);
    if (reenter && depth < reentryDepth)
        reenter();
}

namespace {

std::string nameOf(ovrik::MethodInfo* method)
{
    return method ? coretest::text(method->getName()) : "(none)";
}

} // namespace

void TestProfiler::sendFunctionEnter(ovrik::MethodInfo* method)
{
    events.push_back("+" + nameOf(method));
}

void TestProfiler::sendCatch(ovrik::MethodInfo* method)
{
    events.push_back("!" + nameOf(method));
}

ArgWord& nextResult()
{
    static ArgWord result = 0;
    return result;
}

namespace {

template <class... P>
void record(uint32_t method, ScriptObject* self, MethodEnv* env, P... params)
{
    CallStackEntry* top = env->core()->callStackTop();
    MethodFrame* frame = env->core()->currentMethodFrame();
    recordedCalls().push_back(Call{int(method), Atom(reinterpret_cast<uintptr_t>(self)),
                                   {ovrik::detail::toArgWord<P>(params)...}, env, top ? top->depth() : 0,
                                   frame ? frame->env() : nullptr, env->core()->gc()->scratchTop()});
}

// --- The compiled bodies of the block's functions ------------------------------------

Atom formsBody(ScriptObject* self, int32_t i, uint32_t u, double n, bool b, String* s, Atom o, Atom a, Namespace* ns,
               ScriptObject* t, MethodEnv* env)
{
    record(mid::forms, self, env, i, u, n, b, s, o, a, ns, t);
    return undefinedAtom;
}

Atom optionalsBody(ScriptObject* self, int32_t a, int32_t b, double c, String* d, double e, MethodEnv* env)
{
    record(mid::optionals, self, env, a, b, c, d, e);
    return undefinedAtom;
}

Atom restOfBody(ScriptObject* self, int32_t a, const Atom* atoms, uint32_t count, ScriptObject* rest, MethodEnv* env)
{
    record(mid::restOf, self, env, a, atoms, count, rest);
    return undefinedAtom;
}

Atom argumentsOfBody(ScriptObject* self, int32_t a, String* b, const Atom* atoms, uint32_t count,
                     ScriptObject* arguments, MethodEnv* env)
{
    record(mid::argumentsOf, self, env, a, b, atoms, count, arguments);
    return undefinedAtom;
}

// Bodies link their method frame as compiled code does; the others here skip it.
Atom nothingBody(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    record(mid::nothing, self, env);
    return undefinedAtom;
}

double twiceBody(ScriptObject* self, double x, MethodEnv* env)
{
    record(mid::twice, self, env, x);
    return 2 * x;
}

int32_t asIntBody(ScriptObject* self, Atom x, MethodEnv* env)
{
    record(mid::asInt, self, env, x);
    return intOfWord(nextResult());
}

uint32_t asUintBody(ScriptObject* self, Atom x, MethodEnv* env)
{
    record(mid::asUint, self, env, x);
    return uintOfWord(nextResult());
}

bool asBooleanBody(ScriptObject* self, Atom x, MethodEnv* env)
{
    record(mid::asBoolean, self, env, x);
    return nextResult() != 0;
}

String* asStringBody(ScriptObject* self, Atom x, MethodEnv* env)
{
    record(mid::asString, self, env, x);
    return pointerOfWord<String>(nextResult());
}

Atom asObjectBody(ScriptObject* self, Atom x, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    record(mid::asObject, self, env, x);
    if (x == nullStringAtom)
        env->toplevel()->throwError(1001);
    return atomOfWord(nextResult());
}

ScriptObject* asThingBody(ScriptObject* self, Atom x, MethodEnv* env)
{
    record(mid::asThing, self, env, x);
    return pointerOfWord<ScriptObject>(nextResult());
}

// Records nothing: the benchmarks call it.
double sumBody(ScriptObject*, int32_t a, double b, MethodEnv*)
{
    return a + b;
}

Atom wideBody(ScriptObject* self, Atom a0, Atom a1, Atom a2, Atom a3, Atom a4, Atom a5, Atom a6, Atom a7,
              MethodEnv* env)
{
    record(mid::wide, self, env, a0, a1, a2, a3, a4, a5, a6, a7);
    return undefinedAtom;
}

// The module's method table: the call shim of each compiled method, null for the
// methods without code (and for the initialisers, which these tests never call).
const std::array<AotMethodCode, invoke_block::methodCount>& methodTable()
{
    static const auto table = [] {
        std::array<AotMethodCode, invoke_block::methodCount> t{};
        t[mid::forms] = toMethodCode(&compiledShim<&formsBody>);
        t[mid::optionals] = toMethodCode(&compiledShim<&optionalsBody>);
        t[mid::restOf] = toMethodCode(&compiledShim<&restOfBody>);
        t[mid::argumentsOf] = toMethodCode(&compiledShim<&argumentsOfBody>);
        t[mid::nothing] = toMethodCode(&compiledShim<&nothingBody>);
        t[mid::twice] = toMethodCode(&compiledShim<&twiceBody>);
        t[mid::asInt] = toMethodCode(&compiledShim<&asIntBody>);
        t[mid::asUint] = toMethodCode(&compiledShim<&asUintBody>);
        t[mid::asBoolean] = toMethodCode(&compiledShim<&asBooleanBody>);
        t[mid::asString] = toMethodCode(&compiledShim<&asStringBody>);
        t[mid::asObject] = toMethodCode(&compiledShim<&asObjectBody>);
        t[mid::asThing] = toMethodCode(&compiledShim<&asThingBody>);
        t[mid::sum] = toMethodCode(&compiledShim<&sumBody>);
        t[mid::wide] = toMethodCode(&compiledShim<&wideBody>);
        return t;
    }();
    return table;
}

// The built-in natives' row: these tests never call one.
ArgWord nativeNotCalled(MethodEnv*, int32_t, ArgWord*)
{
    ADD_FAILURE() << "a built-in native ran";
    return 0;
}
const NativeMethodEntry kNativeStandIn{nullptr, 0, &nativeNotCalled, -1};

// The package functions, whose signatures the fixture resolves as linking would.
constexpr uint32_t kFunctions[] = {
    mid::forms,   mid::optionals, mid::restOf,    mid::argumentsOf, mid::nothing,  mid::twice,
    mid::asInt,   mid::asUint,    mid::asBoolean, mid::asString,    mid::asObject, mid::asThing,
    mid::sum,     mid::wide,      mid::missing,   mid::missingUntyped,
};

} // namespace

InvokeTest::InvokeTest()
{
    recordedCalls().clear();
    nextResult() = 0;
    core.console().setOutputStream(&console);
    coretest::setPlayerApiVersions(core);
    execMgr = BaseExecMgr::create(&core);
    execMgr->setClasses(&classes);
    // Both blocks are read into one root domain, which the core's root keeps alive.
    core.setBuiltinDomain(Domain::create(&core, nullptr));

    context.avmCore = &core;
    context.gc = gc();
    context.strings = &core.strings();
    context.binder = execMgr;
    context.namespaces = &core.namespaces();
    context.types = &types;
    context.console = &core.console();
    context.modules = {};

    std::fill(std::begin(nativeRows), std::end(nativeRows), &kNativeStandIn);
    builtinPool = read(PoolBindingInfo{.abcData = builtin::abcData,
                                       .abcLength = builtin::abcLength,
                                       .nativeMethods = nativeRows,
                                       .nativeMethodCount = builtin::methodCount});
    // Methods prepared without code say so on the console.
    context.verboseFlags = kVerboseExecPolicy;
    pool = read(PoolBindingInfo{.abcData = invoke_block::abcData,
                                .abcLength = invoke_block::abcLength,
                                .methodTable = methodTable().data(),
                                .methodCount = invoke_block::methodCount});

    ToplevelVerifyErrors thrower(&toplevel);
    globalTraits = pool->scriptTraitsAt(invoke_block::entryScript);
    resolveSignatures(*globalTraits, &thrower);
    for (const char* name : {"Thing", "SubThing"})
        resolveSignatures(*type(name), &thrower);
    objectVTable = newVTable(&core, type("Object"), nullptr, &toplevel);
    globalVTable = newVTable(&core, globalTraits, nullptr, &toplevel);
    global = ScriptObject::create(gc(), globalVTable, nullptr);
    scope = ScopeChain::create(gc(), globalVTable, nullptr, ScopeTypeChain::createEmpty(gc(), globalTraits), nullptr,
                               nullptr);
    // As a script's environment does: its methods are verified under that chain.
    globalTraits->m_declaringScope = const_cast<ScopeTypeChain*>(scope->scopeTraits());
    classes.arrayVTable = newVTable(&core, standInType("TestArray", sizeof(TestArray)), nullptr, &toplevel);
    classes.closureVTable = newVTable(&core, standInType("TestClosure", sizeof(TestClosure)), nullptr, &toplevel);

    for (uint32_t id : kFunctions)
        method(id)->resolveTypes(&thrower);
}

InvokeTest::~InvokeTest()
{
    core.console().setOutputStream(nullptr);
}

Traits* InvokeTest::type(const char* name)
{
    for (uint32_t i = 0; i < pool->classCount(); ++i) {
        Traits* t = pool->classTraitsAt(i)->itraits();
        if (coretest::text(t->name()) == name)
            return t;
    }
    for (Traits* t : core.builtinTypes()->m_types) {
        if (t && t->name() && coretest::text(t->name()) == name)
            return t;
    }
    ADD_FAILURE() << "no type " << name;
    return nullptr;
}

Traits* InvokeTest::standInType(const char* name, size_t nativeSize)
{
    Traits* t = newTraits(&core, pool, type("Object"), uint16_t(nativeSize), uint16_t(nativeSize), nullptr,
                                  TraitsKind::Instance);
    t->m_name = core.internStringLatin1(name);
    t->m_flags |= kTraitsDynamic;
    t->m_hashTableOffset = uint32_t((nativeSize + 7) & ~size_t(7));
    t->m_totalSize = t->m_hashTableOffset + uint32_t(sizeof(AtomHashtable));
    standInTypes[standInTypes[0] ? 1 : 0] = t;
    return t;
}

PoolObject* InvokeTest::read(const PoolBindingInfo& binding)
{
    AbcBuffer* buffer = new (gc()) AbcBuffer(binding.abcData, binding.abcLength);
    return parseAbcBlock(context, buffer, &readErrors, core.builtinDomain(), &binding, context.currentApiMask);
}

MethodEnv* InvokeTest::env(uint32_t methodId)
{
    if (!envs[methodId])
        envs[methodId] = MethodEnv::create(gc(), method(methodId), scope);
    return envs[methodId];
}

ScriptObject* InvokeTest::newThing(const char* typeName)
{
    return ScriptObject::create(gc(), newVTable(&core, type(typeName), nullptr, &toplevel), nullptr);
}

Atom InvokeTest::callAtoms(uint32_t methodId, std::vector<Atom> args)
{
    args.insert(args.begin(), global->atom());
    return env(methodId)->invokeAtoms(int32_t(args.size() - 1), args.data());
}

ArgWord InvokeTest::callTyped(uint32_t methodId, std::vector<ArgWord> args)
{
    args.insert(args.begin(), wordOfPointer(global));
    return env(methodId)->callTyped(int32_t(args.size() - 1), args.data());
}

coretest::ScriptError InvokeTest::errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const coretest::ScriptError& e) {
        return e;
    }
    return {};
}

} // namespace invoketest
