// The process page heap: every page of the collector and of the size-class allocator
// comes from here.
//
// There is one heap per process. It reserves one range of address space when it is
// created and hands out runs of 4,096-byte pages from it; nothing it gives out ever
// moves. For the allocators built on it:
//
//   allocPages(count, flags, use)   a page-aligned run of `count` pages. `use` goes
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
// The limits count the pages in use and, rounded up to pages, the bytes of the plain
// allocator (`systemAlloc`), so that they bound the runtime's memory as a whole. A
// request that would pass the hard limit fails, as does one the system cannot back.
// Without AllocFlags::CanFail such a failure does not return null: the heap asks its
// out-of-memory callbacks to release memory, retries once, and aborts when that fails
// too. A request may therefore call the callbacks, and may throw `HeapAbort` to the
// thread's entry record: allocate with no spin lock held. The first request that takes
// the heap past its soft limit tells the callbacks too.
//
// The out-of-memory abort is final for the heap: its status becomes Aborted, every live
// heap entry record is marked aborting, and the failing thread unwinds to its record
// at once (or the process ends when the configuration names an exit status, or when
// the thread has no record). Other threads unwind at their next entry check:
// `enterHeap` is the entry protocol that checks.
//
// Pages given back stay with the heap for reuse, and a request takes a free run before
// the heap commits new pages. When the configuration lets it, the heap returns the
// memory of free pages to the system lazily, by the policy of `freeReserve` below: a
// program that frees and takes pages at a steady rate keeps its pages committed.
#pragma once

#include "memory/AllocFlags.h"
#include "memory/HeapEntryRecord.h"
#include "platform/SpinLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Gelmo {

class SizeClassMalloc;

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

enum class MemoryStatus : int32_t {
    // Both arguments of a release request: give back what you can.
    ReleaseRequest = 0,
    Normal = 1,
    SoftLimitReached = 2,
    // After an out-of-memory abort; final.
    Aborted = 3,
};

// An out-of-memory observer. The heap calls it, with none of its locks held, when its
// status changes and when it needs memory released.
class OOMCallback {
public:
    OOMCallback() = default;
    OOMCallback(const OOMCallback&) = delete;
    OOMCallback& operator=(const OOMCallback&) = delete;
    virtual ~OOMCallback() = default;

    // (ReleaseRequest, ReleaseRequest) asks the observer to free what it can; any other
    // pair is the heap's status before and after a change.
    virtual void statusChanged(MemoryStatus from, MemoryStatus to) = 0;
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

    // Creates the process heap from a copy of `config`; the variables of the
    // environment named below override its limits. A heap that already exists stays as
    // it is, but for a non-zero exit status in `config`, and the call answers false.
    // False as well when the system has no address space for the heap.
    static bool create(const Config& config);
    static bool init(const Config& config) { return create(config); }

    // Destroys the process heap and answers the bytes still allocated from it: the
    // items in use in the size classes (at their class size) and every other page still
    // in use, whole; 0 when there is no heap. Every page goes back to the system. Takes
    // the global spin lock, so the caller must not hold it.
    static size_t destroy();
    static size_t destroyInstance() { return destroy(); }

    // The process heap, or null.
    static GCHeap* instance() { return s_instance.load(std::memory_order_acquire); }

    // The one global spin lock of heap entry. The first initialisation clears it; later
    // ones do nothing until a reset clears the lock and that mark.
    static platform::vmpi_spin_lock_t& globalLock() { return s_globalLock; }
    static void initGlobalLock();
    static void initSpinLock() { initGlobalLock(); }
    static void resetGlobalLock();

    // The process-wide size-class allocator, which lives and dies with the heap.
    SizeClassMalloc& sizeClassMalloc() { return *m_sizeClassMalloc; }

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

    // The free pages the heap keeps committed for reuse: the largest of its initial
    // size, kMinimumFreeReserve and one kFreeReserveShareOfInUse-th of the pages in use.
    // Once more free pages than kDecommitHighWaterFactor times the reserve are
    // committed, a release of pages decommits free pages (from the ends of the largest
    // runs) down to the reserve. A release of memory for the out-of-memory callbacks
    // decommits every free page.
    static constexpr size_t kMinimumFreeReserve = 256;
    static constexpr size_t kFreeReserveShareOfInUse = 4;
    static constexpr size_t kDecommitHighWaterFactor = 2;
    size_t freeReserve() const;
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

    // 1 normal, 2 past the soft limit, 3 aborted. Falls back from 2 to 1 when a release
    // brings the heap under its soft limit again.
    MemoryStatus status() const { return m_status.load(std::memory_order_acquire); }

    // Out-of-memory observers. Registering one that is already there does nothing.
    // A removal returns only once no other thread is inside a call of the callback, so
    // the caller may delete it at once; a removal made from inside the callback's own
    // call on the same thread does not wait.
    void addOOMCallback(OOMCallback* callback);
    void removeOOMCallback(OOMCallback* callback);

    // Asks the callbacks in turn to release memory until `pages` pages are available
    // under the hard limit; with no hard limit every callback is asked. False, and
    // nothing done, when the calling thread is already running a release.
    bool releaseMemory(size_t pages);
    // A release of enough pages for `bytes` (all ones: no bound), skipped when this
    // thread is already inside a notification of the callbacks.
    void requestMemoryRelease(size_t bytes = SIZE_MAX);

    // The out-of-memory abort of the calling thread. Does not return: the thread unwinds
    // to its entry record, or the process ends. Never call it from a destructor that
    // runs during unwinding. Inside an `AbortDeferral` the process ends with a message:
    // what could be served was served past the limit first (`deferAbortOutOfMemory`).
    [[noreturn]] static void abortOutOfMemory();
    // The out-of-memory abort of a thread inside an `AbortDeferral`: the heap aborts as
    // above, but the thread's abort is recorded on its entry record, to be raised once
    // its destructors are done, and the caller serves its request past the hard limit.
    // False, and nothing done, outside a deferral or without an entry record.
    static bool deferAbortOutOfMemory();
    // Reports "Inconsistent heap state: <message>" and aborts the heap.
    [[noreturn]] static void inconsistentState(const char* message);

    // Whether heap entry is barred on the calling thread: there is no heap, or the heap
    // has aborted and the thread has no entry record or its record is aborting.
    static bool isAbortPending();

    // The plain allocator's share of the limits: the bytes of its live blocks, in the
    // whole process. `takeSystemBytes` counts a block about to be made and answers
    // false, counting nothing, when that would take the process heap past its hard
    // limit; `giveBackSystemBytes` follows a block freed.
    static size_t systemBytes() { return s_systemBytes.load(std::memory_order_relaxed); }
    static bool takeSystemBytes(size_t bytes);
    static void giveBackSystemBytes(size_t bytes) { s_systemBytes.fetch_sub(bytes, std::memory_order_relaxed); }

    // Pages counted against the limits: pages in use and the plain allocator's bytes.
    size_t usedPages() const { return pagesInUse() + (systemBytes() + kBlockSize - 1) / kBlockSize; }

    // Every allocator calls this after it took memory: the first growth past the soft
    // limit tells the callbacks.
    void noteGrowth()
    {
        const size_t limit = softLimit();
        if (limit != 0 && status() == MemoryStatus::Normal && usedPages() > limit)
            softLimitReached();
    }

    // Users of the player-wide globals.
    void addGlobalUser() { m_globalUsers.fetch_add(1, std::memory_order_relaxed); }
    void removeGlobalUser() { m_globalUsers.fetch_sub(1, std::memory_order_relaxed); }
    int globalUsers() const { return m_globalUsers.load(std::memory_order_relaxed); }

    // The limits the environment sets, in megabytes, read when the heap is created.
    static constexpr const char* kHardLimitVariable = "GELMO_HEAP_LIMIT";
    static constexpr const char* kSoftLimitVariable = "GELMO_HEAP_SOFT_LIMIT";

private:
    friend struct std::default_delete<GCHeap>;
    struct PageInfo;

    explicit GCHeap(const Config& config);
    ~GCHeap();

    bool reserve();
    void applyEnvironmentLimits();

    bool hasAvailable(size_t pages) const;
    void softLimitReached();
    void setStatus(MemoryStatus from, MemoryStatus to);
    void notifyCallbacks(MemoryStatus from, MemoryStatus to, size_t stopWhenAvailable = 0);
    void compactCallbacks();

    size_t pageIndex(const void* p) const { return (uintptr_t(p) - uintptr_t(m_base)) / kBlockSize; }
    char* pageAddress(size_t index) const { return m_base + index * kBlockSize; }

    // Steps of allocation and release, under the page lock.
    void* tryAllocPages(size_t count, PageUse use, bool pastLimit = false);
    bool admits(size_t count) const;
    size_t takeFreeRun(size_t count);
    bool grow(size_t count);
    void markInUse(size_t start, size_t count, PageUse use);
    void releaseRun(size_t start);
    void insertFreeRun(size_t start, size_t length);
    void removeFreeRun(size_t start);
    bool shouldDecommit() const;
    void decommitFreeRuns(size_t keep);
    size_t decommitRunEnd(size_t start, size_t most);

    void* allocPagesAfterFailure(size_t count, PageUse use);
    // The first steps of the out-of-memory abort: the status, the callbacks, the message,
    // and the exit when the configuration names a status.
    static void enterAbortedState();

    static std::atomic<GCHeap*> s_instance;
    static platform::vmpi_spin_lock_t s_globalLock;
    static std::atomic<bool> s_globalLockInitialised;
    static std::atomic<size_t> s_systemBytes;

    static constexpr uint32_t kNoPage = UINT32_MAX;
    // Free runs are kept in lists by the power of two of their length.
    static constexpr size_t kFreeLists = 33;

    Config m_config;
    std::atomic<size_t> m_hardLimit;
    std::atomic<size_t> m_softLimit;
    std::atomic<int> m_exitStatus;
    std::atomic<MemoryStatus> m_status{MemoryStatus::Normal};
    std::atomic<int> m_globalUsers{0};

    // Guards the callback list and the calls in progress. A callback removed while a
    // notification walks the list leaves a null slot, swept when the last walk ends.
    platform::vmpi_spin_lock_t m_callbackLock;
    std::vector<OOMCallback*> m_callbacks;
    size_t m_walkingNotifications = 0;
    // The calls of callbacks in progress, one record on the stack of each calling thread.
    struct CallInProgress;
    CallInProgress* m_callsInProgress = nullptr;
    bool isCalledOnOtherThread(const OOMCallback* callback) const;

    char* m_base = nullptr;
    size_t m_reservedPages = 0;
    // One byte per reserved page, the page map; and the heap's own record of each page.
    uint8_t* m_pageMap = nullptr;
    PageInfo* m_pageInfo = nullptr;
    size_t m_metadataBytes = 0;

    // Guards the free lists, the page records and the map's writers.
    platform::vmpi_spin_lock_t m_pageLock;
    uint32_t m_freeLists[kFreeLists];
    std::atomic<size_t> m_pagesInUse{0};
    // The pages below this count are committed; the decommitted ones among them are
    // free.
    std::atomic<size_t> m_pagesMapped{0};
    std::atomic<size_t> m_pagesDecommitted{0};

    std::unique_ptr<SizeClassMalloc> m_sizeClassMalloc;
};

using HeapConfiguration = GCHeap::Config;

enum class EntryOutcome : uint8_t {
    Completed,
    // An out-of-memory abort unwound the work.
    Aborted,
    // Entry was barred: no heap, or the heap has aborted. The work did not run.
    Barred,
};

// The entry protocol of every call from the system into the runtime: under the global
// spin lock, tests that entry is not barred and builds the heap entry record; then
// releases the lock and runs `work` inside the record. A thread whose current record
// was marked aborting by another thread's abort unwinds to that record here instead.
template <class Work>
EntryOutcome enterHeap(Work&& work, GC* gc = nullptr)
{
    platform::vmpi_spin_lock_t& lock = GCHeap::globalLock();
    platform::OSSpinLockLock(&lock);
    if (GCHeap::isAbortPending()) {
        platform::OSSpinLockUnlock(&lock);
        HeapEntryRecord::unwindIfAborting();
        return EntryOutcome::Barred;
    }
    const bool completed = runEntered(std::forward<Work>(work), gc, [&lock] { platform::OSSpinLockUnlock(&lock); });
    return completed ? EntryOutcome::Completed : EntryOutcome::Aborted;
}

} // namespace Gelmo
