// The collector's stack of work still to scan: collected items waiting on the mark
// stack (their queued flag set) and plain ranges handed over by hooks.
//
// An entry is {start, size | 1} for a collected item and {start, size} for a plain
// range; sizes are whole words, so bit 0 is free to tell them apart. The stack grows in
// segments of heap pages taken with `AllocFlags::CanFail`: a push that cannot grow
// answers false and the caller takes the overflow path. One emptied segment is kept
// for the next collection.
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

    bool isEmpty() const { return m_top == m_bottom && !(m_segment && m_segment->previous); }

    Entry pop()
    {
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

    bool push(const Entry& entry)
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
};

} // namespace Gelmo
