#include "vm/abc/TraitsResolution.h"

#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AotModule.h"
#include "vm/abc/BindingTable.h"
#include "vm/abc/MethodBinder.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitRecords.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AbcBytes.h"
#include "vm/core/AtomHashtable.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Namespace.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/SlotLayout.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

#include "memory/GCWeakRef.h"
#include "memory/SystemAlloc.h"
#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace ovrik {
namespace {

// A list of types in plain memory, used as a stack by the walk over a type's
// interfaces. Its memory comes from the plain allocator, which releases memory once
// and retries before it gives up.
class TypeList {
public:
    TypeList() { m_items = static_cast<Traits**>(Gelmo::systemAlloc(m_capacity * sizeof(Traits*))); }
    ~TypeList() { Gelmo::systemFree(m_items); }

    TypeList(const TypeList&) = delete;
    TypeList& operator=(const TypeList&) = delete;

    bool isEmpty() const { return m_count == 0; }
    uint32_t size() const { return uint32_t(m_count); }
    Traits* const* data() const { return m_items; }
    bool contains(const Traits* t) const { return std::find(m_items, m_items + m_count, t) != m_items + m_count; }
    Traits* pop() { return m_items[--m_count]; }
    void push(Traits* t)
    {
        if (m_count == m_capacity)
            grow();
        m_items[m_count++] = t;
    }

private:
    void grow()
    {
        const size_t capacity = m_capacity + m_capacity / 4;
        auto* items = static_cast<Traits**>(Gelmo::systemAlloc(capacity * sizeof(Traits*)));
        std::memcpy(items, m_items, m_count * sizeof(Traits*));
        Gelmo::systemFree(m_items);
        m_items = items;
        m_capacity = capacity;
    }

    Traits** m_items = nullptr;
    size_t m_count = 0;
    size_t m_capacity = 128;
};


// Gathers into `found` the interfaces `type` adds to its base's, from the instance
// records of the type and of the interfaces it finds.
void collectInterfaces(Traits* type, TypeList& found)
{
    Traits* const base = type->base();
    TypeList work;
    work.push(type);
    while (!work.isEmpty()) {
        Traits* t = work.pop();
        if (!t->pool() || !t->traitsPos())
            continue;
        PoolObject& pool = *t->pool();
        const uint8_t* p = TraitRecords::interfaceListOf(pool, t->traitsPos());
        const uint8_t* const end = pool.blockEnd();
        uint32_t interfaceCount = 0;
        if (!decodeVarU32(p, end, interfaceCount))
            TARMO_FATAL("an instance record the block reader accepted no longer reads");
        for (uint32_t i = 0; i < interfaceCount; ++i) {
            uint32_t index = 0;
            if (!decodeVarU32(p, end, index) || index >= pool.multinameCount())
                TARMO_FATAL("an instance record the block reader accepted no longer reads");
            Traits* iface = pool.traitsForTypeIndex(index, nullptr, false);
            // Interfaces the base brings are in the base's list already.
            if (!iface || (base && base->isSubtypeOf(iface)) || found.contains(iface))
                continue;
            found.push(iface);
            work.push(iface);
        }
    }
}


} // namespace

// --- Creation ----------------------------------------------------------------------

Traits* newTraits(AvmCore* core, PoolObject* pool, Traits* base, uint16_t sizeofInstance, uint16_t offsetOfSlots,
                  const uint8_t* traitsPos, TraitsKind kind)
{
    Traits* t = Traits::create(core, pool, base, sizeofInstance, offsetOfSlots, traitsPos, kind);
    TypeList collected;
    if (kind == TraitsKind::Instance || kind == TraitsKind::Interface)
        collectInterfaces(t, collected);
    t->setUpSecondarySupertypes({collected.data(), collected.size()});
    return t;
}

Traits* newCatchTraits(VerifyErrorThrower* toplevel, AvmCore* core, PoolObject* pool, const uint8_t* typeIndexPos,
                       String* name, Namespace* ns)
{
    // A catch scope is a plain script object with one slot after its header.
    constexpr auto kCatchInstanceSize = uint16_t(sizeof(ScriptObject));
    Traits* t = newTraits(core, pool, nullptr, kCatchInstanceSize, kCatchInstanceSize, typeIndexPos, TraitsKind::Catch);
    t->m_flags |= kTraitsFinal;
    t->m_name = name;
    t->m_ns = ns;
    getTraitsBindings(*t, toplevel, false);
    resolveSignatures(*t, toplevel);
    return t;
}

// --- Printing ------------------------------------------------------------------------

void printLong(const Traits& type, PrintWriter& out)
{
    if (!type.ns())
        out.writeCString("null");
    else
        out.writeString(type.ns()->getURI());
    out.writeCString("::");
    out.writeString(type.name());
    out.writeCString(", type:");
    out.writeCString(Traits::kindName(type.kind()));
    out.writeCString(",domain:");
    PoolObject* pool = type.pool();
    if (pool && pool->domain() == type.core()->builtinDomain()) {
        out.writeCString("builtin");
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "@%08" PRIXPTR, reinterpret_cast<uintptr_t>(pool ? pool->domain() : nullptr));
        out.writeCString(text);
    }
}

// --- Resolution ----------------------------------------------------------------------

namespace {

// The body of a generated initialiser: max stack 2, one local, scope depths 1 and 1,
// one instruction, returnvoid, and no handlers. Slot values are stored before any body
// runs.
constexpr uint8_t kGeneratedInitBody[] = {0x02, 0x01, 0x01, 0x01, 0x01, 0x47, 0x00};

// Notes only whether a slot needs a value.
class CallNoter final : public InitVisitor {
public:
    void visitSlot(Atom, uint32_t, Traits*) override { m_called = true; }
    bool called() const { return m_called; }

private:
    bool m_called = false;
};

// Whether `value` is what a zeroed slot of `type` already holds.
bool isZeroedValue(Atom value, const Traits* type)
{
    switch (type ? type->builtinType() : BuiltinType::Any) {
    case BuiltinType::Any:
    case BuiltinType::Object:
        return value == 0;
    case BuiltinType::Boolean:
        return value == falseAtom;
    case BuiltinType::Int:
    case BuiltinType::Uint:
        return value == zeroIntAtom;
    case BuiltinType::Number: {
        // Only +0: a slot that must hold -0 needs the initialiser.
        if (isInteger(value))
            return atomGetInt(value) == 0;
        if (!isDouble(value))
            return false;
        const double d = atomGetDouble(value);
        return d == 0.0 && !std::signbit(d);
    }
    default:
        return isNull(value);
    }
}

} // namespace

namespace {

// Sets the total size and the end of the slots; answers the first slot that lies
// beyond the fixed part.
uint32_t computeSizes(Traits& type, TraitsBindings* bindings)
{
    // The slots beyond the fixed part are those of the types, up the chain, that share
    // this type's fixed part; a type whose base has another fixed part keeps its own
    // slots inside that part, where its native class declares them.
    const TraitsBindings* a = bindings;
    while (a->base() && a->base()->owner()->m_sizeofInstance == type.m_sizeofInstance)
        a = a->base();
    uint32_t firstNewSlot = 0;
    uint32_t bytes = 0;
    if (!a->base()) {
        bytes = bindings->slotAreaSize();
    } else if (a == bindings) {
        firstNewSlot = bindings->slotCount();
    } else {
        firstNewSlot = a->slotCount();
        bytes = bindings->slotAreaSize() - a->slotAreaSize();
    }
    type.m_slotsEnd = uint32_t(type.m_sizeofInstance) + bytes;
    type.m_totalSize = type.m_slotsEnd;
    return firstNewSlot;
}

void addPropertyTable(Traits& type)
{
    const Traits* base = type.base();
    const bool inherited = base && base->needsHashtable() && base->base() &&
                           type.m_builtinType != BuiltinType::XMLList && type.m_builtinType != BuiltinType::XML;
    if (!type.isDynamic() && !inherited)
        return;
    type.m_hashTableOffset = alignUp(type.m_totalSize, alignof(AtomHashtable));
    type.m_totalSize = type.m_hashTableOffset + uint32_t(sizeof(AtomHashtable));
}

void resolveMethodTypes(Traits& type, TraitsBindings* bindings, VerifyErrorThrower* toplevel)
{
    for (uint32_t i = 0; i < bindings->methodCount(); ++i) {
        if (MethodInfo* m = bindings->methodAt(i))
            m->resolveTypes(toplevel);
    }
    if (type.m_init)
        type.m_init->resolveTypes(toplevel);
}

bool checkOverrideSignatures(Traits& type, TraitsBindings* bindings)
{
    if (const TraitsBindings* base = bindings->base()) {
        for (uint32_t i = 0; i < base->methodCount(); ++i) {
            MethodInfo* inherited = base->methodAt(i);
            MethodInfo* own = bindings->methodAt(i);
            if (inherited && own && inherited != own && !TraitsBindings::checkSignatures(inherited, own, &type))
                return false;
        }
    }
    return type.isInterface() || bindings->checkInterfaceMethods();
}

void recordCountedSlots(Traits& type, TraitsBindings* bindings, uint32_t firstSlot)
{
    uint32_t counted = 0;
    for (uint32_t i = firstSlot; i < bindings->slotCount(); ++i)
        counted += holdsReference(slotWordStorage(bindings->slotEntry(i).word)) ? 1 : 0;
    if (counted == 0) {
        type.m_countedSlots = nullptr;
        return;
    }
    auto* list = static_cast<uint32_t*>(type.core()->gc()->alloc((size_t(counted) + 1) * sizeof(uint32_t),
                                                                 Gelmo::GCAllocFlags::Zero));
    uint32_t n = 0;
    for (uint32_t i = firstSlot; i < bindings->slotCount(); ++i) {
        const uint32_t word = bindings->slotEntry(i).word;
        const SlotStorage storage = slotWordStorage(word);
        if (holdsReference(storage))
            list[n++] = (slotWordOffset(word) << 2) | uint32_t(storage);
    }
    Gelmo::GC::writeBarrierInfer(&type.m_countedSlots, list);
}

void resolveOne(Traits& type, VerifyErrorThrower* toplevel)
{
    AvmCore* core = type.core();
    type.m_bindingsRef = core->gc()->emptyWeakRef();
    TraitsBindings* bindings = getTraitsBindings(type, toplevel, true);
    genInitBody(type, toplevel, bindings);
    uint32_t firstNewSlot = bindings->slotCount();
    if (type.kind() == TraitsKind::Singleton || type.kind() == TraitsKind::RunTime) {
        type.m_totalSize = type.m_sizeofInstance;
        type.m_slotsEnd = type.m_sizeofInstance;
    } else {
        firstNewSlot = computeSizes(type, bindings);
    }
    addPropertyTable(type);
    resolveMethodTypes(type, bindings, toplevel);
    if (!checkOverrideSignatures(type, bindings)) {
        if (toplevel) {
            StringBuffer name;
            type.print(name);
            const std::string text(name.view());
            toplevel->verifyError(errors::kIllegalOverride, {text, text});
        }
        if (core->config().verifyOnly)
            core->console().writeCString("ILLEGAL OVERRIDE\n");
    }
    recordCountedSlots(type, bindings, firstNewSlot);
    type.m_flags |= kTraitsResolved;
    if (type.pool() && (type.pool()->verboseFlags() & kVerboseTraits)) {
        PrintWriter& console = core->console();
        console.writeCString("Resolved ");
        printLong(type, console);
        console.writeCString("\n");
    }
}

} // namespace

void resolveSignatures(Traits& type, VerifyErrorThrower* toplevel)
{
    if (type.isResolved())
        return;
    // Every unresolved supertype, each after its own supertypes.
    std::vector<Traits*> pending;
    for (uint32_t depth = 0; depth < Traits::kPrimaryDepths; ++depth) {
        Traits* t = type.primarySupertype(depth);
        if (!t || t == &type)
            break;
        if (!t->isResolved())
            pending.push_back(t);
    }
    for (Traits* const* p = type.secondarySupertypes(); p && *p; ++p) {
        Traits* t = *p;
        if (t == &type || t->isResolved())
            continue;
        auto at = pending.begin();
        while (at != pending.end() && !(*at)->isSubtypeOf(t))
            ++at;
        pending.insert(at, t);
    }
    for (Traits* t : pending) {
        if (!t->isResolved())
            resolveOne(*t, toplevel);
    }
    resolveOne(type, toplevel);
}

// --- Activations ----------------------------------------------------------------------

namespace {

// The compiled initialiser that `method`'s module gives its activation, bound to the
// activation type under the id the module registers its environment with; null when
// the module names none.
MethodInfo* compiledActivationInit(MethodInfo* method, Traits* activation)
{
    PoolObject* pool = method->pool();
    const AotModuleEntry* module = pool ? pool->module() : nullptr;
    const int32_t id = method->methodId();
    if (!module || !module->info.methodSlotInfo || id < 0 || uint32_t(id) >= module->info.methodSlotInfoCount)
        return nullptr;
    const AotMethodSlotInfo& pair = module->info.methodSlotInfo[id];
    if (!pair.initialiser)
        return nullptr;
    // Compiled code is called the way natives are, as the reader marks compiled methods.
    auto* init = new (activation->core()->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        MethodInfo(pool, nullptr, int32_t(pair.envSlot),
                   method_flag::kTypesResolved | method_flag::kNative | method_flag::kHasEntry);
    init->bindToTraits(activation);
    if (MethodBinder* binder = pool->core().binder) {
        const MethodEntry entry{.compiledCode = pair.initialiser};
        binder->bindMethod(*init, &entry);
    }
    init->setState(method_state::kCompiled | method_state::kHasEntry);
    return init;
}

} // namespace

void prepareActivations(Traits& type)
{
    if (type.m_init)
        prepareActivation(type, type.m_init);
    TraitsBindings* bindings = getTraitsBindings(type);
    for (uint32_t i = 0; i < bindings->methodCount(); ++i) {
        // Inherited methods were prepared with the class that declares them.
        MethodInfo* method = bindings->methodAt(i);
        if (method && method->declaringTraits() == &type)
            prepareActivation(type, method);
    }
}

void prepareActivation(Traits& type, MethodInfo* method)
{
    prepareActivation(method, type.m_declaringScope);
}

void prepareActivation(MethodInfo* method, ScopeTypeChain* declaringScope)
{
    const uintptr_t word = method->activation();
    // No activation type (the first call of the method refuses it), or one whose scope
    // is set up already: the word is then its scope chain, tagged.
    if (!method->hasFlag(method_flag::kNeedActivation) || word == 0 || (word & 1))
        return;
    auto* activation = reinterpret_cast<Traits*>(word);
    if (!activation->m_init) {
        if (MethodInfo* init = compiledActivationInit(method, activation))
            Gelmo::GC::writeBarrierInfer(&activation->m_init, init);
    }
    if (activation->m_declaringScope || !declaringScope)
        return;
    ScopeTypeChain* chain = declaringScope->traits() == activation
                                ? declaringScope
                                : declaringScope->cloneWithNewTraits(activation->core()->gc(), activation);
    Gelmo::GC::writeBarrierInfer(&activation->m_declaringScope, chain);
    method->setActivation(reinterpret_cast<uintptr_t>(chain) | 1);
}

void genInitBody(Traits& type, VerifyErrorThrower* toplevel, TraitsBindings* bindings)
{
    if (type.m_init && type.m_init->isCompiled())
        return;
    CallNoter noter;
    forEachSlotDefault(type, noter, toplevel, bindings);
    PoolObject* pool = type.pool();
    if (!noter.called() || type.m_init || !pool)
        return;
    auto* init = new (type.core()->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        MethodInfo(pool, nullptr, MethodInfo::kSynthesisedId,
                   method_flag::kNoImplementation | method_flag::kTypesResolved);
    init->bindToTraits(&type);
    init->setBodyPosition(kGeneratedInitBody, std::end(kGeneratedInitBody));
    if (MethodBinder* binder = pool->core().binder)
        binder->bindMethod(*init, nullptr);
    Gelmo::GC::writeBarrierInfer(&type.m_init, init);
}

void forEachSlotDefault(Traits& type, InitVisitor& visitor, VerifyErrorThrower* toplevel, TraitsBindings* bindings)
{
    PoolObject* pool = type.pool();
    if (!pool)
        return;
    TraitRecords records(*pool, type.traitsPos(), type.kind());
    SlotNumbering numbering(type, bindings->base());
    TraitRecord trait;
    while (records.next(trait)) {
        if (!trait.isSlotLike())
            continue;
        const uint32_t index = numbering.indexFor(trait.slotId);
        // A class slot starts as null, which zeroed memory already is.
        if (trait.kind == TraitKind::Class)
            continue;
        Traits* slotType = bindings->isFull() && index < bindings->slotCount()
                               ? bindings->slotType(index)
                               : pool->traitsForTypeIndex(trait.typeIndex, toplevel, false);
        const Atom value = pool->defaultValueAtom(toplevel, trait.valueIndex, trait.valueKind, slotType);
        if (!isZeroedValue(value, slotType))
            visitor.visitSlot(value, index, slotType);
    }
}

uint32_t slotOffsetByName(uint32_t* out, VTable* ivtable, const char* name)
{
    Traits* type = ivtable->traits();
    TraitsBindings* bindings = getTraitsBindings(*type);
    String* s = type->core()->internStringUTF8(name, -1, Utf8Decoding::Strict);
    Binding binding = kBindingNone;
    const TraitsBindings* declaring = bindings;
    for (; declaring && s; declaring = declaring->base()) {
        binding = declaring->table()->findAnyNamespace(s);
        if (binding != kBindingNone)
            break;
    }
    if (!declaring || !isSlotBinding(binding) || !bindings->isFull()) {
        const std::string message = std::string("no variable \"") + name + "\" in the resolved type asked for its slot";
        platform::fatalError(message.c_str(), __FILE__, __LINE__);
    }
    const uint32_t offset = bindings->slotOffset(bindingIndex(binding));
    if (out)
        *out = offset;
    return offset;
}

} // namespace ovrik
