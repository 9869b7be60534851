// The process page heap: every page of the collector and of the size-class allocator
// comes from here.
//
// There is one heap per process. It reserves one range of address space when it is
// created and hands out runs of 4,096-byte pages from it; nothing it gives out ever
// moves. For the allocators built on it:
//
//   allocPages(count, flags, kind)  a page-aligned run of `count` pages. `kind` goes
//                                   into the page map: SmallObjects marks every page 1;
//                                   LargeObject marks the first page 3 and the others 2.
//   freePages(start)                gives back the run that begins at `start`; the
//                                   heap remembers its length.
//   sizeOfBlock(start)              the length in pages of the run that begins there.
//   contains(p), pageKind(p)        the page map, readable without a lock from any
//                                   thread: whether p lies in the heap's range and what
//                                   the page that holds p is (Free for a page nobody
//                                   holds). largeObjectStart(p) walks back over the
//                                   continuation pages of a large run to its first page.
//   pagesInUse(), pagesHeld()       counters, readable without a lock: pages handed out,
//                                   and pages the heap holds memory for.
//
// The hard limit bounds the pages in use: a request that would pass it fails, as does
// one the system cannot back. Without AllocFlags::CanFail such a failure does not return
// null: the heap aborts.
//
// Pages given back stay with the heap for reuse. When the configuration lets it, the
// heap returns the memory of free pages to the system once it holds many more free
// pages than its initial size and its pages in use.
#pragma once

#include "memory/AllocFlags.h"
#include "memory/SpinLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Gelmo {

// What the page map says about a page.
enum class PageKind : uint8_t {
    Free = 0,
    SmallObjects = 1,
    LargeContinuation = 2,
    LargeFirst = 3,
};

// How allocPages marks the run it hands out.
enum class PageUse : uint8_t {
    SmallObjects,
    LargeObject,
};

class GCHeap {
public:
    static constexpr size_t kBlockSize = 4096;

    struct Config {
        // Pages the heap commits when it is created, ready for use.
        size_t initialSize = 512;
        // Hard and soft limits in pages; 0 means none.
        size_t hardLimit = 0;
        size_t softLimit = 0;
        // The process exit status after an out-of-memory abort; 0 means none.
        int exitStatus = 0;
        // Whether the heap may give the memory of free pages back to the system.
        bool mayDecommit = true;
    };

    GCHeap(const GCHeap&) = delete;
    GCHeap& operator=(const GCHeap&) = delete;

    // Creates the process heap from a copy of `config`. A heap that already exists
    // stays as it is and the call answers false. False as well when the system has no
    // address space for it.
    static bool create(const Config& config);
    static bool init(const Config& config) { return create(config); }

    // Destroys the process heap and answers the bytes still allocated from it; 0 when
    // there is no heap. Every page goes back to the system.
    static size_t destroy();
    static size_t destroyInstance() { return destroy(); }

    // The process heap, or null.
    static GCHeap* instance() { return s_instance.load(std::memory_order_acquire); }

    // The one global spin lock of heap entry. The first initialisation clears it; later
    // ones do nothing until a reset clears the lock and that mark.
    static vmpi_spin_lock_t& globalLock() { return s_globalLock; }
    static void initGlobalLock();
    static void initSpinLock() { initGlobalLock(); }
    static void resetGlobalLock();

    // Pages: see the top of this file.
    void* allocPages(size_t count, AllocFlags flags = AllocFlags::None, PageUse use = PageUse::LargeObject);
    void freePages(void* start);
    size_t sizeOfBlock(const void* start) const;

    bool contains(const void* p) const
    {
        return uintptr_t(p) - uintptr_t(m_base) < m_reservedPages * kBlockSize;
    }
    PageKind pageKind(const void* p) const
    {
        if (!contains(p))
            return PageKind::Free;
        return PageKind(__atomic_load_n(&m_pageMap[pageIndex(p)], __ATOMIC_RELAXED));
    }
    // The first page of the large run that holds p; null when p is not in a large run.
    void* largeObjectStart(const void* p) const;

    // Counters in pages.
    size_t pagesInUse() const { return m_pagesInUse.load(std::memory_order_relaxed); }
    size_t pagesHeld() const
    {
        return m_pagesMapped.load(std::memory_order_relaxed) - m_pagesDecommitted.load(std::memory_order_relaxed);
    }
    size_t pagesFree() const { return pagesHeld() - pagesInUse(); }
    // The largest run the heap can ever hand out.
    size_t reservedPages() const { return m_reservedPages; }
    // The first address of the reserved range, for tables indexed by page.
    const void* base() const { return m_base; }

    // Limits in pages; 0 means none. The live heap's limits can change at any time.
    size_t hardLimit() const { return m_hardLimit.load(std::memory_order_relaxed); }
    size_t softLimit() const { return m_softLimit.load(std::memory_order_relaxed); }
    void setHardLimit(size_t pages) { m_hardLimit.store(pages, std::memory_order_relaxed); }
    void setSoftLimit(size_t pages) { m_softLimit.store(pages, std::memory_order_relaxed); }

    int exitStatus() const { return m_exitStatus.load(std::memory_order_relaxed); }
    void setExitStatus(int status) { m_exitStatus.store(status, std::memory_order_relaxed); }
    bool mayDecommit() const { return m_config.mayDecommit; }
    const Config& config() const { return m_config; }

    // The out-of-memory abort. Does not return.
    [[noreturn]] static void abortOutOfMemory();

private:
    friend struct std::default_delete<GCHeap>;
    struct PageInfo;

    explicit GCHeap(const Config& config);
    ~GCHeap();

    bool reserve();

    size_t pageIndex(const void* p) const { return (uintptr_t(p) - uintptr_t(m_base)) / kBlockSize; }
    char* pageAddress(size_t index) const { return m_base + index * kBlockSize; }

    // Steps of allocation and release, under the page lock.
    void* tryAllocPages(size_t count, PageUse use);
    bool admits(size_t count) const;
    size_t takeFreeRun(size_t count);
    bool grow(size_t count);
    void markInUse(size_t start, size_t count, PageUse use);
    void releaseRun(size_t start);
    void insertFreeRun(size_t start, size_t length);
    void removeFreeRun(size_t start);
    bool shouldDecommit() const;
    void decommitFreeRuns();

    void* allocPagesAfterFailure(size_t count, AllocFlags flags, PageUse use);

    static std::atomic<GCHeap*> s_instance;
    static vmpi_spin_lock_t s_globalLock;
    static std::atomic<bool> s_globalLockInitialised;

    static constexpr uint32_t kNoPage = UINT32_MAX;
    // Free runs are kept in lists by the power of two of their length.
    static constexpr size_t kFreeLists = 33;

    Config m_config;
    std::atomic<size_t> m_hardLimit;
    std::atomic<size_t> m_softLimit;
    std::atomic<int> m_exitStatus;

    char* m_base = nullptr;
    size_t m_reservedPages = 0;
    // One byte per reserved page, the page map; and the heap's own record of each page.
    uint8_t* m_pageMap = nullptr;
    PageInfo* m_pageInfo = nullptr;
    size_t m_metadataBytes = 0;

    // Guards the free lists, the page records and the map's writers.
    vmpi_spin_lock_t m_pageLock;
    uint32_t m_freeLists[kFreeLists];
    std::atomic<size_t> m_pagesInUse{0};
    // Pages below this index are committed; the decommitted ones among them are free.
    std::atomic<size_t> m_pagesMapped{0};
    std::atomic<size_t> m_pagesDecommitted{0};
};

using HeapConfiguration = GCHeap::Config;

} // namespace Gelmo
