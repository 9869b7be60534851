#include "net/sockets/ChunkedByteQueue.h"

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstring>

namespace vello {

void ChunkedByteQueue::grow(uint32_t length)
{
    const uint64_t want = std::max<uint64_t>(uint64_t(m_capacity) + length, kMinimumGrowth);
    const uint64_t doubled = uint64_t(m_capacity) * 2;
    const uint64_t target = std::max(want, m_limit == kNoLimit ? doubled : std::min<uint64_t>(doubled, m_limit));
    // Offsets are 32-bit: a queue never holds 4 GiB.
    TARMO_ASSERT(target <= UINT32_MAX - kBlockGranule);
    if (target <= m_capacity)
        return;
    const uint64_t needed = target - m_capacity + kChunkHeader;
    const uint64_t block = (needed + kBlockGranule - 1) / kBlockGranule * kBlockGranule;
    auto* const chunk = static_cast<Chunk*>(Gelmo::systemAlloc(size_t(block)));
    chunk->next = nullptr;
    chunk->size = uint32_t(block - kChunkHeader);
    if (m_tail)
        m_tail->next = chunk;
    else
        m_head = chunk;
    m_tail = chunk;
    m_capacity += chunk->size;
}

bool ChunkedByteQueue::write(const void* data, size_t length)
{
    if (length == 0)
        return true;
    TARMO_ASSERT(length <= UINT32_MAX - m_writeOffset);
    // A write that exactly fills the room grows first, so the write position always lies
    // inside a chunk.
    if (uint64_t(m_writeOffset) + length >= m_capacity)
        grow(uint32_t(length));
    Chunk* chunk = m_head;
    uint32_t offset = m_writeOffset;
    while (offset >= chunk->size) {
        offset -= chunk->size;
        chunk = chunk->next;
    }
    const auto* source = static_cast<const uint8_t*>(data);
    size_t left = length;
    while (left) {
        const size_t n = std::min<size_t>(chunk->size - offset, left);
        std::memcpy(chunk->data() + offset, source, n);
        source += n;
        left -= n;
        chunk = chunk->next;
        offset = 0;
    }
    m_writeOffset += uint32_t(length);
    return true;
}

void ChunkedByteQueue::recycleHead()
{
    Chunk* const chunk = m_head;
    m_readOffset -= chunk->size;
    m_writeOffset -= chunk->size;
    if (chunk == m_tail)
        return;
    m_head = chunk->next;
    chunk->next = nullptr;
    m_tail->next = chunk;
    m_tail = chunk;
}

void ChunkedByteQueue::read(void* destination, size_t length, bool peek)
{
    if (length == 0 || !destination)
        return;
    TARMO_ASSERT(length <= available());
    auto* out = static_cast<uint8_t*>(destination);
    Chunk* chunk = m_head;
    uint32_t offset = m_readOffset;
    size_t wanted = length;
    for (;;) {
        const size_t n = std::min<size_t>(chunk->size - offset, wanted);
        std::memcpy(out, chunk->data() + offset, n);
        out += n;
        wanted -= n;
        if (!peek)
            m_readOffset += uint32_t(n);
        if (wanted == 0)
            return;
        if (peek) {
            chunk = chunk->next;
        } else {
            recycleHead();
            chunk = m_head;
        }
        offset = 0;
    }
}

bool ChunkedByteQueue::consume(size_t length)
{
    if (available() < length)
        return false;
    if (available() == length) {
        clear();
        return true;
    }
    m_readOffset += uint32_t(length);
    while (m_readOffset >= m_head->size)
        recycleHead();
    return true;
}

void ChunkedByteQueue::clear()
{
    m_readOffset = 0;
    m_writeOffset = 0;
    if (m_capacity > kKeptCapacity)
        release();
}

void ChunkedByteQueue::release()
{
    while (Chunk* chunk = m_head) {
        m_head = chunk->next;
        Gelmo::systemFree(chunk);
    }
    m_tail = nullptr;
    m_capacity = 0;
    m_readOffset = 0;
    m_writeOffset = 0;
}

const uint8_t* ChunkedByteQueue::front(uint32_t& count) const
{
    count = available();
    if (count == 0)
        return nullptr;
    const Chunk* chunk = m_head;
    uint32_t offset = m_readOffset;
    // A read that ended at the end of the head chunk leaves the front in the next one.
    if (offset == chunk->size) {
        chunk = chunk->next;
        offset = 0;
    }
    count = std::min(count, chunk->size - offset);
    return const_cast<Chunk*>(chunk)->data() + offset;
}

} // namespace vello
