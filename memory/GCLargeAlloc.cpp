#include "memory/GCLargeAlloc.h"

#include "memory/GC.h"
#include "memory/SamplerHooks.h"

#include <cstring>
#include <new>

namespace Gelmo {

namespace {

size_t pagesFor(size_t size)
{
    return (GCLargeAlloc::kObjectOffset + size + GCHeap::kBlockSize - 1) / GCHeap::kBlockSize;
}

} // namespace

GCLargeAlloc::~GCLargeAlloc()
{
    releaseAll();
}

void* GCLargeAlloc::alloc(size_t size, GCAllocFlags flags)
{
    size = (size + 7) & ~size_t(7);
    m_gc->chargeAllocation(size);
    const size_t pages = pagesFor(size);
    void* const first = m_gc->allocPages(pages, flags, PageUse::LargeObject);
    if (!first)
        return nullptr;
    GCLargeBlock* const block = new (first) GCLargeBlock;
    block->alloc = this;
    block->size = size;
    block->flags = m_gc->initialItemFlags(flags);
    block->containsPointers = hasFlag(flags, GCAllocFlags::ContainsPointers);
    block->next = m_blocks;
    if (m_blocks)
        m_blocks->previous = block;
    m_blocks = block;
    m_bytesInUse += size;
    if (hasFlag(flags, GCAllocFlags::Zero))
        std::memset(block->object(), 0, size);
    if (SamplerHooks* sampler = m_gc->sampler()) [[unlikely]]
        sampler->recordAllocation(block->object(), size);
    return block->object();
}

void GCLargeAlloc::free(void* object)
{
    GCLargeBlock* const block = GCLargeBlock::ofObject(object);
    GCLargeAlloc* const alloc = block->alloc;
    if (SamplerHooks* sampler = alloc->m_gc->sampler()) [[unlikely]]
        sampler->recordDeallocation(object, block->size);
    alloc->unlink(block);
    alloc->m_bytesInUse -= block->size;
    alloc->m_gc->releasePages(block, pagesFor(block->size));
}

void* GCLargeAlloc::objectContaining(const void* p)
{
    auto* const block = static_cast<GCLargeBlock*>(GCHeap::instance()->largeObjectStart(p));
    TARMO_ASSERT(block);
    const char* const object = block->object();
    if (static_cast<const char*>(p) < object || static_cast<const char*>(p) >= object + block->size)
        return nullptr;
    return const_cast<char*>(object);
}

void GCLargeAlloc::unlink(GCLargeBlock* block)
{
    if (block->previous)
        block->previous->next = block->next;
    else
        m_blocks = block->next;
    if (block->next)
        block->next->previous = block->previous;
}

size_t GCLargeAlloc::sweep()
{
    forEachBlock([](GCLargeBlock* block) {
        if (hasFlag(block->flags, GCItemFlags::Marked)) {
            block->flags = block->flags & ~(GCItemFlags::Marked | GCItemFlags::Queued);
            return;
        }
        TARMO_ASSERT(!hasFlag(block->flags, GCItemFlags::Finalized | GCItemFlags::HasWeakRef | GCItemFlags::Queued));
        free(block->object());
    });
    return m_bytesInUse;
}

void GCLargeAlloc::releaseAll()
{
    while (m_blocks)
        free(m_blocks->object());
}

} // namespace Gelmo
