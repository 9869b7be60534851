#include "memory/GCHeap.h"

#include "platform/Assert.h"
#include "platform/SystemInfo.h"
#include "platform/VirtualMemory.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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

} // namespace

std::atomic<GCHeap*> GCHeap::s_instance{nullptr};
vmpi_spin_lock_t GCHeap::s_globalLock;
std::atomic<bool> GCHeap::s_globalLockInitialised{false};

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
    platform::releaseAddressSpace(m_base, m_reservedPages * kBlockSize);
    platform::releaseAddressSpace(m_pageMap, m_metadataBytes);
}

bool GCHeap::create(const Config& config)
{
    if (instance())
        return false;
    std::unique_ptr<GCHeap> heap(new GCHeap(config));
    if (!heap->reserve())
        return false;
    GCHeap* expected = nullptr;
    if (!s_instance.compare_exchange_strong(expected, heap.get(), std::memory_order_acq_rel))
        return false;
    heap.release();
    return true;
}

size_t GCHeap::destroy()
{
    SpinLockGuard global(s_globalLock);
    std::unique_ptr<GCHeap> heap(s_instance.exchange(nullptr, std::memory_order_acq_rel));
    if (!heap)
        return 0;
    return heap->pagesInUse() * kBlockSize;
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

bool GCHeap::reserve()
{
    TARMO_ASSERT(kBlockSize % platform::systemPageSize() == 0);
    m_reservedPages = std::min(std::max({kDefaultReservedPages, m_config.hardLimit, m_config.initialSize}), kMaxReservedPages);
    m_base = static_cast<char*>(platform::reserveAddressSpace(m_reservedPages * kBlockSize));
    if (!m_base)
        return false;

    // The records of pages never touched cost nothing: the system backs them on first use.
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

    SpinLockGuard lock(m_pageLock);
    return m_config.initialSize == 0 || grow(m_config.initialSize);
}

void* GCHeap::allocPages(size_t count, AllocFlags flags, PageUse use)
{
    TARMO_ASSERT(count > 0);
    void* pages = tryAllocPages(count, use);
    if (!pages) {
        if (hasFlag(flags, AllocFlags::CanFail))
            return nullptr;
        pages = allocPagesAfterFailure(count, flags, use);
    }
    if (hasFlag(flags, AllocFlags::Zero))
        std::memset(pages, 0, count * kBlockSize);
    return pages;
}

void* GCHeap::allocPagesAfterFailure(size_t, AllocFlags, PageUse)
{
    abortOutOfMemory();
}

void GCHeap::freePages(void* start)
{
    if (!start)
        return;
    TARMO_ASSERT(contains(start) && uintptr_t(start) % kBlockSize == 0);
    SpinLockGuard lock(m_pageLock);
    releaseRun(pageIndex(start));
    if (shouldDecommit())
        decommitFreeRuns();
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

void* GCHeap::tryAllocPages(size_t count, PageUse use)
{
    if (count > m_reservedPages)
        return nullptr;
    SpinLockGuard lock(m_pageLock);
    if (!admits(count))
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
    return limit == 0 || pagesInUse() + count <= limit;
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

bool GCHeap::shouldDecommit() const
{
    return m_config.mayDecommit && pagesFree() > std::max(m_config.initialSize, pagesInUse());
}

void GCHeap::decommitFreeRuns()
{
    size_t newlyDecommitted = 0;
    for (uint32_t head : m_freeLists) {
        for (uint32_t page = head; page != kNoPage; page = m_pageInfo[page].next) {
            const size_t length = m_pageInfo[page].length;
            platform::decommitMemory(pageAddress(page), length * kBlockSize);
            for (size_t p = page; p < page + length; ++p) {
                newlyDecommitted += !m_pageInfo[p].decommitted;
                m_pageInfo[p].decommitted = true;
            }
        }
    }
    m_pagesDecommitted.fetch_add(newlyDecommitted, std::memory_order_relaxed);
}

void GCHeap::abortOutOfMemory()
{
    std::fputs("error: out of memory\n", stderr);
    GCHeap* heap = instance();
    if (heap && heap->exitStatus() != 0) {
        std::fflush(nullptr);
        std::_Exit(heap->exitStatus());
    }
    std::abort();
}

} // namespace Gelmo
