#include "vm/exec/MethodEnv.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/exec/CallStackEntry.h"
#include "vm/exec/ExecClasses.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/ExecMgr.h"

#include "memory/GC.h"
#include "platform/Assert.h"

namespace ovrik {
namespace {

// A method's declarer word: its declaring type, or a scope type chain tagged with the
// low bit whose type it is; the word 1 names none.
Traits* declaringTraitsOf(const MethodInfo* method)
{
    const uintptr_t word = method->declarer();
    if (!(word & 1))
        return reinterpret_cast<Traits*>(word);
    const auto* chain = reinterpret_cast<const ScopeTypeChain*>(word & ~uintptr_t(1));
    return chain ? chain->traits() : nullptr;
}

// The scope type chain of a method's activation: its activation word is the chain
// tagged with the low bit, or the activation type, whose declaring chain it is.
const ScopeTypeChain* activationScopeOf(const MethodInfo* method)
{
    const uintptr_t word = method->activation();
    if (word & 1)
        return reinterpret_cast<const ScopeTypeChain*>(word & ~uintptr_t(1));
    const auto* traits = reinterpret_cast<const Traits*>(word);
    return traits ? traits->m_declaringScope : nullptr;
}

ExecClasses& classesOf(AvmCore* core)
{
    ExecClasses* classes = core->execMgr()->classes();
    TARMO_ASSERT(classes);
    return *classes;
}

void writeTypeName(PrintWriter& out, const Traits* traits)
{
    if (traits && traits->name())
        out.writeString(traits->name());
    else
        out.writeCString("*");
}

} // namespace

MethodEnv::MethodEnv(MethodInfo* method, ScopeChain* scope)
    : m_method(method)
    , m_scope(scope)
{
    core()->execMgr()->initEnvEntry(this);
    checkDeclaringType();
}

MethodEnv* MethodEnv::create(Gelmo::GC* gc, MethodInfo* method, ScopeChain* scope)
{
    return new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) MethodEnv(method, scope);
}

AvmCore* MethodEnv::core() const
{
    return toplevel()->core();
}

void MethodEnv::checkDeclaringType()
{
    Traits* declaring = declaringTraitsOf(m_method);
    Traits* scopeTraits = m_scope->vtable()->traits();
    if (declaring != scopeTraits) [[unlikely]]
        declaringTypeMismatch(declaring, scopeTraits);
}

void MethodEnv::declaringTypeMismatch(Traits* declaring, Traits* scopeTraits)
{
    PrintWriter& console = core()->console();
    console.writeCString("ERROR ");
    if (String* name = m_method->getName())
        console.writeString(name);
    else
        console.writeCString("(null)");
    console.writeCString(" ");
    writeTypeName(console, declaring);
    console.writeCString(" ");
    writeTypeName(console, scopeTraits);
    console.writeCString("\n");
    throwVerifyError(toplevel(), errors::kCorruptABC);
}

void MethodEnv::argcError(int32_t argc)
{
    Toplevel* top = toplevel();
    if (!m_method->hasFlag(method_flag::kTypesResolved)) {
        ToplevelVerifyErrors thrower(top);
        m_method->resolveTypes(&thrower);
    }
    throwArgumentCountError(top, m_method, m_method->signature()->requiredCount(), argc);
}

// --- Activation and method closures --------------------------------------------------

VTable* MethodEnv::getActivationVTable()
{
    if (!m_method->hasFlag(method_flag::kNeedActivation))
        return nullptr;
    switch (activationTag()) {
    case kActivationVTable:
        if (m_activationOrClosures == 0) {
            VTable* vtable = buildActivationVTable();
            m_activationOrClosures = reinterpret_cast<uintptr_t>(vtable);
        }
        return activationPointer<VTable>();
    case kBothRecord:
        return activationPointer<ActivationRecord>()->vtable;
    case kClosureTable: {
        VTable* vtable = buildActivationVTable();
        storeBothRecord(vtable, activationPointer<WeakKeyHashtable>());
        return vtable;
    }
    default:
        TARMO_FATAL("an activation word with tag 3");
    }
}

VTable* MethodEnv::buildActivationVTable()
{
    const ScopeTypeChain* chain = activationScopeOf(m_method);
    if (!chain)
        throwVerifyError(toplevel(), errors::kCorruptABC);
    // The activation's own methods get their environments, in a chain that extends
    // this one by the activation scope, when the table is linked.
    return core()->newVTable(chain->traits(), nullptr, toplevel());
}

WeakKeyHashtable* MethodEnv::getMethodClosureTable()
{
    switch (activationTag()) {
    case kActivationVTable: {
        auto* table = WeakKeyHashtable::create(core()->gc(), 2);
        if (m_activationOrClosures == 0)
            m_activationOrClosures = reinterpret_cast<uintptr_t>(table) | kClosureTable;
        else
            storeBothRecord(activationPointer<VTable>(), table);
        return table;
    }
    case kClosureTable:
        return activationPointer<WeakKeyHashtable>();
    case kBothRecord:
        return activationPointer<ActivationRecord>()->closures;
    default:
        TARMO_FATAL("an activation word with tag 3");
    }
}

void MethodEnv::storeBothRecord(VTable* vtable, WeakKeyHashtable* closures)
{
    auto* record = static_cast<ActivationRecord*>(
        core()->gc()->alloc(sizeof(ActivationRecord), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
    record->vtable = vtable;
    record->closures = closures;
    m_activationOrClosures = reinterpret_cast<uintptr_t>(record) | kBothRecord;
}

namespace {

// The invocation counter of `method` in `abcEnv`, null when there is none.
uint64_t* invocationCounter(AbcEnv* abcEnv, const MethodInfo* method)
{
    const int32_t id = method->methodId();
    if (id < 0 || !abcEnv || !abcEnv->invocationCounts() || uint32_t(id) >= method->pool()->methodCount())
        return nullptr;
    return &abcEnv->invocationCounts()[id];
}

} // namespace

uint64_t MethodEnv::invocationCount() const
{
    const uint64_t* counter = invocationCounter(m_scope->abcEnv(), m_method);
    return counter ? *counter : 0;
}

void MethodEnv::debugEnter()
{
    if (uint64_t* counter = invocationCounter(m_scope->abcEnv(), m_method))
        ++*counter;
}

void MethodEnv::debugExit(CallStackEntry* entry)
{
    core()->setCallStackTop(entry->outer());
    if (entry->depth() > 0)
        entry->setDepth(-1);
}

// --- Arrays ------------------------------------------------------------------------

ScriptObject* MethodEnv::createArguments(const Atom* argv, int32_t argc)
{
    ExecClasses& classes = classesOf(core());
    ScriptObject* arguments = classes.newArray(toplevel(), uint32_t(argc));
    for (int32_t i = 1; i <= argc; ++i)
        classes.pushArray(arguments, argv[i]);
    setArgumentsCallee(arguments, argv[0]);
    return arguments;
}

void MethodEnv::setArgumentsCallee(ScriptObject* arguments, Atom receiver)
{
    ScriptObject* callee = m_method->hasFlag(method_flag::kBoundToTraits)
                               ? classesOf(core()).newMethodClosure(toplevel(), this, receiver)
                               : m_function;
    const Atom name = reinterpret_cast<Atom>(core()->constants().callee) | kStringType;
    arguments->setAtomProperty(name, callee ? callee->atom() : nullObjectAtom);
    arguments->setAtomPropertyIsEnumerable(name, false);
}

ScriptObject* MethodEnv::lexicalScopes()
{
    const int32_t count = m_scope->scopeTraits()->size();
    if (count == 0)
        return nullptr;
    ExecClasses& classes = classesOf(core());
    ScriptObject* scopes = classes.newArray(toplevel(), uint32_t(count));
    for (int32_t i = count - 1; i >= 0; --i)
        classes.pushArray(scopes, m_scope->scope(i));
    return scopes;
}

} // namespace ovrik
