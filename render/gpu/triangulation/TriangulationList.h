// The growable list of the triangulated shapes: a block, its capacity and a count. Growing
// to hold n elements takes a new block of max(16, n, 2 x capacity) elements and moves the
// old ones over, so the capacities the GPU cache charges for follow from the counts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace render::Triangulation {

template <typename T>
class TriangulationList {
public:
    static constexpr size_t kMinimumCapacity = 16;

    size_t size() const { return m_count; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_count == 0; }
    T* data() { return m_items.get(); }
    const T* data() const { return m_items.get(); }
    T* begin() { return m_items.get(); }
    T* end() { return m_items.get() + m_count; }
    const T* begin() const { return m_items.get(); }
    const T* end() const { return m_items.get() + m_count; }
    T& operator[](size_t i) { return m_items[i]; }
    const T& operator[](size_t i) const { return m_items[i]; }
    T& back() { return m_items[m_count - 1]; }

    // Room for n elements in all, grown by the list rule.
    void reserve(size_t n)
    {
        if (n > m_capacity)
            reallocate(std::max({kMinimumCapacity, n, 2 * m_capacity}));
    }
    // Room for exactly n elements, when the block holds fewer.
    void reserveExact(size_t n)
    {
        if (n > m_capacity)
            reallocate(n);
    }
    void push_back(T value)
    {
        reserve(m_count + 1);
        m_items[m_count++] = std::move(value);
    }
    // New elements are value-initialised.
    void resize(size_t n)
    {
        reserve(n);
        for (size_t i = m_count; i < n; ++i)
            m_items[i] = T{};
        m_count = n;
    }
    void insert(size_t at, T value)
    {
        reserve(m_count + 1);
        std::move_backward(begin() + at, end(), end() + 1);
        m_items[at] = std::move(value);
        ++m_count;
    }
    void erase(size_t at)
    {
        std::move(begin() + at + 1, end(), begin() + at);
        m_items[--m_count] = T{};
    }
    void pop_back() { m_items[--m_count] = T{}; }
    // Keeps the block.
    void clear()
    {
        for (size_t i = 0; i < m_count; ++i)
            m_items[i] = T{};
        m_count = 0;
    }
    // Frees the block.
    void release()
    {
        m_items.reset();
        m_capacity = 0;
        m_count = 0;
    }

private:
    void reallocate(size_t capacity)
    {
        auto grown = std::make_unique<T[]>(capacity);
        std::move(begin(), end(), grown.get());
        m_items = std::move(grown);
        m_capacity = capacity;
    }

    std::unique_ptr<T[]> m_items;
    size_t m_capacity = 0;
    size_t m_count = 0;
};

} // namespace render::Triangulation
