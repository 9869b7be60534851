// The zero-count table of one collector: every reference-counted object whose count is
// zero, waiting to be reclaimed unless a reference is added first.
//
// The table is an array of object pointers on heap pages; an object's index sits in its
// count word. Leaving empties the slot. A full table first closes the holes when a
// quarter of it is empty, and otherwise doubles, up to the entries an index can name;
// an object that finds no room at all stays out of the table and is left to mark-sweep.
// Nothing but a reap destroys an entry, and a reap runs only at explicit points: before
// every collection, when the outermost collector entry leaves, and when a caller asks
// (`reap`).
//
// A reap, in order:
//   the pinning hooks with true: the objects only they hold get the reap pin
//   a conservative scan of the calling thread's stack and of the roots: the counted
//     objects it reaches are held
//   every entry that is neither held nor pinned nor sticky is destroyed and freed; the
//     references its destructor drops may add entries, which the same pass reaches,
//     so a chain goes in one reap
//   the entries a destructor may have rooted after the scan are left for the next reap,
//     which scans again: the objects the destructors make, and the entries they read
//     through a weak reference. A destructor finds a waiting entry in no other way that
//     holds: the table's objects have no count, and an uncounted pointer in the heap
//     never keeps one (a holder that must keep one pins it; one that only looks for it
//     again holds its weak reference).
//     Both notices are a flag in the object's word, so a reap whose destructors root
//     nothing does no more than it did; no destructor ever makes a reap scan again. An
//     object a destructor held counted and drops enters the table in this pass and goes
//     in it: a destructor that hands such an object to a root hands it over counted
//     (`RCPtr`), since a plain word stored before the count drops is not seen
//   the entries left move to the front
//   the pinning hooks with false
// No collection starts while a reap runs, and a reap asked for meanwhile does nothing.
#pragma once

#include "memory/GC.h"
#include "memory/RCObject.h"
#include "platform/Assert.h"

#include <cstddef>
#include <cstdint>

namespace Gelmo {

class ZeroCountTable final {
public:
    // Pages of the first array.
    static constexpr size_t kInitialPages = 1;
    static constexpr uint32_t kMaxEntries = RCWord::kIndexLimit;

    explicit ZeroCountTable(GC* gc);
    ~ZeroCountTable();

    ZeroCountTable(const ZeroCountTable&) = delete;
    ZeroCountTable& operator=(const ZeroCountTable&) = delete;

    // The table of `gc`.
    static ZeroCountTable& of(GC* gc) { return gc->zeroCountTable(); }

    // Enters an object whose count is zero and that is not in the table.
    void add(RCObject* object)
    {
        TARMO_ASSERT(!object->isInZeroCountTable() && object->refCount() == 0);
        if (m_top == m_capacity && !makeRoom())
            return;
        m_entries[m_top] = object;
        object->m_composite |= RCWord::kInTable | (m_top << RCWord::kIndexShift);
        ++m_top;
        ++m_count;
    }

    // Enters a new object. One made while a reap runs, by a destructor the reap runs,
    // stays until the next reap: its maker may have stored it where the roots reach,
    // and the reap scanned them before the object existed.
    void addNew(RCObject* object)
    {
        add(object);
        leaveForThisReap(object);
    }

    // While a reap runs, leaves an object in the table to the next reap: a destructor has
    // reached it, and may have stored it where the reap's scan has been already.
    void leaveForThisReap(RCObject* object)
    {
        if (m_reaping && object->isInZeroCountTable())
            object->m_composite |= RCWord::kLeftByReap;
    }

    // Takes an object out of the table; it must be in it.
    void remove(RCObject* object)
    {
        const uint32_t index = (object->m_composite & RCWord::kIndexMask) >> RCWord::kIndexShift;
        TARMO_ASSERT(object->isInZeroCountTable() && index < m_top && m_entries[index] == object);
        m_entries[index] = nullptr;
        object->m_composite &= ~(RCWord::kInTable | RCWord::kIndexMask | RCWord::kLeftByReap);
        --m_count;
        // The usual entry leaves soon after it came, when its maker stores it; its slot
        // is then the last. A reap walks the slots by index and must see them stay put.
        if (!m_reaping) {
            while (m_top > 0 && !m_entries[m_top - 1])
                --m_top;
        }
    }

    void reap();
    bool isReaping() const { return m_reaping; }

    // Entries in the table.
    uint32_t size() const { return m_count; }
    // Slots the array has room for.
    uint32_t capacity() const { return m_capacity; }

private:
    class HeldObjects;
    class ReapScope;

    bool makeRoom();
    bool grow();
    void compact();
    void destroyUnheld(const HeldObjects& held);
    static bool mustKeep(const RCObject& object, const HeldObjects& held);

    GC* m_gc;
    GCHeap* m_heap;
    RCObject** m_entries = nullptr;
    uint32_t m_capacity = 0;
    // Slots at and above this index were never used since the last compaction.
    uint32_t m_top = 0;
    uint32_t m_count = 0;
    bool m_reaping = false;
};

} // namespace Gelmo
