#include "memory/FixedAlloc.h"

#include "platform/Assert.h"

#include <algorithm>
#include <cstring>

namespace Gelmo {

// Offsets within the page fit in 16 bits; 0 is the header's own place, so it ends the
// free list.
struct FixedAlloc::Chunk {
    FixedAlloc* owner;
    Chunk* previous;
    Chunk* next;
    uint16_t itemSize;
    uint16_t inUse;
    // The first free item given back, each holding the offset of the next.
    uint16_t freeList;
    // The first item never handed out; items from here on are not on the free list.
    uint16_t untouched;

    bool isFull() const { return freeList == 0 && untouched + itemSize > GCHeap::kBlockSize; }
    char* at(size_t offset) { return reinterpret_cast<char*>(this) + offset; }
};

static_assert(sizeof(FixedAlloc::Chunk) == FixedAlloc::kChunkHeaderSize);

FixedAlloc::FixedAlloc(size_t itemSize, GCHeap* heap)
    : m_heap(heap)
    , m_itemSize(std::max(kItemAlignment, (itemSize + kItemAlignment - 1) / kItemAlignment * kItemAlignment))
{
    TARMO_ASSERT(m_heap);
    TARMO_ASSERT(m_itemSize <= kMaxItemSize);
}

FixedAlloc::~FixedAlloc()
{
    while (Chunk* chunk = m_first) {
        unlink(chunk);
        m_heap->freePages(chunk);
    }
}

void* FixedAlloc::alloc(AllocFlags flags)
{
    void* item = allocFromChunks();
    if (!item) {
        void* page = createChunk(flags);
        if (!page)
            return nullptr;
        addChunk(page);
        item = allocFromChunks();
    }
    if (hasFlag(flags, AllocFlags::Zero))
        std::memset(item, 0, m_itemSize);
    return item;
}

void* FixedAlloc::allocFromChunks()
{
    Chunk* chunk = m_first;
    if (!chunk || chunk->isFull())
        return nullptr;
    char* item;
    if (chunk->freeList != 0) {
        item = chunk->at(chunk->freeList);
        std::memcpy(&chunk->freeList, item, sizeof(uint16_t));
    } else {
        item = chunk->at(chunk->untouched);
        chunk->untouched = uint16_t(chunk->untouched + m_itemSize);
    }
    if (chunk->inUse++ == 0)
        --m_emptyChunks;
    ++m_itemsInUse;
    if (chunk->isFull()) {
        unlink(chunk);
        linkLast(chunk);
    }
    return item;
}

FixedAlloc::ChunkItems FixedAlloc::takeChunkItems()
{
    Chunk* chunk = m_first;
    if (!chunk || chunk->isFull())
        return {};
    const size_t perChunk = itemsPerChunk();
    ChunkItems taken{chunk->at(0), chunk->freeList, chunk->untouched, uint16_t(m_itemSize), uint16_t(perChunk - chunk->inUse)};
    if (chunk->inUse == 0)
        --m_emptyChunks;
    m_itemsInUse += taken.count;
    chunk->inUse = uint16_t(perChunk);
    chunk->freeList = 0;
    chunk->untouched = uint16_t(kChunkHeaderSize + perChunk * m_itemSize);
    unlink(chunk);
    linkLast(chunk);
    return taken;
}

void* FixedAlloc::ChunkItems::link(void* tail) const
{
    static_assert(kItemAlignment >= sizeof(void*));
    void* head = tail;
    // The untouched items from the last down, so that the first ends up at the front.
    const size_t end = kChunkHeaderSize + (GCHeap::kBlockSize - kChunkHeaderSize) / itemSize * itemSize;
    for (size_t offset = end; offset > untouched;) {
        offset -= itemSize;
        std::memcpy(page + offset, &head, sizeof head);
        head = page + offset;
    }
    // The freed items in front, in the order of the chunk's own list.
    void* first = head;
    char* previous = nullptr;
    for (uint16_t offset = freeList; offset != 0;) {
        char* item = page + offset;
        std::memcpy(&offset, item, sizeof offset);
        if (previous)
            std::memcpy(previous, &item, sizeof item);
        else
            first = item;
        previous = item;
    }
    if (previous)
        std::memcpy(previous, &head, sizeof head);
    return first;
}

void* FixedAlloc::createChunk(AllocFlags flags)
{
    // Items are zeroed one by one when asked for; a zeroed page would be wasted work.
    const AllocFlags pageFlags = hasFlag(flags, AllocFlags::CanFail) ? AllocFlags::CanFail : AllocFlags::None;
    return m_heap->allocPages(1, pageFlags, PageUse::SmallObjects);
}

void FixedAlloc::addChunk(void* page)
{
    auto* chunk = static_cast<Chunk*>(page);
    chunk->owner = this;
    chunk->itemSize = uint16_t(m_itemSize);
    chunk->inUse = 0;
    chunk->freeList = 0;
    chunk->untouched = kChunkHeaderSize;
    linkFirst(chunk);
    ++m_emptyChunks;
}

FixedAlloc* FixedAlloc::owner(const void* item)
{
    return chunkOf(item)->owner;
}

size_t FixedAlloc::itemSizeOf(const void* item)
{
    return chunkOf(item)->itemSize;
}

FixedAlloc::Chunk* FixedAlloc::chunkOf(const void* item)
{
    return reinterpret_cast<Chunk*>(uintptr_t(item) & ~uintptr_t(GCHeap::kBlockSize - 1));
}

void FixedAlloc::free(void* item)
{
    if (!item)
        return;
    Chunk* chunk = chunkOf(item);
    chunk->owner->freeItem(chunk, item);
}

void FixedAlloc::freeItem(Chunk* chunk, void* item)
{
    const size_t offset = static_cast<char*>(item) - chunk->at(0);
    // An address that is not an item of this chunk, or an item already free.
    TARMO_ASSERT(offset >= kChunkHeaderSize && (offset - kChunkHeaderSize) % m_itemSize == 0);
    TARMO_ASSERT(offset < chunk->untouched && chunk->inUse > 0);
    const bool wasFull = chunk->isFull();
    std::memcpy(item, &chunk->freeList, sizeof(uint16_t));
    chunk->freeList = uint16_t(offset);
    --m_itemsInUse;
    if (--chunk->inUse == 0) {
        if (m_emptyChunks > 0) {
            releaseChunk(chunk);
            return;
        }
        ++m_emptyChunks;
    }
    if (wasFull) {
        unlink(chunk);
        linkFirst(chunk);
    }
}

void FixedAlloc::releaseChunk(Chunk* chunk)
{
    unlink(chunk);
    m_heap->freePages(chunk);
}

void FixedAlloc::unlink(Chunk* chunk)
{
    (chunk->previous ? chunk->previous->next : m_first) = chunk->next;
    (chunk->next ? chunk->next->previous : m_last) = chunk->previous;
    --m_chunkCount;
}

void FixedAlloc::linkFirst(Chunk* chunk)
{
    chunk->previous = nullptr;
    chunk->next = m_first;
    (m_first ? m_first->previous : m_last) = chunk;
    m_first = chunk;
    ++m_chunkCount;
}

void FixedAlloc::linkLast(Chunk* chunk)
{
    chunk->next = nullptr;
    chunk->previous = m_last;
    (m_last ? m_last->next : m_first) = chunk;
    m_last = chunk;
    ++m_chunkCount;
}

} // namespace Gelmo
