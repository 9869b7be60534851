#include "player/core/RingBuffer.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstring>

namespace vello {

RingBuffer::RingBuffer(int32_t size)
{
    if (size <= 0)
        return;
    m_data = static_cast<uint8_t*>(Gelmo::systemAlloc(static_cast<size_t>(size), Gelmo::AllocFlags::CanFail));
    if (m_data)
        m_size = size;
}

RingBuffer::~RingBuffer()
{
    Gelmo::systemFree(m_data);
}

int32_t RingBuffer::available() const
{
    if (m_size == 0)
        return 0;
    return (m_writePos - m_readPos + m_size) % m_size;
}

int32_t RingBuffer::write(const uint8_t* source, int32_t n)
{
    const int32_t count = std::clamp(n, 0, freeSpace());
    const int32_t first = std::min(count, m_size - m_writePos);
    if (first > 0)
        std::memcpy(m_data + m_writePos, source, static_cast<size_t>(first));
    if (count > first)
        std::memcpy(m_data, source + first, static_cast<size_t>(count - first));
    if (count > 0)
        m_writePos = (m_writePos + count) % m_size;
    return count;
}

int32_t RingBuffer::read(uint8_t* destination, int32_t n, bool consume)
{
    const int32_t count = std::clamp(n, 0, available());
    const int32_t first = std::min(count, m_size - m_readPos);
    if (first > 0)
        std::memcpy(destination, m_data + m_readPos, static_cast<size_t>(first));
    if (count > first)
        std::memcpy(destination + first, m_data, static_cast<size_t>(count - first));
    if (consume && count > 0)
        m_readPos = (m_readPos + count) % m_size;
    return count;
}

int32_t RingBuffer::peekAt(uint8_t* destination, int32_t offset, int32_t n) const
{
    const int32_t held = available();
    if (offset < 0 || offset >= held)
        return 0;
    const int32_t count = std::clamp(n, 0, held - offset);
    const int32_t start = (m_readPos + offset) % m_size;
    const int32_t first = std::min(count, m_size - start);
    if (first > 0)
        std::memcpy(destination, m_data + start, static_cast<size_t>(first));
    if (count > first)
        std::memcpy(destination + first, m_data, static_cast<size_t>(count - first));
    return count;
}

int32_t RingBuffer::skip(int32_t n)
{
    const int32_t count = std::clamp(n, 0, available());
    if (count > 0)
        m_readPos = (m_readPos + count) % m_size;
    return count;
}

} // namespace vello
