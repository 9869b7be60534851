// A list that is a collected object of its own: a finalized holder of one list buffer.
//
// Where a collected object needs a list that may be absent, shared or replaced (a node's
// attributes, its namespace declarations, its children), it points at a HeapList. The
// holder's destructor drops the buffer, releasing counted elements; the collector runs it
// when the holder dies.
#pragma once

#include "vm/core/ListImpl.h"

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

template <typename List>
class HeapList final : public Gelmo::GCFinalizedObject {
public:
    // A new holder whose list has room for `capacity` elements.
    static HeapList* create(Gelmo::GC* gc, uint32_t capacity)
    {
        return new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) HeapList(gc, capacity);
    }

    List list;

private:
    HeapList(Gelmo::GC* gc, uint32_t capacity)
        : list(gc, capacity)
    {
    }
};

} // namespace ovrik
