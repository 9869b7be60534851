#include "memory/SizeClassMalloc.h"

#include "memory/GCHeap.h"
#include "platform/Assert.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace Gelmo {

namespace {

// How many items of a class move between a thread's cache and the class at a time:
// about kBatchBytes of them, at least 4 and at most 64. A cache holds at most two
// batches of a class; a free beyond that flushes the older batch.
constexpr size_t kBatchBytes = 8192;
constexpr size_t kMinBatch = 4;
constexpr size_t kMaxBatch = 64;
constexpr size_t kCacheBatches = 2;

constexpr std::array<uint8_t, SizeClassMalloc::kClassCount> kBatchOfClass = [] {
    std::array<uint8_t, SizeClassMalloc::kClassCount> batches{};
    for (size_t i = 0; i < batches.size(); ++i)
        batches[i] = uint8_t(std::clamp(kBatchBytes / sizeclass::kSizes[i], kMinBatch, kMaxBatch));
    return batches;
}();

} // namespace

// A thread's free lists, one per class, linked through the items' first words. The
// counts are atomic only so that smallBytesInUse may read them from another thread;
// the owning thread alone writes them, with plain stores.
struct SizeClassMalloc::ThreadCache {
    struct Bin {
        void* head = nullptr;
        std::atomic<uint32_t> count{0};
    };

    // Every cache that has an owner, so that the owner can leave them when it dies and
    // count what they hold. Guarded by s_registryLock, as are `owner`'s changes.
    static std::mutex s_registryLock;
    static ThreadCache* s_registry;

    constexpr ThreadCache() = default;
    ThreadCache(const ThreadCache&) = delete;
    ThreadCache& operator=(const ThreadCache&) = delete;
    // The thread ends: its items go back to their classes.
    ~ThreadCache();

    void* pop(size_t index)
    {
        Bin& bin = bins[index];
        void* item = bin.head;
        std::memcpy(&bin.head, item, sizeof(void*));
        bin.count.store(bin.count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        return item;
    }
    // Answers the items now in the bin.
    uint32_t push(size_t index, void* item)
    {
        Bin& bin = bins[index];
        std::memcpy(item, &bin.head, sizeof(void*));
        bin.head = item;
        const uint32_t count = bin.count.load(std::memory_order_relaxed) + 1;
        bin.count.store(count, std::memory_order_relaxed);
        return count;
    }
    // Forgets every item, as the owner dies with the pages that hold them.
    void drop()
    {
        for (Bin& bin : bins) {
            bin.head = nullptr;
            bin.count.store(0, std::memory_order_relaxed);
        }
    }
    void link()
    {
        previous = nullptr;
        next = s_registry;
        if (next)
            next->previous = this;
        s_registry = this;
    }
    void unlink()
    {
        (previous ? previous->next : s_registry) = next;
        if (next)
            next->previous = previous;
        previous = next = nullptr;
    }

    std::atomic<SizeClassMalloc*> owner{nullptr};
    ThreadCache* previous = nullptr;
    ThreadCache* next = nullptr;
    Bin bins[kClassCount];
};

std::mutex SizeClassMalloc::ThreadCache::s_registryLock;
SizeClassMalloc::ThreadCache* SizeClassMalloc::ThreadCache::s_registry = nullptr;

SizeClassMalloc::ThreadCache::~ThreadCache()
{
    std::lock_guard lock(s_registryLock);
    SizeClassMalloc* const allocator = owner.load(std::memory_order_relaxed);
    if (!allocator)
        return;
    for (size_t index = 0; index < kClassCount; ++index)
        allocator->flush(*this, index, bins[index].count.load(std::memory_order_relaxed));
    unlink();
    owner.store(nullptr, std::memory_order_relaxed);
}

constinit thread_local SizeClassMalloc::ThreadCache SizeClassMalloc::t_cache;

SizeClassMalloc::SizeClassMalloc(GCHeap& heap)
    : m_heap(heap)
    , m_classes(makeClasses(heap, std::make_index_sequence<kClassCount>()))
{
}

SizeClassMalloc::~SizeClassMalloc()
{
    // The caches' items lie on this allocator's pages, which go with it.
    std::lock_guard lock(ThreadCache::s_registryLock);
    for (ThreadCache* cache = ThreadCache::s_registry; cache;) {
        ThreadCache* const next = cache->next;
        if (cache->owner.load(std::memory_order_relaxed) == this) {
            cache->drop();
            cache->unlink();
            cache->owner.store(nullptr, std::memory_order_relaxed);
        }
        cache = next;
    }
}

void* SizeClassMalloc::alloc(size_t size, AllocFlags flags)
{
    if (size > kLargestClassSize)
        return allocLarge(size, flags);
    const size_t index = classIndex(size);
    ThreadCache& cache = t_cache;
    void* item;
    if (cache.owner.load(std::memory_order_relaxed) == this && cache.bins[index].head) [[likely]] {
        item = cache.pop(index);
    } else {
        item = allocAndRefill(cache, index, flags);
        if (!item)
            return nullptr;
    }
    if (hasFlag(flags, AllocFlags::Zero))
        zero(item, kClassSizes[index]);
    return item;
}

void* SizeClassMalloc::allocAndRefill(ThreadCache& cache, size_t index, AllocFlags flags)
{
    SizeClass& sizeClass = m_classes[index];
    SizeClassMalloc* const owner = cache.owner.load(std::memory_order_relaxed);
    if (owner != this && (owner || !adopt(cache)))
        return allocFromClass(sizeClass, flags);
    void* item;
    {
        platform::SpinLockGuard lock(sizeClass.lock);
        item = sizeClass.allocator.allocFromChunks();
        for (size_t i = 1; item && i < kBatchOfClass[index]; ++i) {
            void* more = sizeClass.allocator.allocFromChunks();
            if (!more)
                break;
            cache.push(index, more);
        }
    }
    return item ? item : allocWithNewChunk(sizeClass, flags);
}

void* SizeClassMalloc::allocFromClass(SizeClass& sizeClass, AllocFlags flags)
{
    void* item;
    {
        platform::SpinLockGuard lock(sizeClass.lock);
        item = sizeClass.allocator.allocFromChunks();
    }
    return item ? item : allocWithNewChunk(sizeClass, flags);
}

bool SizeClassMalloc::adopt(ThreadCache& cache)
{
    std::lock_guard lock(ThreadCache::s_registryLock);
    if (cache.owner.load(std::memory_order_relaxed))
        return false; // another allocator's: this one goes to its classes directly
    cache.owner.store(this, std::memory_order_relaxed);
    cache.link();
    return true;
}

void SizeClassMalloc::flush(ThreadCache& cache, size_t index, size_t count)
{
    if (count == 0)
        return;
    SizeClass& sizeClass = m_classes[index];
    platform::SpinLockGuard lock(sizeClass.lock);
    for (size_t i = 0; i < count; ++i)
        FixedAlloc::free(cache.pop(index));
}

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
    platform::SpinLockGuard lock(sizeClass.lock);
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
    const size_t index = classIndex(FixedAlloc::itemSizeOf(block));
    // A block of another allocator, or no block at all.
    TARMO_ASSERT(FixedAlloc::owner(block) == &m_classes[index].allocator);
    ThreadCache& cache = t_cache;
    SizeClassMalloc* const owner = cache.owner.load(std::memory_order_relaxed);
    if (owner == this || (!owner && adopt(cache))) [[likely]] {
        if (cache.push(index, block) > kCacheBatches * kBatchOfClass[index])
            flush(cache, index, kBatchOfClass[index]);
        return;
    }
    freeToClass(block, index);
}

void SizeClassMalloc::freeToClass(void* block, size_t index)
{
    platform::SpinLockGuard lock(m_classes[index].lock);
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
        platform::SpinLockGuard lock(sizeClass.lock);
        bytes += sizeClass.allocator.itemSize() * sizeClass.allocator.itemsInUse();
    }
    std::lock_guard lock(ThreadCache::s_registryLock);
    for (const ThreadCache* cache = ThreadCache::s_registry; cache; cache = cache->next) {
        if (cache->owner.load(std::memory_order_relaxed) != this)
            continue;
        for (size_t index = 0; index < kClassCount; ++index)
            bytes -= kClassSizes[index] * cache->bins[index].count.load(std::memory_order_relaxed);
    }
    return bytes;
}

size_t SizeClassMalloc::chunkPages()
{
    size_t pages = 0;
    for (SizeClass& sizeClass : m_classes) {
        platform::SpinLockGuard lock(sizeClass.lock);
        pages += sizeClass.allocator.chunkCount();
    }
    return pages;
}

void SizeClassMalloc::zero(void* block, size_t size)
{
    std::memset(block, 0, size);
}

} // namespace Gelmo
