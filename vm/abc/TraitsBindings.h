// What every name of a type means: its slots, consts, classes, methods and accessors,
// its own and its bases'.
//
// A type's bindings are a table of its own names plus a link to its base's bindings;
// a lookup walks the chain from the type to its root. They are built from the type's
// trait records when asked for (getTraitsBindings), held through a weak
// reference from the type and kept alive only by the core's small cache, and are
// immutable once built. Building them numbers the methods and accessors (an override
// keeps its base's method-table index, a new method takes the next one, a new property
// two: getter n, setter n + 1), checks that overrides are legal, makes public methods
// answer for the interfaces the type implements, and, in the full build that resolution
// asks for, lays out the slots and fills the method table.
#pragma once

#include "vm/abc/TraitRecords.h"
#include "vm/core/Binding.h"
#include "vm/core/QCache.h"
#include "vm/core/SlotLayout.h"
#include "vm/core/Traits.h"

#include "memory/GCObject.h"
#include "platform/Assert.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class BindingTable;
class MethodInfo;
class Multiname;
class Namespace;
class String;
class Toplevel;
class TraitsBindings;
class TraitsMetadata;
class VTable;
class VerifyErrorThrower;

// --- A type's bindings ---

// The bindings from the type's weak cache, built (without a toplevel, full when the
// type is resolved) when the collector has taken them.
TraitsBindings* getTraitsBindings(Traits& type);
// Builds the bindings anew and caches them; errors are raised through `toplevel` when
// it is given. A full build lays out the slots and fills the method table.
TraitsBindings* getTraitsBindings(Traits& type, VerifyErrorThrower* toplevel, bool full);
// The metadata positions of the type's traits, from the weak cache or built.
TraitsMetadata* getTraitsMetadata(Traits& type);
// The declared type of a slot binding, the return type of an accessor's getter, null
// for the other kinds.
Traits* typeOfBinding(Traits& type, Binding binding);
// The number of method-table indexes of the type's bindings: a virtual table made for
// the type keeps one method environment per index.
uint32_t methodCount(const Traits& type);
// A virtual table for `traits` with room for its methods (methodCount).
VTable* newVTable(AvmCore* core, Traits* traits, VTable* base, Toplevel* toplevel);

// The override rules: whether a trait of `category` (BindingKind::Var for slots,
// consts, classes and functions; Method, Getter or Setter) may be declared over a base
// binding of `baseKind` (None when the base does not bind the name), with or without
// the override attribute. A new method or accessor must not carry the attribute, an
// overriding one must; nothing may be declared over a slot; adding a setter to an
// inherited getter-only property (or the reverse) needs no attribute.
bool isLegalOverride(BindingKind baseKind, BindingKind category, bool hasOverrideAttribute);

// Boolean, int, Number, uint, Object and void: the types whose values are not plain
// references, which overrides and the verifier's merges treat apart. False for null.
bool isMachineObjectOrVoid(const Traits* type);

class TraitsBindings : public Gelmo::GCObject, public QCachedItem {
public:
    struct SlotEntry {
        // The declared type; null for the any type.
        Traits* type;
        // slotWord(offset, storage); below 8 while no offset is assigned.
        uint32_t word;
    };

    Traits* owner() const { return m_owner; }
    TraitsBindings* base() const { return m_base; }
    BindingTable* table() const { return m_table; }
    uint32_t slotCount() const { return m_slotCount; }
    uint32_t methodCount() const { return m_methodCount; }
    // Bytes of the slots beyond the fixed part of the owner, the bases' included.
    uint32_t slotAreaSize() const { return m_slotAreaSize; }
    // Whether the slot and method tables are present.
    bool isFull() const { return m_full; }

    const SlotEntry& slotEntry(uint32_t index) const
    {
        TARMO_ASSERT(m_full && index < m_slotCount);
        return slots()[index];
    }
    uint32_t slotOffset(uint32_t index) const { return slotWordOffset(slotEntry(index).word); }
    Traits* slotType(uint32_t index) const { return slotEntry(index).type; }
    MethodInfo* methodAt(uint32_t index) const
    {
        TARMO_ASSERT(m_full && index < m_methodCount);
        return methods()[index];
    }

    // --- Lookup along the chain ---

    // The first non-zero binding of (name, ns) from this type to its root.
    Binding findBinding(const String* name, const Namespace* ns) const;
    // The same for a multiname with a name and one namespace or a set; a set that binds
    // the name differently in two namespaces answers kBindingAmbiguous.
    Binding findBinding(const Multiname& name) const;
    // The binding of a multiname without runtime parts or attribute, and the type that
    // declared it: a name found under a protected namespace is declared by the deepest
    // base that binds it the same way under its own protected namespace.
    Binding findWithDeclarer(const Multiname& name, Traits*& declarer) const;

    // --- Checks at resolution ---

    // Whether `over` may stand in for `virt`: same return type, parameter counts and
    // parameter types, and a compatible receiver. A mismatch is described on the
    // core's console.
    static bool checkSignatures(MethodInfo* virt, MethodInfo* over, Traits* overType);
    // Whether every method of the interfaces the owner adds is implemented compatibly.
    bool checkInterfaceMethods();

private:
    friend TraitsBindings* getTraitsBindings(Traits& type, VerifyErrorThrower* toplevel, bool full);
    class Builder;

    TraitsBindings(Traits* owner, TraitsBindings* base, BindingTable* table, uint32_t slotCount,
                   uint32_t methodCount, bool full);
    static TraitsBindings* create(Traits* owner, TraitsBindings* base, BindingTable* table, uint32_t slotCount,
                                  uint32_t methodCount, bool full);

    SlotEntry* slots() const { return reinterpret_cast<SlotEntry*>(const_cast<TraitsBindings*>(this) + 1); }
    MethodInfo** methods() const { return reinterpret_cast<MethodInfo**>(slots() + (m_full ? m_slotCount : 0)); }

    // The binding an interface entry finds in the owner: under the interface's own
    // namespace, else under the public namespace of the interface pool's API.
    Binding implementationOf(const String* name, const Namespace* interfaceNs, Binding interfaceBinding,
                             const Namespace* publicNs) const;

    Traits* m_owner = nullptr;
    TraitsBindings* m_base = nullptr;
    BindingTable* m_table = nullptr;
    uint32_t m_slotCount = 0;
    uint32_t m_methodCount = 0;
    uint32_t m_slotAreaSize = 0;
    bool m_full = false;
    // In a full build, the slot entries and then the method table follow.
};

static_assert(sizeof(TraitsBindings) % alignof(TraitsBindings::SlotEntry) == 0);

// Slot indices as the trait records give them: an explicit slot id names the index when
// every base with slots comes from the same block; otherwise slots are numbered on from
// the base's.
class SlotNumbering {
public:
    SlotNumbering(const Traits& type, const TraitsBindings* base);

    bool usesExplicitIds() const { return m_explicitIds; }
    // The index of a slot trait with this slot id; raises the running count.
    uint32_t indexFor(uint32_t slotId)
    {
        const uint32_t id = (slotId != 0 && m_explicitIds) ? slotId : m_running + 1;
        if (id > m_running)
            m_running = id;
        return id - 1;
    }
    // The slot count so far: the highest index used plus one.
    uint32_t count() const { return m_running; }

private:
    uint32_t m_running = 0;
    bool m_explicitIds = true;
};

// The positions of the metadata lists of a type's traits, by slot index and by
// method-table index; entries the type does not declare are looked up in its base's.
class TraitsMetadata : public Gelmo::GCObject, public QCachedItem {
public:
    // The metadata list of slot `index` and the pool it lies in; null when no type of
    // the chain declares one.
    const uint8_t* slotMetadata(uint32_t index, PoolObject*& pool) const;
    const uint8_t* methodMetadata(uint32_t index, PoolObject*& pool) const;
    // The class's own metadata list.
    const uint8_t* metadataPosition() const { return m_metadataPosition; }

private:
    friend TraitsMetadata* getTraitsMetadata(Traits& type);

    TraitsMetadata(TraitsMetadata* base, PoolObject* pool, uint32_t slotCount, uint32_t methodCount,
                   const uint8_t* metadataPosition)
        : m_base(base)
        , m_pool(pool)
        , m_slotCount(slotCount)
        , m_methodCount(methodCount)
        , m_metadataPosition(metadataPosition)
    {
    }

    const uint8_t** slotArray() const
    {
        return reinterpret_cast<const uint8_t**>(const_cast<TraitsMetadata*>(this) + 1);
    }
    const uint8_t** methodArray() const { return slotArray() + m_slotCount; }

    TraitsMetadata* m_base = nullptr;
    PoolObject* m_pool = nullptr;
    uint32_t m_slotCount = 0;
    uint32_t m_methodCount = 0;
    const uint8_t* m_metadataPosition = nullptr;
    // The slot array and then the method array follow.
};

} // namespace ovrik
