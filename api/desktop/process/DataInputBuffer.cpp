#include "api/desktop/process/DataInputBuffer.h"

#include "platform/Assert.h"

#include <cstring>

namespace ovrik {

DataInputBuffer::DataInputBuffer(Toplevel* toplevel, uint32_t capacity)
    : m_data(static_cast<uint8_t*>(Gelmo::systemAlloc(capacity)))
    , m_capacity(capacity)
    , m_toplevel(toplevel)
{
    TARMO_ASSERT(capacity > 0);
    setObjectEncoding(kAmf3);
    setEndian(Endian::Big);
}

DataInputBuffer::~DataInputBuffer()
{
    m_data.reset();
    m_capacity = 0;
    m_available.store(0, std::memory_order_relaxed);
    m_listener.store(nullptr, std::memory_order_relaxed);
}

uint32_t DataInputBuffer::capacity() const
{
    auto& monitor = const_cast<Gelmo::Monitor<State>&>(m_monitor);
    Gelmo::CriticalSectionGuard guard(monitor);
    return m_capacity;
}

void DataInputBuffer::tellListener(uint32_t freeBytes) const
{
    if (IBytesAvailableListener* listener = m_listener.load(std::memory_order_acquire))
        listener->spaceAvailable(freeBytes);
}

void DataInputBuffer::read(void* destination, uint32_t count)
{
    if (count == 0)
        return;
    Gelmo::CriticalSectionGuard guard(m_monitor);
    const uint32_t buffered = m_available.load(std::memory_order_relaxed);
    if (buffered < count)
        throwEOFError();

    auto* out = static_cast<uint8_t*>(destination);
    const uint32_t start = m_monitor.readPosition;
    const uint32_t first = count < m_capacity - start ? count : m_capacity - start;
    std::memcpy(out, m_data.get() + start, first);
    std::memcpy(out + first, m_data.get(), count - first);

    uint32_t next = start + count;
    if (next >= m_capacity)
        next -= m_capacity;
    m_monitor.readPosition = next;
    // The count left was there before, so equal positions after a read mean empty.
    const uint32_t write = m_monitor.writePosition;
    const uint32_t left = write >= next ? write - next : m_capacity - next + write;
    m_available.store(left, std::memory_order_release);
    TARMO_ASSERT(left == buffered - count);
    tellListener(m_capacity - left);
}

void DataInputBuffer::clear()
{
    Gelmo::CriticalSectionGuard guard(m_monitor);
    m_monitor.readPosition = 0;
    m_monitor.writePosition = 0;
    m_monitor.regionMoved = true;
    m_available.store(0, std::memory_order_release);
    tellListener(m_capacity);
}

void DataInputBuffer::getWriteRegion(uint8_t*& region, uint32_t& size)
{
    Gelmo::CriticalSectionGuard guard(m_monitor);
    const uint32_t write = m_monitor.writePosition;
    const uint32_t read = m_monitor.readPosition;
    const uint32_t buffered = m_available.load(std::memory_order_relaxed);
    region = m_data.get() + write;
    m_monitor.regionStart = write;
    m_monitor.regionMoved = false;
    // Positions that meet on a full buffer leave no room at all.
    if (buffered == m_capacity)
        size = 0;
    else
        size = write < read ? read - write : m_capacity - write;
    if (size == 0 && buffered == 0)
        size = m_capacity;
}

void DataInputBuffer::commitWrite(uint32_t count)
{
    if (count == 0)
        return;
    Gelmo::CriticalSectionGuard guard(m_monitor);
    // A clear while the reader wrote left the bytes where the region was; the emptied
    // ring takes them from its start.
    if (m_monitor.regionMoved) {
        m_monitor.regionMoved = false;
        if (m_monitor.regionStart != m_monitor.writePosition)
            std::memmove(m_data.get() + m_monitor.writePosition, m_data.get() + m_monitor.regionStart, count);
    }
    uint32_t write = m_monitor.writePosition + count;
    TARMO_ASSERT(write <= m_capacity);
    if (write == m_capacity)
        write = 0;
    m_monitor.writePosition = write;
    const uint32_t read = m_monitor.readPosition;
    const uint32_t before = m_available.load(std::memory_order_relaxed);
    uint32_t now;
    if (read < write)
        now = write - read;
    else if (read > write)
        now = m_capacity - read + write;
    else
        // Positions that meet after a write mean the write filled the buffer.
        now = before != 0 ? m_capacity : count;
    m_available.store(now, std::memory_order_release);
}

void DataInputBuffer::appendGrow(const uint8_t* bytes, uint32_t count)
{
    if (count == 0)
        return;
    Gelmo::CriticalSectionGuard guard(m_monitor);
    const uint32_t buffered = m_available.load(std::memory_order_relaxed);
    TARMO_ASSERT(count <= UINT32_MAX - buffered);
    const uint32_t total = buffered + count;
    Gelmo::SystemBlock<uint8_t> grown(static_cast<uint8_t*>(Gelmo::systemAlloc(total)));
    const uint32_t start = m_monitor.readPosition;
    const uint32_t first = buffered < m_capacity - start ? buffered : m_capacity - start;
    std::memcpy(grown.get(), m_data.get() + start, first);
    std::memcpy(grown.get() + first, m_data.get(), buffered - first);
    std::memcpy(grown.get() + buffered, bytes, count);
    m_data = std::move(grown);
    m_capacity = total;
    m_available.store(total, std::memory_order_release);
    m_monitor.readPosition = 0;
    m_monitor.writePosition = 0;
}

} // namespace ovrik
