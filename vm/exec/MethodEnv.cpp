#include "vm/exec/MethodEnv.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/NativeClassEntry.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitNames.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/AtomHashtable.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Debugger.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/Multiname.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/Profiler.h"
#include "vm/core/Sampler.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ExecClasses.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/ExecMgr.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/VTableLinking.h"

#include "memory/GC.h"
#include "platform/Assert.h"

#include <cstddef>
#include <new>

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

// --- Classes -------------------------------------------------------------------------

namespace {

// Larger literals grow their table as any object does.
constexpr uint64_t kMaxPresizedCapacity = uint64_t(1) << 20;

// The default XML namespace of the innermost frame that has one; null when none has.
Namespace* frameDefaultXmlNamespace(AvmCore* core)
{
    for (const MethodFrame* frame = core->currentMethodFrame(); frame; frame = frame->previous()) {
        if (Namespace* ns = frame->defaultXmlNamespace())
            return ns;
    }
    return nullptr;
}

// The label of a native region the sampler attributes allocations to; null, leaving
// the entry unlinked, while no sampler records.
String* samplerLabel(AvmCore* core, const char* name)
{
    Sampler* sampler = core->sampler();
    return sampler ? sampler->internFrameName(name) : nullptr;
}

// An object literal's table is made for its pairs at once rather than grown by them.
void presizePropertyTable(ScriptObject* object, uint32_t pairs)
{
    const Traits* traits = object->traits();
    const uint64_t capacity = 2 * uint64_t(pairs) + 1;
    if (!traits->needsHashtable() || traits->isTableThroughPointer() || capacity > kMaxPresizedCapacity)
        return;
    auto* table = std::launder(
        reinterpret_cast<AtomHashtable*>(reinterpret_cast<char*>(object) + traits->m_hashTableOffset));
    if (!table->isInitialized())
        table->initialize(object->gc(), uint32_t(capacity));
}

bool isBuiltin(const Traits* itraits, BuiltinType type)
{
    return itraits->builtinType() == type;
}

void checkClassBase(Toplevel* toplevel, Traits* itraits, ClassClosure* base)
{
    if (base) {
        if (itraits->base() != base->ivtable()->traits())
            toplevel->throwVerifyError(errors::kWrongBaseClass);
    } else if (itraits->base()) {
        toplevel->throwTypeError(errors::kNullObject);
    }
}

// The chain of `types` over `outer` for a table, whose entries past the outer ones are
// `values`.
ScopeChain* scopeOver(AvmCore* core, VTable* vtable, AbcEnv* abcEnv, const ScopeTypeChain* types,
                      const ScopeChain* outer, Namespace* dxns, const Atom* values)
{
    TARMO_ASSERT(types);
    ScopeChain* chain = ScopeChain::create(core->gc(), vtable, abcEnv, types, outer, dxns);
    const int32_t first = outer ? outer->scopeTraits()->size() : 0;
    for (int32_t i = first; values && i < types->size(); ++i)
        chain->setScope(i, values[i - first]);
    return chain;
}

// The same for a class's table, in the declaring chain of its type.
ScopeChain* classScope(AvmCore* core, VTable* vtable, AbcEnv* abcEnv, const ScopeChain* outer, Namespace* dxns,
                       const Atom* values)
{
    return scopeOver(core, vtable, abcEnv, vtable->traits()->m_declaringScope, outer, dxns, values);
}

void runClassInitialiser(ClassClosure* cls)
{
    if (MethodEnv* init = cls->vtable()->init()) {
        Atom argv[1] = {cls->atom()};
        init->invokeAtoms(0, argv);
    }
}

// What the toplevel keeps of the classes the others are built on: Object's instance
// table and class scope, Class's instance table (the base of every class object's
// table, Object's included, which is linked and initialised only now), Vector.<*>'s
// scopes for the specialisations made at run time.
void recordBootstrapClass(MethodEnv* env, Traits* itraits, VTable* ivtable, ScopeChain* cscope, ScopeChain* iscope)
{
    Toplevel* toplevel = env->toplevel();
    if (isBuiltin(itraits, BuiltinType::Object)) {
        toplevel->setObjectIVTable(ivtable);
        toplevel->setObjectClassScope(cscope);
        // The global tables made before Object take it as their base; the table of the
        // script making Object waited for it to be linked.
        if (VTable* global = toplevel->globalVTable(); global && !global->base())
            global->setBase(ivtable);
        // It may be the global table just given its base, so the test is on linking.
        VTable* script = env->scope()->vtable();
        if (!script->isLinked() && script->traits()->kind() == TraitsKind::Script) {
            if (!script->base())
                script->setBase(ivtable);
            linkMethods(script, env->scope());
        }
    } else if (isBuiltin(itraits, BuiltinType::Class)) {
        toplevel->setClassIVTable(ivtable);
        if (ClassClosure* objectClass = toplevel->objectClass()) {
            VTable* objectCVTable = objectClass->vtable();
            objectCVTable->setBase(ivtable);
            linkMethods(objectCVTable, toplevel->objectClassScope());
            runClassInitialiser(objectClass);
        }
    } else if (isBuiltin(itraits, BuiltinType::VectorObject)) {
        toplevel->setVectorObjectScopes(cscope, iscope);
    }
}

// The class object: the native class's factory makes it, else a plain class object with
// a plain prototype, which makes its instances as its nearest native base does.
ClassClosure* createClassObject(Traits* ctraits, VTable* cvtable, ClassClosure* base)
{
    if (const void* factory = ctraits->m_nativeClassFactory)
        return reinterpret_cast<ClassFactory>(const_cast<void*>(factory))(cvtable);
    auto* cls = new (ctraits->core()->gc(), cvtable) ClassClosure(cvtable);
    cls->newPlainObject();
    cls->inheritInstanceCreation(base);
    return cls;
}

void linkPrototype(AvmCore* core, ClassClosure* cls, ClassClosure* base)
{
    ScriptObject* prototype = cls->prototypePtr();
    if (!prototype)
        return;
    if (base)
        prototype->setDelegate(base->prototypePtr());
    const Atom constructor = stringAtom(core->constants().constructor);
    prototype->setAtomProperty(constructor, cls->atom());
    prototype->setAtomPropertyIsEnumerable(constructor, false);
}

// A function expression's scope type chain: its declarer word, tagged.
const ScopeTypeChain* functionScopeTypes(const MethodInfo* method)
{
    const uintptr_t word = method->declarer();
    TARMO_ASSERT(word & 1);
    return reinterpret_cast<const ScopeTypeChain*>(word & ~uintptr_t(1));
}

} // namespace

ClassClosure* MethodEnv::newClass(Traits* ctraits, ClassClosure* base, ScopeChain* outer, const Atom* scopes)
{
    AvmCore* core = this->core();
    Toplevel* toplevel = this->toplevel();
    CallStackEntry sample(core, samplerLabel(core, "[newclass]"));
    Traits* itraits = ctraits->itraits();
    checkClassBase(toplevel, itraits, base);

    const bool isClass = isBuiltin(itraits, BuiltinType::Class);
    const bool isObject = isBuiltin(itraits, BuiltinType::Object);
    VTable* ivtable = newVTable(core, itraits, base ? base->ivtable() : nullptr, toplevel);
    VTable* cvtable = newVTable(core, ctraits, isClass ? ivtable : toplevel->classIVTable(), toplevel);
    cvtable->setIVTable(ivtable);

    AbcEnv* abcEnv = m_scope->abcEnv();
    Namespace* dxns = frameDefaultXmlNamespace(core);
    ScopeChain* cscope = classScope(core, cvtable, abcEnv, outer, dxns, scopes);
    ScopeChain* iscope = classScope(core, ivtable, abcEnv, cscope, dxns, nullptr);
    linkMethods(ivtable, iscope);
    // Object's class table waits for Class, its base.
    if (!isObject)
        linkMethods(cvtable, cscope);
    recordBootstrapClass(this, itraits, ivtable, cscope, iscope);

    ClassClosure* cls = createClassObject(ctraits, cvtable, base);
    linkPrototype(core, cls, base);
    // Instance methods find their class in scope, just past the class's own scopes.
    if (!isClass)
        iscope->setScope(cscope->scopeTraits()->size(), cls->atom());
    if (ClassClosure* classClass = toplevel->classClass())
        cls->setDelegate(classClass->prototypePtr());
    if (!isObject)
        runClassInitialiser(cls);
    return cls;
}

// --- Functions and objects -----------------------------------------------------------

FunctionObject* MethodEnv::newFunction(MethodInfo* method, ScopeChain* outer, const Atom* scopes)
{
    AvmCore* core = this->core();
    Toplevel* toplevel = this->toplevel();
    ClassClosure* functionClass = toplevel->functionClass();
    TARMO_ASSERT(functionClass && toplevel->objectIVTable());
    // What `new f()` makes is a plain Object whose delegate is f's prototype.
    VTable* vtable = functionClass->ivtable();
    vtable->setIVTable(toplevel->objectIVTable());

    ScopeChain* scope = scopeOver(core, vtable, m_scope->abcEnv(), functionScopeTypes(method), outer,
                                  frameDefaultXmlNamespace(core), scopes);
    MethodEnv* env = makeMethodEnv(vtable, method, scope);
    auto* function = new (core->gc(), vtable) FunctionObject(vtable, functionClass->prototypePtr(), env);
    function->newPlainObject();
    linkPrototype(core, function, nullptr);
    env->m_function = function;
    return function;
}

ScriptObject* MethodEnv::newActivation()
{
    VTable* vtable = getActivationVTable();
    if (!vtable)
        throwVerifyError(toplevel(), errors::kCorruptABC);
    AvmCore* core = this->core();
    CallStackEntry sample(core, samplerLabel(core, "[activation-object]"));
    return ScriptObject::create(core->gc(), vtable, nullptr);
}

ScriptObject* MethodEnv::newObject(const Atom* last, uint32_t count)
{
    AvmCore* core = this->core();
    ClassClosure* objectClass = toplevel()->objectClass();
    TARMO_ASSERT(objectClass);
    ScriptObject* object = objectClass->createInstance();
    presizePropertyTable(object, count);
    for (uint32_t i = 0; i < count; ++i) {
        const Atom value = last[-2 * ptrdiff_t(i)];
        const Atom name = last[-2 * ptrdiff_t(i) - 1];
        TARMO_ASSERT(isString(name));
        String* interned = core->internString(atomPtr<String>(name));
        object->setAtomProperty(stringAtom(interned), value);
    }
    return object;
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
    // The activation's own methods, its initialiser among them, run in a chain that
    // extends this one by the activation scope.
    VTable* vtable = newVTable(core(), chain->traits(), nullptr, toplevel());
    linkMethods(vtable, m_scope->createExtending(core()->gc(), vtable, m_scope->abcEnv(), chain));
    return vtable;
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

namespace {

// The core's profiler when it wants entries and exits: it wants data and no sampler is
// sampling (the samples then carry the calls).
Profiler* profilerWantingCalls(AvmCore* core)
{
    Profiler* profiler = core->profiler();
    if (!profiler || !profiler->profilingDataWanted())
        return nullptr;
    const Sampler* sampler = core->sampler();
    return sampler && sampler->isSampling() ? nullptr : profiler;
}

} // namespace

void MethodEnv::debugEnter()
{
    AvmCore* core = this->core();
    if (Debugger* debugger = core->debugger())
        debugger->traceMethod(this);
    if (Profiler* profiler = profilerWantingCalls(core))
        profiler->sendFunctionEnter(m_method);
    Sampler::tick(core);
    if (uint64_t* counter = invocationCounter(m_scope->abcEnv(), m_method))
        ++*counter;
}

void MethodEnv::debugExit(CallStackEntry* entry)
{
    AvmCore* core = this->core();
    Sampler::tick(core);
    core->setCallStackTop(entry->outer());
    // The popped entry is marked as exited; marking the entry that becomes current
    // instead would break the depth of every entry pushed after it.
    if (entry->depth() > 0) {
        entry->setDepth(-1);
        if (Debugger* debugger = core->debugger())
            debugger->traceMethodExit();
        if (Profiler* profiler = profilerWantingCalls(core))
            profiler->sendFunctionExit();
    }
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
    const Atom name = stringAtom(core()->constants().callee);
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

// --- Indexed properties of any value ---

Atom MethodEnv::getIntProperty(Atom receiver, int32_t index)
{
    if (isObject(receiver)) {
        ScriptObject* object = atomPtr<ScriptObject>(receiver);
        if (index >= 0)
            return object->getUintProperty(uint32_t(index));
        return object->getAtomProperty(stringAtom(core()->internInt(index)));
    }
    Toplevel* top = toplevel();
    if (isNullOrUndefined(receiver))
        top->toTraits(receiver); // TypeError 1009 or 1010
    // The primitive's properties are those of its class's prototype chain.
    Traits* traits = traitsOfAtom(top, receiver);
    ScriptObject* prototype = classOfPrimitive(top, receiver)->prototypePtr();
    return prototype->getAtomPropertyFromProtoChain(stringAtom(core()->internInt(index)), prototype, traits);
}

void MethodEnv::setIntProperty(Atom receiver, int32_t index, Atom value)
{
    if (index >= 0) {
        setUintProperty(receiver, uint32_t(index), value);
        return;
    }
    if (isObject(receiver)) {
        atomPtr<ScriptObject>(receiver)->setAtomProperty(stringAtom(core()->internInt(index)), value);
        return;
    }
    refuseIndexStore(receiver, core()->internInt(index));
}

void MethodEnv::setUintProperty(Atom receiver, uint32_t index, Atom value)
{
    if (isObject(receiver)) {
        atomPtr<ScriptObject>(receiver)->setUintProperty(index, value);
        return;
    }
    refuseIndexStore(receiver, core()->internUint32(index));
}

void MethodEnv::refuseIndexStore(Atom receiver, String* name)
{
    Toplevel* top = toplevel();
    Traits* traits = top->toTraits(receiver);
    const Multiname multiname(publicNamespaceFor(*m_method->pool()), name);
    top->throwReferenceError(errors::kWriteSealed, &multiname, traits);
}

} // namespace ovrik
