// Reference-counted collected objects.
//
// An RCObject keeps one count word after its table pointer:
//
//   bits 0-7   the count plus one. 1 means no counted reference, the state of a new
//              object. 255 is sticky: the object is pinned for good and never counted
//              again; a count that climbs to the top sticks there.
//   bits 8-27  the object's index in its collector's zero-count table
//   bit 29     the reap pin: set by the collector's pinning hooks for the objects only
//              they hold, so that a reap leaves them
//   bit 30     left by the reap that runs: the object was made, or read through its weak
//              reference, while that reap runs (cleared as the object leaves the table)
//   bit 31     the object is in the zero-count table
//
// A word of 0 belongs to an object whose destructor has run. Every operation leaves such
// a word alone, so destructors that run in any order (a collection's finalisation, the
// collector's own destruction) may release references to objects destroyed before
// them.
//
// Only references stored in collected objects through the counted barriers
// (`WriteBarrierRC`, `GC::writeBarrierRC` and its relatives) and `RCPtr` count.
// References from the stack and from roots do not: every object whose count is zero sits
// in the zero-count table, and a reap frees those that neither the stack, nor a root,
// nor a pinning hook holds. Counts only reclaim early; mark-sweep still frees whatever
// nothing reaches, counted or not.
//
// Counts and the table belong to the thread that runs the collector's mutator, the main
// thread, and take no lock.
#pragma once

#include "memory/GCObject.h"
#include "platform/Assert.h"

#include <cstddef>
#include <cstdint>

// Counting on a destroyed object is legal here (its word is 0), but its table pointer is
// no longer its own; the sanitizer's dynamic-type check must not see those reads.
#define TARMO_NO_SANITIZE_VPTR __attribute__((no_sanitize("vptr")))

namespace Gelmo {

class ZeroCountTable;

// The bits of the count word.
struct RCWord {
    static constexpr uint32_t kCountMask = 0xFF;
    // The count byte of an object without counted references.
    static constexpr uint32_t kNoReferences = 1;
    static constexpr uint32_t kSticky = 0xFF;
    static constexpr uint32_t kIndexShift = 8;
    static constexpr uint32_t kIndexMask = 0x0FFFFF00;
    // The entries an index can name.
    static constexpr uint32_t kIndexLimit = (kIndexMask >> kIndexShift) + 1;
    static constexpr uint32_t kReapPin = 0x20000000;
    static constexpr uint32_t kLeftByReap = 0x40000000;
    static constexpr uint32_t kInTable = 0x80000000;
};

class RCObject : public GCFinalizedObject {
public:
    // Counted objects are finalized: their destructors leave the zero-count table and
    // release what they count. Most hold pointers, so the block is scanned unless the
    // caller asks for `GCAllocFlags::None`.
    static void* operator new(size_t size, GC* gc, GCAllocFlags flags = GCAllocFlags::ContainsPointers)
    {
        TARMO_ASSERT(!hasFlag(flags, GCAllocFlags::CanFail));
        return gc->alloc(size, flags | GCAllocFlags::Finalize | GCAllocFlags::RCObject);
    }
    static void operator delete(void* item, GC*, GCAllocFlags) { GCAllocBase::free(item); }
    static void operator delete(void* item) { GCAllocBase::free(item); }

    // Adds a reference: nothing on a zero or sticky word; a count that reaches the top
    // sticks; an object in the zero-count table leaves it.
    void incrementRef() { incrementRefOf(this); }
    // Drops a reference: nothing on a zero or sticky word or at a count of zero; an
    // object whose count reaches zero enters the zero-count table.
    void decrementRef() { decrementRefOf(this); }

    // The same, for a pointer that may be null or point at an object already destroyed:
    // what barriers and destructors hold.
    TARMO_NO_SANITIZE_VPTR static void incrementRefOf(RCObject* object)
    {
        if (!object)
            return;
        const uint32_t word = object->m_composite;
        if (word == 0 || (word & RCWord::kCountMask) == RCWord::kSticky)
            return;
        object->m_composite = word + 1;
        if (word & RCWord::kInTable) [[unlikely]]
            object->leaveZeroCountTable();
    }

    TARMO_NO_SANITIZE_VPTR static void decrementRefOf(RCObject* object)
    {
        if (!object)
            return;
        const uint32_t count = object->m_composite & RCWord::kCountMask;
        if (count <= RCWord::kNoReferences || count == RCWord::kSticky)
            return;
        object->m_composite -= 1;
        if (count == RCWord::kNoReferences + 1)
            object->enterZeroCountTable();
    }

    // Makes the count permanent: the object is never counted again, and it leaves the
    // zero-count table. A zero word stays zero.
    void stick();
    bool isSticky() const { return (m_composite & RCWord::kCountMask) == RCWord::kSticky; }

    // Sets or clears the reap pin; a zero word stays zero.
    void setReapPin(bool pinned)
    {
        if (m_composite == 0)
            return;
        m_composite = pinned ? (m_composite | RCWord::kReapPin) : (m_composite & ~RCWord::kReapPin);
    }
    bool hasReapPin() const { return m_composite & RCWord::kReapPin; }

    // The counted references; a sticky count reads as the largest count, a destroyed
    // object as none.
    uint32_t refCount() const
    {
        const uint32_t count = m_composite & RCWord::kCountMask;
        return count == 0 ? 0 : count - 1;
    }
    bool isInZeroCountTable() const { return m_composite & RCWord::kInTable; }
    // Takes the object out of the zero-count table while its count stays zero, so that
    // only mark-sweep reclaims it. Nothing when it is not in the table.
    void leaveZeroCountTable();

    // The whole word, for diagnostics and tests; the static form reads the word of an
    // object already destroyed too.
    uint32_t countWord() const { return countWordOf(this); }
    TARMO_NO_SANITIZE_VPTR static uint32_t countWordOf(const RCObject* object) { return object->m_composite; }

protected:
    // Count zero, entered in the zero-count table: an object nothing stores is reclaimed
    // by the next reap that finds no reference to it on the stack.
    RCObject();
    // Leaves the zero-count table and zeroes the word.
    ~RCObject() override;

private:
    friend class ZeroCountTable;

    void enterZeroCountTable();

    uint32_t m_composite = RCWord::kNoReferences;
};

} // namespace Gelmo
