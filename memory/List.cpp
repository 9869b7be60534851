#include "memory/List.h"

#include "memory/SystemAlloc.h"

#include <algorithm>

namespace Gelmo {

uint32_t ListBase::grownCapacity(uint32_t capacity)
{
    uint64_t grown;
    if (capacity == 0)
        grown = kFirstCapacity;
    else if (capacity < 16)
        grown = uint64_t(capacity) * 2;
    else
        grown = uint64_t(capacity) + capacity / 2;
    return uint32_t(std::min<uint64_t>(grown, kMaxLength));
}

ListBase::ListBase(GC* gc, uint32_t capacity, size_t elementSize, Elements elements)
    : m_gc(gc)
{
    if (capacity > kMaxLength)
        GC::abortTooLarge();
    if (capacity > 0)
        reallocate(capacity, elementSize, elements);
}

void ListBase::grow(uint32_t needed, size_t elementSize, Elements elements)
{
    if (needed > kMaxLength)
        GC::abortTooLarge();
    reallocate(std::max(needed, grownCapacity(m_capacity)), elementSize, elements);
}

void ListBase::reallocate(uint32_t capacity, size_t elementSize, Elements elements)
{
    const size_t bytes = size_t(capacity) * elementSize;
    void* array;
    if (m_gc) {
        // A scanned array starts zeroed, so no stale word beyond the length keeps an
        // object alive.
        const GCAllocFlags flags = elements == Elements::Pointers ? GCAllocFlags::ContainsPointers | GCAllocFlags::Zero
                                                                  : GCAllocFlags::None;
        array = m_gc->alloc(bytes, flags);
    } else {
        array = systemAlloc(bytes);
    }
    if (m_length > 0)
        std::memcpy(array, m_data, size_t(m_length) * elementSize);
    freeStorage();
    m_data = array;
    m_capacity = capacity;
}

void ListBase::freeStorage()
{
    if (!m_data)
        return;
    if (m_gc)
        m_gc->free(m_data);
    else
        systemFree(m_data);
    m_data = nullptr;
}

} // namespace Gelmo
