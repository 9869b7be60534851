#include "vm/exec/BaseExecMgr.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/CodeWriter.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/abc/Verifier.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/Sampler.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/SlotLayout.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/ArgArea.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/CompiledInvoker.h"
#include "vm/exec/ExecClasses.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/MethodEnvFrameQueries.h"
#include "vm/exec/NativeMethodEntry.h"
#include "vm/exec/ValueConversion.h"
#include "vm/exec/VerifyallWriter.h"

#include "memory/GC.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ovrik {
namespace {

// Entries are stored as untyped code words; code is never written through them.
TypedEntry typedEntryOf(const MethodInfo* method)
{
    return reinterpret_cast<TypedEntry>(const_cast<void*>(method->entry()));
}

bool returnsNumber(const MethodSignature& signature)
{
    return ValueType::of(signature.returnType()).is(BuiltinType::Number);
}

MethodSignature* resolvedSignature(MethodInfo* method, Toplevel* toplevel)
{
    if (!method->hasFlag(method_flag::kTypesResolved)) {
        ToplevelVerifyErrors thrower(toplevel);
        method->resolveTypes(&thrower);
    }
    return method->signature();
}

// Raises ArgumentError 1063 unless `argc` lies between the required and the declared
// parameter counts (above that only when extra arguments are accepted). The count is
// compared without sign.
void checkArgumentCount(MethodEnv* env, const MethodSignature& signature, int32_t argc)
{
    const uint32_t count = uint32_t(argc);
    if (count < signature.requiredCount() || (count > signature.paramCount() && !signature.acceptsExtraArguments()))
        env->argcError(argc);
}

// A double truncated to 64 bits, then to the low 32; NaN and values out of range give 0.
int64_t truncateDouble(double d)
{
    return std::isfinite(d) && std::fabs(d) < 9.2e18 ? int64_t(d) : 0;
}

// The receiver as its declared type's machine form, without any check.
ArgWord unboxReceiver(Atom receiver, ValueType type)
{
    switch (type.form()) {
    case MachineForm::Atom:
    case MachineForm::ObjectAtom:
    case MachineForm::Void:
        return wordOfAtom(receiver);
    case MachineForm::Boolean:
        return wordOfBool(receiver > 7);
    case MachineForm::Int:
        return wordOfInt(isInteger(receiver) ? atomGetInt(receiver) : int32_t(truncateDouble(atomNumber(receiver))));
    case MachineForm::Uint:
        return wordOfUint(isInteger(receiver) ? uint32_t(atomGetInt(receiver))
                                              : uint32_t(truncateDouble(atomNumber(receiver))));
    case MachineForm::Number:
        return wordOfDouble(atomNumber(receiver));
    default:
        return wordOfPointer(atomPtr<void>(receiver));
    }
}

// The types whose arguments must be objects of exactly that type, not of a subtype.
bool takesExactType(BuiltinType builtin)
{
    switch (builtin) {
    case BuiltinType::Date:
    case BuiltinType::Math:
    case BuiltinType::MethodClosure:
    case BuiltinType::QName:
    case BuiltinType::Vector:
    case BuiltinType::VectorDouble:
    case BuiltinType::VectorInt:
    case BuiltinType::VectorUint:
    case BuiltinType::XML:
    case BuiltinType::XMLList:
        return true;
    default:
        return false;
    }
}

// One argument atom in the machine form of its declared type; TypeError 1034 for a
// value that is not of a class type.
ArgWord unboxArgument(Toplevel* toplevel, Atom atom, ValueType type)
{
    switch (type.builtin) {
    case BuiltinType::Any:
        return wordOfAtom(atom);
    case BuiltinType::Boolean:
    case BuiltinType::String: {
        BoxRecord record;
        record.atom = atom;
        return unboxToType(record, toplevel, type);
    }
    case BuiltinType::Null:
    case BuiltinType::Void:
        return 0;
    case BuiltinType::Int:
    case BuiltinType::Uint:
        return wordOfUint(uint32_t(AvmCore::toInt32(atom)));
    case BuiltinType::Number:
        return wordOfDouble(AvmCore::toNumber(atom));
    case BuiltinType::Object:
        return wordOfAtom(isUndefined(atom) ? nullObjectAtom : atom);
    case BuiltinType::Namespace:
        if (isNullOrUndefined(atom))
            return 0;
        if (!isNamespace(atom))
            throwCoercionError(toplevel, atom, type.traits);
        return wordOfPointer(atomPtr<void>(atom));
    default:
        break;
    }
    if (isNullOrUndefined(atom))
        return 0;
    if (isObject(atom)) {
        Traits* actual = atomPtr<ScriptObject>(atom)->traits();
        if (takesExactType(type.builtin) ? actual == type.traits : actual->isSubtypeOf(type.traits))
            return wordOfPointer(atomPtr<void>(atom));
    }
    throwCoercionError(toplevel, atom, type.traits);
}

// Fills an argument area: the receiver by the receiver rule, arguments up to the
// parameter count in their declared forms, the rest as atoms. `argumentAt(i)` gives
// argument i, from 1.
template <class Arguments>
void unboxArgs(Toplevel* toplevel, const MethodSignature& signature, Atom receiver, int32_t argc,
               const Arguments& argumentAt, ArgWord* area)
{
    area[0] = unboxReceiver(receiver, ValueType::of(signature.receiverType()));
    const uint32_t count = uint32_t(argc);
    const uint32_t typed = std::min(count, signature.paramCount());
    for (uint32_t i = 1; i <= typed; ++i)
        area[i] = unboxArgument(toplevel, argumentAt(i), ValueType::of(signature.paramType(i)));
    for (uint32_t i = typed + 1; i <= count; ++i)
        area[i] = wordOfAtom(argumentAt(i));
}

// The arguments of the three ways in: atoms after the receiver, a separate list, the
// elements of an Array.
struct AtomsAfterReceiver {
    const Atom* argv;
    Atom operator()(uint32_t i) const { return argv[i]; }
};
struct SeparateAtoms {
    const Atom* argv;
    Atom operator()(uint32_t i) const { return argv[i - 1]; }
};
struct ArrayElements {
    ScriptObject* array;
    Atom operator()(uint32_t i) const { return array->getUintProperty(i - 1); }
};

} // namespace

BaseExecMgr::BaseExecMgr(AvmCore* core)
    : m_core(core)
    , m_pendingMethods(core->gc())
    , m_pendingTraits(core->gc())
{
}

BaseExecMgr* BaseExecMgr::create(AvmCore* core)
{
    auto* manager = new (core->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) BaseExecMgr(core);
    core->setExecMgr(manager);
    core->setMethodEnvQueries(MethodEnvFrameQueries::instance());
    return manager;
}

// --- Binding -------------------------------------------------------------------------

void BaseExecMgr::bindMethod(MethodInfo& method, const MethodEntry* entry)
{
    if (entry) {
        method.setState(method_state::kHasEntry);
        if (entry->isCompiled()) {
            const TypedEntry invoker =
                entry->invoker == CompiledInvoker::Double ? invokeCompiledMethodDouble : invokeCompiledMethod;
            method.setImplementationWord(kThunkWord, reinterpret_cast<const void*>(invoker));
            method.setImplementationWord(kImplementationWord, reinterpret_cast<const void*>(entry->compiledCode));
            method.setImplementationWord(kAdjustmentWord, nullptr);
        } else {
            const NativeMethodEntry& row = *entry->nativeRow;
            method.setImplementationWord(kThunkWord, reinterpret_cast<const void*>(row.thunk));
            method.setImplementationWord(kImplementationWord, row.implementation);
            method.setImplementationWord(kAdjustmentWord, reinterpret_cast<const void*>(row.adjustment));
        }
    } else if (m_core->config().verifyOnly && method.isNative()) {
        method.clearFlags(method_flag::kNoImplementation);
    }
    method.setEntryPoints(nullptr, nullptr);
    if (method.hasFlag(method_flag::kTypesResolved) && !m_core->config().verifyAll)
        method.setEntryPoints(reinterpret_cast<const void*>(&firstCallTyped), firstCallAtoms);
}

void BaseExecMgr::signatureResolved(MethodInfo& method, const MethodSignature& signature)
{
    if (m_core->config().verifyAll)
        return;
    const TypedEntry first = returnsNumber(signature) ? firstCallTypedDouble : firstCallTyped;
    method.setEntryPoints(reinterpret_cast<const void*>(first), firstCallAtoms);
}

void BaseExecMgr::moduleEnvironmentMade(AbcEnv& env)
{
    lazyValuesOf(env.core()->gc(), env.pool()->module()->info);
}

void BaseExecMgr::initEnvEntry(MethodEnv* env)
{
    env->m_entry = reinterpret_cast<void*>(&delegateEntry);
}

// --- First calls and preparation ---------------------------------------------------------

ArgWord BaseExecMgr::delegateEntry(MethodEnv* env, int32_t argc, ArgWord* argv)
{
    // A method whose signature nothing has resolved yet has no entries: its first call
    // prepares it.
    const TypedEntry entry = typedEntryOf(env->method());
    env->m_entry = reinterpret_cast<void*>(entry ? entry : &firstCallTyped);
    return env->callTyped(argc, argv);
}

ArgWord BaseExecMgr::firstCallTyped(MethodEnv* env, int32_t argc, ArgWord* argv)
{
    MethodInfo* method = env->method();
    prepareMethod(method, env->toplevel(), env->scope()->abcEnv());
    env->m_entry = const_cast<void*>(method->entry());
    return typedEntryOf(method)(env, argc, argv);
}

ArgWord BaseExecMgr::firstCallTypedDouble(MethodEnv* env, int32_t argc, ArgWord* argv)
{
    return firstCallTyped(env, argc, argv);
}

Atom BaseExecMgr::firstCallAtoms(MethodEnv* env, int32_t argc, Atom* argv)
{
    MethodInfo* method = env->method();
    prepareMethod(method, env->toplevel(), env->scope()->abcEnv());
    env->m_entry = const_cast<void*>(method->entry());
    return method->invoker()(env, argc, argv);
}

void BaseExecMgr::prepareMethod(MethodInfo* method, Toplevel* toplevel, AbcEnv* abcEnv)
{
    MethodSignature* signature = resolvedSignature(method, toplevel);
    if (!method->hasFlag(method_flag::kNative)) {
        prepareNoCodeMethod(method, toplevel, signature, abcEnv);
        return;
    }
    const void* typed = method->implementationWord(kThunkWord);
    if (toplevel->core()->debugger())
        typed = reinterpret_cast<const void*>(returnsNumber(*signature) ? &debugEnterDouble : &debugEnterTyped);
    method->setEntryPoints(typed, invokeWithAtoms);
}

void BaseExecMgr::prepareNoCodeMethod(MethodInfo* method, Toplevel* toplevel, MethodSignature* signature,
                                      AbcEnv* abcEnv)
{
    verifyMethod(method, signature, toplevel, abcEnv);

    if (method->pool()->verboseFlags() & kVerboseExecPolicy) {
        PrintWriter& console = toplevel->core()->console();
        console.writeCString("execpolicy interp ");
        if (String* name = method->getName())
            console.writeString(name);
        else
            console.writeCString("null");
        console.writeCString("\n");
    }

    const Traits* declaring = method->declaringTraits();
    const bool initialiser = declaring && declaring->init() == method;
    bool typed = false;
    for (uint32_t i = 1; i <= signature->paramCount() && !typed; ++i)
        typed = signature->paramType(i) != nullptr;
    const AtomMethodProc stub = initialiser ? (typed ? noCodeInitInvokerTyped : noCodeInitInvoker)
                                            : (typed ? noCodeInvokerTyped : noCodeInvoker);
    method->setEntryPoints(reinterpret_cast<const void*>(&noCodeTypedEntry), stub);
    method->setFlags(method_flag::kPreparedWithoutCode);
}

void BaseExecMgr::verifyMethod(MethodInfo* method, MethodSignature* signature, Toplevel* toplevel, AbcEnv* abcEnv)
{
    // No code is generated from the verified stream: the chain ends in a plain writer,
    // headed in verify-all mode by the writer that queues what the method reaches.
    CodeWriter writer;
    AvmCore* core = toplevel->core();
    auto* manager = static_cast<BaseExecMgr*>(core->execMgr());
    VerifyallWriter verifyAll(&writer, method->pool(), manager);
    CodeWriter* head = core->config().verifyAll && manager ? static_cast<CodeWriter*>(&verifyAll) : &writer;
    ToplevelVerifyErrors thrower(toplevel);
    TryFrame frame(core);
    frame.setCatchKind(CatchKind::Rethrows);
    try {
        verifyMethodBody(method, signature, &thrower, abcEnv, head);
    } catch (const ScriptException&) {
        core->throwException(frame.restoreForCatch());
    }
    frame.leave();
}

// --- Methods without code --------------------------------------------------------------

template <bool Initialiser, bool Typed>
Atom BaseExecMgr::noCodeStub(MethodEnv* env, int32_t argc, Atom* argv)
{
    if constexpr (Initialiser)
        initObj(env, atomPtr<ScriptObject>(argv[0]));
    Toplevel* toplevel = env->toplevel();
    const MethodSignature* signature = resolvedSignature(env->method(), toplevel);
    checkArgumentCount(env, *signature, argc);
    if constexpr (Typed) {
        const uint32_t typed = std::min(uint32_t(argc), signature->paramCount());
        for (uint32_t i = 1; i <= typed; ++i)
            argv[i] = toplevel->coerce(argv[i], signature->paramType(i));
    }
    throwVerifyError(toplevel, errors::kCorruptABC);
}

Atom BaseExecMgr::noCodeInvoker(MethodEnv* env, int32_t argc, Atom* argv)
{
    return noCodeStub<false, false>(env, argc, argv);
}

Atom BaseExecMgr::noCodeInvokerTyped(MethodEnv* env, int32_t argc, Atom* argv)
{
    return noCodeStub<false, true>(env, argc, argv);
}

Atom BaseExecMgr::noCodeInitInvoker(MethodEnv* env, int32_t argc, Atom* argv)
{
    return noCodeStub<true, false>(env, argc, argv);
}

Atom BaseExecMgr::noCodeInitInvokerTyped(MethodEnv* env, int32_t argc, Atom* argv)
{
    return noCodeStub<true, true>(env, argc, argv);
}

ArgWord BaseExecMgr::noCodeTypedEntry(MethodEnv* env, int32_t argc, ArgWord* argv)
{
    // The area's values as atoms, for the atom invoker's checks and errors.
    Toplevel* toplevel = env->toplevel();
    const MethodSignature* signature = env->method()->signature();
    ScratchArea scratch(toplevel->core()->gc());
    const size_t bytes = argAreaBytes(uint64_t(uint32_t(argc)) + 1);
    auto* atoms = reinterpret_cast<Atom*>(TARMO_ARG_AREA(bytes, scratch));
    for (uint32_t i = 0; i <= uint32_t(argc); ++i) {
        const ValueType type = i <= signature->paramCount() ? ValueType::of(signature->paramType(i)) : ValueType::any();
        atoms[i] = boxValue(toplevel, argv[i], type);
    }
    return wordOfAtom(env->method()->invoker()(env, argc, atoms));
}

Atom BaseExecMgr::verifyOnlyInvoker(MethodEnv*, int32_t, Atom*)
{
    return undefinedAtom;
}

// --- Verify-all --------------------------------------------------------------------------

void BaseExecMgr::abcPrepared(Toplevel* toplevel, AbcEnv* abcEnv)
{
    if (!m_core->config().verifyAll)
        return;
    PoolObject* pool = abcEnv->pool();
    for (uint32_t i = 0; i < pool->scriptCount(); ++i)
        queueTraits(pool->scriptTraitsAt(i));
    verifyPending(toplevel, abcEnv);
}

void BaseExecMgr::queueTraits(Traits* type)
{
    if (type && !type->isInterface() && m_pendingTraits.indexOf(type) < 0)
        m_pendingTraits.add(type);
}

void BaseExecMgr::queueMethod(MethodInfo* method)
{
    if (!method || method->hasFlag(method_flag::kVerified | method_flag::kVerifyPending))
        return;
    method->setFlags(method_flag::kVerifyPending);
    m_pendingMethods.add(method);
}

void BaseExecMgr::verifyPending(Toplevel* toplevel, AbcEnv* abcEnv)
{
    // Methods whose scope chain no verified method has recorded yet; a failure drops
    // them with the list.
    Gelmo::List<MethodInfo*> deferred(m_core->gc(), 128);
    for (;;) {
        queueMethodsOfPendingTraits(toplevel);
        const uint32_t verified = verifyPendingMethods(toplevel, abcEnv, deferred);
        while (!deferred.isEmpty())
            m_pendingMethods.add(deferred.removeLast());
        // A method that never gets a chain stays queued.
        if (verified == 0)
            return;
    }
}

void BaseExecMgr::queueMethodsOfPendingTraits(Toplevel* toplevel)
{
    ToplevelVerifyErrors thrower(toplevel);
    while (!m_pendingTraits.isEmpty()) {
        Traits* type = m_pendingTraits.removeAt(0);
        resolveSignatures(*type, &thrower);
        TraitsBindings* bindings = getTraitsBindings(*type, &thrower, true);
        queueMethod(type->init());
        for (uint32_t i = 0; i < bindings->methodCount(); ++i)
            queueMethod(bindings->methodAt(i));
    }
}

uint32_t BaseExecMgr::verifyPendingMethods(Toplevel* toplevel, AbcEnv* abcEnv, Gelmo::List<MethodInfo*>& deferred)
{
    uint32_t verified = 0;
    while (!m_pendingMethods.isEmpty()) {
        MethodInfo* method = m_pendingMethods.removeLast();
        if (method->hasFlag(method_flag::kVerified))
            continue;
        const Traits* declaring = method->declaringTraits();
        const bool initialiser = declaring && declaring->init() == method;
        if (!initialiser && !declaringScopeOf(method)) {
            deferred.add(method);
            continue;
        }
        prepareMethod(method, toplevel, abcEnv);
        ++verified;
        method->setFlags(method_flag::kVerified);
        method->clearFlags(method_flag::kVerifyPending);
        if (m_core->config().verifyOnly)
            method->setEntryPoints(method->entry(), verifyOnlyInvoker);
    }
    return verified;
}

// --- Slot defaults -----------------------------------------------------------------------

namespace {

// Stores each default into its slot in the slot's storage.
class InterpInitVisitor final : public InitVisitor {
public:
    explicit InterpInitVisitor(ScriptObject* object)
        : m_object(object)
    {
    }

    void visitSlot(Atom value, uint32_t slotIndex, Traits*) override { storeSlotAtom(m_object, slotIndex, value); }

private:
    ScriptObject* m_object;
};

} // namespace

void BaseExecMgr::initObj(MethodEnv* env, ScriptObject* object)
{
    Traits* declaring = env->method()->declaringTraits();
    if (!declaring || !object)
        return;
    ToplevelVerifyErrors thrower(env->toplevel());
    // A type with instances is resolved: its full bindings are cached, and only a cache
    // the collector emptied builds them again.
    TraitsBindings* bindings = getTraitsBindings(*declaring);
    if (!bindings->isFull())
        bindings = getTraitsBindings(*declaring, &thrower, true);
    InterpInitVisitor visitor(object);
    forEachSlotDefault(*declaring, visitor, &thrower, bindings);
}

// --- Calls with atoms ------------------------------------------------------------------

Atom BaseExecMgr::invokeWithAtoms(MethodEnv* env, int32_t argc, Atom* argv)
{
    return invokeWithArguments(env, argv[0], argc, AtomsAfterReceiver{argv});
}

template <class Arguments>
Atom BaseExecMgr::invokeWithArguments(MethodEnv* env, Atom receiver, int32_t argc, const Arguments& arguments)
{
    Toplevel* toplevel = env->toplevel();
    const MethodSignature* signature = resolvedSignature(env->method(), toplevel);
    checkArgumentCount(env, *signature, argc);
    const uint64_t extra = uint32_t(argc) > signature->paramCount() ? uint32_t(argc) - signature->paramCount() : 0;
    ScratchArea scratch(toplevel->core()->gc());
    const size_t bytes = argAreaBytes(uint64_t(signature->paramCount()) + 1 + extra);
    ArgWord* area = TARMO_ARG_AREA(bytes, scratch);
    unboxArgs(toplevel, *signature, receiver, argc, arguments, area);
    return callTypedAndBox(env, argc, area, signature);
}

Atom BaseExecMgr::callTypedAndBox(MethodEnv* env, int32_t argc, ArgWord* argv, const MethodSignature* signature)
{
    const ArgWord result = typedEntryOf(env->method())(env, argc, argv);
    const ValueType type = ValueType::of(signature->returnType());
    switch (type.form()) {
    case MachineForm::Atom:
    case MachineForm::ObjectAtom:
    case MachineForm::Void:
        return atomOfWord(result);
    default:
        return boxValue(env->toplevel(), result, type);
    }
}

Atom BaseExecMgr::callArgs(MethodEnv* env, Atom receiver, int32_t argc, const Atom* argv)
{
    MethodInfo* method = env->method();
    if (argc == 0) {
        Atom atoms[1] = {receiver};
        return env->invokeAtoms(0, atoms);
    }
    if (method->hasEntry())
        return invokeWithArguments(env, receiver, argc, SeparateAtoms{argv});
    ScratchArea scratch(env->core()->gc());
    const size_t bytes = argAreaBytes(uint64_t(uint32_t(argc)) + 1);
    auto* atoms = reinterpret_cast<Atom*>(TARMO_ARG_AREA(bytes, scratch));
    atoms[0] = receiver;
    std::copy(argv, argv + argc, atoms + 1);
    return env->invokeAtoms(argc, atoms);
}

Atom BaseExecMgr::applyArray(MethodEnv* env, Atom receiver, ScriptObject* array)
{
    MethodInfo* method = env->method();
    TARMO_ASSERT(classes());
    const int32_t argc = array ? int32_t(classes()->arrayLength(array)) : 0;
    if (argc == 0) {
        Atom atoms[1] = {receiver};
        return env->invokeAtoms(0, atoms);
    }
    if (method->hasEntry())
        return invokeWithArguments(env, receiver, argc, ArrayElements{array});
    ScratchArea scratch(env->core()->gc());
    const size_t bytes = argAreaBytes(uint64_t(uint32_t(argc)) + 1);
    auto* atoms = reinterpret_cast<Atom*>(TARMO_ARG_AREA(bytes, scratch));
    atoms[0] = receiver;
    for (int32_t i = 0; i < argc; ++i)
        atoms[i + 1] = array->getUintProperty(uint32_t(i));
    return env->invokeAtoms(argc, atoms);
}

// --- Debugger entries ------------------------------------------------------------------

ArgWord BaseExecMgr::debugEnterTyped(MethodEnv* env, int32_t argc, ArgWord* argv)
{
    // The call shows on the core's call stack while it runs; a throw pops the entry as
    // it unwinds.
    AvmCore* core = env->core();
    Sampler::tick(core);
    CallStackEntry entry(core, env, env->method());
    env->debugEnter();
    const auto thunk = reinterpret_cast<TypedEntry>(const_cast<void*>(env->method()->implementationWord(kThunkWord)));
    const ArgWord result = thunk(env, argc, argv);
    env->debugExit(&entry);
    Sampler::tick(core);
    return result;
}

ArgWord BaseExecMgr::debugEnterDouble(MethodEnv* env, int32_t argc, ArgWord* argv)
{
    return debugEnterTyped(env, argc, argv);
}

} // namespace ovrik
