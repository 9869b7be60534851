// A list of items that may be removed while somebody walks it: a removal leaves a hole
// and compaction waits until no walk is open. It grows by Growth entries at a time and
// fills the first hole before the end.
#pragma once

#include "platform/Assert.h"

#include <cstdint>
#include <memory>

namespace vello {

template <class T, uint32_t Growth>
class BasicList {
public:
    int32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    bool needsCompaction() const { return m_needsCompaction; }
    // Slots, holes (null) included.
    T at(uint32_t index) const { return index < m_capacity ? m_items[index] : T(); }

    void add(T item)
    {
        compactIfIdle();
        if (uint32_t(m_count) == m_capacity)
            grow();
        for (uint32_t index = 0; index < m_capacity; ++index) {
            if (!m_items[index]) {
                m_items[index] = item;
                ++m_count;
                return;
            }
        }
        TARMO_FATAL("a list with room had no free slot");
    }

    void remove(T item)
    {
        compactIfIdle();
        for (uint32_t index = 0; index < m_capacity; ++index) {
            if (m_items[index] != item)
                continue;
            m_items[index] = T();
            if (m_cursor == index)
                m_cursor = index + 1 < m_capacity ? index + 1 : 0;
            --m_count;
            if (!isTail(index + 1))
                m_needsCompaction = true;
            return;
        }
    }

    // Walks every item; removals during the walk leave holes until it ends.
    template <class Visit>
    void forEach(Visit&& visit)
    {
        ++m_iterating;
        struct Done {
            BasicList& list;
            ~Done() { --list.m_iterating; }
        } done{*this};
        for (uint32_t index = 0; index < m_capacity; ++index) {
            m_cursor = index;
            if (T item = m_items[index])
                visit(item);
        }
        m_cursor = 0;
    }

private:
    // Whether every slot from `index` on is empty: a hole there is not one compaction
    // has to close.
    bool isTail(uint32_t index) const
    {
        for (; index < m_capacity; ++index) {
            if (m_items[index])
                return false;
        }
        return true;
    }

    void compactIfIdle()
    {
        if (!m_needsCompaction || m_iterating > 0)
            return;
        uint32_t to = 0;
        for (uint32_t from = 0; from < m_capacity; ++from) {
            if (m_items[from])
                m_items[to++] = m_items[from];
        }
        for (uint32_t index = to; index < m_capacity; ++index)
            m_items[index] = T();
        m_cursor = 0;
        m_needsCompaction = false;
    }

    void grow()
    {
        auto items = std::make_unique<T[]>(m_capacity + Growth);
        for (uint32_t index = 0; index < m_capacity; ++index)
            items[index] = m_items[index];
        m_items = std::move(items);
        m_capacity += Growth;
    }

    int32_t m_count = 0;
    uint32_t m_capacity = 0;
    std::unique_ptr<T[]> m_items;
    int32_t m_iterating = 0;
    bool m_needsCompaction = false;
    uint32_t m_cursor = 0;
};

} // namespace vello
