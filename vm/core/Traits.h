// The type record of the virtual machine.
//
// A Traits describes one type: the instance or class side of a class, an interface, a
// script's global object, an activation, a catch scope, and the core's own null and
// void types. It knows its base and its interfaces and answers subtype questions,
// usually with one comparison; it lays out the slots of its objects, clears them when
// an object dies, and makes an initialiser when slots need values that zeroed memory
// does not give.
//
// The record is the core's; reading and resolving it is the block reader's (vm/abc:
// `newTraits`, `resolveSignatures` and the rest in TraitsResolution.h). What a name
// means in the type is not stored here: the bindings (TraitsBindings) are built from the
// type's trait records in its block when they are asked for, held through a weak
// reference and kept alive only by the core's small cache.
//
// Layout facts the object model relies on: an object's fixed part is `m_sizeofInstance`
// bytes (the part native code declares), its slots follow, and a type with a dynamic
// property table keeps it at `m_hashTableOffset` inside the object; `m_totalSize` is the
// whole object. With `kTraitsTableThroughPointer` the word at that offset points to a
// collected hash-table object instead of holding the table itself.
//
// Subtypes: a class at depth k below its root (k up to 7) stores itself in word k of
// its primary supertypes, which it copies from its base, so testing against such a class
// is one comparison. Deeper classes and all interfaces are found in the secondary list,
// a zero-ended array of the interfaces (and deep bases) a type has, with a one-entry
// positive and negative cache in front of it.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/Binding.h"

#include "memory/GCObject.h"

#include <cstdint>
#include <span>

namespace Gelmo {
class GCWeakRef;
}

namespace ovrik {

class AvmCore;
class MethodInfo;
class Namespace;
class PoolObject;
class PrintWriter;
class ScopeTypeChain;
class ScriptObject;
class String;
class Traits;

// The class entry of compiled interface calls: interface method number to method slot
// number, -1 when the class does not implement it.
using AotClassEntry = int32_t (*)(uint32_t interfaceMethod);

enum class TraitsKind : uint8_t {
    Instance = 0,
    Class = 1,
    Script = 2,
    Catch = 3,
    Activation = 4,
    Singleton = 5,
    RunTime = 6,
    Interface = 7,
};

// The built-in type byte, assigned when the built-in block is read.
enum class BuiltinType : uint8_t {
    Any = 0,
    Array = 1,
    Boolean = 2,
    Class = 3,
    Date = 4,
    Error = 5,
    Function = 6,
    Int = 7,
    Math = 8,
    MethodClosure = 9,
    Namespace = 10,
    Null = 11,
    Number = 12,
    Object = 13,
    QName = 14,
    RegExp = 15,
    String = 16,
    Uint = 17,
    Vector = 18,
    VectorDouble = 19,
    VectorInt = 20,
    VectorObject = 21,
    VectorUint = 22,
    Void = 23,
    XMLList = 24,
    XML = 25,
    // The value a type has until the built-in block names it.
    None = 26,
};

enum TraitsFlag : uint8_t {
    kTraitsDynamic = 0x01,
    kTraitsResolved = 0x02,
    kTraitsFinal = 0x04,
    kTraitsTableThroughPointer = 0x10,
    kTraitsNativeRowFlag = 0x20,
    kTraitsHasInterfaces = 0x40,
};

class Traits : public Gelmo::GCObject {
public:
    // Classes down to this depth below their root are found by one comparison.
    static constexpr uint32_t kPrimaryDepths = 8;
    // The supertype position of a type that is in no primary array.
    static constexpr uint8_t kNotPrimary = 0xFF;

    // A new type of `kind` in `pool` whose trait records start at `traitsPos` (null for
    // a type without any), with its primary supertypes set up; the block reader then
    // gives it its interfaces (setUpSecondarySupertypes).
    static Traits* create(AvmCore* core, PoolObject* pool, Traits* base, uint16_t sizeofInstance,
                          uint16_t offsetOfSlots, const uint8_t* traitsPos, TraitsKind kind);
    // Sets up the list of the supertypes the primary array does not hold: the base's,
    // then `interfaces` (those the type adds to its base's).
    void setUpSecondarySupertypes(std::span<Traits* const> interfaces);

    Traits() = default;

    AvmCore* core() const { return m_core; }
    Traits* base() const { return m_base; }
    PoolObject* pool() const { return m_pool; }
    // For a class-side type, the instance-side type of the same class.
    Traits* itraits() const { return m_itraits; }
    Namespace* ns() const { return m_ns; }
    String* name() const { return m_name; }
    Namespace* protectedNamespace() const { return m_protectedNamespace; }
    TraitsKind kind() const { return m_kind; }
    BuiltinType builtinType() const { return m_builtinType; }
    MethodInfo* init() const { return m_init; }
    const uint8_t* traitsPos() const { return m_traitsPos; }

    bool isDynamic() const { return (m_flags & kTraitsDynamic) != 0; }
    bool isResolved() const { return (m_flags & kTraitsResolved) != 0; }
    bool isFinal() const { return (m_flags & kTraitsFinal) != 0; }
    bool isInterface() const { return m_kind == TraitsKind::Interface; }
    // Whether objects of the type carry a dynamic property table.
    bool needsHashtable() const { return m_hashTableOffset != 0; }
    bool isTableThroughPointer() const { return (m_flags & kTraitsTableThroughPointer) != 0; }

    // --- Subtypes ---

    // Whether objects of this type may be used as `other`.
    bool isSubtypeOf(Traits* other)
    {
        if (other->m_primaryPosition != kNotPrimary)
            return m_primarySupertypes[other->m_primaryPosition] == other;
        return isSecondarySubtypeOf(other);
    }
    // The depth among the primary supertypes, or kNotPrimary.
    uint8_t primaryPosition() const { return m_primaryPosition; }
    Traits* primarySupertype(uint32_t depth) const { return m_primarySupertypes[depth]; }
    // The zero-ended list of the supertypes the primary array does not hold.
    Traits* const* secondarySupertypes() const { return m_secondarySupertypes; }
    // The last type found in that list, and the last found not to be a supertype.
    Traits* positiveCache() const { return m_positiveCache; }
    Traits* negativeCache() const { return reinterpret_cast<Traits*>(m_negativeCache ^ kHiddenBit); }

    // --- Objects ---

    // Zeroes the slot area of a dying object of this type and releases the counted
    // references its slots hold, as a teardown releases them: a collection leaves the
    // referents it did not mark alone, and so does the collector's own end. The
    // object's dynamic property table is the script object's own: it is destroyed
    // before this runs and found empty here.
    void clearInstanceSlots(ScriptObject* object) const;

    // --- Printing ---

    // The qualified name (hiding non-public namespaces in the short form), or
    // "Traits@" and the address for a type without a name.
    void print(PrintWriter& out, bool shortForm = false) const;
    // The qualified name as type descriptions give it: "uri::name", or the name alone in
    // the public namespace with the empty URI; one trailing "$" is dropped, so a class
    // and its instances give the same name. Made once and kept in the record.
    String* formatClassName();

    // The name a kind prints under ("instance", "class", ...).
    static const char* kindName(TraitsKind kind);

    // --- Fields ---
    //
    // The object model reads and tests set the public ones directly.
    AvmCore* m_core = nullptr;
    Traits* m_base = nullptr;
    Traits* m_itraits = nullptr;
    Namespace* m_ns = nullptr;
    String* m_name = nullptr;
    Namespace* m_protectedNamespace = nullptr;
    MethodInfo* m_init = nullptr;
    // For the class side of a class with a native class row, the row's factory.
    const void* m_nativeClassFactory = nullptr;
    // Where the class's metadata list lies, set by the block reader.
    const uint8_t* m_classMetadataPos = nullptr;
    ScopeTypeChain* m_declaringScope = nullptr;
    uint16_t m_sizeofInstance = 0;
    uint16_t m_slotOffset = 0;
    uint32_t m_hashTableOffset = 0;
    uint32_t m_totalSize = 0;
    BuiltinType m_builtinType = BuiltinType::None;
    TraitsKind m_kind = TraitsKind::Instance;
    uint8_t m_flags = 0;
    AotClassEntry m_classEntry = nullptr;

    // --- What resolution keeps in the record ---
    //
    // Written by the block reader's resolution (TraitsResolution.h, TraitsBindings.h).

    // The counted slots beyond the fixed part: per slot its offset shifted left by 2
    // with its storage code (below 4) in the low bits; ends with 0. Null when none.
    uint32_t* m_countedSlots = nullptr;
    // Where the slots beyond the fixed part end (the fixed part's size when there are
    // none); the property table, if any, follows.
    uint32_t m_slotsEnd = 0;
    Gelmo::GCWeakRef* m_bindingsRef = nullptr;
    Gelmo::GCWeakRef* m_metadataRef = nullptr;
    // The binary logarithm of the binding table's capacity at its last build; 0 before.
    uint8_t m_bindingCapacityLog = 0;

    // The start of this type's own slots: after its base's when the fixed parts match.
    uint32_t slotAreaStart(bool addsSlots) const;

private:
    // The one-entry miss cache keeps its type with the top bit inverted, so that the
    // collector does not take it for a reference.
    static constexpr uintptr_t kHiddenBit = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);

    bool isSecondarySubtypeOf(Traits* other);
    void setUpPrimarySupertypes();
    static Traits** allocateSupertypeList(Gelmo::GC* gc, uint32_t count);

    PoolObject* m_pool = nullptr;
    Traits* m_positiveCache = nullptr;
    uintptr_t m_negativeCache = kHiddenBit;
    Traits* m_primarySupertypes[kPrimaryDepths] = {};
    Traits** m_secondarySupertypes = nullptr;
    const uint8_t* m_traitsPos = nullptr;
    String* m_className = nullptr;
    uint8_t m_primaryPosition = kNotPrimary;
};

} // namespace ovrik
