#include "net/sockets/ChunkedByteQueue.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstring>

namespace vello {

void ChunkedByteQueue::init()
{
    m_head = nullptr;
    m_tail = nullptr;
    m_capacity = 0;
    m_limit = kNoLimit;
    m_readOffset = 0;
    m_writeOffset = 0;
}

bool ChunkedByteQueue::write(const void* data, uint32_t length)
{
    // At or past the capacity (not only past it): a full queue always has a chunk after
    // the write position.
    if (m_writeOffset + length >= m_capacity)
        grow(length);
    Chunk* chunk = m_head;
    uint32_t position = m_writeOffset;
    while (position >= chunk->size) {
        position -= chunk->size;
        chunk = chunk->next;
    }
    const auto* source = static_cast<const uint8_t*>(data);
    uint32_t left = length;
    while (left > 0) {
        const uint32_t n = std::min(chunk->size - position, left);
        std::memcpy(chunk->data() + position, source, n);
        source += n;
        left -= n;
        position = 0;
        chunk = chunk->next;
    }
    m_writeOffset += length;
    return true;
}

void ChunkedByteQueue::grow(uint32_t length)
{
    const uint64_t want = std::max<uint64_t>(uint64_t(m_capacity) + length, kMinimumCapacity);
    const uint64_t doubled = uint64_t(m_capacity) * 2;
    const uint64_t target = std::max(want, m_limit == kNoLimit ? doubled : std::min<uint64_t>(doubled, m_limit));
    if (target <= m_capacity)
        return;
    const uint64_t needed = target - m_capacity + kChunkHeaderBytes;
    const uint64_t blockBytes = (needed + kChunkGranule - 1) / kChunkGranule * kChunkGranule;
    // Without the failing mode: the heap makes room or the process stops, so growth
    // never reports a failure.
    auto* chunk = static_cast<Chunk*>(Gelmo::systemAlloc(size_t(blockBytes)));
    chunk->next = nullptr;
    chunk->size = uint32_t(blockBytes - kChunkHeaderBytes);
    if (m_tail)
        m_tail->next = chunk;
    else
        m_head = chunk;
    m_tail = chunk;
    m_capacity += chunk->size;
}

void ChunkedByteQueue::recycleHead()
{
    Chunk* const chunk = m_head;
    if (chunk == m_tail)
        return;
    m_head = chunk->next;
    chunk->next = nullptr;
    m_tail->next = chunk;
    m_tail = chunk;
    m_readOffset -= chunk->size;
    m_writeOffset -= chunk->size;
}

void ChunkedByteQueue::read(void* destination, uint32_t length, bool peek)
{
    if (length == 0 || !destination)
        return;
    auto* out = static_cast<uint8_t*>(destination);
    Chunk* chunk = m_head;
    uint32_t position = m_readOffset;
    // A read that ended at the end of the head chunk left the offset there.
    while (position >= chunk->size) {
        position -= chunk->size;
        chunk = chunk->next;
        if (!peek)
            recycleHead();
    }
    uint32_t left = length;
    while (left > 0) {
        const uint32_t n = std::min(chunk->size - position, left);
        std::memcpy(out, chunk->data() + position, n);
        out += n;
        left -= n;
        if (!peek)
            m_readOffset += n;
        position = 0;
        Chunk* const next = chunk->next;
        if (!peek && left > 0)
            recycleHead();
        chunk = next;
    }
}

bool ChunkedByteQueue::consume(uint32_t length)
{
    const uint32_t queued = available();
    if (queued < length)
        return false;
    if (queued == length) {
        clear();
        return true;
    }
    m_readOffset += length;
    while (m_head && m_readOffset >= m_head->size && m_head != m_tail)
        recycleHead();
    return true;
}

void ChunkedByteQueue::clear()
{
    m_readOffset = 0;
    m_writeOffset = 0;
    if (m_capacity > kMinimumCapacity)
        release();
}

void ChunkedByteQueue::release()
{
    Chunk* chunk = m_head;
    while (chunk) {
        Chunk* const next = chunk->next;
        Gelmo::systemFree(chunk);
        chunk = next;
    }
    m_head = nullptr;
    m_tail = nullptr;
    m_capacity = 0;
    m_readOffset = 0;
    m_writeOffset = 0;
}

const uint8_t* ChunkedByteQueue::front(uint32_t* contiguous) const
{
    Chunk* chunk = m_head;
    uint32_t position = m_readOffset;
    while (chunk && position >= chunk->size) {
        position -= chunk->size;
        chunk = chunk->next;
    }
    if (!chunk || available() == 0) {
        *contiguous = 0;
        return nullptr;
    }
    *contiguous = std::min(chunk->size - position, available());
    return chunk->data() + position;
}

uint32_t ChunkedByteQueue::chunkCount() const
{
    uint32_t count = 0;
    for (Chunk* chunk = m_head; chunk; chunk = chunk->next)
        ++count;
    return count;
}

} // namespace vello
