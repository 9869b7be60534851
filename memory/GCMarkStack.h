// The collector's stack of work still to scan: collected items waiting on the mark
// stack (their queued flag set) and plain ranges handed over by hooks.
//
// An entry is {start, size | 1} for a collected item and {start, size} for a plain
// range; sizes are whole words, so bit 0 is free to tell them apart.
//
// The newest entries wait in a small ring that is worked oldest first; when it is full
// its oldest entry moves down to the stack proper, which is worked newest first once
// the ring is empty. A long chain of objects with edges that skip ahead (a list whose
// nodes also point a step or two back) then keeps only a few entries: worked newest
// first, each node would leave a sibling behind on the stack for the whole length of
// the chain. A tree keeps up to about the ring's width of entries per level.
//
// The stack grows in segments of heap pages taken with `AllocFlags::CanFail`: a push
// that cannot grow answers false and the caller takes the overflow path. One emptied
// segment is kept for the next collection.
#pragma once

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>

namespace Gelmo {

class GCMarkStack {
public:
    struct Entry {
        const void* start;
        uintptr_t sizeAndKind;

        bool isItem() const { return sizeAndKind & 1; }
        size_t size() const { return sizeAndKind & ~uintptr_t(1); }
    };

    explicit GCMarkStack(GCHeap* heap)
        : m_heap(heap)
    {
    }
    ~GCMarkStack();

    GCMarkStack(const GCMarkStack&) = delete;
    GCMarkStack& operator=(const GCMarkStack&) = delete;

    bool pushItem(const void* item, size_t size) { return push(Entry{item, uintptr_t(size) | 1}); }
    bool pushRange(const void* start, size_t size) { return push(Entry{start, uintptr_t(size) & ~uintptr_t(1)}); }

    bool isEmpty() const { return m_ringCount == 0 && isStackEmpty(); }

    Entry pop()
    {
        if (m_ringCount > 0) {
            const Entry entry = m_ring[m_ringOldest];
            m_ringOldest = (m_ringOldest + 1) % kRingEntries;
            --m_ringCount;
            return entry;
        }
        if (m_top == m_bottom)
            popSegment();
        return *--m_top;
    }

    // Drops every entry and every segment but one.
    void clear();

private:
    struct Segment {
        Segment* previous;
    };

    static constexpr size_t kSegmentPages = 4;
    static constexpr size_t kRingEntries = 64;

    bool isStackEmpty() const { return m_top == m_bottom && !(m_segment && m_segment->previous); }

    bool push(const Entry& entry)
    {
        if (m_ringCount == kRingEntries) {
            // The oldest entry moves down; when the stack cannot take it, the new entry
            // is the one refused.
            if (!pushOnStack(m_ring[m_ringOldest]))
                return false;
            m_ringOldest = (m_ringOldest + 1) % kRingEntries;
            --m_ringCount;
        }
        m_ring[(m_ringOldest + m_ringCount) % kRingEntries] = entry;
        ++m_ringCount;
        return true;
    }
    bool pushOnStack(const Entry& entry)
    {
        if (m_top == m_limit && !pushSegment())
            return false;
        *m_top++ = entry;
        return true;
    }

    bool pushSegment();
    void popSegment();
    void enter(Segment* segment, Entry* top);

    GCHeap* m_heap;
    Segment* m_segment = nullptr;
    Segment* m_spare = nullptr;
    Entry* m_bottom = nullptr;
    Entry* m_top = nullptr;
    Entry* m_limit = nullptr;
    Entry m_ring[kRingEntries];
    size_t m_ringOldest = 0;
    size_t m_ringCount = 0;
};

} // namespace Gelmo
