// A list of pointers on pages of the process heap, which the collector never scans: what
// it points at must be kept alive, or be memory of its own kind, by other means.
//
// The array is a run of whole pages, so the capacity is what the run holds, read from
// the heap (`GCHeap::sizeOfBlock`): asking for 64 entries gives a page's worth. A full
// list doubles. Entries past 0x3FFFFFFF abort the heap as too large.
#pragma once

#include "platform/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Gelmo {

class UnmanagedPointerListBase {
public:
    static constexpr uint32_t kMaxLength = 0x3FFFFFFF;

    uint32_t length() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }
    bool isEmpty() const { return m_length == 0; }

    // Empties the list and keeps the array.
    void clear() { m_length = 0; }
    // Empties the list and gives the array back to the heap.
    void destroy();

    UnmanagedPointerListBase(const UnmanagedPointerListBase&) = delete;
    UnmanagedPointerListBase& operator=(const UnmanagedPointerListBase&) = delete;

protected:
    explicit UnmanagedPointerListBase(uint32_t capacity);
    ~UnmanagedPointerListBase() { destroy(); }

    // Opens a gap at `index` for one more entry.
    void** openGap(uint32_t index)
    {
        TARMO_ASSERT(index <= m_length);
        if (m_length == m_capacity) [[unlikely]]
            grow();
        std::memmove(m_data + index + 1, m_data + index, (m_length - index) * sizeof(void*));
        ++m_length;
        return m_data + index;
    }

    void** m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;

private:
    void grow();
    void reallocate(uint32_t capacity);
};

// `T` is the pointer type of the entries.
template <class T>
class UnmanagedPointerList : public UnmanagedPointerListBase {
    static_assert(std::is_pointer_v<T>, "the entries are pointers");

public:
    explicit UnmanagedPointerList(uint32_t capacity = 0)
        : UnmanagedPointerListBase(capacity)
    {
    }

    T get(uint32_t index) const
    {
        TARMO_ASSERT(index < m_length);
        return static_cast<T>(m_data[index]);
    }
    void set(uint32_t index, T value)
    {
        TARMO_ASSERT(index < m_length);
        m_data[index] = const_cast<void*>(static_cast<const void*>(value));
    }
    // Inserts before the entry at `index`; the length appends.
    void insert(uint32_t index, T value) { *openGap(index) = const_cast<void*>(static_cast<const void*>(value)); }
    // Appends and answers the entry's index.
    uint32_t add(T value)
    {
        insert(m_length, value);
        return m_length - 1;
    }
};

} // namespace Gelmo
