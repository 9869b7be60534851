#include "vm/abc/TraitsBindings.h"

#include "vm/abc/AbcReadContext.h"
#include "vm/abc/BindingTable.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitNames.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AbcBytes.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include "memory/GCWeakRef.h"
#include "memory/WriteBarrier.h"

#include <string>
#include <vector>

namespace ovrik {
namespace {

// The override rules as bit masks over trait categories, indexed by the kind of the
// base binding: which categories may meet it, and which of those must say override.
constexpr uint8_t categoryBit(BindingKind k) { return uint8_t(1u << uint8_t(k)); }
constexpr uint8_t kMethodBit = categoryBit(BindingKind::Method);
constexpr uint8_t kAccessorBits = categoryBit(BindingKind::Getter) | categoryBit(BindingKind::Setter);
constexpr uint8_t kAllowed[8] = {kMethodBit | kAccessorBits, kMethodBit, 0, 0, 0, kAccessorBits, kAccessorBits,
                                 kAccessorBits};
constexpr uint8_t kRequired[8] = {0,
                                  kMethodBit,
                                  0,
                                  0,
                                  0,
                                  categoryBit(BindingKind::Getter),
                                  categoryBit(BindingKind::Setter),
                                  kAccessorBits};

// The category of a trait kind in the override rules.
BindingKind categoryOf(TraitKind kind)
{
    switch (kind) {
    case TraitKind::Method: return BindingKind::Method;
    case TraitKind::Getter: return BindingKind::Getter;
    case TraitKind::Setter: return BindingKind::Setter;
    default: return BindingKind::None;
    }
}

std::string printedType(const Traits* t)
{
    if (!t)
        return "*";
    StringBuffer text;
    t->print(text);
    return std::string(text.view());
}

std::string printedString(const String* s)
{
    const Utf8StringHolder holder(s);
    return holder.c_str() ? std::string(holder.c_str(), size_t(holder.length())) : std::string("(null)");
}

std::string printedMethod(MethodInfo* m)
{
    if (!m)
        return "null";
    StringOutputStream text;
    m->formatName(text);
    return std::string(text.view());
}

bool tracesTypes(const Traits& t) { return t.pool() && (t.pool()->verboseFlags() & kVerboseTraits); }

// Whether binding `found` can answer for an interface's binding `wanted`.
bool implements(Binding wanted, Binding found)
{
    if (found == kBindingNone || found == kBindingAmbiguous)
        return false;
    if (isMethodBinding(wanted))
        return isMethodBinding(found);
    if (isAccessorBinding(wanted))
        return isAccessorBinding(found);
    return false;
}

} // namespace

bool isLegalOverride(BindingKind baseKind, BindingKind category, bool hasOverrideAttribute)
{
    const uint8_t bit = categoryBit(category);
    const uint8_t base = uint8_t(baseKind);
    return (kAllowed[base] & bit) != 0 && ((kRequired[base] & bit) != 0) == hasOverrideAttribute;
}

// --- The bindings object -----------------------------------------------------------

TraitsBindings::TraitsBindings(Traits* owner, TraitsBindings* base, BindingTable* table, uint32_t slotCount,
                               uint32_t methodCount, bool full)
    : m_owner(owner)
    , m_base(base)
    , m_table(table)
    , m_slotCount(slotCount)
    , m_methodCount(methodCount)
    , m_full(full)
{
}

TraitsBindings* TraitsBindings::create(Traits* owner, TraitsBindings* base, BindingTable* table, uint32_t slotCount,
                                       uint32_t methodCount, bool full)
{
    Gelmo::GC* gc = owner->core()->gc();
    const size_t extra = full ? size_t(slotCount) * sizeof(SlotEntry) + size_t(methodCount) * sizeof(MethodInfo*) : 0;
    void* memory = gc->allocExtra(sizeof(TraitsBindings), extra,
                                  Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers);
    return ::new (memory) TraitsBindings(owner, base, table, slotCount, methodCount, full);
}

Binding TraitsBindings::findBinding(const String* name, const Namespace* ns) const
{
    for (const TraitsBindings* b = this; b; b = b->m_base) {
        if (const Binding found = b->m_table->get(name, ns))
            return found;
    }
    return kBindingNone;
}

Binding TraitsBindings::findBinding(const Multiname& name) const
{
    for (const TraitsBindings* b = this; b; b = b->m_base) {
        if (const Binding found = b->m_table->get(name))
            return found;
    }
    return kBindingNone;
}

Binding TraitsBindings::findWithDeclarer(const Multiname& name, Traits*& declarer) const
{
    declarer = nullptr;
    if ((name.flags() & (Multiname::kAttribute | Multiname::kRuntimeNamespace | Multiname::kRuntimeName)) != 0 ||
        !name.getName() || (name.isNsset() ? !name.getNsset() : !name.getNamespace()))
        return kBindingNone;
    for (const TraitsBindings* b = this; b; b = b->m_base) {
        Namespace* foundNs = nullptr;
        const Binding found = b->m_table->getMulti(name, foundNs);
        if (found == kBindingNone)
            continue;
        if (found == kBindingAmbiguous)
            return found;
        // A protected name is declared by the deepest base that binds it the same way
        // under its own protected namespace.
        const TraitsBindings* d = b;
        while (foundNs && foundNs == d->m_owner->protectedNamespace() && d->m_base &&
               d->m_base->m_owner->protectedNamespace()) {
            Namespace* baseProtected = d->m_base->m_owner->protectedNamespace();
            if (d->m_base->findBinding(name.getName(), baseProtected) != found)
                break;
            d = d->m_base;
            foundNs = baseProtected;
        }
        declarer = d->m_owner;
        return found;
    }
    return kBindingNone;
}

Binding TraitsBindings::implementationOf(const String* name, const Namespace* interfaceNs, Binding interfaceBinding,
                                         const Namespace* publicNs) const
{
    const Binding own = findBinding(name, interfaceNs);
    if (implements(interfaceBinding, own) || !publicNs)
        return own;
    return findBinding(name, publicNs);
}

// --- Signatures ----------------------------------------------------------------------

bool isMachineObjectOrVoid(const Traits* t)
{
    if (!t)
        return false;
    switch (t->builtinType()) {
    case BuiltinType::Boolean:
    case BuiltinType::Int:
    case BuiltinType::Number:
    case BuiltinType::Object:
    case BuiltinType::Uint:
    case BuiltinType::Void:
        return true;
    default:
        return false;
    }
}

namespace {

bool isObjectOrVoid(const Traits* t)
{
    return t && (t->builtinType() == BuiltinType::Object || t->builtinType() == BuiltinType::Void);
}

// Each line is what the method has and its name, printed only here: a class's checks
// mostly pass.
void describeMismatch(PrintWriter& console, const std::string& what, const std::string& virtHas, MethodInfo* virt,
                      const std::string& overHas, MethodInfo* over)
{
    const std::string virtLine = virtHas + " " + printedMethod(virt);
    const std::string overLine = overHas + " " + printedMethod(over);
    console.writeCString("\n");
    console.writeBytes(what.data(), what.size());
    console.writeCString("\n   virt ");
    console.writeBytes(virtLine.data(), virtLine.size());
    console.writeCString("\n   over ");
    console.writeBytes(overLine.data(), overLine.size());
    console.writeCString("\n");
}

} // namespace

bool TraitsBindings::checkSignatures(MethodInfo* virt, MethodInfo* over, Traits* overType)
{
    if (virt == over)
        return true;
    PrintWriter& console = overType->core()->console();
    MethodSignature* vs = virt->signature();
    MethodSignature* os = over->signature();

    if (vs->returnType() != os->returnType()) {
        describeMismatch(console, "return types dont match", printedType(vs->returnType()), virt,
                         printedType(os->returnType()), over);
        return false;
    }
    if (vs->paramCount() != os->paramCount() || vs->optionalCount() != os->optionalCount()) {
        auto counts = [](MethodSignature* s) {
            return "params=" + std::to_string(s->paramCount()) + " optional=" + std::to_string(s->optionalCount());
        };
        describeMismatch(console, "param count mismatch", counts(vs), virt, counts(os), over);
        return false;
    }

    Traits* receiver = vs->receiverType();
    const bool subtype = !receiver || overType->isSubtypeOf(receiver);
    const bool compatible =
        subtype && (overType == receiver || (!isMachineObjectOrVoid(overType) && !isMachineObjectOrVoid(receiver)) ||
                    (isObjectOrVoid(overType) && isObjectOrVoid(receiver)));
    if (!compatible) {
        if (!isMachineObjectOrVoid(overType) && receiver && receiver->builtinType() == BuiltinType::Object) {
            // A method of Object overridden in a class: its receiver is an object
            // pointer where the base's is an atom, which the calling code converts.
            over->setFlags(method_flag::kOverridesObjectReceiver);
        } else {
            describeMismatch(console, "param 0 incompatible", printedType(receiver), virt, printedType(overType),
                             over);
            return false;
        }
    }

    for (uint32_t i = 1; i <= vs->paramCount(); ++i) {
        if (vs->paramType(i) != os->paramType(i)) {
            describeMismatch(console, "param " + std::to_string(i) + " incompatible",
                             printedType(vs->paramType(i)), virt, printedType(os->paramType(i)), over);
            return false;
        }
    }
    if (virt->hasFlag(method_flag::kOverridesObjectReceiver))
        over->setFlags(method_flag::kOverridesObjectReceiver);
    return true;
}

bool TraitsBindings::checkInterfaceMethods()
{
    Traits* owner = m_owner;
    Traits* base = owner->base();
    Traits* const* list = owner->secondarySupertypes();
    for (uint32_t k = 0; list && list[k]; ++k) {
        Traits* iface = list[k];
        if (!iface->isInterface() || (base && base->isSubtypeOf(iface)))
            continue;
        TraitsBindings* ib = getTraitsBindings(*iface);
        const Namespace* publicNs = iface->pool() ? publicNamespaceFor(*iface->pool()) : nullptr;
        const BindingTable* table = ib->table();
        for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) {
            const BindingTable::Entry& e = table->entryAt(i);
            const Binding found = implementationOf(e.name, e.ns, e.value, publicNs);
            if (found == e.value)
                continue;
            if (!implements(e.value, found))
                return false;
            if (!ib->isFull() || !m_full)
                continue;
            if (isMethodBinding(e.value)) {
                if (!checkSignatures(ib->methodAt(bindingIndex(e.value)), methodAt(bindingIndex(found)), owner))
                    return false;
                continue;
            }
            if (hasGetter(e.value)) {
                MethodInfo* mine = hasGetter(found) ? methodAt(getterIndex(found)) : nullptr;
                if (!mine || !checkSignatures(ib->methodAt(getterIndex(e.value)), mine, owner))
                    return false;
            }
            if (hasSetter(e.value)) {
                MethodInfo* mine = hasSetter(found) ? methodAt(setterIndex(found)) : nullptr;
                if (!mine || !checkSignatures(ib->methodAt(setterIndex(e.value)), mine, owner))
                    return false;
            }
        }
    }
    return true;
}

// --- Building ------------------------------------------------------------------------

SlotNumbering::SlotNumbering(const Traits& type, const TraitsBindings* base)
    : m_running(base ? base->slotCount() : 0)
{
    for (const TraitsBindings* b = base; b; b = b->base()) {
        if (b->slotCount() != 0 && b->owner()->pool() != type.pool())
            m_explicitIds = false;
    }
}

class TraitsBindings::Builder {
public:
    Builder(Traits& type, VerifyErrorThrower* toplevel, bool full)
        : m_type(type)
        , m_core(*type.core())
        , m_pool(type.pool())
        , m_toplevel(toplevel)
        , m_full(full)
    {
    }

    TraitsBindings* build();

private:
    struct PlannedSlot {
        uint32_t index;
        Traits* type;
    };
    struct PlannedMethod {
        uint32_t index;
        MethodInfo* method;
        // The method takes the place of a base method, which must not be final.
        bool replaces;
    };

    TraitsBindings* buildCatch();
    void copyProtectedBindings();
    void addTraits();
    void addSlot(const TraitRecord& trait, const TraitName& name, SlotNumbering& numbering, uint32_t traitCount);
    void addAccessor(const TraitRecord& trait, const TraitName& name);
    void addMethod(const TraitRecord& trait, const TraitName& name);
    Binding checkOverride(const TraitRecord& trait, const TraitName& name);
    void planMethod(const TraitRecord& trait, uint32_t index, bool replaces);
    uint32_t newMethodIndex(uint32_t width);
    Traits* slotTypeOf(const TraitRecord& trait);

    uint32_t layOutSlots(TraitsBindings* bindings);
    void placeSlot(TraitsBindings* bindings, SlotPlacer& placer, uint32_t index, Traits* type);
    void fillMethods(TraitsBindings* bindings);
    void checkFinal(MethodInfo* replaced, MethodInfo* method);
    void addInterfaceBindings(TraitsBindings* bindings, Traits* iface);
    TraitsBindings* finish(TraitsBindings* bindings);

    [[noreturn]] void illegalOverride(const String* name);
    // VerifyError 1107 when a toplevel is given; the build goes on without one.
    void corrupt();
    Gelmo::GC* gc() const { return m_core.gc(); }

    Traits& m_type;
    AvmCore& m_core;
    PoolObject* m_pool;
    VerifyErrorThrower* m_toplevel;
    bool m_full;

    TraitsBindings* m_base = nullptr;
    BindingTable* m_table = nullptr;
    uint32_t m_slotCount = 0;
    uint32_t m_methodCount = 0;
    SlotCounts m_counts;
    std::vector<PlannedSlot> m_slots;
    std::vector<PlannedMethod> m_methods;
};

TraitsBindings* TraitsBindings::Builder::build()
{
    if (tracesTypes(m_type)) {
        PrintWriter& console = m_core.console();
        console.writeCString("Generate TraitsBindings for ");
        m_type.print(console);
        console.writeCString("\n");
    }
    const uint8_t hint = m_type.m_bindingCapacityLog;
    m_table = BindingTable::create(gc(), hint ? (1u << hint) : 2u);
    if (m_type.kind() == TraitsKind::Catch)
        return finish(buildCatch());

    if (m_type.base()) {
        m_base = getTraitsBindings(*m_type.base());
        // A full layout continues its base's: resolution resolves bases first.
        if (m_full && !m_base->isFull())
            TARMO_FATAL("a type was laid out before its base was resolved");
        m_slotCount = m_base->slotCount();
        m_methodCount = m_base->methodCount();
    }
    copyProtectedBindings();
    if (m_pool)
        addTraits();

    TraitsBindings* bindings = create(&m_type, m_base, m_table, m_slotCount, m_methodCount, m_full);
    if (m_full) {
        const uint32_t baseArea = m_base ? m_base->slotAreaSize() : 0;
        bindings->m_slotAreaSize = layOutSlots(bindings) + baseArea;
        fillMethods(bindings);
    }
    if (!m_type.isInterface() && (m_type.m_flags & kTraitsHasInterfaces)) {
        Traits* base = m_type.base();
        for (Traits* const* p = m_type.secondarySupertypes(); *p; ++p) {
            if ((*p)->isInterface() && !(base && base->isSubtypeOf(*p)))
                addInterfaceBindings(bindings, *p);
        }
    }
    return finish(bindings);
}

TraitsBindings* TraitsBindings::Builder::buildCatch()
{
    if (m_type.name() && m_type.ns())
        m_table->add(m_type.name(), bindingNamespace(*m_pool, m_type.ns()), makeBinding(BindingKind::Var, 0));
    TraitsBindings* bindings = create(&m_type, nullptr, m_table, 1, 0, true);
    const uint8_t* p = m_type.traitsPos();
    uint32_t typeIndex = 0;
    if (p && !decodeVarU32(p, m_pool->blockEnd(), typeIndex))
        TARMO_FATAL("a catch record the verifier accepted no longer reads");
    Traits* type = m_pool->traitsForTypeIndex(typeIndex, m_toplevel, false);
    const SlotStorage storage = slotStorageOf(type);
    bindings->slots()[0] = {type, slotWord(m_type.m_sizeofInstance, storage)};
    switch (slotGroupOf(storage)) {
    case SlotGroup::Machine: bindings->m_slotAreaSize = kMachineSlotSize; break;
    case SlotGroup::Reference: bindings->m_slotAreaSize = kReferenceSlotSize; break;
    case SlotGroup::Double: bindings->m_slotAreaSize = kDoubleSlotSize; break;
    }
    return bindings;
}

void TraitsBindings::Builder::copyProtectedBindings()
{
    Namespace* own = m_type.protectedNamespace();
    if (!m_base || !own)
        return;
    Namespace* inherited = m_type.base()->protectedNamespace();
    if (!inherited)
        return;
    const BindingTable* table = m_base->table();
    for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) {
        const BindingTable::Entry& e = table->entryAt(i);
        if (e.ns == inherited)
            m_table->add(e.name, own, e.value);
    }
}

void TraitsBindings::Builder::addTraits()
{
    TraitRecords records(*m_pool, m_type.traitsPos(), m_type.kind());
    SlotNumbering numbering(m_type, m_base);
    TraitRecord trait;
    while (records.next(trait)) {
        TraitName name;
        if (!readTraitName(*m_pool, trait.nameIndex, m_toplevel, name))
            continue;
        if (trait.isSlotLike())
            addSlot(trait, name, numbering, records.count());
        else if (trait.kind == TraitKind::Getter || trait.kind == TraitKind::Setter)
            addAccessor(trait, name);
        else if (trait.kind == TraitKind::Method)
            addMethod(trait, name);
    }
    m_slotCount = numbering.count();
}

void TraitsBindings::Builder::addSlot(const TraitRecord& trait, const TraitName& name, SlotNumbering& numbering,
                                      uint32_t traitCount)
{
    if (m_toplevel && trait.slotId != 0 && numbering.usesExplicitIds() && trait.slotId > traitCount)
        m_toplevel->throwVerifyError(errors::kCorruptABC);
    const uint32_t index = numbering.indexFor(trait.slotId);
    if (m_toplevel) {
        if (m_base && index < m_base->slotCount()) {
            m_toplevel->verifyError(errors::kIllegalOverride, {printedString(name.name), printedType(m_type.base())});
        }
        if (m_table->get(name.name, name.ns) != kBindingNone)
            m_toplevel->throwVerifyError(errors::kCorruptABC);
        if (m_type.isInterface())
            m_toplevel->verifyError(errors::kOnlyMethods, {printedType(&m_type)});
    }
    const BindingKind kind = trait.kind == TraitKind::Slot ? BindingKind::Var : BindingKind::Const;
    m_table->add(name.name, name.ns, makeBinding(kind, index));
    if (m_full) {
        Traits* type = slotTypeOf(trait);
        m_counts.count(slotStorageOf(type));
        m_slots.push_back({index, type});
    }
}

void TraitsBindings::Builder::addAccessor(const TraitRecord& trait, const TraitName& name)
{
    const bool isGetter = trait.kind == TraitKind::Getter;
    const Binding inherited = checkOverride(trait, name);
    Binding current = m_table->get(name.name, name.ns);
    if (current == kBindingNone)
        current = inherited;
    if (current != kBindingNone && !isAccessorBinding(current)) {
        corrupt();
        current = kBindingNone;
    }
    Binding binding;
    if (current != kBindingNone) {
        // The missing half of a property completes it under the same index.
        const bool completes = (isGetter && bindingKind(current) == BindingKind::Setter) ||
                               (!isGetter && bindingKind(current) == BindingKind::Getter);
        binding = completes ? makeBinding(BindingKind::GetSet, bindingIndex(current)) : current;
    } else {
        // A new property takes two indexes, the setter's one above the getter's.
        binding = makeBinding(isGetter ? BindingKind::Getter : BindingKind::Setter, newMethodIndex(2));
    }
    m_table->add(name.name, name.ns, binding);
    const bool replaces = isGetter ? hasGetter(inherited) && isAccessorBinding(inherited)
                                   : hasSetter(inherited) && isAccessorBinding(inherited);
    planMethod(trait, isGetter ? getterIndex(binding) : setterIndex(binding), replaces);
}

void TraitsBindings::Builder::addMethod(const TraitRecord& trait, const TraitName& name)
{
    const Binding inherited = checkOverride(trait, name);
    Binding binding;
    if (isMethodBinding(inherited)) {
        binding = inherited;
    } else {
        if (inherited != kBindingNone)
            corrupt();
        binding = makeBinding(BindingKind::Method, newMethodIndex(1));
    }
    m_table->add(name.name, name.ns, binding);
    planMethod(trait, bindingIndex(binding), isMethodBinding(inherited));
}

uint32_t TraitsBindings::Builder::newMethodIndex(uint32_t width)
{
    const uint32_t index = m_methodCount;
    if (index > kMaxBindingIndex - width) {
        // More method-table entries than a binding can number: only a corrupt block
        // gets here, since every entry costs the block bytes.
        if (m_toplevel)
            m_toplevel->throwVerifyError(errors::kCorruptABC);
        TARMO_FATAL("a block the reader accepted numbers more methods than a binding holds");
    }
    m_methodCount += width;
    return index;
}

Binding TraitsBindings::Builder::checkOverride(const TraitRecord& trait, const TraitName& name)
{
    Binding inherited = kBindingNone;
    if (m_base) {
        const Namespace* ns = name.ns;
        if (ns == m_type.protectedNamespace() && m_type.base()->protectedNamespace())
            ns = m_type.base()->protectedNamespace();
        inherited = m_base->findBinding(name.name, ns);
    }
    if (isLegalOverride(bindingKind(inherited), categoryOf(trait.kind), trait.hasOverride()))
        return inherited;
    if (tracesTypes(m_type) || m_core.config().verifyOnly) {
        PrintWriter& console = m_core.console();
        console.writeCString("illegal override in ");
        m_type.print(console);
        console.writeCString(": ");
        console.writeString(name.name);
        console.writeCString("\n");
    }
    if (m_toplevel)
        illegalOverride(name.name);
    return kBindingNone;
}

void TraitsBindings::Builder::planMethod(const TraitRecord& trait, uint32_t index, bool replaces)
{
    if (!m_full)
        return;
    if (trait.methodIndex >= m_pool->methodCount())
        TARMO_FATAL("a trait names a method the block reader did not read");
    m_methods.push_back({index, m_pool->methodAt(trait.methodIndex), replaces});
}

Traits* TraitsBindings::Builder::slotTypeOf(const TraitRecord& trait)
{
    if (trait.kind == TraitKind::Class)
        return classTypeOf(*m_pool, trait.classIndex);
    return m_pool->traitsForTypeIndex(trait.typeIndex, m_toplevel, false);
}

void TraitsBindings::Builder::illegalOverride(const String* name)
{
    m_toplevel->verifyError(errors::kIllegalOverride, {printedString(name), printedType(&m_type)});
}

void TraitsBindings::Builder::corrupt()
{
    if (m_toplevel)
        m_toplevel->throwVerifyError(errors::kCorruptABC);
}

// --- Slot layout -------------------------------------------------------------------

uint32_t TraitsBindings::Builder::layOutSlots(TraitsBindings* bindings)
{
    const uint32_t baseSlots = m_base ? m_base->slotCount() : 0;
    if (m_base)
        std::copy(m_base->slots(), m_base->slots() + baseSlots, bindings->slots());

    // Slots no trait defines count as references: they get the any type.
    const uint32_t newSlots = m_slotCount - baseSlots;
    SlotCounts counts = m_counts;
    if (counts.machine + counts.doubles > newSlots) {
        corrupt();
        counts.machine = counts.doubles = 0;
    }
    counts.reference = newSlots - counts.machine - counts.doubles;

    const uint32_t start = m_type.slotAreaStart(counts.any());
    // Objects are addressed with 32-bit sizes; a type whose slots cannot be is corrupt.
    const uint64_t bytes = uint64_t(counts.machine) * kMachineSlotSize +
                           uint64_t(counts.reference + counts.doubles) * kDoubleSlotSize + kReferenceSlotSize;
    if (uint64_t(start) + bytes > Gelmo::GC::kMaxAllocSize / 2)
        Gelmo::GC::abortTooLarge();

    SlotPlacer placer(start, counts);
    for (const PlannedSlot& slot : m_slots)
        placeSlot(bindings, placer, slot.index, slot.type);
    for (uint32_t index = baseSlots; index < m_slotCount; ++index) {
        if (slotWordHasOffset(bindings->slots()[index].word))
            continue;
        if (tracesTypes(m_type)) {
            PrintWriter& console = m_core.console();
            console.writeCString("WARNING: slot ");
            console.writeUInt(uint64_t(index) + 1);
            console.writeCString(" on ");
            m_type.print(console);
            console.writeCString(" not defined by compiler.  Using *\n");
        }
        placeSlot(bindings, placer, index, nullptr);
    }
    if (!placer.isComplete())
        corrupt();
    return placer.size();
}

void TraitsBindings::Builder::placeSlot(TraitsBindings* bindings, SlotPlacer& placer, uint32_t index, Traits* type)
{
    SlotEntry* entries = bindings->slots();
    uint32_t offset = 0;
    const SlotStorage storage = slotStorageOf(type);
    if (index >= m_slotCount || slotWordHasOffset(entries[index].word) || !placer.place(storage, offset)) {
        corrupt();
        return;
    }
    Gelmo::GC::writeBarrierInfer(&entries[index].type, type);
    entries[index].word = slotWord(offset, storage);
}

void TraitsBindings::Builder::fillMethods(TraitsBindings* bindings)
{
    MethodInfo** methods = bindings->methods();
    if (m_base)
        std::copy(m_base->methods(), m_base->methods() + m_base->methodCount(), methods);
    for (const PlannedMethod& planned : m_methods) {
        TARMO_ASSERT(planned.index < m_methodCount);
        if (planned.replaces && m_base && planned.index < m_base->methodCount())
            checkFinal(m_base->methodAt(planned.index), planned.method);
        Gelmo::GC::writeBarrierInfer(&methods[planned.index], planned.method);
    }
}

void TraitsBindings::Builder::checkFinal(MethodInfo* replaced, MethodInfo* method)
{
    if (!replaced || !replaced->hasFlag(method_flag::kFinal))
        return;
    if (tracesTypes(m_type)) {
        PrintWriter& console = m_core.console();
        const std::string text = "illegal override of final " + printedMethod(replaced) + " in " +
                                 printedType(&m_type) + "\n";
        console.writeBytes(text.data(), text.size());
    }
    if (m_toplevel)
        m_toplevel->verifyError(errors::kIllegalOverride, {printedString(method->getName()), printedType(&m_type)});
}

// --- Interfaces and the end of a build -----------------------------------------------

void TraitsBindings::Builder::addInterfaceBindings(TraitsBindings* bindings, Traits* iface)
{
    TraitsBindings* ib = getTraitsBindings(*iface);
    const Namespace* publicNs = iface->pool() ? publicNamespaceFor(*iface->pool()) : nullptr;
    const BindingTable* table = ib->table();
    for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) {
        const BindingTable::Entry& e = table->entryAt(i);
        if (implements(e.value, bindings->findBinding(e.name, e.ns)) || !publicNs)
            continue;
        const Binding publicBinding = bindings->findBinding(e.name, publicNs);
        if (implements(e.value, publicBinding))
            m_table->add(e.name, e.ns, publicBinding);
    }
}

TraitsBindings* TraitsBindings::Builder::finish(TraitsBindings* bindings)
{
    if (m_type.m_bindingCapacityLog == 0) {
        uint8_t log = 1;
        while ((1u << log) < m_table->capacity())
            ++log;
        m_type.m_bindingCapacityLog = log;
    }
    if (tracesTypes(m_type)) {
        PrintWriter& console = m_core.console();
        m_type.print(console);
        console.writeCString(" bindings\n");
        for (uint32_t i = m_table->nextIndex(0); i != 0; i = m_table->nextIndex(i)) {
            const BindingTable::Entry& e = m_table->entryAt(i);
            console.writeString(e.name);
            console.writeCString(":");
            console.writeUInt(e.value);
            console.writeCString("\n");
        }
        m_type.print(console);
        console.writeCString(" end bindings \n");
    }
    Gelmo::GC::writeBarrierInfer(&m_type.m_bindingsRef, m_type.core()->gc()->weakRefFor(bindings));
    m_type.core()->bindingsCache().add(bindings);
    return bindings;
}

// --- The type's side ---------------------------------------------------------------

TraitsBindings* getTraitsBindings(Traits& type)
{
    if (auto* cached = static_cast<TraitsBindings*>(type.m_bindingsRef->get()))
        return cached;
    return getTraitsBindings(type, nullptr, type.isResolved());
}

TraitsBindings* getTraitsBindings(Traits& type, VerifyErrorThrower* toplevel, bool full)
{
    TraitsBindings::Builder builder(type, toplevel, full);
    return builder.build();
}

uint32_t methodCount(const Traits& type)
{
    return getTraitsBindings(const_cast<Traits&>(type))->methodCount();
}

VTable* newVTable(AvmCore* core, Traits* traits, VTable* base, Toplevel* toplevel)
{
    return core->newVTable(traits, methodCount(*traits), base, toplevel);
}

Traits* typeOfBinding(Traits& type, Binding binding)
{
    if (binding == kBindingNone || binding == kBindingAmbiguous)
        return nullptr;
    TraitsBindings* bindings = getTraitsBindings(type);
    if (!bindings->isFull())
        return nullptr;
    if (isSlotBinding(binding))
        return bindings->slotType(bindingIndex(binding));
    if (isAccessorBinding(binding) && hasGetter(binding)) {
        MethodInfo* getter = bindings->methodAt(getterIndex(binding));
        return getter ? getter->signature()->returnType() : nullptr;
    }
    return nullptr;
}

// --- Metadata ------------------------------------------------------------------------

TraitsMetadata* getTraitsMetadata(Traits& type)
{
    if (auto* cached = static_cast<TraitsMetadata*>(type.m_metadataRef->get()))
        return cached;
    AvmCore* core = type.core();
    PoolObject* pool = type.pool();
    if (tracesTypes(type)) {
        PrintWriter& console = core->console();
        console.writeCString("Generate TraitsMetadata for ");
        type.print(console);
        console.writeCString("\n");
    }
    TraitsBindings* bindings = getTraitsBindings(type);
    TraitsMetadata* base = type.base() ? getTraitsMetadata(*type.base()) : nullptr;
    const uint32_t slots = bindings->slotCount();
    const uint32_t methods = bindings->methodCount();
    void* memory = core->gc()->allocExtra(sizeof(TraitsMetadata), (size_t(slots) + methods) * sizeof(void*),
                                          Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers);
    auto* metadata = ::new (memory) TraitsMetadata(base, pool, slots, methods, type.m_classMetadataPos);

    if (pool) {
        TraitRecords records(*pool, type.traitsPos(), type.kind());
        SlotNumbering numbering(type, bindings->base());
        TraitRecord trait;
        while (records.next(trait)) {
            uint32_t index = 0;
            bool isSlot = false;
            if (trait.isSlotLike()) {
                index = numbering.indexFor(trait.slotId);
                isSlot = true;
            } else if (trait.hasMetadata() && trait.isMethodLike()) {
                TraitName name;
                if (!readTraitName(*pool, trait.nameIndex, nullptr, name))
                    continue;
                const Binding binding = bindings->table()->get(name.name, name.ns);
                if (binding == kBindingNone)
                    continue;
                index = bindingIndex(binding) + (trait.kind == TraitKind::Setter ? 1 : 0);
            }
            if (!trait.hasMetadata())
                continue;
            if (isSlot && index < slots)
                metadata->slotArray()[index] = trait.metadataPosition;
            else if (!isSlot && index < methods)
                metadata->methodArray()[index] = trait.metadataPosition;
        }
    }
    Gelmo::GC::writeBarrierInfer(&type.m_metadataRef, core->gc()->weakRefFor(metadata));
    core->metadataCache().add(metadata);
    return metadata;
}

const uint8_t* TraitsMetadata::slotMetadata(uint32_t index, PoolObject*& pool) const
{
    for (const TraitsMetadata* m = this; m && index < m->m_slotCount; m = m->m_base) {
        if (const uint8_t* position = m->slotArray()[index]) {
            pool = m->m_pool;
            return position;
        }
    }
    pool = nullptr;
    return nullptr;
}

const uint8_t* TraitsMetadata::methodMetadata(uint32_t index, PoolObject*& pool) const
{
    for (const TraitsMetadata* m = this; m && index < m->m_methodCount; m = m->m_base) {
        if (const uint8_t* position = m->methodArray()[index]) {
            pool = m->m_pool;
            return position;
        }
    }
    pool = nullptr;
    return nullptr;
}

} // namespace ovrik
