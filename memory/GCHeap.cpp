#include "memory/GCHeap.h"
#include "memory/HeapSerial.h"

#include "memory/SizeClassMalloc.h"
#include "platform/Assert.h"
#include "platform/SystemInfo.h"
#include "platform/Thread.h"
#include "platform/VirtualMemory.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace Gelmo {

// The heap's own record of a page. A free run keeps its length on its first and its
// last page, so that a neighbour given back can find where it starts; its first page
// also links it into the free list of its length. A run in use keeps its length on its
// first page only.
struct GCHeap::PageInfo {
    uint32_t length = 0;
    uint32_t next = kNoPage;
    uint32_t previous = kNoPage;
    // A free page whose memory went back to the system.
    bool decommitted = false;
};

namespace {

// The address space reserved when no limit asks for more: room for any heap a phone
// could hold, and cheap, since a reservation takes no memory.
constexpr size_t kDefaultReservedPages = size_t(1) << 20;
// Page numbers are 32-bit in the heap's records, and kNoPage is not a page.
constexpr size_t kMaxReservedPages = UINT32_MAX - 1;
// The heap commits at least this many pages when it grows, so that small requests do
// not each cost a system call.
constexpr size_t kGrowPages = 16;

size_t freeListFor(size_t length)
{
    return std::bit_width(length) - 1;
}

size_t roundUp(size_t value, size_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// Whether the calling thread runs a release of memory, and how many notifications of
// the callbacks it is inside.
thread_local bool t_releasing = false;
thread_local int t_notifying = 0;

class ReleaseScope {
public:
    ReleaseScope() { t_releasing = true; }
    ~ReleaseScope() { t_releasing = false; }
    ReleaseScope(const ReleaseScope&) = delete;
    ReleaseScope& operator=(const ReleaseScope&) = delete;
};

// A number of megabytes as pages: a decimal integer above 0, nothing else.
std::optional<size_t> pagesFromMegabytes(std::string_view text)
{
    constexpr size_t kPagesPerMegabyte = (1024 * 1024) / GCHeap::kBlockSize;
    size_t megabytes = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, megabytes);
    if (text.empty() || text.front() < '0' || text.front() > '9' || error != std::errc() || stop != end)
        return std::nullopt;
    if (megabytes == 0 || megabytes > kMaxReservedPages / kPagesPerMegabyte)
        return std::nullopt;
    return megabytes * kPagesPerMegabyte;
}

} // namespace

std::atomic<GCHeap*> GCHeap::s_instance{nullptr};
platform::vmpi_spin_lock_t GCHeap::s_globalLock;
std::atomic<bool> GCHeap::s_globalLockInitialised{false};
std::atomic<size_t> GCHeap::s_systemBytes{0};

namespace {
std::atomic<uint64_t> s_heapSerial{0};
} // namespace

uint64_t processHeapSerial()
{
    return s_heapSerial.load(std::memory_order_acquire);
}

GCHeap::GCHeap(const Config& config)
    : m_config(config)
    , m_hardLimit(config.hardLimit)
    , m_softLimit(config.softLimit)
    , m_exitStatus(config.exitStatus)
{
    std::fill(std::begin(m_freeLists), std::end(m_freeLists), kNoPage);
}

GCHeap::~GCHeap()
{
    // Its chunks are pages of this heap.
    m_sizeClassMalloc.reset();
    platform::releaseAddressSpace(m_base, m_reservedPages * kBlockSize);
    platform::releaseAddressSpace(m_pageMap, m_metadataBytes);
}

bool GCHeap::create(const Config& config)
{
    if (GCHeap* existing = instance()) {
        // Whoever asks for an exit status after out of memory still gets it.
        if (config.exitStatus != 0)
            existing->setExitStatus(config.exitStatus);
        return false;
    }
    std::unique_ptr<GCHeap> heap(new GCHeap(config));
    heap->applyEnvironmentLimits();
    if (!heap->reserve())
        return false;
    heap->m_sizeClassMalloc = std::make_unique<SizeClassMalloc>(*heap);
    GCHeap* expected = nullptr;
    if (!s_instance.compare_exchange_strong(expected, heap.get(), std::memory_order_acq_rel))
        return false;
    heap.release();
    s_heapSerial.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

size_t GCHeap::destroy()
{
    platform::SpinLockGuard global(s_globalLock);
    std::unique_ptr<GCHeap> heap(s_instance.exchange(nullptr, std::memory_order_acq_rel));
    if (!heap)
        return 0;
    SizeClassMalloc& small = heap->sizeClassMalloc();
    return small.smallBytesInUse() + (heap->pagesInUse() - small.chunkPages()) * kBlockSize;
}

void GCHeap::initGlobalLock()
{
    if (!s_globalLockInitialised.exchange(true))
        s_globalLock.reset();
}

void GCHeap::resetGlobalLock()
{
    s_globalLock.reset();
    s_globalLockInitialised.store(false);
}

void GCHeap::applyEnvironmentLimits()
{
    struct Limit {
        const char* variable;
        size_t Config::*field;
        std::atomic<size_t>& live;
    };
    const Limit limits[] = {
        {kHardLimitVariable, &Config::hardLimit, m_hardLimit},
        {kSoftLimitVariable, &Config::softLimit, m_softLimit},
    };
    for (const Limit& limit : limits) {
        const std::optional<std::string> value = platform::environmentVariable(limit.variable);
        if (!value)
            continue;
        if (const std::optional<size_t> pages = pagesFromMegabytes(*value)) {
            m_config.*limit.field = *pages;
            limit.live.store(*pages, std::memory_order_relaxed);
        } else {
            std::fprintf(stderr, "%s: ignoring \"%s\", not a positive whole number of megabytes\n", limit.variable,
                         value->c_str());
        }
    }
}

bool GCHeap::reserve()
{
    TARMO_ASSERT(kBlockSize % platform::systemPageSize() == 0);
    m_reservedPages = std::min(std::max({kDefaultReservedPages, m_config.hardLimit, m_config.initialSize}), kMaxReservedPages);
    m_base = static_cast<char*>(platform::reserveAddressSpace(m_reservedPages * kBlockSize, platform::PageSize::Large));
    if (!m_base)
        return false;

    // The records of pages never touched cost nothing: the system backs them on first use,
    // in small pages, since a heap of a few megabytes reads a few kilobytes of them.
    const size_t mapBytes = roundUp(m_reservedPages, alignof(PageInfo));
    m_metadataBytes = roundUp(mapBytes + m_reservedPages * sizeof(PageInfo), platform::systemPageSize());
    void* metadata = platform::reserveAddressSpace(m_metadataBytes);
    if (!metadata)
        return false;
    m_pageMap = static_cast<uint8_t*>(metadata);
    if (!platform::commitMemory(metadata, m_metadataBytes))
        return false;
    // Zero-filled memory reads as free pages with no length: only the runs in the free
    // lists are read for their links, and those are set when a run goes in.
    m_pageInfo = reinterpret_cast<PageInfo*>(m_pageMap + mapBytes);

    platform::SpinLockGuard lock(m_pageLock);
    return m_config.initialSize == 0 || grow(m_config.initialSize);
}

void* GCHeap::allocPages(size_t count, AllocFlags flags, PageUse use)
{
    TARMO_ASSERT(count > 0);
    void* pages = tryAllocPages(count, use);
    if (!pages) {
        if (hasFlag(flags, AllocFlags::CanFail))
            return nullptr;
        pages = allocPagesAfterFailure(count, use);
    }
    noteGrowth();
    if (hasFlag(flags, AllocFlags::Zero))
        std::memset(pages, 0, count * kBlockSize);
    return pages;
}

void* GCHeap::allocPagesAfterFailure(size_t count, PageUse use)
{
    // A failure inside a release cannot hope for another one: it aborts at once.
    if (releaseMemory(count)) {
        if (void* pages = tryAllocPages(count, use))
            return pages;
    }
    if (deferAbortOutOfMemory()) {
        if (void* pages = tryAllocPages(count, use, true))
            return pages;
    }
    abortOutOfMemory();
}

void GCHeap::freePages(void* start)
{
    if (!start)
        return;
    TARMO_ASSERT(contains(start) && uintptr_t(start) % kBlockSize == 0);
    platform::SpinLockGuard lock(m_pageLock);
    releaseRun(pageIndex(start));
    if (shouldDecommit())
        decommitFreeRuns(freeReserve());
}

size_t GCHeap::sizeOfBlock(const void* start) const
{
    if (pageKind(start) == PageKind::Free || uintptr_t(start) % kBlockSize != 0)
        return 0;
    return m_pageInfo[pageIndex(start)].length;
}

void* GCHeap::largeObjectStart(const void* p) const
{
    PageKind kind = pageKind(p);
    if (kind != PageKind::LargeFirst && kind != PageKind::LargeContinuation)
        return nullptr;
    size_t index = pageIndex(p);
    while (PageKind(__atomic_load_n(&m_pageMap[index], __ATOMIC_RELAXED)) == PageKind::LargeContinuation)
        --index;
    return pageAddress(index);
}

void* GCHeap::tryAllocPages(size_t count, PageUse use, bool pastLimit)
{
    if (count > m_reservedPages)
        return nullptr;
    platform::SpinLockGuard lock(m_pageLock);
    if (!pastLimit && !admits(count))
        return nullptr;
    size_t start = takeFreeRun(count);
    if (start == kNoPage) {
        if (!grow(count))
            return nullptr;
        start = takeFreeRun(count);
        TARMO_ASSERT(start != kNoPage);
    }
    markInUse(start, count, use);
    return pageAddress(start);
}

bool GCHeap::admits(size_t count) const
{
    const size_t limit = hardLimit();
    return limit == 0 || usedPages() + count <= limit;
}

bool GCHeap::takeSystemBytes(size_t bytes)
{
    s_systemBytes.fetch_add(bytes, std::memory_order_relaxed);
    // Counted first, so that two threads cannot both squeeze under the limit.
    const GCHeap* heap = instance();
    const size_t limit = heap ? heap->hardLimit() : 0;
    if (limit != 0 && heap->usedPages() > limit) {
        giveBackSystemBytes(bytes);
        return false;
    }
    return true;
}

size_t GCHeap::takeFreeRun(size_t count)
{
    for (size_t list = freeListFor(count); list < kFreeLists; ++list) {
        for (uint32_t page = m_freeLists[list]; page != kNoPage; page = m_pageInfo[page].next) {
            const size_t length = m_pageInfo[page].length;
            if (length < count)
                continue;
            removeFreeRun(page);
            // Free runs are never neighbours, so the rest is a run of its own.
            if (length > count)
                insertFreeRun(page + count, length - count);
            return page;
        }
    }
    return kNoPage;
}

bool GCHeap::grow(size_t count)
{
    const size_t mapped = m_pagesMapped.load(std::memory_order_relaxed);
    // A free run that ends at the top grows into the new pages.
    size_t freeAtTop = 0;
    if (mapped > 0 && m_pageMap[mapped - 1] == uint8_t(PageKind::Free))
        freeAtTop = m_pageInfo[mapped - 1].length;
    const size_t needed = count - freeAtTop;
    const size_t room = m_reservedPages - mapped;
    if (needed > room)
        return false;
    size_t added = std::min(std::max(needed, kGrowPages), room);
    if (!platform::commitMemory(pageAddress(mapped), added * kBlockSize)) {
        // The system may still have the pages actually asked for.
        if (added == needed || !platform::commitMemory(pageAddress(mapped), needed * kBlockSize))
            return false;
        added = needed;
    }
    m_pagesMapped.store(mapped + added, std::memory_order_relaxed);
    if (freeAtTop) {
        const size_t start = mapped - freeAtTop;
        removeFreeRun(start);
        insertFreeRun(start, freeAtTop + added);
    } else {
        insertFreeRun(mapped, added);
    }
    return true;
}

void GCHeap::markInUse(size_t start, size_t count, PageUse use)
{
    size_t wereDecommitted = 0;
    for (size_t page = start; page < start + count; ++page) {
        PageInfo& info = m_pageInfo[page];
        wereDecommitted += info.decommitted;
        info = PageInfo{};
        PageKind kind = PageKind::SmallObjects;
        if (use == PageUse::LargeObject)
            kind = page == start ? PageKind::LargeFirst : PageKind::LargeContinuation;
        __atomic_store_n(&m_pageMap[page], uint8_t(kind), __ATOMIC_RELAXED);
    }
    m_pageInfo[start].length = uint32_t(count);
    m_pagesDecommitted.fetch_sub(wereDecommitted, std::memory_order_relaxed);
    m_pagesInUse.fetch_add(count, std::memory_order_relaxed);
}

void GCHeap::releaseRun(size_t start)
{
    size_t length = m_pageInfo[start].length;
    // Only the first page of a run in use records its length.
    TARMO_ASSERT(length > 0 && m_pageMap[start] != uint8_t(PageKind::Free));
    TARMO_ASSERT(m_pageMap[start] != uint8_t(PageKind::LargeContinuation));
    for (size_t page = start; page < start + length; ++page) {
        m_pageInfo[page].length = 0;
        __atomic_store_n(&m_pageMap[page], uint8_t(PageKind::Free), __ATOMIC_RELAXED);
    }
    m_pagesInUse.fetch_sub(length, std::memory_order_relaxed);

    if (start > 0 && m_pageMap[start - 1] == uint8_t(PageKind::Free)) {
        const size_t before = m_pageInfo[start - 1].length;
        start -= before;
        removeFreeRun(start);
        length += before;
    }
    const size_t end = start + length;
    if (end < m_pagesMapped.load(std::memory_order_relaxed) && m_pageMap[end] == uint8_t(PageKind::Free)) {
        const size_t after = m_pageInfo[end].length;
        removeFreeRun(end);
        length += after;
    }
    insertFreeRun(start, length);
}

void GCHeap::insertFreeRun(size_t start, size_t length)
{
    PageInfo& first = m_pageInfo[start];
    first.length = uint32_t(length);
    m_pageInfo[start + length - 1].length = uint32_t(length);
    uint32_t& head = m_freeLists[freeListFor(length)];
    first.previous = kNoPage;
    first.next = head;
    if (head != kNoPage)
        m_pageInfo[head].previous = uint32_t(start);
    head = uint32_t(start);
}

void GCHeap::removeFreeRun(size_t start)
{
    PageInfo& first = m_pageInfo[start];
    if (first.previous != kNoPage)
        m_pageInfo[first.previous].next = first.next;
    else
        m_freeLists[freeListFor(first.length)] = first.next;
    if (first.next != kNoPage)
        m_pageInfo[first.next].previous = first.previous;
    first.next = kNoPage;
    first.previous = kNoPage;
}

size_t GCHeap::freeReserve() const
{
    return std::max({m_config.initialSize, kMinimumFreeReserve, pagesInUse() / kFreeReserveShareOfInUse});
}

bool GCHeap::shouldDecommit() const
{
    return m_config.mayDecommit && pagesFree() > kDecommitHighWaterFactor * freeReserve();
}

void GCHeap::decommitFreeRuns(size_t keep)
{
    // The largest runs first: the pages least likely to be taken again soon.
    size_t excess = pagesFree() > keep ? pagesFree() - keep : 0;
    for (size_t list = kFreeLists; list-- > 0 && excess > 0;) {
        for (uint32_t run = m_freeLists[list]; run != kNoPage && excess > 0; run = m_pageInfo[run].next)
            excess -= decommitRunEnd(run, excess);
    }
}

// Decommits up to `most` committed pages of the free run that begins at `start`, from
// its end backwards; answers how many.
size_t GCHeap::decommitRunEnd(size_t start, size_t most)
{
    size_t done = 0;
    size_t page = start + m_pageInfo[start].length;
    while (page > start && done < most) {
        while (page > start && m_pageInfo[page - 1].decommitted)
            --page;
        const size_t end = page;
        while (page > start && !m_pageInfo[page - 1].decommitted && done + (end - page) < most)
            --page;
        if (page == end)
            continue;
        platform::decommitMemory(pageAddress(page), (end - page) * kBlockSize);
        for (size_t p = page; p < end; ++p)
            m_pageInfo[p].decommitted = true;
        done += end - page;
    }
    m_pagesDecommitted.fetch_add(done, std::memory_order_relaxed);
    return done;
}

bool GCHeap::hasAvailable(size_t pages) const
{
    const size_t limit = hardLimit();
    const size_t used = usedPages();
    return limit != 0 && used <= limit && pages <= limit - used;
}

void GCHeap::softLimitReached()
{
    setStatus(MemoryStatus::Normal, MemoryStatus::SoftLimitReached);
}

void GCHeap::setStatus(MemoryStatus from, MemoryStatus to)
{
    // Only the thread that makes the change tells the callbacks.
    if (m_status.compare_exchange_strong(from, to, std::memory_order_acq_rel))
        notifyCallbacks(from, to);
}

void GCHeap::addOOMCallback(OOMCallback* callback)
{
    bool added = true;
    {
        platform::SpinLockGuard lock(m_callbackLock);
        if (std::find(m_callbacks.begin(), m_callbacks.end(), callback) != m_callbacks.end())
            return;
        try {
            m_callbacks.push_back(callback);
        } catch (const std::bad_alloc&) {
            added = false;
        }
    }
    if (!added)
        abortOutOfMemory();
}

struct GCHeap::CallInProgress {
    OOMCallback* callback;
    platform::ThreadId thread;
    CallInProgress* next;
};

void GCHeap::removeOOMCallback(OOMCallback* callback)
{
    {
        platform::SpinLockGuard lock(m_callbackLock);
        const auto at = std::find(m_callbacks.begin(), m_callbacks.end(), callback);
        if (at == m_callbacks.end())
            return;
        if (m_walkingNotifications > 0)
            *at = nullptr;
        else
            m_callbacks.erase(at);
    }
    // A notification that picked the callback up before the removal may still be
    // calling it: the caller is about to delete it.
    for (;;) {
        {
            platform::SpinLockGuard lock(m_callbackLock);
            if (!isCalledOnOtherThread(callback))
                return;
        }
        platform::yieldThread();
    }
}

bool GCHeap::isCalledOnOtherThread(const OOMCallback* callback) const
{
    const platform::ThreadId self = platform::currentThreadId();
    for (const CallInProgress* call = m_callsInProgress; call; call = call->next) {
        if (call->callback == callback && call->thread != self)
            return true;
    }
    return false;
}

void GCHeap::notifyCallbacks(MemoryStatus from, MemoryStatus to, size_t stopWhenAvailable)
{
    // Counts this walk, so that a removal leaves the indices of the list alone.
    struct Walk {
        explicit Walk(GCHeap& heap)
            : heap(heap)
        {
            ++t_notifying;
            platform::SpinLockGuard lock(heap.m_callbackLock);
            ++heap.m_walkingNotifications;
        }
        ~Walk()
        {
            --t_notifying;
            platform::SpinLockGuard lock(heap.m_callbackLock);
            if (--heap.m_walkingNotifications == 0)
                heap.compactCallbacks();
        }
        GCHeap& heap;
    } walk(*this);

    // Picks up the callback at an index under the lock and marks its call in progress
    // from that moment, so that a removal waits for it.
    struct Call {
        Call(GCHeap& heap, size_t index)
            : heap(heap)
        {
            platform::SpinLockGuard lock(heap.m_callbackLock);
            pastEnd = index >= heap.m_callbacks.size();
            OOMCallback* const callback = pastEnd ? nullptr : heap.m_callbacks[index];
            record = {callback, platform::currentThreadId(), heap.m_callsInProgress};
            if (callback)
                heap.m_callsInProgress = &record;
        }
        ~Call()
        {
            if (!record.callback)
                return;
            platform::SpinLockGuard lock(heap.m_callbackLock);
            CallInProgress** link = &heap.m_callsInProgress;
            while (*link != &record)
                link = &(*link)->next;
            *link = record.next;
        }
        GCHeap& heap;
        CallInProgress record{};
        bool pastEnd = false;
    };

    for (size_t index = 0;; ++index) {
        {
            Call call(*this, index);
            if (call.pastEnd)
                return;
            if (!call.record.callback)
                continue;
            call.record.callback->statusChanged(from, to);
        }
        if (stopWhenAvailable != 0 && hasAvailable(stopWhenAvailable))
            return;
    }
}

void GCHeap::compactCallbacks()
{
    std::erase(m_callbacks, nullptr);
}

bool GCHeap::releaseMemory(size_t pages)
{
    if (t_releasing)
        return false;
    ReleaseScope releasing;
    notifyCallbacks(MemoryStatus::ReleaseRequest, MemoryStatus::ReleaseRequest, pages);
    if (m_config.mayDecommit) {
        platform::SpinLockGuard lock(m_pageLock);
        decommitFreeRuns(0);
    }
    const size_t limit = softLimit();
    if (status() == MemoryStatus::SoftLimitReached && (limit == 0 || usedPages() <= limit))
        setStatus(MemoryStatus::SoftLimitReached, MemoryStatus::Normal);
    return true;
}

void GCHeap::requestMemoryRelease(size_t bytes)
{
    if (t_notifying > 0)
        return;
    releaseMemory(bytes == SIZE_MAX ? SIZE_MAX : bytes / kBlockSize + 1);
}

void GCHeap::enterAbortedState()
{
    GCHeap* heap = instance();
    if (heap) {
        const MemoryStatus before = heap->m_status.exchange(MemoryStatus::Aborted, std::memory_order_acq_rel);
        if (before != MemoryStatus::Aborted)
            heap->notifyCallbacks(before, MemoryStatus::Aborted);
    }
    std::fputs("error: out of memory\n", stderr);
    if (heap && heap->exitStatus() != 0) {
        std::fflush(nullptr);
        std::_Exit(heap->exitStatus());
    }
}

void GCHeap::abortOutOfMemory()
{
    enterAbortedState();
    // Every other thread inside the heap unwinds at its next entry check; this one now.
    HeapEntryRecord::markAllAborting();
    if (AbortDeferral::isOpen()) {
        // A request that could not be served past the limit, or a thread without an
        // entry record: throwing would leave a destructor, which ends the process less
        // plainly than this.
        TARMO_FATAL("out of memory inside a destructor the collector runs");
    }
    if (HeapEntryRecord* record = HeapEntryRecord::current())
        record->abort();
    std::fflush(nullptr);
    std::abort();
}

bool GCHeap::deferAbortOutOfMemory()
{
    HeapEntryRecord* record = HeapEntryRecord::current();
    if (!AbortDeferral::isOpen() || !record)
        return false;
    // Later failures inside the same destructors are served without a second report.
    if (!record->hasDeferredAbort()) {
        enterAbortedState();
        HeapEntryRecord::markAllAborting();
        record->deferAbort();
    }
    return true;
}

void GCHeap::inconsistentState(const char* message)
{
    std::fprintf(stderr, "Inconsistent heap state: %s\n", message);
    abortOutOfMemory();
}

bool GCHeap::isAbortPending()
{
    const GCHeap* heap = instance();
    if (!heap)
        return true;
    if (heap->status() != MemoryStatus::Aborted)
        return false;
    const HeapEntryRecord* record = HeapEntryRecord::current();
    return !record || record->isAborting();
}

} // namespace Gelmo
