#include "memory/SizeClassMalloc.h"

#include "memory/GCHeap.h"
#include "platform/Assert.h"

#include <cstring>

namespace Gelmo {

SizeClassMalloc::SizeClassMalloc(GCHeap& heap)
    : m_heap(heap)
    , m_classes(makeClasses(heap, std::make_index_sequence<kClassCount>()))
{
}

SizeClassMalloc::~SizeClassMalloc() = default;

void* SizeClassMalloc::allocWithNewChunk(SizeClass& sizeClass, AllocFlags flags)
{
    // The class lock is not held while the heap works: the heap may call the
    // out-of-memory callbacks, which may free blocks of this very class.
    void* page = sizeClass.allocator.createChunk(AllocFlags::CanFail);
    if (!page) {
        if (hasFlag(flags, AllocFlags::CanFail))
            return nullptr;
        if (m_heap.releaseMemory(1))
            page = sizeClass.allocator.createChunk(AllocFlags::CanFail);
        if (!page)
            GCHeap::inconsistentState("Failed to abort");
    }
    SpinLockGuard lock(sizeClass.lock);
    sizeClass.allocator.addChunk(page);
    return sizeClass.allocator.allocFromChunks();
}

void* SizeClassMalloc::allocLarge(size_t size, AllocFlags flags)
{
    const size_t pages = size / GCHeap::kBlockSize + (size % GCHeap::kBlockSize != 0);
    return m_heap.allocPages(pages, flags, PageUse::LargeObject);
}

void SizeClassMalloc::free(void* block)
{
    if (!block)
        return;
    if (uintptr_t(block) % GCHeap::kBlockSize == 0) {
        freeLarge(block);
        return;
    }
    FixedAlloc* owner = FixedAlloc::owner(block);
    SizeClass& sizeClass = m_classes[classIndex(owner->itemSize())];
    TARMO_ASSERT(&sizeClass.allocator == owner);
    SpinLockGuard lock(sizeClass.lock);
    FixedAlloc::free(block);
}

void SizeClassMalloc::freeLarge(void* block)
{
    TARMO_ASSERT(m_heap.pageKind(block) == PageKind::LargeFirst);
    m_heap.freePages(block);
}

size_t SizeClassMalloc::size(const void* block) const
{
    if (uintptr_t(block) % GCHeap::kBlockSize == 0)
        return m_heap.sizeOfBlock(block) * GCHeap::kBlockSize;
    return FixedAlloc::itemSizeOf(block);
}

SizeClassMalloc* SizeClassMalloc::global()
{
    GCHeap* heap = GCHeap::instance();
    return heap ? &heap->sizeClassMalloc() : nullptr;
}

void* SizeClassMalloc::allocGlobal(size_t size, AllocFlags flags)
{
    SizeClassMalloc* instance = global();
    if (!instance)
        TARMO_FATAL("size-class allocation without a process heap");
    return instance->alloc(size, flags);
}

void SizeClassMalloc::freeGlobal(void* block)
{
    if (!block)
        return;
    SizeClassMalloc* instance = global();
    TARMO_ASSERT(instance);
    instance->free(block);
}

size_t SizeClassMalloc::smallBytesInUse()
{
    size_t bytes = 0;
    for (SizeClass& sizeClass : m_classes) {
        SpinLockGuard lock(sizeClass.lock);
        bytes += sizeClass.allocator.itemSize() * sizeClass.allocator.itemsInUse();
    }
    return bytes;
}

size_t SizeClassMalloc::chunkPages()
{
    size_t pages = 0;
    for (SizeClass& sizeClass : m_classes) {
        SpinLockGuard lock(sizeClass.lock);
        pages += sizeClass.allocator.chunkCount();
    }
    return pages;
}

void SizeClassMalloc::zero(void* block, size_t size)
{
    std::memset(block, 0, size);
}

} // namespace Gelmo
