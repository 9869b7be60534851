// Weak references: a collected object's one weak reference reads its target until the
// collector frees the target, and null from then on.
//
// A weak reference is itself a small collected object, on a page the collector never
// scans, so holding it keeps the reference alive but not its target. `GC::weakRefFor`
// makes it on the first request and answers the same one afterwards; the collector
// finds it again through a table keyed by the target.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Gelmo {

class GCHeap;

namespace detail {

// The zero-count reaps running their destructors on this thread (`ZeroCountTable::reap`).
extern constinit thread_local uint32_t t_reapsRunning;
// Tells the reap running in `target`'s collector that a destructor it runs has read
// `target`, which that reap then leaves.
void weakTargetReadDuringReap(void* target);

} // namespace detail

class GCWeakRef {
public:
    // The target, or null once it has been collected. An incremental marker would mark
    // an unmarked target here so that it survives the cycle; collections here stop the
    // world, so no read ever meets a collection half-way. A zero-count reap is the one
    // cycle that runs code while it judges, its destructors: a destructor that reads a
    // counted object waiting in the table may root it, so the read tells the reap, which
    // leaves the object. Outside a reap the read is a plain load and a test.
    void* get() const
    {
        if (detail::t_reapsRunning != 0 && m_target) [[unlikely]]
            detail::weakTargetReadDuringReap(m_target);
        return m_target;
    }

    GCWeakRef(const GCWeakRef&) = delete;
    GCWeakRef& operator=(const GCWeakRef&) = delete;

private:
    friend class GC;

    explicit GCWeakRef(void* target)
        : m_target(target)
    {
    }

    void* m_target;
};

// The collector's map from target to weak reference: open addressing over heap pages,
// keyed by address.
class GCWeakRefTable {
public:
    explicit GCWeakRefTable(GCHeap* heap)
        : m_heap(heap)
    {
    }
    ~GCWeakRefTable();

    GCWeakRefTable(const GCWeakRefTable&) = delete;
    GCWeakRefTable& operator=(const GCWeakRefTable&) = delete;

    GCWeakRef* find(const void* target) const;
    // `target` has no entry yet.
    void add(const void* target, GCWeakRef* ref);
    void remove(const void* target);

    // Calls visit(target, ref) for each entry; an entry for which it answers true is
    // removed.
    template <class Visit>
    void removeIf(Visit&& visit)
    {
        for (size_t i = 0; i < m_capacity; ++i) {
            Slot& slot = m_slots[i];
            if (slot.target && slot.target != kRemoved && visit(slot.target, slot.ref))
                removeSlot(slot);
        }
    }

    size_t size() const { return m_count; }

private:
    struct Slot {
        const void* target;
        GCWeakRef* ref;
    };

    // Marks a slot whose entry left, so that probes walk past it.
    static inline const void* const kRemoved = reinterpret_cast<const void*>(uintptr_t(1));

    size_t indexFor(const void* target) const;
    Slot* slotFor(const void* target) const;
    void removeSlot(Slot& slot);
    void grow();

    GCHeap* m_heap;
    Slot* m_slots = nullptr;
    size_t m_capacity = 0;
    size_t m_count = 0;
    size_t m_removed = 0;
};

} // namespace Gelmo
