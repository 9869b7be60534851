#include "memory/SizeClassMalloc.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/SamplerHooks.h"
#include "platform/Assert.h"
#include "platform/SystemInfo.h"
#include "platform/VirtualMemory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace Gelmo {

namespace {

// A refill takes at most this many chunks, however few free items each has.
constexpr size_t kMaxChunksPerRefill = 16;

// What the fast paths compare a cache's owner with while requests are reported.
constexpr char kReportingOwner = 0;

constexpr std::array<uint16_t, SizeClassMalloc::kClassCount> kBatchOfClass = [] {
    std::array<uint16_t, SizeClassMalloc::kClassCount> batches{};
    for (size_t i = 0; i < batches.size(); ++i)
        batches[i] = uint16_t(SizeClassMalloc::batchOf(i));
    return batches;
}();

void* nextOf(void* item)
{
    void* next;
    std::memcpy(&next, item, sizeof next);
    return next;
}

} // namespace

// A thread's free items, per class two lists linked through the items' first words:
// `head`, the one allocations take from and frees add to, and `older`, a list that was
// full when a free found `head` full, kept for the next allocation that finds `head`
// empty. Their counts are atomic only so that smallBytesInUse may read them from
// another thread; the owning thread alone writes them, with plain stores.
struct SizeClassMalloc::ThreadCache {
    struct Bin {
        void* head = nullptr;
        void* older = nullptr;
        std::atomic<uint32_t> headCount{0};
        std::atomic<uint32_t> olderCount{0};

        uint32_t inHead() const { return headCount.load(std::memory_order_relaxed); }
        uint32_t inOlder() const { return olderCount.load(std::memory_order_relaxed); }
        void setHead(uint32_t count) { headCount.store(count, std::memory_order_relaxed); }
        void setOlder(uint32_t count) { olderCount.store(count, std::memory_order_relaxed); }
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
        bin.head = nextOf(item);
        bin.setHead(bin.inHead() - 1);
        return item;
    }
    void push(size_t index, void* item)
    {
        Bin& bin = bins[index];
        std::memcpy(item, &bin.head, sizeof(void*));
        bin.head = item;
        bin.setHead(bin.inHead() + 1);
    }
    // Adds the items a refill took from a chunk, which are this thread's alone now:
    // they are linked without the class's lock.
    void fill(size_t index, const FixedAlloc::ChunkItems& items)
    {
        Bin& bin = bins[index];
        bin.head = items.link(bin.head);
        bin.setHead(bin.inHead() + items.count);
    }
    // Takes the kept list for allocations; false when there is none.
    bool useOlder(size_t index)
    {
        Bin& bin = bins[index];
        if (!bin.older)
            return false;
        bin.head = std::exchange(bin.older, nullptr);
        bin.setHead(bin.inOlder());
        bin.setOlder(0);
        return true;
    }
    // Keeps the full list in use and starts an empty one; answers the list kept before,
    // which the caller puts back to the class (null when there was none).
    void* keepHead(size_t index)
    {
        Bin& bin = bins[index];
        void* const dropped = bin.older;
        bin.older = std::exchange(bin.head, nullptr);
        bin.setOlder(bin.inHead());
        bin.setHead(0);
        return dropped;
    }
    // Forgets every item, as the owner dies with the pages that hold them.
    void drop()
    {
        for (Bin& bin : bins) {
            bin.head = bin.older = nullptr;
            bin.setHead(0);
            bin.setOlder(0);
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
    for (size_t index = 0; index < kClassCount; ++index) {
        allocator->flush(bins[index].head, index);
        allocator->flush(bins[index].older, index);
    }
    drop();
    unlink();
    owner.store(nullptr, std::memory_order_relaxed);
}

constinit thread_local SizeClassMalloc::ThreadCache SizeClassMalloc::t_cache;

SizeClassMalloc::SizeClassMalloc(GCHeap& heap)
    : m_heap(heap)
    , m_classes(makeClasses(heap, std::make_index_sequence<kClassCount>()))
{
    // Pages never made chunks cost nothing: the system backs the table on first use.
    const size_t systemPage = platform::systemPageSize();
    m_classOfPageBytes = (heap.reservedPages() + systemPage - 1) / systemPage * systemPage;
    m_classOfPage = static_cast<uint8_t*>(platform::reserveAddressSpace(m_classOfPageBytes));
    m_heapBase = uintptr_t(heap.base());
    if (!m_classOfPage || !platform::commitMemory(m_classOfPage, m_classOfPageBytes))
        TARMO_FATAL("no memory for the size classes' table of pages");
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
    platform::releaseAddressSpace(m_classOfPage, m_classOfPageBytes);
}

void* SizeClassMalloc::alloc(size_t size, AllocFlags flags)
{
    if (size > kLargestClassSize)
        return allocLarge(size, flags);
    const size_t index = classIndex(size);
    ThreadCache& cache = t_cache;
    if (cache.owner.load(std::memory_order_relaxed) == fastOwner() && cache.bins[index].head) [[likely]] {
        void* const item = cache.pop(index);
        // Calls only in tail position: the common path saves no register.
        if (hasFlag(flags, AllocFlags::Zero))
            return std::memset(item, 0, kClassSizes[index]);
        return item;
    }
    return allocSlow(cache, index, flags);
}

void* SizeClassMalloc::allocSlow(ThreadCache& cache, size_t index, AllocFlags flags)
{
    // While requests are reported, a cache that could serve this one comes here too.
    const bool cached = cache.owner.load(std::memory_order_relaxed) == this && cache.bins[index].head;
    void* const item = cached ? cache.pop(index) : allocAndRefill(cache, index, flags);
    if (!item)
        return nullptr;
    if (reportsToSampler()) [[unlikely]]
        sampleAlloc(item, kClassSizes[index]);
    if (hasFlag(flags, AllocFlags::Zero))
        zero(item, kClassSizes[index]);
    return item;
}

void SizeClassMalloc::reportToSampler()
{
    m_fastOwner.store(&kReportingOwner, std::memory_order_relaxed);
}

void SizeClassMalloc::sampleAlloc(void* block, size_t size)
{
    if (GC* gc = GC::current(); gc && gc->sampler())
        gc->sampler()->recordAllocation(block, size);
}

void SizeClassMalloc::sampleFree(void* block, size_t size)
{
    if (GC* gc = GC::current(); gc && gc->sampler())
        gc->sampler()->recordDeallocation(block, size);
}

void* SizeClassMalloc::allocAndRefill(ThreadCache& cache, size_t index, AllocFlags flags)
{
    SizeClassMalloc* const owner = cache.owner.load(std::memory_order_relaxed);
    if (owner != this && (owner || !adopt(cache)))
        return allocFromClass(index, flags);
    if (cache.useOlder(index))
        return cache.pop(index);
    SizeClass& sizeClass = m_classes[index];
    const size_t batch = kBatchOfClass[index];
    FixedAlloc::ChunkItems taken[kMaxChunksPerRefill];
    size_t chunks = 0;
    size_t count = 0;
    {
        platform::SpinLockGuard lock(sizeClass.lock);
        while (count < batch && chunks < kMaxChunksPerRefill) {
            taken[chunks] = sizeClass.allocator.takeChunkItems();
            if (taken[chunks].count == 0)
                break;
            count += taken[chunks++].count;
        }
    }
    // The first chunk's items end up in front.
    for (size_t i = chunks; i-- > 0;)
        cache.fill(index, taken[i]);
    // The class has no free item left: new chunks make up the batch. Only the first
    // must be had; the others are asked for as they may fail. The cache holds what it
    // took before each: the heap may call the out-of-memory callbacks, which may
    // allocate on this thread.
    for (; count < batch && chunks < kMaxChunksPerRefill; ++chunks) {
        void* page = newChunk(index, chunks == 0 ? flags : AllocFlags::CanFail);
        if (!page) {
            if (chunks == 0)
                return nullptr;
            break;
        }
        FixedAlloc::ChunkItems fresh;
        {
            platform::SpinLockGuard lock(sizeClass.lock);
            sizeClass.allocator.addChunk(page);
            // The chunk just added is the first with free items.
            fresh = sizeClass.allocator.takeChunkItems();
        }
        TARMO_ASSERT(fresh.page == page);
        cache.fill(index, fresh);
        count += fresh.count;
    }
    // An out-of-memory callback run by a later chunk's request may have taken every
    // item this refill put in the cache; the class itself then answers.
    if (!cache.bins[index].head) [[unlikely]]
        return allocFromClass(index, flags);
    return cache.pop(index);
}

void* SizeClassMalloc::allocFromClass(size_t index, AllocFlags flags)
{
    SizeClass& sizeClass = m_classes[index];
    {
        platform::SpinLockGuard lock(sizeClass.lock);
        if (void* item = sizeClass.allocator.allocFromChunks())
            return item;
    }
    void* page = newChunk(index, flags);
    if (!page)
        return nullptr;
    platform::SpinLockGuard lock(sizeClass.lock);
    sizeClass.allocator.addChunk(page);
    return sizeClass.allocator.allocFromChunks();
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

void SizeClassMalloc::flush(void* list, size_t index)
{
    if (!list)
        return;
    platform::SpinLockGuard lock(m_classes[index].lock);
    while (list) {
        void* const item = list;
        list = nextOf(item);
        FixedAlloc::free(item);
    }
}

void* SizeClassMalloc::newChunk(size_t index, AllocFlags flags)
{
    // The class lock is not held while the heap works: the heap may call the
    // out-of-memory callbacks, which may free blocks of this very class.
    FixedAlloc& allocator = m_classes[index].allocator;
    void* page = allocator.createChunk(AllocFlags::CanFail);
    if (!page) {
        if (hasFlag(flags, AllocFlags::CanFail))
            return nullptr;
        if (m_heap.releaseMemory(1))
            page = allocator.createChunk(AllocFlags::CanFail);
        if (!page)
            GCHeap::inconsistentState("Failed to abort");
    }
    // Before any item of the page is handed out; the line is written only when the page
    // changes class.
    uint8_t* const entry = m_classOfPage + (uintptr_t(page) - m_heapBase) / GCHeap::kBlockSize;
    if (__atomic_load_n(entry, __ATOMIC_RELAXED) != index)
        __atomic_store_n(entry, uint8_t(index), __ATOMIC_RELAXED);
    return page;
}

size_t SizeClassMalloc::classOf(const void* block) const
{
    // A block of another allocator, or no block at all.
    TARMO_ASSERT(m_heap.pageKind(block) == PageKind::SmallObjects);
    const size_t index = __atomic_load_n(m_classOfPage + (uintptr_t(block) - m_heapBase) / GCHeap::kBlockSize, __ATOMIC_RELAXED);
    TARMO_ASSERT(FixedAlloc::owner(block) == &m_classes[index].allocator);
    return index;
}

void* SizeClassMalloc::allocLarge(size_t size, AllocFlags flags)
{
    const size_t pages = size / GCHeap::kBlockSize + (size % GCHeap::kBlockSize != 0);
    void* const block = m_heap.allocPages(pages, flags, PageUse::LargeObject);
    if (block && reportsToSampler()) [[unlikely]]
        sampleAlloc(block, pages * GCHeap::kBlockSize);
    return block;
}

// The common free's own work, kept inline in it; a full list is put back out of line,
// so that the common path saves no register.
__attribute__((always_inline)) inline void SizeClassMalloc::freeToCache(ThreadCache& cache, void* block, size_t index)
{
    if (cache.bins[index].inHead() >= kBatchOfClass[index]) [[unlikely]] {
        freeToFullCache(cache, block, index);
        return;
    }
    cache.push(index, block);
}

void SizeClassMalloc::freeToFullCache(ThreadCache& cache, void* block, size_t index)
{
    flush(cache.keepHead(index), index);
    cache.push(index, block);
}

void SizeClassMalloc::free(void* block)
{
    if (!block)
        return;
    if (uintptr_t(block) % GCHeap::kBlockSize == 0) {
        freeLarge(block);
        return;
    }
    const size_t index = classOf(block);
    ThreadCache& cache = t_cache;
    SizeClassMalloc* const owner = cache.owner.load(std::memory_order_relaxed);
    if (owner == fastOwner()) [[likely]] {
        freeToCache(cache, block, index);
        return;
    }
    freeSlow(cache, owner, block, index);
}

void SizeClassMalloc::freeSlow(ThreadCache& cache, SizeClassMalloc* owner, void* block, size_t index)
{
    if (reportsToSampler()) [[unlikely]]
        sampleFree(block, kClassSizes[index]);
    if (owner == this || (!owner && adopt(cache)))
        freeToCache(cache, block, index);
    else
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
    if (reportsToSampler()) [[unlikely]]
        sampleFree(block, m_heap.sizeOfBlock(block) * GCHeap::kBlockSize);
    m_heap.freePages(block);
}

size_t SizeClassMalloc::size(const void* block) const
{
    if (uintptr_t(block) % GCHeap::kBlockSize == 0)
        return m_heap.sizeOfBlock(block) * GCHeap::kBlockSize;
    return kClassSizes[classOf(block)];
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
            bytes -= kClassSizes[index] * (cache->bins[index].inHead() + cache->bins[index].inOlder());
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

void* SizeClassAllocated::operator new(size_t size)
{
    if (void* block = SizeClassMalloc::allocGlobal(size))
        return block;
    throw std::bad_alloc();
}

void SizeClassAllocated::operator delete(void* block)
{
    SizeClassMalloc::freeGlobal(block);
}

} // namespace Gelmo
