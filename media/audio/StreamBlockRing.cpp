#include "media/audio/StreamBlockRing.h"

#include <cstring>

namespace media {

namespace {

// Marks the unused end of the storage when a block did not fit before the wrap.
constexpr int32_t kWrapMarker = -1;

} // namespace

StreamBlockRing::StreamBlockRing(int32_t capacity)
    : m_capacity((size_t(capacity > 0 ? capacity : kDefaultCapacity) + kAlign - 1) / kAlign * kAlign)
    , m_storage(new uint8_t[m_capacity])
{
}

size_t StreamBlockRing::recordSize(int32_t length)
{
    return (sizeof(StreamBlock) + size_t(length) + kAlign - 1) / kAlign * kAlign;
}

bool StreamBlockRing::canHold(int32_t length) const
{
    return length >= 0 && recordSize(length) <= m_capacity;
}

bool StreamBlockRing::push(const StreamBlock& settings, const uint8_t* data)
{
    if (!canHold(settings.length))
        return false;
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    const uint64_t tail = m_tail.load(std::memory_order_acquire);
    const size_t size = recordSize(settings.length);
    const size_t room = untilWrap(head);
    // A block never straddles the wrap: the rest of the storage is skipped instead.
    const size_t skip = room < size ? room : 0;
    if (head + skip + size - tail > m_capacity)
        return false;
    uint64_t at = head;
    if (skip) {
        if (skip >= sizeof(StreamBlock)) {
            StreamBlock marker;
            marker.length = kWrapMarker;
            std::memcpy(&m_storage[at % m_capacity], &marker, sizeof marker);
        }
        at += skip;
    }
    uint8_t* record = &m_storage[at % m_capacity];
    std::memcpy(record, &settings, sizeof settings);
    if (settings.length > 0)
        std::memcpy(record + sizeof(StreamBlock), data, size_t(settings.length));
    m_pushed.fetch_add(1, std::memory_order_relaxed);
    m_head.store(at + size, std::memory_order_release);
    return true;
}

int32_t StreamBlockRing::queuedBlocks() const
{
    return int32_t(m_pushed.load(std::memory_order_relaxed) - m_taken.load(std::memory_order_acquire));
}

const StreamBlock* StreamBlockRing::take()
{
    const uint64_t head = m_head.load(std::memory_order_acquire);
    if (m_read == head)
        return nullptr;
    // Skip the unused end of the storage, marked or too short for a marker.
    if (untilWrap(m_read) < sizeof(StreamBlock)
        || reinterpret_cast<const StreamBlock*>(&m_storage[m_read % m_capacity])->length == kWrapMarker)
        m_read += untilWrap(m_read);
    const auto* block = reinterpret_cast<const StreamBlock*>(&m_storage[m_read % m_capacity]);
    m_read += recordSize(block->length);

    // The oldest held block goes back to the producer.
    if (m_heldCount == kHeldBlocks) {
        m_tail.store(m_heldEnds[0], std::memory_order_release);
        for (int32_t i = 1; i < kHeldBlocks; ++i)
            m_heldEnds[i - 1] = m_heldEnds[i];
        --m_heldCount;
    }
    m_heldEnds[m_heldCount++] = m_read;
    m_taken.fetch_add(1, std::memory_order_release);
    return block;
}

} // namespace media
