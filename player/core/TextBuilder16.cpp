#include "player/core/TextBuilder16.h"

#include "player/core/StringRep16.h"

#include "memory/AllocFlags.h"
#include "memory/GC.h"
#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstring>

namespace vello {

namespace {

// The doubling rule, raised to what the append needs: the units and a NUL.
int32_t grownCapacity(int64_t rule, int64_t needed)
{
    const int64_t capacity = std::max(rule, needed + 1);
    if (capacity > INT32_MAX)
        Gelmo::GC::abortTooLarge();
    return static_cast<int32_t>(capacity);
}

} // namespace

TextBuilder16::~TextBuilder16()
{
    Gelmo::systemFree(m_buffer);
}

void TextBuilder16::init(int32_t capacity)
{
    Gelmo::systemFree(m_buffer);
    m_capacity = std::max(capacity, 0);
    m_buffer = static_cast<char16_t*>(Gelmo::systemAlloc(size_t(m_capacity) * sizeof(char16_t), Gelmo::AllocFlags::Zero));
    m_length = 0;
}

void TextBuilder16::grow(int32_t capacity)
{
    auto* buffer = static_cast<char16_t*>(Gelmo::systemAlloc(size_t(capacity) * sizeof(char16_t), Gelmo::AllocFlags::Zero));
    if (m_length > 0)
        std::memcpy(buffer, m_buffer, size_t(m_length) * sizeof(char16_t));
    Gelmo::systemFree(m_buffer);
    m_buffer = buffer;
    m_capacity = capacity;
}

void TextBuilder16::appendUnit(char16_t unit)
{
    if (m_capacity <= m_length + 1)
        grow(grownCapacity(int64_t(m_capacity) * 2, int64_t(m_length) + 1));
    m_buffer[m_length++] = unit;
}

void TextBuilder16::appendUnits(const char16_t* units, int32_t n)
{
    if (n <= 0)
        return;
    if (m_capacity <= int64_t(m_length) + n)
        grow(grownCapacity(int64_t(n) + int64_t(m_capacity) * 2, int64_t(m_length) + n));
    std::memcpy(m_buffer + m_length, units, size_t(n) * sizeof(char16_t));
    m_length += n;
}

void TextBuilder16::appendString(StringRep16* text)
{
    appendUnits(text->buffer(), text->length());
}

} // namespace vello
