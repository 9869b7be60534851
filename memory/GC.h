// The garbage collector: a conservative, non-moving mark-sweep collector over pages of
// the process heap.
//
// Allocation. Blocks up to `kLargestSmallSize` bytes come from size-class allocators
// (`GCAlloc`), one table for pointer-free blocks and one for blocks that hold pointers;
// larger blocks get page runs of their own (`GCLargeAlloc`). Every block carries a flag
// byte (`GCItemFlags`). The bytes allocated since the last collection count against a
// budget; when it runs out the next allocation collects first. The budget after a
// collection is max(initial heap size, live bytes × tuning / 256), live bytes counting
// the external memory that collected objects report.
//
// Collection stops the world: it runs on the one thread inside the collector. Roots are
// every `GCRoot` range (the scratch segments among them), the stack of the collecting
// thread with its registers spilled, and whatever the marking hooks mark. Blocks
// allocated with `GCAllocFlags::ContainsPointers` are scanned word by word with the
// three tag bits masked, so interior pointers and tagged atoms keep their block alive;
// pointer-free blocks are never scanned, and a `GCHiddenPointer` never looks like a
// pointer. The cycle, in order:
//
//   reap the zero-count table
//   mark the roots, the stack and the marking hooks' ranges; drain the mark stack
//   the core's presweep hook, which may mark more; drain again
//   the weak-table hooks
//   clear the weak references whose targets are unmarked
//   run the destructor of every unmarked finalized block (object hooks first); nothing
//     is freed during this pass, so destructors may still touch each other
//   sweep: free every unmarked block
//   the cycle hooks
#pragma once

#include "memory/GCAlloc.h"
#include "memory/GCFlags.h"
#include "memory/GCHeap.h"
#include "memory/GCLargeAlloc.h"
#include "memory/GCMarkStack.h"
#include "memory/GCPageMap.h"
#include "memory/GCThreadLocal.h"
#include "memory/GCWeakRef.h"
#include "platform/Mutex.h"
#include "platform/SpinLock.h"
#include "platform/Thread.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace Gelmo {

class GCCallback;
class GCRoot;
class SamplerHooks;
class GCScratchSegment;
class ZeroCountTable;

// The core's hook before the collector frees memory. It may mark objects that only it
// knows to be needed (`GC::mark`); marking drains again after it.
class GCPresweepHook {
public:
    virtual void presweep() = 0;

protected:
    ~GCPresweepHook() = default;
};

// Receives each collected object that a conservative scan of the roots reaches.
class GCReferenceVisitor {
public:
    virtual void visit(void* object) = 0;

protected:
    ~GCReferenceVisitor() = default;
};

// Where `GC::allocScratch` reports its block.
struct GCScratchRecord {
    GC* gc = nullptr;
    void* block = nullptr;
};

class GC {
public:
    // The largest block a size class serves; anything larger is a large object.
    static constexpr size_t kLargestSmallSize = kGCSizeClasses.largest();
    // Sizes are 32-bit quantities: a request that does not fit is too large.
    static constexpr size_t kMaxAllocSize = UINT32_MAX - 7;
    static constexpr uint32_t kDefaultTuning = 256;
    // Marking is never incremental: no mutator runs while the collector marks, so a
    // store cannot hide an object from it and the re-greying points below are empty.
    static constexpr bool kMarksIncrementally = false;

    // `mode` 1, 2 and 3 each switch on one of three mode flags (3 is the incremental
    // mode), 4 none of them. Every mode collects stop-the-world.
    GC(GCHeap* heap, int mode);
    // Runs the destructor of every finalized block still allocated, detaches the roots
    // and observers still registered, and gives every page back to the heap.
    ~GC();

    GC(const GC&) = delete;
    GC& operator=(const GC&) = delete;

    // The collector the calling thread has entered (`GCAutoEnter`), or null.
    static GC* current() { return currentKey().get(); }

    GCHeap* heap() const { return m_heap; }
    int mode() const { return m_mode; }

    // --- Allocation ---

    // A block of at least `size` bytes, 8-byte aligned. Never null unless `flags` has
    // `CanFail`: exhaustion aborts the heap. A size that does not fit in 32 bits calls
    // `abortTooLarge`. Only the thread inside the collector, when one is, may allocate
    // or collect; any other dies with a message saying so.
    void* alloc(size_t size, GCAllocFlags flags = GCAllocFlags::None);
    // A block of size + extra bytes; a sum that does not fit in 32 bits calls
    // `abortTooLarge`.
    void* allocExtra(size_t size, size_t extra, GCAllocFlags flags = GCAllocFlags::None);
    // Writes the too-large message and aborts the heap.
    [[noreturn]] static void abortTooLarge();

    // Frees a block of this collector at once; null is accepted. The caller has run the
    // block's destructor. During a collection the block is only unmarked, and the sweep
    // frees it.
    void free(const void* item);

    // The size-class allocator for blocks of `size` bytes, pointer-free or not; null
    // when the size belongs to the large-object allocator.
    GCAlloc* allocatorFor(size_t size, bool containsPointers)
    {
        if (size > kLargestSmallSize)
            return nullptr;
        const uint8_t index = kGCSizeClassIndex[(size + 7) / 8];
        return containsPointers ? m_pointerAllocs[index].get() : m_plainAllocs[index].get();
    }

    // --- Blocks ---

    // The start of the allocated block of this collector that holds `address`, found
    // through the page map; null when no allocated block does.
    void* findObjectStart(const void* address) const;
    // Whether `p` lies on a page of this collector.
    bool ownsPage(const void* p) const { return m_pageMap.owns(p); }

    // For the start of an allocated block of any collector:
    static GC* getGC(const void* item);
    static GCItemFlags& itemFlags(const void* item);
    // The usable size: the size class's item size, or the large object's rounded size.
    static size_t itemSize(const void* item);
    static bool isMarked(const void* item) { return hasFlag(itemFlags(item), GCItemFlags::Marked); }
    static bool isFinalized(const void* item) { return hasFlag(itemFlags(item), GCItemFlags::Finalized); }
    // Asks for the block's destructor to run before it is freed; the block must be a
    // `GCFinalizedObject`.
    static void setFinalize(const void* item) { itemFlags(item) = itemFlags(item) | GCItemFlags::Finalized; }

    // --- Budget ---

    uint32_t tuning() const { return m_tuning; }
    void setTuning(uint32_t tuning) { m_tuning = tuning; }
    // Memory that collected objects hold outside the collector. It counts as live and
    // against the budget; an exhausted budget collects at once. A length of 0x7fffffff
    // stands for an unknown length and counts as 0.
    void addExternalMemory(size_t bytes);
    void removeExternalMemory(size_t bytes);
    size_t externalMemory() const { return m_externalBytes; }
    // Bytes of the blocks allocated and not yet freed.
    size_t bytesInUse() const;
    // Emptied small-object pages the collector keeps for new blocks.
    size_t sparePageCount() const { return m_sparePageCount; }

    void chargeAllocation(size_t bytes)
    {
        m_budget -= int64_t(bytes);
        if (m_budget < 0) [[unlikely]]
            budgetExhausted();
    }

    // --- Collection ---

    // A full collection, reap included. Does nothing while collection is disabled, a
    // collection runs, a zero-count reap runs or the collector is being destroyed.
    void collect();
    // Asks for a collection at the next outermost entry or leave.
    void requestCollection() { m_collectionRequested = true; }
    bool isCollectionRequested() const { return m_collectionRequested; }
    // Collects and clears the request when one is pending and a collection may run;
    // otherwise the request stays.
    void collectIfRequested();

    bool isCollecting() const { return m_collecting; }
    bool isDestroying() const { return m_destroying; }
    // Collection stays off until every disable is matched by an enable.
    void disableCollection() { ++m_disableCount; }
    void enableCollection()
    {
        TARMO_ASSERT(m_disableCount > 0);
        --m_disableCount;
    }
    bool isCollectionDisabled() const { return m_disableCount > 0; }

    // --- Marking, for the hooks ---

    // Marks the allocated block of this collector that `p` points into (tags masked;
    // anything else is ignored) and queues it to be scanned when it holds pointers. When the mark stack cannot grow the block is marked without being
    // queued, the overflow flag is set, and the collection rescans marked blocks later.
    void mark(const void* p);
    // Marks every block that a word of [start, start + bytes) points into, tags masked.
    void markConservatively(const void* start, size_t bytes);
    bool markStackOverflowed() const { return m_markStackOverflow; }

    // Re-greying points of an incremental marker (see kMarksIncrementally).
    void pushGrey(const void*) {}
    void writeBarrierTrap(const void*) {}

    // --- Write barriers ---
    //
    // Every pointer stored into a collected object goes through one of these. They are
    // defined with the reference counts in memory/WriteBarrier.h, which their users
    // include. The counted forms take pointers to reference-counted objects.
    //
    //   writeBarrier        store
    //   writeBarrierRC      release the old referent, store, retain the new one
    //   writeBarrierRCInit  store and retain; the old word is not a reference
    //   clearRC             release the referent, store null
    //   the Infer forms     the same, for a slot inside a collected object whose
    //                       container the barrier finds itself
    //   moveBarriered       memmove of pointer words inside one collected block
    template <class T>
    static void writeBarrier(GC* gc, const void* container, T** slot, std::type_identity_t<T>* value);
    template <class T>
    static void writeBarrierInfer(T** slot, std::type_identity_t<T>* value);
    template <class T>
    static void writeBarrierRC(GC* gc, const void* container, T** slot, std::type_identity_t<T>* value);
    template <class T>
    static void writeBarrierRCInfer(T** slot, std::type_identity_t<T>* value);
    template <class T>
    static void writeBarrierRCInit(T** slot, std::type_identity_t<T>* value);
    template <class T>
    static void clearRC(T** slot);
    static void moveBarriered(void* dest, const void* src, size_t words);

    // The table of this collector's reference-counted objects whose count is zero. Every
    // collection reaps it first, and no collection starts while a reap runs.
    ZeroCountTable& zeroCountTable() const { return *m_zeroCountTable; }

    // --- Weak references ---

    // The one weak reference of an allocated block of this collector, made on the
    // first request; null answers the empty weak reference, and so does a block that is
    // being finalized or is already dead (its finalizer may look itself up). Never fails.
    GCWeakRef* weakRefFor(const void* object);
    // A weak reference without a target, the initial value of weak fields.
    GCWeakRef* emptyWeakRef() { return &m_emptyWeakRef; }
    // Counts the occasions on which weak references lost their targets (a block freed,
    // a collection's dead): whoever read targets and finds the same count later knows
    // that each is still there, without reading them again.
    uint32_t weakClearCount() const { return m_weakClears; }

    // --- Scratch memory ---

    // Scratch memory of `size` bytes for a temporary area, on top of the scratch stack;
    // {this, block} goes into `record`. Segments are rooted, so whatever the area
    // points at stays alive.
    void* allocScratch(size_t size, GCScratchRecord* record);
    // Destroys the segments above `savedTop` and makes it the top.
    void releaseScratchTo(void* savedTop);
    // The scratch top and the current segment's bounds, which a try frame compares with
    // its saved top: inside [low, high] only the top word is reset.
    void* scratchTop() const { return m_scratchTop; }
    void setScratchTop(void* top) { m_scratchTop = top; }
    void* scratchLow() const { return m_scratchLow; }
    void* scratchHigh() const { return m_scratchHigh; }
    // The restore that try frames perform.
    void restoreScratchTop(void* savedTop)
    {
        if (savedTop >= m_scratchLow && savedTop <= m_scratchHigh)
            m_scratchTop = savedTop;
        else
            releaseScratchTo(savedTop);
    }

    // --- The owner ---

    // An opaque word the collector's user stores (the player whose heap this is) and
    // reads back from any block through `getGC`; the collector never interprets it.
    void setOwner(void* owner) { m_owner = owner; }
    void* owner() const { return m_owner; }

    // --- Hooks ---

    void setPresweepHook(GCPresweepHook* hook) { m_presweepHook = hook; }
    // The sampler told of every block this collector hands out and frees; null while
    // none samples.
    SamplerHooks* sampler() const { return m_sampler; }
    void setSampler(SamplerHooks* sampler) { m_sampler = sampler; }
    // Runs every observer's pinning hook; the zero-count reap calls it with true before
    // and false after.
    void runPinningHooks(bool pin);
    // Scans the roots and the calling thread's stack as a collection would, and hands
    // every block of this collector they reach to `visitor`, once per word that
    // reaches it. The visitor runs under the root list's lock: it must not make or
    // destroy roots.
    void scanRootsConservatively(GCReferenceVisitor& visitor);

    // --- Pages, for the collector's allocators ---

    // A run of `count` pages for blocks of this collector, recorded in its page map: a
    // spare page for a block of small objects, else the heap's. When the heap has none,
    // gives back the spare pages, collects once and asks again; without `CanFail` the
    // last failure aborts the heap. A page map that cannot grow to cover the run fails
    // the same way, with the run given back first.
    void* allocPages(size_t count, GCAllocFlags flags, PageUse use);
    // Gives back a run that `allocPages` made, after taking it out of the page map. A
    // small-object page stays with the collector for new blocks (`keepSparePage`).
    void releasePages(void* start, size_t count);
    // The flag byte of a block made with `flags`.
    GCItemFlags initialItemFlags(GCAllocFlags flags) const
    {
        GCItemFlags item = GCItemFlags::None;
        if (hasFlag(flags, GCAllocFlags::Finalize))
            item = item | GCItemFlags::Finalized;
        if (hasFlag(flags, GCAllocFlags::RCObject))
            item = item | GCItemFlags::RCObject;
        // A block made during a collection (by a hook or a destructor) survives its sweep.
        if (m_collecting)
            item = item | GCItemFlags::Marked;
        return item;
    }

private:
    friend class GCAutoEnter;
    friend class GCRoot;
    friend class GCScratchSegment;
    friend class GCCallback;

    static GCThreadLocal<GC*>& currentKey();

    bool mayCollect() const;
    // Dies when another thread is inside the collector: a collection would scan that
    // thread's stack from here, and blocks only it holds would be freed under it.
    void checkCallingThread() const;
    void budgetExhausted();
    // Pages as `allocPages` finds them, recorded nowhere: the scratch stack's segments,
    // which are rooted, not blocks.
    void* takePages(size_t count, GCAllocFlags flags, PageUse use);
    void* tryAllocPages(size_t count, PageUse use);
    // Small-object pages that a sweep emptied stay with the collector, up to what the
    // budget lets the program allocate before the next collection, rather than going
    // back to the heap only to be faulted in again.
    void keepSparePage(void* page);
    void trimSparePages(size_t keep);
    void resetBudget();

    // The steps of a collection.
    void reapZeroCountTable();
    void runCollection();
    void markRoots();
    void markRootRanges();
    void markStack();
    void runMarkingHooks();
    void completeMarking();
    void drainMarkStack();
    void rescanMarked();
    void runPresweep();
    void runWeakTableHooks();
    void clearDeadWeakRefs();
    void finalizeDead();
    void sweep();
    void runCycleHooks();

    template <class Visit>
    void forEachAllocator(Visit&& visit);
    template <class Visit>
    void forEachItem(Visit&& visit);
    void finalizeAll();

    // Marking.
    void markWord(uintptr_t word);
    void markFound(const void* item, GCItemFlags& flags, size_t size, bool containsPointers);
    // Calls action(context, word) for every word of the calling thread's stack, from
    // the caller's frames up, with the registers spilled first.
    using WordAction = void (*)(void* context, uintptr_t word);
    void scanStack(WordAction action, void* context);
    const void* stackTopForScan() const;

    void dropWeakRef(const void* item);

    // Entry, for GCAutoEnter.
    void enter();
    void leave();
    uint32_t entryDepth() const { return m_entryDepth; }

    // Roots and observers.
    void addRoot(GCRoot* root);
    void removeRoot(GCRoot* root);
    void addCallback(GCCallback* callback);
    void removeCallback(GCCallback* callback);
    template <class Hook>
    void forEachCallback(Hook&& hook);

    GCHeap* m_heap;
    int m_mode;
    uint32_t m_tuning = kDefaultTuning;

    GCPageMap m_pageMap;
    std::array<std::unique_ptr<GCAlloc>, kGCSizeClasses.count> m_plainAllocs;
    std::array<std::unique_ptr<GCAlloc>, kGCSizeClasses.count> m_pointerAllocs;
    GCLargeAlloc m_largeAlloc{this};
    struct SparePage {
        SparePage* next;
    };
    SparePage* m_sparePages = nullptr;
    size_t m_sparePageCount = 0;

    // Bytes that may still be allocated before the next collection; and what survived
    // the last one.
    int64_t m_budget = 0;
    size_t m_externalBytes = 0;
    size_t m_liveBytes = 0;

    bool m_collecting = false;
    // From the clearing of dead weak references to the end of the sweep: an unmarked
    // block is dead, its destructor running or run.
    bool m_judged = false;
    bool m_destroying = false;
    bool m_collectionRequested = false;
    bool m_markStackOverflow = false;
    uint32_t m_disableCount = 0;
    GCMarkStack m_markStack;

    // The roots, newest first, and the lock that guards their links and ranges.
    platform::vmpi_spin_lock_t m_rootLock;
    GCRoot* m_roots = nullptr;
    // The observers, in the order they registered.
    GCCallback* m_callbacks = nullptr;
    GCPresweepHook* m_presweepHook = nullptr;
    SamplerHooks* m_sampler = nullptr;
    void* m_owner = nullptr;

    GCWeakRefTable m_weakRefs;
    GCWeakRef m_emptyWeakRef{nullptr};
    uint32_t m_weakClears = 0;

    // The scratch stack: the current segment, its usable bounds and the top.
    GCScratchSegment* m_scratchSegment = nullptr;
    void* m_scratchTop = nullptr;
    void* m_scratchLow = nullptr;
    void* m_scratchHigh = nullptr;

    // Entry: the lock that keeps threads apart, the holder's depth, and the holder with
    // the top of its stack, recorded by its outermost entry.
    platform::Mutex m_entryLock{platform::Mutex::Kind::Recursive};
    uint32_t m_entryDepth = 0;
    // Read without the lock by threads that check they may use the collector.
    std::atomic<platform::ThreadId> m_stackOwner{0};
    const void* m_stackTop = nullptr;

    // Members are destroyed after the destructor's body has run every finalizer, so
    // the finalizers of counted objects can still leave the table.
    std::unique_ptr<ZeroCountTable> m_zeroCountTable;
};

} // namespace Gelmo
