#include "vm/abc/Traits.h"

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
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/ScriptObject.h"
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
#include <string>
#include <vector>

namespace ovrik {
namespace {

// The secondary list of every type without a base and without interfaces. Never
// written: a type that needs a list of its own makes one.
Traits* const kNoSupertypes[1] = {nullptr};

// A list of types in plain memory, used as a stack by the walk over a type's
// interfaces. Its memory comes from the plain allocator, which releases memory once
// and retries before it gives up.
class TypeList {
public:
    TypeList() { m_items = static_cast<Traits**>(systemAlloc(m_capacity * sizeof(Traits*))); }
    ~TypeList() { systemFree(m_items); }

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
        auto* items = static_cast<Traits**>(systemAlloc(capacity * sizeof(Traits*)));
        std::memcpy(items, m_items, m_count * sizeof(Traits*));
        systemFree(m_items);
        m_items = items;
        m_capacity = capacity;
    }

    Traits** m_items = nullptr;
    size_t m_count = 0;
    size_t m_capacity = 128;
};

} // namespace

// --- Creation ----------------------------------------------------------------------

Traits* Traits::newTraits(AvmCore* core, PoolObject* pool, Traits* base, uint16_t sizeofInstance,
                          uint16_t offsetOfSlots, const uint8_t* traitsPos, TraitsKind kind)
{
    Gelmo::GC* gc = core->gc();
    auto* t = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) Traits();
    t->m_core = core;
    t->m_base = base;
    t->m_pool = pool;
    t->m_traitsPos = traitsPos;
    t->m_sizeofInstance = sizeofInstance;
    t->m_slotOffset = offsetOfSlots;
    t->m_kind = kind;
    t->m_bindingsRef = gc->emptyWeakRef();
    t->m_metadataRef = gc->emptyWeakRef();
    t->setUpPrimarySupertypes();
    t->setUpSecondarySupertypes();
    return t;
}

Traits* Traits::newCatchTraits(VerifyErrorThrower* toplevel, AvmCore* core, PoolObject* pool,
                               const uint8_t* typeIndexPos, String* name, Namespace* ns)
{
    // A catch scope is a plain script object with one slot after its header.
    constexpr auto kCatchInstanceSize = uint16_t(sizeof(ScriptObject));
    Traits* t = newTraits(core, pool, nullptr, kCatchInstanceSize, kCatchInstanceSize, typeIndexPos, TraitsKind::Catch);
    t->m_flags |= kTraitsFinal;
    t->m_name = name;
    t->m_ns = ns;
    t->getTraitsBindings(toplevel, false);
    t->resolveSignatures(toplevel);
    return t;
}

// --- Supertypes --------------------------------------------------------------------

void Traits::setUpPrimarySupertypes()
{
    if (!m_base) {
        // Interfaces are never in a primary array: a type may have any number of them.
        if (m_kind != TraitsKind::Interface) {
            m_primaryPosition = 0;
            m_primarySupertypes[0] = this;
        }
        return;
    }
    std::memcpy(m_primarySupertypes, m_base->m_primarySupertypes, sizeof m_primarySupertypes);
    if (m_base->m_primaryPosition == kNotPrimary || m_base->m_primaryPosition == kPrimaryDepths - 1)
        return;
    m_primaryPosition = uint8_t(m_base->m_primaryPosition + 1);
    m_primarySupertypes[m_primaryPosition] = this;
}

Traits** Traits::allocateSupertypeList(Gelmo::GC* gc, uint32_t count)
{
    // The entries are kept alive by the types and pools that name them, so the list is
    // memory the collector does not scan.
    return static_cast<Traits**>(gc->alloc((size_t(count) + 1) * sizeof(Traits*), Gelmo::GCAllocFlags::Zero));
}

namespace {

uint32_t listLength(Traits* const* list)
{
    uint32_t n = 0;
    while (list[n])
        ++n;
    return n;
}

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

void Traits::setUpSecondarySupertypes()
{
    Gelmo::GC* gc = m_core->gc();
    TypeList collected;
    if (m_kind == TraitsKind::Instance || m_kind == TraitsKind::Interface)
        collectInterfaces(this, collected);

    Traits* const* baseList = m_base ? m_base->m_secondarySupertypes : kNoSupertypes;
    const uint32_t baseCount = listLength(baseList);
    // A base that is in no primary array must be in the list of its subtypes.
    const bool addBase = m_base && m_base->m_primaryPosition == kNotPrimary && baseList[0] != m_base;

    if (!collected.isEmpty()) {
        m_flags |= kTraitsHasInterfaces;
        const uint32_t count = baseCount + collected.size() + (addBase ? 1 : 0);
        Traits** list = allocateSupertypeList(gc, count);
        std::copy(baseList, baseList + baseCount, list);
        std::copy(collected.data(), collected.data() + collected.size(), list + baseCount);
        if (addBase)
            list[count - 1] = m_base;
        m_secondarySupertypes = list;
    } else if (addBase) {
        // The base's own list gains the base in front, for every later subtype too.
        Traits** list = allocateSupertypeList(gc, baseCount + 1);
        list[0] = m_base;
        std::copy(baseList, baseList + baseCount, list + 1);
        m_base->m_secondarySupertypes = list;
        m_secondarySupertypes = list;
    } else {
        m_secondarySupertypes = const_cast<Traits**>(baseList);
    }
}

bool Traits::isSecondarySubtypeOf(Traits* other)
{
    if (m_positiveCache == other)
        return true;
    if ((m_negativeCache ^ kHiddenBit) == reinterpret_cast<uintptr_t>(other))
        return false;
    if (this == other)
        return true;
    if (m_secondarySupertypes) {
        for (Traits* const* p = m_secondarySupertypes; *p; ++p) {
            if (*p == other) {
                Gelmo::GC::writeBarrierInfer(&m_positiveCache, other);
                return true;
            }
        }
    }
    m_negativeCache = reinterpret_cast<uintptr_t>(other) ^ kHiddenBit;
    return false;
}

// --- Printing ------------------------------------------------------------------------

const char* Traits::kindName(TraitsKind kind)
{
    switch (kind) {
    case TraitsKind::Instance: return "instance";
    case TraitsKind::Class: return "class";
    case TraitsKind::Script: return "script";
    case TraitsKind::Catch: return "catch";
    case TraitsKind::Activation: return "activation";
    case TraitsKind::Singleton: return "singleton";
    case TraitsKind::RunTime: return "rt";
    case TraitsKind::Interface: return "interface";
    }
    return "?";
}

void Traits::print(PrintWriter& out, bool shortForm) const
{
    if (m_name) {
        Multiname::formatQualified(out, m_ns, m_name, shortForm);
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "Traits@%" PRIxPTR, reinterpret_cast<uintptr_t>(this));
    out.writeCString(text);
}

void Traits::printLong(PrintWriter& out) const
{
    if (!m_ns)
        out.writeCString("null");
    else
        out.writeString(m_ns->getURI());
    out.writeCString("::");
    out.writeString(m_name);
    out.writeCString(", type:");
    out.writeCString(kindName(m_kind));
    out.writeCString(",domain:");
    if (m_pool && m_pool->domain() == m_core->builtinDomain()) {
        out.writeCString("builtin");
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "@%08" PRIXPTR,
                      reinterpret_cast<uintptr_t>(m_pool ? m_pool->domain() : nullptr));
        out.writeCString(text);
    }
}

String* Traits::printableName()
{
    if (m_printableName)
        return m_printableName;
    StringBuffer text;
    print(text);
    std::string_view view = text.view();
    if (!view.empty() && view.back() == '$')
        view.remove_suffix(1);
    String* s = m_core->newStringUTF8(view.data(), int32_t(view.size()));
    // A counted reference: the String is reachable from nothing else.
    Gelmo::GC::writeBarrierRCInfer(&m_printableName, s);
    return s;
}

// --- Slots -------------------------------------------------------------------------

SlotStorage slotStorageOf(const Traits* type)
{
    if (!type)
        return SlotStorage::Atom;
    switch (type->builtinType()) {
    case BuiltinType::Object:
    case BuiltinType::Void:
        return SlotStorage::Atom;
    case BuiltinType::String: return SlotStorage::String;
    case BuiltinType::Namespace: return SlotStorage::Namespace;
    case BuiltinType::Int: return SlotStorage::Int;
    case BuiltinType::Uint: return SlotStorage::Uint;
    case BuiltinType::Boolean: return SlotStorage::Boolean;
    case BuiltinType::Number: return SlotStorage::Double;
    default: return SlotStorage::Object;
    }
}

uint32_t Traits::slotAreaStart(bool addsSlots) const
{
    if (!m_base || !addsSlots)
        return m_sizeofInstance;
    if (m_base->m_sizeofInstance != m_sizeofInstance)
        return m_slotOffset;
    // Right after the base's slots: where the base's property table starts (or, when
    // the table was aligned up, just before it). A subtype moves the table past its own
    // slots.
    TARMO_ASSERT(m_base->isResolved());
    return m_base->m_slotsEnd;
}

// --- Resolution ----------------------------------------------------------------------

namespace {

// The body of a generated initialiser: max stack 2, one local, scope depths 1 and 1,
// and one instruction, returnvoid. Slot values are stored before any body runs.
constexpr uint8_t kGeneratedInitBody[] = {0x02, 0x01, 0x01, 0x01, 0x01, 0x47};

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

void Traits::resolveSignatures(VerifyErrorThrower* toplevel)
{
    if (isResolved())
        return;
    // Every unresolved supertype, each after its own supertypes.
    std::vector<Traits*> pending;
    for (uint32_t depth = 0; depth < kPrimaryDepths; ++depth) {
        Traits* t = m_primarySupertypes[depth];
        if (!t || t == this)
            break;
        if (!t->isResolved())
            pending.push_back(t);
    }
    for (Traits* const* p = m_secondarySupertypes; p && *p; ++p) {
        Traits* t = *p;
        if (t == this || t->isResolved())
            continue;
        auto at = pending.begin();
        while (at != pending.end() && !(*at)->isSubtypeOf(t))
            ++at;
        pending.insert(at, t);
    }
    for (Traits* t : pending) {
        if (!t->isResolved())
            t->resolveOne(toplevel);
    }
    resolveOne(toplevel);
}

void Traits::resolveOne(VerifyErrorThrower* toplevel)
{
    m_bindingsRef = m_core->gc()->emptyWeakRef();
    TraitsBindings* bindings = getTraitsBindings(toplevel, true);
    genInitBody(toplevel, bindings);
    uint32_t firstNewSlot = bindings->slotCount();
    if (m_kind == TraitsKind::Singleton || m_kind == TraitsKind::RunTime) {
        m_totalSize = m_sizeofInstance;
        m_slotsEnd = m_sizeofInstance;
    } else {
        firstNewSlot = computeSizes(bindings);
    }
    addPropertyTable();
    resolveMethodTypes(bindings, toplevel);
    if (!checkOverrideSignatures(bindings)) {
        if (toplevel) {
            StringBuffer name;
            print(name);
            const std::string text(name.view());
            toplevel->verifyError(errors::kIllegalOverride, {text, text});
        }
        if (m_core->config().verifyOnly)
            m_core->console().writeCString("ILLEGAL OVERRIDE\n");
    }
    recordCountedSlots(bindings, firstNewSlot);
    m_flags |= kTraitsResolved;
    if (m_pool && (m_pool->verboseFlags() & kVerboseTraits)) {
        PrintWriter& console = m_core->console();
        console.writeCString("Resolved ");
        printLong(console);
        console.writeCString("\n");
    }
}

uint32_t Traits::computeSizes(TraitsBindings* bindings)
{
    // The slots beyond the fixed part are those of the types, up the chain, that share
    // this type's fixed part; a type whose base has another fixed part keeps its own
    // slots inside that part, where its native class declares them.
    const TraitsBindings* a = bindings;
    while (a->base() && a->base()->owner()->m_sizeofInstance == m_sizeofInstance)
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
    m_slotsEnd = uint32_t(m_sizeofInstance) + bytes;
    m_totalSize = m_slotsEnd;
    return firstNewSlot;
}

void Traits::addPropertyTable()
{
    const bool inherited = m_base && m_base->needsHashtable() && m_base->m_base &&
                           m_builtinType != BuiltinType::XMLList && m_builtinType != BuiltinType::XML;
    if (!isDynamic() && !inherited)
        return;
    m_hashTableOffset = alignUp(m_totalSize, alignof(AtomHashtable));
    m_totalSize = m_hashTableOffset + uint32_t(sizeof(AtomHashtable));
}

void Traits::resolveMethodTypes(TraitsBindings* bindings, VerifyErrorThrower* toplevel)
{
    for (uint32_t i = 0; i < bindings->methodCount(); ++i) {
        if (MethodInfo* m = bindings->methodAt(i))
            m->resolveTypes(toplevel);
    }
    if (m_init)
        m_init->resolveTypes(toplevel);
}

bool Traits::checkOverrideSignatures(TraitsBindings* bindings)
{
    if (const TraitsBindings* base = bindings->base()) {
        for (uint32_t i = 0; i < base->methodCount(); ++i) {
            MethodInfo* inherited = base->methodAt(i);
            MethodInfo* own = bindings->methodAt(i);
            if (inherited && own && inherited != own && !TraitsBindings::checkSignatures(inherited, own, this))
                return false;
        }
    }
    return isInterface() || bindings->checkInterfaceMethods();
}

void Traits::recordCountedSlots(TraitsBindings* bindings, uint32_t firstSlot)
{
    uint32_t counted = 0;
    for (uint32_t i = firstSlot; i < bindings->slotCount(); ++i)
        counted += holdsReference(slotWordStorage(bindings->slotEntry(i).word)) ? 1 : 0;
    if (counted == 0) {
        m_countedSlots = nullptr;
        return;
    }
    auto* list = static_cast<uint32_t*>(m_core->gc()->alloc((size_t(counted) + 1) * sizeof(uint32_t),
                                                            Gelmo::GCAllocFlags::Zero));
    uint32_t n = 0;
    for (uint32_t i = firstSlot; i < bindings->slotCount(); ++i) {
        const uint32_t word = bindings->slotEntry(i).word;
        const SlotStorage storage = slotWordStorage(word);
        if (holdsReference(storage))
            list[n++] = (slotWordOffset(word) << 2) | uint32_t(storage);
    }
    Gelmo::GC::writeBarrierInfer(&m_countedSlots, list);
}

// --- Initial values ------------------------------------------------------------------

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

void Traits::prepareActivations()
{
    if (m_init)
        prepareActivation(m_init);
    TraitsBindings* bindings = getTraitsBindings();
    for (uint32_t i = 0; i < bindings->methodCount(); ++i) {
        // Inherited methods were prepared with the class that declares them.
        MethodInfo* method = bindings->methodAt(i);
        if (method && method->declaringTraits() == this)
            prepareActivation(method);
    }
}

void Traits::prepareActivation(MethodInfo* method, ScopeTypeChain* declaringScope)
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

void Traits::genInitBody(VerifyErrorThrower* toplevel, TraitsBindings* bindings)
{
    if (m_init && m_init->isCompiled())
        return;
    CallNoter noter;
    forEachSlotDefault(noter, toplevel, bindings);
    if (!noter.called() || m_init || !m_pool)
        return;
    auto* init = new (m_core->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        MethodInfo(m_pool, nullptr, MethodInfo::kSynthesisedId,
                   method_flag::kNoImplementation | method_flag::kTypesResolved);
    init->bindToTraits(this);
    init->setBodyPosition(kGeneratedInitBody);
    if (MethodBinder* binder = m_pool->core().binder)
        binder->bindMethod(*init, nullptr);
    Gelmo::GC::writeBarrierInfer(&m_init, init);
}

void Traits::forEachSlotDefault(InitVisitor& visitor, VerifyErrorThrower* toplevel, TraitsBindings* bindings)
{
    if (!m_pool)
        return;
    TraitRecords records(*m_pool, m_traitsPos, m_kind);
    SlotNumbering numbering(*this, bindings->base());
    TraitRecord trait;
    while (records.next(trait)) {
        if (!trait.isSlotLike())
            continue;
        const uint32_t index = numbering.indexFor(trait.slotId);
        // A class slot starts as null, which zeroed memory already is.
        if (trait.kind == TraitKind::Class)
            continue;
        Traits* type = bindings->isFull() && index < bindings->slotCount()
                           ? bindings->slotType(index)
                           : m_pool->traitsForTypeIndex(trait.typeIndex, toplevel, false);
        const Atom value = m_pool->defaultValueAtom(toplevel, trait.valueIndex, trait.valueKind, type);
        if (!isZeroedValue(value, type))
            visitor.visitSlot(value, index, type);
    }
}

// --- Objects -------------------------------------------------------------------------

void Traits::clearInstanceSlots(ScriptObject* object) const
{
    auto* bytes = reinterpret_cast<uint8_t*>(object);
    if (m_countedSlots) {
        for (const uint32_t* p = m_countedSlots; *p; ++p) {
            const uint32_t offset = *p >> 2;
            const auto storage = SlotStorage(*p & 3);
            Atom word = 0;
            std::memcpy(&word, bytes + offset, sizeof word);
            // Pointer slots hold their object untagged; an atom slot carries its tag.
            switch (storage) {
            case SlotStorage::String: word = word ? word | kStringType : 0; break;
            case SlotStorage::Namespace: word = word ? word | kNamespaceType : 0; break;
            case SlotStorage::Object: word = word ? word | kObjectType : 0; break;
            default: break;
            }
            releaseAtom(word);
        }
    }
    if (m_slotsEnd > m_sizeofInstance)
        std::memset(bytes + m_sizeofInstance, 0, m_slotsEnd - m_sizeofInstance);
}

uint32_t Traits::slotOffsetByName(uint32_t* out, VTable* ivtable, const char* name)
{
    Traits* type = ivtable->traits();
    TraitsBindings* bindings = type->getTraitsBindings();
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
