// The process-wide allocator of blocks that are neither collected nor plain: small
// blocks in size classes on heap pages, larger ones on whole heap pages.
//
// A request of up to 2,032 bytes takes an item of the smallest of 41 size classes that
// holds it, found through a table indexed by (size + 7) / 8; each class is a FixedAlloc
// behind its own spin lock. In front of the classes every thread keeps a cache: per
// class two lists of free items, the one in use and a full one kept back, so that the
// common allocation and free touch only the thread's own memory. A cache refills from
// its class with every free item of whole chunks (`batchOf`: about kBatchBytes of
// them, at least kMinBatch), so that the items of a chunk, and the cache lines they
// share, go to one thread's cache at a time; a free that finds the list in use full puts the kept list
// back to the class, under one taking of its lock, and keeps the full one instead. An
// item freed by another thread than the one that took it goes into the freeing
// thread's cache (the items of a class are all alike); a cache goes back to the
// classes when its thread ends. Larger requests take a run of whole pages,
// page-aligned, whose length the heap records. Every block is 8-aligned, and its
// usable size is known: the size of the class that the allocator's table records for
// its page, or the pages of its run.
//
// The class of a page is kept apart from the page, one byte per heap page, written
// when the page becomes a chunk of a class: a free reads it from a line that nothing
// else writes, not from the chunk's header, whose line the refills and flushes of
// other threads write.
//
// Without AllocFlags::CanFail a request never answers null. A class that cannot get a
// page even after the heap released memory reports the heap's inconsistent state
// "Failed to abort", which aborts the heap; a large request fails as heap pages fail.
//
// Once a sampler asks for them (`reportToSampler`), every allocation and free is
// reported to the sampler of the calling thread's collector, when it has one. The
// switch costs the fast paths nothing of their own: while it is on, the owner word that
// lets a thread's cache serve a request holds a value no cache has, so every request
// goes the slow way, which reports it.
//
// The process heap owns the one instance (`global`) and takes it down with it.
#pragma once

#include "memory/AllocFlags.h"
#include "memory/FixedAlloc.h"
#include "platform/SpinLock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace Gelmo {

class GCHeap;

namespace sizeclass {

// Every size up to 64 has a class of its own; above it the classes are spaced so that
// rounding a request up wastes less than an eighth of its block, and chosen among such
// spacings for the fewest bytes left over at the ends of pages.
inline constexpr std::array<uint16_t, 41> kSizes = {
    8,   16,  24,  32,  40,  48,  56,  64,  72,   80,   88,   96,   104,  112,
    128, 144, 160, 176, 200, 224, 248, 280, 312,  336,  368,  400,  448,  504,
    576, 656, 712, 808, 896, 1016, 1040, 1184, 1352, 1376, 1568, 1784, 2032,
};

// The class of each size in units of 8 bytes, rounded up.
inline constexpr std::array<uint8_t, kSizes.back() / 8 + 1> kClassOfUnits = [] {
    std::array<uint8_t, kSizes.back() / 8 + 1> table{};
    size_t index = 0;
    for (size_t units = 0; units < table.size(); ++units) {
        while (kSizes[index] < units * 8)
            ++index;
        table[units] = uint8_t(index);
    }
    return table;
}();

} // namespace sizeclass

class SizeClassMalloc {
public:
    static constexpr size_t kClassCount = sizeclass::kSizes.size();
    static constexpr size_t kLargestClassSize = sizeclass::kSizes.back();
    static constexpr const std::array<uint16_t, kClassCount>& kClassSizes = sizeclass::kSizes;
    // The items of a class that one refill asks for and one list of a cache holds: the
    // items of whole chunks, about kBatchBytes of them, and at least kMinBatch, so that
    // the large classes, of a few items a chunk, do not go to their lock every few
    // requests.
    static constexpr size_t kBatchBytes = 8192;
    static constexpr size_t kMinBatch = 8;
    static constexpr size_t batchOf(size_t index)
    {
        const size_t perChunk = FixedAlloc::kMaxItemSize / kClassSizes[index];
        const size_t byBytes = kBatchBytes / (perChunk * kClassSizes[index]);
        const size_t byItems = (kMinBatch + perChunk - 1) / perChunk;
        return std::max({size_t(1), byBytes, byItems}) * perChunk;
    }

    explicit SizeClassMalloc(GCHeap& heap);
    ~SizeClassMalloc();

    SizeClassMalloc(const SizeClassMalloc&) = delete;
    SizeClassMalloc& operator=(const SizeClassMalloc&) = delete;

    void* alloc(size_t size, AllocFlags flags = AllocFlags::None);

    // Null is accepted.
    void free(void* block);

    // The usable size of a block of this allocator.
    size_t size(const void* block) const;

    // The instance of the process heap; null when there is no heap.
    static SizeClassMalloc* global();
    static void* allocGlobal(size_t size, AllocFlags flags = AllocFlags::None);
    static void freeGlobal(void* block);

    // From now on, every allocation and free of this allocator is told to the sampler of
    // the calling thread's collector; there is no way back.
    void reportToSampler();
    bool reportsToSampler() const { return fastOwner() != this; }

    // The class that serves `size` (at most kLargestClassSize).
    static size_t classIndex(size_t size) { return sizeclass::kClassOfUnits[(size + 7) / 8]; }

    // What the heap still counts at its destruction: bytes of items in use, over all
    // classes (items waiting in the threads' caches are not in use), and the pages the
    // classes hold.
    size_t smallBytesInUse();
    size_t chunkPages();

private:
    struct alignas(64) SizeClass {
        SizeClass(size_t itemSize, GCHeap& heap)
            : allocator(itemSize, &heap)
        {
        }
        platform::vmpi_spin_lock_t lock;
        FixedAlloc allocator;
    };

    template <size_t... Index>
    static std::array<SizeClass, kClassCount> makeClasses(GCHeap& heap, std::index_sequence<Index...>)
    {
        return {SizeClass(kClassSizes[Index], heap)...};
    }

    struct ThreadCache;
    friend struct ThreadCache;
    // The calling thread's cache, which serves one allocator at a time.
    static thread_local ThreadCache t_cache;

    // The owner a thread's cache must have for a request to take the fast path.
    const void* fastOwner() const { return m_fastOwner.load(std::memory_order_relaxed); }

    size_t classOf(const void* block) const;
    void* allocSlow(ThreadCache& cache, size_t index, AllocFlags flags);
    void freeSlow(ThreadCache& cache, SizeClassMalloc* owner, void* block, size_t index);
    void freeToCache(ThreadCache& cache, void* block, size_t index);
    __attribute__((noinline)) void freeToFullCache(ThreadCache& cache, void* block, size_t index);
    static void sampleAlloc(void* block, size_t size);
    static void sampleFree(void* block, size_t size);
    void* allocFromClass(size_t index, AllocFlags flags);
    void* allocAndRefill(ThreadCache& cache, size_t index, AllocFlags flags);
    void flush(void* list, size_t index);
    void freeToClass(void* block, size_t index);
    bool adopt(ThreadCache& cache);
    void* newChunk(size_t index, AllocFlags flags);
    void* allocLarge(size_t size, AllocFlags flags);
    void freeLarge(void* block);
    static void zero(void* block, size_t size);

    GCHeap& m_heap;
    std::array<SizeClass, kClassCount> m_classes;
    // The class of each heap page that is or was a chunk of this allocator, indexed from
    // the heap's base; read and written with relaxed atomic operations.
    uint8_t* m_classOfPage = nullptr;
    size_t m_classOfPageBytes = 0;
    // The heap's base, beside the table that a free reads with it.
    uintptr_t m_heapBase = 0;
    // This allocator, or, once its requests are reported to a sampler, a word no cache
    // holds.
    std::atomic<const void*> m_fastOwner{this};
};

// The base of a plain class whose objects live in the process heap's size-class
// allocator (records that a collector root covers whole, say); a failed allocation
// throws std::bad_alloc. List it after the class's other bases. The allocator's blocks
// are aligned to 8 bytes: a class that needs more (one holding a mutex) does not compile.
class SizeClassAllocated {
public:
    static void* operator new(size_t size);
    static void* operator new(size_t size, std::align_val_t alignment) = delete;
    static void operator delete(void* block);
};

} // namespace Gelmo
