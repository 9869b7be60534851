#include "player/core/ArrayList.h"

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vello {

ArrayList::ArrayList()
{
    ensureCapacity(16);
}

ArrayList::~ArrayList()
{
    Gelmo::systemFree(m_elements);
    m_elements = nullptr;
    m_size = 0;
    m_capacity = 0;
}

void ArrayList::ensureCapacity(int32_t n)
{
    if (m_capacity >= n)
        return;
    const int64_t wanted = std::max<int64_t>(n, int64_t(m_capacity) * 7 / 4);
    const int64_t capacity = (wanted + 8) & ~int64_t(7);
    if (capacity > std::numeric_limits<int32_t>::max())
        TARMO_FATAL("ArrayList: more than 2^31 elements");
    auto* block = static_cast<void**>(Gelmo::systemAlloc(sizeof(void*) * static_cast<size_t>(capacity)));
    if (m_size)
        std::memcpy(block, m_elements, sizeof(void*) * static_cast<size_t>(m_size));
    Gelmo::systemFree(m_elements);
    m_elements = block;
    m_capacity = static_cast<int32_t>(capacity);
}

bool ArrayList::insertAt(int32_t index, void* element)
{
    if (index < 0 || index > m_size)
        return false;
    ensureCapacity(m_size + 1);
    std::memmove(m_elements + index + 1, m_elements + index, sizeof(void*) * static_cast<size_t>(m_size - index));
    m_elements[index] = element;
    ++m_size;
    return true;
}

int32_t ArrayList::add(void* element)
{
    const int32_t index = m_size;
    return insertAt(index, element) ? index : -1;
}

void* ArrayList::get(int32_t index) const
{
    return index >= 0 && index < m_size ? m_elements[index] : nullptr;
}

void* ArrayList::set(int32_t index, void* element)
{
    if (index < 0 || index >= m_size)
        return nullptr;
    void* old = m_elements[index];
    m_elements[index] = element;
    return old;
}

int32_t ArrayList::indexOf(const void* element) const
{
    for (int32_t i = 0; i < m_size; ++i)
        if (m_elements[i] == element)
            return i;
    return -1;
}

void* ArrayList::removeAt(int32_t index)
{
    if (index < 0 || index >= m_size)
        return nullptr;
    void* removed = m_elements[index];
    std::memmove(m_elements + index, m_elements + index + 1, sizeof(void*) * static_cast<size_t>(m_size - index - 1));
    --m_size;
    return removed;
}

} // namespace vello
