// The player's small growable array of untyped pointers. It lives inside its owner, its
// element block comes from the plain allocator, and it never frees what its elements
// point to.
#pragma once

#include <cstdint>

namespace vello {

class ArrayList {
public:
    // Room for 24 elements.
    ArrayList();
    ~ArrayList();
    ArrayList(const ArrayList&) = delete;
    ArrayList& operator=(const ArrayList&) = delete;

    // Room for at least n elements: max(n, capacity * 7/4) rounded up past the next
    // multiple of 8.
    void ensureCapacity(int32_t n);
    // False when index < 0 or index > size.
    bool insertAt(int32_t index, void* element);
    // The new element's index.
    int32_t add(void* element);
    // Null outside [0, size).
    void* get(int32_t index) const;
    // The element replaced, or null (no change) outside [0, size).
    void* set(int32_t index, void* element);
    // The first index holding this pointer, or -1.
    int32_t indexOf(const void* element) const;
    // The element removed, or null (no change) outside [0, size).
    void* removeAt(int32_t index);

    int32_t size() const { return m_size; }
    int32_t capacity() const { return m_capacity; }

private:
    int32_t m_size = 0;
    int32_t m_capacity = 0;
    void** m_elements = nullptr;
};

} // namespace vello
