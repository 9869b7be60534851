#include "memory/GC.h"

#include "memory/GCCallback.h"
#include "memory/GCObject.h"
#include "memory/GCRoot.h"
#include "memory/ZeroCountTable.h"

#include <algorithm>
#include <cstdio>
#include <new>

// Conservative scans read whatever the stack holds, the poisoned gaps an address
// sanitizer puts between locals included, and words other threads may be writing (a
// word read half-changed only keeps an object alive a collection longer).
#define TARMO_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address, no_sanitize("thread")))

namespace Gelmo {

namespace {

constexpr uintptr_t kTagMask = 7;

template <class Action>
TARMO_NO_SANITIZE_ADDRESS void scanWords(const void* start, const void* end, Action&& action)
{
    const auto* word = reinterpret_cast<const uintptr_t*>((uintptr_t(start) + kTagMask) & ~kTagMask);
    const auto* const last = static_cast<const uintptr_t*>(end);
    for (; word < last; ++word)
        action(*word);
}

// Scans from this function's frame up to `top`. Not inlined, so that the frame of its
// caller, where the registers were spilled, lies above the first word read.
__attribute__((noinline)) TARMO_NO_SANITIZE_ADDRESS void scanStackFrames(const void* top, void (*action)(void*, uintptr_t), void* context)
{
    const void* const bottom = __builtin_frame_address(0);
    TARMO_ASSERT(bottom < top);
    scanWords(bottom, top, [&](uintptr_t word) { action(context, word); });
}

size_t pagesFor(size_t bytes)
{
    return (bytes + GCHeap::kBlockSize - 1) / GCHeap::kBlockSize;
}

} // namespace

// A segment of scratch memory: a run of heap pages that opens with this record and is
// rooted from `low` to `high`.
class GCScratchSegment : public GCRoot {
public:
    GCScratchSegment(GC* gc, GCScratchSegment* previous, char* low, char* high)
        : GCRoot(gc, low, size_t(high - low))
        , m_previous(previous)
        , m_low(low)
        , m_high(high)
    {
    }

    GCScratchSegment* m_previous;
    char* m_low;
    char* m_high;
};

namespace {

// Where the usable part of a segment starts.
constexpr size_t kScratchDataOffset = (sizeof(GCScratchSegment) + 15) & ~size_t(15);

// A segment with room for at least `size` bytes, and never less than 1,000.
size_t scratchPagesFor(size_t size)
{
    return pagesFor(kScratchDataOffset + std::max<size_t>(size, 1000));
}

} // namespace

GCThreadLocal<GC*>& GC::currentKey()
{
    static GCThreadLocal<GC*> slot;
    if (!slot.isValid())
        TARMO_FATAL("no thread-local key left for the current collector");
    return slot;
}

GC::GC(GCHeap* heap, int mode)
    : m_heap(heap)
    , m_mode(mode)
    , m_pageMap(heap)
    , m_markStack(heap)
    , m_weakRefs(heap)
{
    TARMO_ASSERT(heap);
    for (size_t i = 0; i < kGCSizeClasses.count; ++i) {
        m_plainAllocs[i] = std::make_unique<GCAlloc>(this, kGCSizeClasses.sizes[i], false);
        m_pointerAllocs[i] = std::make_unique<GCAlloc>(this, kGCSizeClasses.sizes[i], true);
    }
    m_zeroCountTable = std::make_unique<ZeroCountTable>(this);
    resetBudget();
}

GC::~GC()
{
    m_destroying = true;
    finalizeAll();
    releaseScratchTo(nullptr);
    for (size_t i = 0; i < kGCSizeClasses.count; ++i) {
        m_plainAllocs[i]->releaseAll();
        m_pointerAllocs[i]->releaseAll();
    }
    m_largeAlloc.releaseAll();
    trimSparePages(0);
    {
        platform::SpinLockGuard lock(m_rootLock);
        while (GCRoot* root = m_roots) {
            m_roots = root->m_next;
            root->m_gc = nullptr;
            root->m_next = root->m_previous = nullptr;
        }
    }
    while (GCCallback* callback = m_callbacks) {
        m_callbacks = callback->m_next;
        callback->m_gc = nullptr;
        callback->m_next = callback->m_previous = nullptr;
    }
    if (current() == this)
        currentKey().set(nullptr);
}

// --- Allocation ---

void* GC::alloc(size_t size, GCAllocFlags flags)
{
    checkCallingThread();
    if (size > kMaxAllocSize)
        abortTooLarge();
    if (GCAlloc* sizeClass = allocatorFor(size, hasFlag(flags, GCAllocFlags::ContainsPointers)))
        return sizeClass->alloc(flags);
    return m_largeAlloc.alloc(size, flags);
}

void* GC::allocExtra(size_t size, size_t extra, GCAllocFlags flags)
{
    if (size > UINT32_MAX || extra > UINT32_MAX - size)
        abortTooLarge();
    return alloc(size + extra, flags);
}

void GC::abortTooLarge()
{
    std::fputs("Implementation limit exceeded: attempting to allocate too-large object\n", stderr);
    GCHeap::abortOutOfMemory();
}

void* GC::allocPages(size_t count, GCAllocFlags flags, PageUse use)
{
    void* const pages = takePages(count, flags, use);
    if (!pages)
        return nullptr;
    // The first page of a region takes a leaf of the page map, which may abort the heap:
    // the run goes back first, so that no block is left linked but unrecorded.
    const AllocFlags leafFlags = hasFlag(flags, GCAllocFlags::CanFail) ? AllocFlags::CanFail : AllocFlags::None;
    bool recorded = false;
    try {
        recorded = m_pageMap.add(pages, count, leafFlags);
    } catch (...) {
        m_heap->freePages(pages);
        throw;
    }
    if (recorded)
        return pages;
    m_heap->freePages(pages);
    return nullptr;
}

void GC::releasePages(void* start, size_t count)
{
    m_pageMap.remove(start, count);
    if (count == 1 && m_heap->pageKind(start) == PageKind::SmallObjects)
        keepSparePage(start);
    else
        m_heap->freePages(start);
}

void* GC::takePages(size_t count, GCAllocFlags flags, PageUse use)
{
    if (void* pages = tryAllocPages(count, use))
        return pages;
    if (mayCollect()) {
        collect();
        if (void* pages = tryAllocPages(count, use))
            return pages;
    }
    if (hasFlag(flags, GCAllocFlags::CanFail))
        return nullptr;
    // The heap's own path: it asks for memory to be released, then aborts.
    return m_heap->allocPages(count, AllocFlags::None, use);
}

void* GC::tryAllocPages(size_t count, PageUse use)
{
    if (count == 1 && use == PageUse::SmallObjects && m_sparePages) {
        SparePage* const page = m_sparePages;
        m_sparePages = page->next;
        --m_sparePageCount;
        return page;
    }
    if (void* pages = m_heap->allocPages(count, AllocFlags::CanFail, use))
        return pages;
    if (!m_sparePageCount)
        return nullptr;
    trimSparePages(0);
    return m_heap->allocPages(count, AllocFlags::CanFail, use);
}

void GC::keepSparePage(void* page)
{
    auto* spare = static_cast<SparePage*>(page);
    spare->next = m_sparePages;
    m_sparePages = spare;
    ++m_sparePageCount;
}

void GC::trimSparePages(size_t keep)
{
    while (m_sparePageCount > keep) {
        SparePage* const page = m_sparePages;
        m_sparePages = page->next;
        --m_sparePageCount;
        m_heap->freePages(page);
    }
}

void GC::free(const void* item)
{
    if (!item || m_destroying)
        return;
    TARMO_ASSERT(findObjectStart(item) == item);
    GCItemFlags& flags = itemFlags(item);
    if (hasFlag(flags, GCItemFlags::HasWeakRef))
        dropWeakRef(item);
    if (m_collecting) {
        // Hooks and destructors run while blocks are being judged: the block becomes
        // garbage like any other and the sweep frees it. Its destructor has run.
        flags = flags & ~(GCItemFlags::Marked | GCItemFlags::Queued | GCItemFlags::Finalized);
        return;
    }
    if (m_heap->pageKind(item) == PageKind::SmallObjects)
        GCAlloc::free(const_cast<void*>(item));
    else
        GCLargeAlloc::free(const_cast<void*>(item));
}

// --- Blocks ---

void* GC::findObjectStart(const void* address) const
{
    if (!m_pageMap.owns(address))
        return nullptr;
    if (m_heap->pageKind(address) == PageKind::SmallObjects)
        return GCAlloc::itemContaining(GCBlock::of(address), address);
    return GCLargeAlloc::objectContaining(address);
}

GC* GC::getGC(const void* item)
{
    if (GCHeap::instance()->pageKind(item) == PageKind::SmallObjects)
        return GCBlock::of(item)->alloc->gc();
    return GCLargeBlock::ofObject(item)->alloc->gc();
}

GCItemFlags& GC::itemFlags(const void* item)
{
    if (GCHeap::instance()->pageKind(item) == PageKind::SmallObjects)
        return GCAlloc::flagsOf(item);
    return GCLargeBlock::ofObject(item)->flags;
}

size_t GC::itemSize(const void* item)
{
    if (GCHeap::instance()->pageKind(item) == PageKind::SmallObjects)
        return GCBlock::of(item)->itemSize;
    return GCLargeBlock::ofObject(item)->size;
}

// --- Budget ---

void GC::addExternalMemory(size_t bytes)
{
    if (bytes == 0x7fffffff)
        bytes = 0;
    m_externalBytes += bytes;
    chargeAllocation(bytes);
}

void GC::removeExternalMemory(size_t bytes)
{
    if (bytes == 0x7fffffff)
        bytes = 0;
    bytes = std::min(bytes, m_externalBytes);
    m_externalBytes -= bytes;
    m_budget += int64_t(bytes);
}

size_t GC::bytesInUse() const
{
    size_t bytes = m_largeAlloc.bytesInUse();
    for (size_t i = 0; i < kGCSizeClasses.count; ++i)
        bytes += m_plainAllocs[i]->bytesInUse() + m_pointerAllocs[i]->bytesInUse();
    return bytes;
}

void GC::budgetExhausted()
{
    if (mayCollect())
        collect();
}

void GC::resetBudget()
{
    const size_t initial = m_heap->config().initialSize * GCHeap::kBlockSize;
    const size_t live = m_liveBytes + m_externalBytes;
    m_budget = int64_t(std::max(initial, live / 256 * m_tuning + live % 256 * m_tuning / 256));
}

// --- Collection ---

bool GC::mayCollect() const
{
    return !m_collecting && !m_destroying && m_disableCount == 0 && !m_zeroCountTable->isReaping();
}

void GC::collect()
{
    checkCallingThread();
    if (!mayCollect())
        return;
    reapZeroCountTable();
    runCollection();
    // An abort that a finalizer met is raised now that the collection is complete.
    HeapEntryRecord::raiseDeferredAbort();
}

void GC::checkCallingThread() const
{
    const platform::ThreadId owner = m_stackOwner.load(std::memory_order_relaxed);
    if (owner != 0 && owner != platform::currentThreadId())
        TARMO_FATAL("collect or alloc called on a thread that has not entered the collector, while another thread is inside it");
}

void GC::collectIfRequested()
{
    if (!m_collectionRequested || !mayCollect())
        return;
    collect();
    m_collectionRequested = false;
}

void GC::reapZeroCountTable()
{
    m_zeroCountTable->reap();
}

void GC::runCollection()
{
    m_collecting = true;
    markRoots();
    completeMarking();
    runPresweep();
    completeMarking();
    runWeakTableHooks();
    // A weak-table hook only reads marks; whatever it marked anyway is scanned too.
    completeMarking();
    clearDeadWeakRefs();
    m_judged = true;
    finalizeDead();
    sweep();
    m_judged = false;
    runCycleHooks();
    m_markStack.clear();
    m_collecting = false;
    resetBudget();
    trimSparePages(size_t(m_budget) / GCHeap::kBlockSize);
}

void GC::markRoots()
{
    markRootRanges();
    markStack();
    runMarkingHooks();
}

void GC::markRootRanges()
{
    platform::SpinLockGuard lock(m_rootLock);
    for (GCRoot* root = m_roots; root; root = root->m_next)
        markConservatively(root->m_object, root->m_size);
}

void GC::markStack()
{
    scanStack([](void* gc, uintptr_t word) { static_cast<GC*>(gc)->markWord(word); }, this);
}

__attribute__((noinline)) void GC::scanStack(WordAction action, void* context)
{
    // Callee-saved registers may hold the only copy of a pointer; this makes the
    // function save all of them in its own frame, which the scan below covers.
    __builtin_unwind_init();
    scanStackFrames(stackTopForScan(), action, context);
    // Not a tail call: that would pop the saved registers before the scan reads them.
    asm volatile("" ::: "memory");
}

const void* GC::stackTopForScan() const
{
    // Locals of the function that entered the collector may sit on either side of the
    // entry scope, so the scan reaches to the top of the thread's stack.
    if (m_entryDepth > 0 && m_stackOwner.load(std::memory_order_relaxed) == platform::currentThreadId() && m_stackTop)
        return m_stackTop;
    const void* top = platform::currentThreadStackTop();
    if (!top)
        TARMO_FATAL("the system does not tell where the collecting thread's stack ends");
    return top;
}

void GC::runMarkingHooks()
{
    forEachCallback([](GCCallback* callback) { callback->markingHook(); });
}

void GC::completeMarking()
{
    drainMarkStack();
    while (m_markStackOverflow) {
        m_markStackOverflow = false;
        rescanMarked();
        drainMarkStack();
    }
}

void GC::drainMarkStack()
{
    while (!m_markStack.isEmpty()) {
        const GCMarkStack::Entry entry = m_markStack.pop();
        GCItemFlags& flags = itemFlags(entry.start);
        flags = (flags & ~GCItemFlags::Queued) | GCItemFlags::Marked;
        markConservatively(entry.start, entry.size());
    }
}

void GC::rescanMarked()
{
    // Blocks that overflowed the mark stack were marked without being scanned; scanning
    // every marked block that holds pointers again reaches what they point at.
    for (auto& sizeClass : m_pointerAllocs) {
        sizeClass->forEachItem([this](GCBlock* block, size_t index) {
            if (hasFlag(block->flags()[index], GCItemFlags::Marked))
                markConservatively(block->itemAt(index), block->itemSize);
        });
    }
    m_largeAlloc.forEachBlock([this](GCLargeBlock* block) {
        if (block->containsPointers && hasFlag(block->flags, GCItemFlags::Marked))
            markConservatively(block->object(), block->size);
    });
}

void GC::runPresweep()
{
    if (m_presweepHook)
        m_presweepHook->presweep();
}

void GC::runWeakTableHooks()
{
    forEachCallback([](GCCallback* callback) { callback->weakTableHook(); });
}

void GC::clearDeadWeakRefs()
{
    ++m_weakClears;
    m_weakRefs.removeIf([](const void* target, GCWeakRef* ref) {
        GCItemFlags& targetFlags = itemFlags(target);
        if (!hasFlag(targetFlags, GCItemFlags::Marked)) {
            ref->m_target = nullptr;
            targetFlags = targetFlags & ~GCItemFlags::HasWeakRef;
            return true;
        }
        if (!isMarked(ref)) {
            // The reference itself dies; a later request makes a new one.
            targetFlags = targetFlags & ~GCItemFlags::HasWeakRef;
            return true;
        }
        return false;
    });
}

template <class Visit>
void GC::forEachItem(Visit&& visit)
{
    for (size_t i = 0; i < kGCSizeClasses.count; ++i) {
        for (GCAlloc* sizeClass : {m_plainAllocs[i].get(), m_pointerAllocs[i].get()}) {
            sizeClass->forEachItem(
                [&visit](GCBlock* block, size_t index) { visit(block->itemAt(index), block->flags()[index]); });
        }
    }
    m_largeAlloc.forEachBlock([&visit](GCLargeBlock* block) { visit(block->object(), block->flags); });
}

void GC::finalizeDead()
{
    AbortDeferral deferral;
    forEachItem([this](void* item, GCItemFlags& flags) {
        if (hasFlag(flags, GCItemFlags::Marked) || !hasFlag(flags, GCItemFlags::Finalized))
            return;
        forEachCallback([item, &flags](GCCallback* callback) { callback->objectHook(item, flags); });
        // An object hook may have freed the block explicitly, destructor and all.
        if (!hasFlag(flags, GCItemFlags::Finalized))
            return;
        flags = flags & ~GCItemFlags::Finalized;
        static_cast<GCFinalizedObject*>(item)->~GCFinalizedObject();
    });
}

void GC::finalizeAll()
{
    AbortDeferral deferral;
    forEachItem([](void* item, GCItemFlags& flags) {
        if (!hasFlag(flags, GCItemFlags::Finalized))
            return;
        flags = flags & ~GCItemFlags::Finalized;
        static_cast<GCFinalizedObject*>(item)->~GCFinalizedObject();
    });
}

void GC::sweep()
{
    size_t live = m_largeAlloc.sweep();
    for (size_t i = 0; i < kGCSizeClasses.count; ++i)
        live += m_plainAllocs[i]->sweep() + m_pointerAllocs[i]->sweep();
    m_liveBytes = live;
}

void GC::runCycleHooks()
{
    forEachCallback([](GCCallback* callback) { callback->cycleHook(); });
}

void GC::runPinningHooks(bool pin)
{
    forEachCallback([pin](GCCallback* callback) { callback->pinningHook(pin); });
}

template <class Hook>
void GC::forEachCallback(Hook&& hook)
{
    for (GCCallback* callback = m_callbacks; callback;) {
        // A hook may unregister its own observer.
        GCCallback* const next = callback->m_next;
        hook(callback);
        callback = next;
    }
}

// --- Marking ---

inline void GC::markWord(uintptr_t word)
{
    const void* const p = reinterpret_cast<const void*>(word & ~kTagMask);
    if (!m_pageMap.owns(p))
        return;
    if (m_heap->pageKind(p) == PageKind::SmallObjects) {
        GCBlock* const block = GCBlock::of(p);
        if (static_cast<const char*>(p) < block->items)
            return;
        const size_t index = GCAlloc::indexOf(block, p);
        if (index >= block->freshIndex)
            return;
        GCItemFlags& flags = block->flags()[index];
        if (hasFlag(flags, GCItemFlags::Free | GCItemFlags::Marked | GCItemFlags::Queued))
            return;
        markFound(block->itemAt(index), flags, block->itemSize, block->alloc->containsPointers());
        return;
    }
    void* const object = GCLargeAlloc::objectContaining(p);
    if (!object)
        return;
    GCLargeBlock* const block = GCLargeBlock::ofObject(object);
    if (!hasFlag(block->flags, GCItemFlags::Marked | GCItemFlags::Queued))
        markFound(object, block->flags, block->size, block->containsPointers);
}

void GC::markFound(const void* item, GCItemFlags& flags, size_t size, bool containsPointers)
{
    if (!containsPointers) {
        flags = flags | GCItemFlags::Marked;
        return;
    }
    flags = flags | GCItemFlags::Queued;
    if (!m_markStack.pushItem(item, size)) {
        flags = (flags & ~GCItemFlags::Queued) | GCItemFlags::Marked;
        m_markStackOverflow = true;
    }
}

void GC::mark(const void* p)
{
    markWord(uintptr_t(p));
}

void GC::markConservatively(const void* start, size_t bytes)
{
    scanWords(start, static_cast<const char*>(start) + bytes, [this](uintptr_t word) { markWord(word); });
}

void GC::scanRootsConservatively(GCReferenceVisitor& visitor)
{
    struct Context {
        GC* gc;
        GCReferenceVisitor* visitor;
    } context{this, &visitor};
    const WordAction visitWord = [](void* packed, uintptr_t word) {
        auto* const context = static_cast<Context*>(packed);
        if (void* object = context->gc->findObjectStart(reinterpret_cast<const void*>(word & ~kTagMask)))
            context->visitor->visit(object);
    };
    {
        platform::SpinLockGuard lock(m_rootLock);
        for (GCRoot* root = m_roots; root; root = root->m_next) {
            scanWords(root->m_object, static_cast<const char*>(root->m_object) + root->m_size,
                      [&](uintptr_t word) { visitWord(&context, word); });
        }
    }
    scanStack(visitWord, &context);
}

// --- Weak references ---

GCWeakRef* GC::weakRefFor(const void* object)
{
    if (!object)
        return emptyWeakRef();
    TARMO_ASSERT(findObjectStart(object) == object);
    // A reference made now would outlive its target, which the sweep frees.
    if (m_destroying || (m_judged && !isMarked(object)))
        return emptyWeakRef();
    if (hasFlag(itemFlags(object), GCItemFlags::HasWeakRef))
        return m_weakRefs.find(object);
    // The object stays alive through this frame if the allocation collects.
    void* const memory = alloc(sizeof(GCWeakRef));
    GCWeakRef* const ref = new (memory) GCWeakRef(const_cast<void*>(object));
    m_weakRefs.add(object, ref);
    itemFlags(object) = itemFlags(object) | GCItemFlags::HasWeakRef;
    return ref;
}

void GC::dropWeakRef(const void* item)
{
    GCWeakRef* const ref = m_weakRefs.find(item);
    TARMO_ASSERT(ref);
    ref->m_target = nullptr;
    ++m_weakClears;
    m_weakRefs.remove(item);
    itemFlags(item) = itemFlags(item) & ~GCItemFlags::HasWeakRef;
}

// --- Scratch memory ---

void* GC::allocScratch(size_t size, GCScratchRecord* record)
{
    size = (size + 7) & ~size_t(7);
    char* top = static_cast<char*>(m_scratchTop);
    if (!m_scratchSegment || size_t(static_cast<char*>(m_scratchHigh) - top) < size) {
        const size_t pages = scratchPagesFor(size);
        char* const base = static_cast<char*>(takePages(pages, GCAllocFlags::None, PageUse::LargeObject));
        char* const low = base + kScratchDataOffset;
        m_scratchSegment = new (base) GCScratchSegment(this, m_scratchSegment, low, base + pages * GCHeap::kBlockSize);
        m_scratchLow = low;
        m_scratchHigh = m_scratchSegment->m_high;
        top = low;
    }
    m_scratchTop = top + size;
    if (record)
        *record = GCScratchRecord{this, top};
    return top;
}

void GC::releaseScratchTo(void* savedTop)
{
    while (m_scratchSegment && !(savedTop >= m_scratchLow && savedTop <= m_scratchHigh)) {
        GCScratchSegment* const segment = m_scratchSegment;
        m_scratchSegment = segment->m_previous;
        m_scratchLow = m_scratchSegment ? m_scratchSegment->m_low : nullptr;
        m_scratchHigh = m_scratchSegment ? m_scratchSegment->m_high : nullptr;
        segment->~GCScratchSegment();
        m_heap->freePages(segment);
    }
    TARMO_ASSERT(!savedTop || m_scratchSegment);
    m_scratchTop = savedTop;
}

// --- Entry ---

void GC::enter()
{
    m_entryLock.lock();
    if (m_entryDepth++ == 0) {
        m_stackOwner.store(platform::currentThreadId(), std::memory_order_relaxed);
        m_stackTop = platform::currentThreadStackTop();
    }
}

void GC::leave()
{
    TARMO_ASSERT(m_entryDepth > 0);
    if (--m_entryDepth == 0) {
        m_stackOwner.store(0, std::memory_order_relaxed);
        m_stackTop = nullptr;
    }
    m_entryLock.unlock();
}

// --- Roots and observers ---

void GC::addRoot(GCRoot* root)
{
    platform::SpinLockGuard lock(m_rootLock);
    root->m_previous = nullptr;
    root->m_next = m_roots;
    if (m_roots)
        m_roots->m_previous = root;
    m_roots = root;
}

void GC::removeRoot(GCRoot* root)
{
    platform::SpinLockGuard lock(m_rootLock);
    if (root->m_previous)
        root->m_previous->m_next = root->m_next;
    else
        m_roots = root->m_next;
    if (root->m_next)
        root->m_next->m_previous = root->m_previous;
    root->m_next = root->m_previous = nullptr;
}

void GC::addCallback(GCCallback* callback)
{
    GCCallback** link = &m_callbacks;
    GCCallback* previous = nullptr;
    while (*link) {
        previous = *link;
        link = &previous->m_next;
    }
    callback->m_previous = previous;
    callback->m_next = nullptr;
    *link = callback;
}

void GC::removeCallback(GCCallback* callback)
{
    if (callback->m_previous)
        callback->m_previous->m_next = callback->m_next;
    else
        m_callbacks = callback->m_next;
    if (callback->m_next)
        callback->m_next->m_previous = callback->m_previous;
    callback->m_next = callback->m_previous = nullptr;
}

} // namespace Gelmo
