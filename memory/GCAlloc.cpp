#include "memory/GCAlloc.h"

#include "memory/GC.h"
#include "memory/SamplerHooks.h"

#include <cstring>
#include <new>

namespace Gelmo {

void GCAllocBase::free(const void* item)
{
    if (item)
        GC::getGC(item)->free(item);
}

GCAlloc::GCAlloc(GC* gc, uint32_t itemSize, bool containsPointers)
    : GCAllocBase(gc)
    , m_itemSize(itemSize)
    , m_shift(32)
    , m_itemsPerPage(gcItemsPerPage(itemSize))
    , m_itemsOffset(uint16_t(gcItemsOffset(m_itemsPerPage)))
    , m_containsPointers(containsPointers)
{
    TARMO_ASSERT(itemSize >= 8 && itemSize % 8 == 0 && m_itemsPerPage > 0);
    // The rounded-up reciprocal: for every offset on a page, offset × reciprocal >> 32
    // equals offset / itemSize, because the rounding error stays below 2^-20 while the
    // fraction of a quotient never comes closer to the next integer than 1 / itemSize.
    m_reciprocal = uint32_t(((uint64_t(1) << m_shift) + itemSize - 1) / itemSize);
}

GCAlloc::~GCAlloc()
{
    releaseAll();
}

void* GCAlloc::alloc(GCAllocFlags flags)
{
    m_gc->chargeAllocation(m_itemSize);
    if (!m_firstWithRoom && !newBlock(flags))
        return nullptr;
    GCBlock* const block = m_firstWithRoom;
    void* const item = takeFrom(block);
    block->flags()[indexOf(block, item)] = m_gc->initialItemFlags(flags);
    if (hasFlag(flags, GCAllocFlags::Zero))
        std::memset(item, 0, m_itemSize);
    else
        *static_cast<void**>(item) = nullptr; // the free-list link
    ++m_liveItems;
    if (SamplerHooks* sampler = m_gc->sampler()) [[unlikely]]
        sampler->recordAllocation(item, m_itemSize);
    return item;
}

void* GCAlloc::takeFrom(GCBlock* block)
{
    void* item = block->freeList;
    if (item)
        block->freeList = *static_cast<void**>(item);
    else
        item = block->itemAt(block->freshIndex++);
    if (!block->hasRoom()) {
        TARMO_ASSERT(m_firstWithRoom == block);
        m_firstWithRoom = block->nextWithRoom;
        block->nextWithRoom = nullptr;
        block->onRoomList = false;
    }
    return item;
}

GCBlock* GCAlloc::newBlock(GCAllocFlags flags)
{
    void* const page = m_gc->allocPages(1, flags, PageUse::SmallObjects);
    if (!page)
        return nullptr;
    GCBlock* const block = new (page) GCBlock;
    block->alloc = this;
    block->items = static_cast<char*>(page) + m_itemsOffset;
    block->itemSize = m_itemSize;
    block->itemCount = m_itemsPerPage;
    block->next = m_blocks;
    if (m_blocks)
        m_blocks->previous = block;
    m_blocks = block;
    noteRoom(block);
    return block;
}

void GCAlloc::noteRoom(GCBlock* block)
{
    if (block->onRoomList)
        return;
    block->nextWithRoom = m_firstWithRoom;
    block->onRoomList = true;
    m_firstWithRoom = block;
}

void GCAlloc::free(void* item)
{
    GCBlock* const block = GCBlock::of(item);
    GCAlloc* const alloc = block->alloc;
    if (SamplerHooks* sampler = alloc->m_gc->sampler()) [[unlikely]]
        sampler->recordDeallocation(item, alloc->m_itemSize);
    block->flags()[indexOf(block, item)] = GCItemFlags::Free;
    *static_cast<void**>(item) = block->freeList;
    block->freeList = item;
    --alloc->m_liveItems;
    alloc->noteRoom(block);
}

size_t GCAlloc::sweep()
{
    m_firstWithRoom = nullptr;
    m_liveItems = 0;
    for (GCBlock* block = m_blocks; block;) {
        GCBlock* const next = block->next;
        block->onRoomList = false;
        block->nextWithRoom = nullptr;
        const size_t live = sweepBlock(block);
        if (live == 0) {
            releaseBlock(block);
        } else {
            m_liveItems += live;
            if (block->hasRoom())
                noteRoom(block);
        }
        block = next;
    }
    return bytesInUse();
}

size_t GCAlloc::sweepBlock(GCBlock* block)
{
    GCItemFlags* const flags = block->flags();
    SamplerHooks* const sampler = m_gc->sampler();
    void* freeList = nullptr;
    size_t live = 0;
    // Walk down so the rebuilt free list runs up through the page.
    for (size_t index = block->freshIndex; index-- > 0;) {
        GCItemFlags& item = flags[index];
        if (hasFlag(item, GCItemFlags::Marked)) {
            item = item & ~(GCItemFlags::Marked | GCItemFlags::Queued);
            ++live;
            continue;
        }
        // The finalize pass ran every destructor and cleared the weak references.
        TARMO_ASSERT(hasFlag(item, GCItemFlags::Free)
                     || !hasFlag(item, GCItemFlags::Finalized | GCItemFlags::HasWeakRef | GCItemFlags::Queued));
        void* const slot = block->itemAt(index);
        if (sampler && !hasFlag(item, GCItemFlags::Free)) [[unlikely]]
            sampler->recordDeallocation(slot, m_itemSize);
        item = GCItemFlags::Free;
        *static_cast<void**>(slot) = freeList;
        freeList = slot;
    }
    block->freeList = freeList;
    return live;
}

void GCAlloc::releaseBlock(GCBlock* block)
{
    if (block->previous)
        block->previous->next = block->next;
    else
        m_blocks = block->next;
    if (block->next)
        block->next->previous = block->previous;
    m_gc->releasePages(block, 1);
}

void GCAlloc::releaseAll()
{
    while (m_blocks)
        releaseBlock(m_blocks);
    m_firstWithRoom = nullptr;
    m_liveItems = 0;
}

} // namespace Gelmo
