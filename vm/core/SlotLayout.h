// Where the slots of a type's objects lie.
//
// A slot is stored by the built-in type it is declared with: an atom word for the any
// type, Object and void; a pointer for String, Namespace and every class type; a 32-bit
// integer for int, uint and Boolean; a double for Number. The first four hold counted
// references, the last four plain values.
//
// The slots a type adds to its base are grouped so that no padding falls between
// them: the 32-bit slots first, then the references, then the doubles, each group in
// trait order. The reference group starts on a pointer boundary, which costs four bytes
// after an odd number of 32-bit slots; the double group then needs no padding.
#pragma once

#include "vm/core/Atom.h"

#include "platform/Assert.h"

#include <cstdint>

namespace ovrik {

class Namespace;
class ScriptObject;
class String;
class Traits;

enum class SlotStorage : uint8_t {
    Atom = 0,
    String = 1,
    Namespace = 2,
    Object = 3,
    Int = 4,
    Uint = 5,
    Boolean = 6,
    Double = 7,
};

enum class SlotGroup : uint8_t {
    Machine,
    Reference,
    Double,
};

// The storage of a slot declared with `type` (null for the any type).
SlotStorage slotStorageOf(const Traits* type);

// Storage codes below 4 hold counted references.
constexpr bool holdsReference(SlotStorage s) { return (uint8_t(s) & 4) == 0; }

constexpr SlotGroup slotGroupOf(SlotStorage s)
{
    switch (s) {
    case SlotStorage::Int:
    case SlotStorage::Uint:
    case SlotStorage::Boolean:
        return SlotGroup::Machine;
    case SlotStorage::Double:
        return SlotGroup::Double;
    default:
        return SlotGroup::Reference;
    }
}

// Bytes a slot of each group takes.
inline constexpr uint32_t kMachineSlotSize = sizeof(int32_t);
inline constexpr uint32_t kReferenceSlotSize = sizeof(Atom);
inline constexpr uint32_t kDoubleSlotSize = sizeof(double);
static_assert(sizeof(String*) == kReferenceSlotSize && sizeof(ScriptObject*) == kReferenceSlotSize);
static_assert(kDoubleSlotSize % kReferenceSlotSize == 0, "doubles after references need no padding");

constexpr uint32_t alignUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// A slot entry's word: the byte offset shifted left by one, with the storage code in
// the three low bits (offsets are multiples of four). A word below 8 has no offset yet.
constexpr uint32_t slotWord(uint32_t offset, SlotStorage s) { return (offset << 1) | uint32_t(s); }
constexpr uint32_t slotWordOffset(uint32_t word) { return (word & ~7u) >> 1; }
constexpr SlotStorage slotWordStorage(uint32_t word) { return SlotStorage(word & 7); }
constexpr bool slotWordHasOffset(uint32_t word) { return word >= 8; }

// The counts of the slots a type adds, by group.
struct SlotCounts {
    uint32_t machine = 0;
    uint32_t reference = 0;
    uint32_t doubles = 0;

    bool any() const { return machine + reference + doubles != 0; }
    void count(SlotStorage s)
    {
        switch (slotGroupOf(s)) {
        case SlotGroup::Machine: ++machine; break;
        case SlotGroup::Reference: ++reference; break;
        case SlotGroup::Double: ++doubles; break;
        }
    }
};

// The cursors of one layout: each slot is placed at the cursor of its group.
class SlotPlacer {
public:
    SlotPlacer(uint32_t start, const SlotCounts& counts)
        : m_start(start)
        , m_machine(start)
        , m_machineEnd(start + counts.machine * kMachineSlotSize)
    {
        // A type without new slots starts at its instance size, which for a class whose
        // values are not objects is the size of the value (a bool's is 1).
        TARMO_ASSERT(!counts.any() || start % kMachineSlotSize == 0);
        // Only slots that follow the 32-bit group need the pointer boundary.
        const bool wide = counts.reference + counts.doubles != 0;
        m_reference = wide ? alignUp(m_machineEnd, kReferenceSlotSize) : m_machineEnd;
        m_referenceEnd = m_reference + counts.reference * kReferenceSlotSize;
        m_double = m_referenceEnd;
        m_end = m_double + counts.doubles * kDoubleSlotSize;
    }

    // The offset of the next slot of `s`'s group; false when the group is full.
    bool place(SlotStorage s, uint32_t& offset)
    {
        switch (slotGroupOf(s)) {
        case SlotGroup::Machine: return advance(m_machine, m_machineEnd, kMachineSlotSize, offset);
        case SlotGroup::Reference: return advance(m_reference, m_referenceEnd, kReferenceSlotSize, offset);
        case SlotGroup::Double: return advance(m_double, m_end, kDoubleSlotSize, offset);
        }
        return false;
    }

    // Whether every group holds as many slots as it was sized for.
    bool isComplete() const { return m_machine == m_machineEnd && m_reference == m_referenceEnd && m_double == m_end; }
    // The bytes the slots take from the start, padding included.
    uint32_t size() const { return m_end - m_start; }

private:
    static bool advance(uint32_t& cursor, uint32_t end, uint32_t size, uint32_t& offset)
    {
        if (cursor + size > end)
            return false;
        offset = cursor;
        cursor += size;
        return true;
    }

    uint32_t m_start = 0;
    uint32_t m_machine = 0;
    uint32_t m_machineEnd = 0;
    uint32_t m_reference = 0;
    uint32_t m_referenceEnd = 0;
    uint32_t m_double = 0;
    uint32_t m_end = 0;
};

} // namespace ovrik
