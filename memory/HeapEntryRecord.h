// Heap entry records: what makes a thread a legal user of the heap, and how an
// out-of-memory abort unwinds it.
//
// Each thread keeps a chain of records through a thread-local slot; the innermost one
// is current. Objects that hold something an abort must give back (a held lock, an
// entered collector or virtual machine) register with the current record as
// abort-unwind objects. An abort marks the record aborting, runs the release action of
// every registered object, newest first, and only then throws `HeapAbort`; the record's
// own entry scope catches it. Unwinding therefore meets objects that are already
// released: their destructors must do nothing more.
//
// The records of all threads are also known to one process-wide list, so that the heap's
// out-of-memory abort can mark every live record aborting. A thread whose record was
// marked that way by another keeps running until its next entry check, which then
// unwinds it.
#pragma once

#include "memory/GCThreadLocal.h"
#include "platform/Assert.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace Gelmo {

class GC;
class HeapEntryRecord;

class AbortUnwindObject {
public:
    AbortUnwindObject() = default;
    AbortUnwindObject(const AbortUnwindObject&) = delete;
    AbortUnwindObject& operator=(const AbortUnwindObject&) = delete;

    // An object that dies while registered leaves its record's chain.
    virtual ~AbortUnwindObject() { unlink(); }

    // Gives back what the object holds, on the thread whose record is aborting.
    virtual void releaseForAbort() = 0;

    bool isLinked() const { return m_previousLink != nullptr; }

private:
    friend class HeapEntryRecord;

    void unlink()
    {
        if (!m_previousLink)
            return;
        *m_previousLink = m_next;
        if (m_next)
            m_next->m_previousLink = m_previousLink;
        m_next = nullptr;
        m_previousLink = nullptr;
    }

    AbortUnwindObject* m_next = nullptr;
    // The link that points at this object: the record's head or the newer object's
    // next. Unlinking needs no record, so an object registered with an outer record can
    // leave it while an inner record is current.
    AbortUnwindObject** m_previousLink = nullptr;
};

// Destructors may not throw, yet the collector runs them: finalizers, the destructors of
// reaped objects, and whatever `~GCAutoEnter` and `~GC` set off. While a deferral is
// open on a thread, that thread's out-of-memory abort is recorded on its entry record
// instead of thrown (`GCHeap::deferAbortOutOfMemory`) and the request that failed is
// served past the heap's limit. `HeapEntryRecord::raiseDeferredAbort` throws it once the
// thread is outside every deferral; an entry scope whose work returns with an abort
// still recorded answers that the work was aborted.
class AbortDeferral {
public:
    AbortDeferral() { ++depth(); }
    ~AbortDeferral() { --depth(); }
    AbortDeferral(const AbortDeferral&) = delete;
    AbortDeferral& operator=(const AbortDeferral&) = delete;

    // Whether the calling thread is inside a deferral.
    static bool isOpen() { return depth() > 0; }

private:
    static uint32_t& depth();
};

// The exception of a heap abort. Only the entry scope of `record` catches it; no other
// code may swallow it.
struct HeapAbort {
    const HeapEntryRecord* record;
};

template <class Work, class Entered>
bool runEntered(Work&& work, GC* gc, Entered&& entered);

class HeapEntryRecord {
public:
    HeapEntryRecord(const HeapEntryRecord&) = delete;
    HeapEntryRecord& operator=(const HeapEntryRecord&) = delete;

    // Restores the thread's previous record.
    ~HeapEntryRecord();

    // The calling thread's innermost record; null outside every heap entry.
    static HeapEntryRecord* current() { return tlsGetValue(key()); }

    // The thread-local slot that holds each thread's current record.
    static GCThreadLocal<HeapEntryRecord*>& key();

    HeapEntryRecord* previous() const { return m_previous; }
    GC* gc() const { return m_gc; }
    // Marked aborting, by this thread's abort or by another thread's out-of-memory abort.
    bool isAborting() const { return m_aborting.load(std::memory_order_acquire); }
    // This thread's abort has run: the registered objects are released and the thread
    // is on its way to the record's entry scope.
    bool isUnwinding() const { return m_unwinding; }

    void addUnwindObject(AbortUnwindObject* object);
    // Accepts an object that is no longer linked (an abort unlinks before releasing),
    // and one linked into an outer record of the same thread.
    void removeUnwindObject(AbortUnwindObject* object);

    // The out-of-memory abort of the calling thread: marks this record aborting, runs
    // the release action of every registered object, newest first, and throws
    // `HeapAbort` to this record's entry scope. Must be the current record. A record
    // that another thread marked aborting still releases its objects here.
    [[noreturn]] void abort();

    // This thread's abort, recorded inside a deferral and not thrown yet.
    bool hasDeferredAbort() const { return m_deferredAbort; }
    // Records the calling thread's abort inside a deferral: marks this record aborting,
    // to be aborted by `raiseDeferredAbort`. Must be the current record.
    void deferAbort();
    // Aborts the calling thread's current record when it holds a deferred abort and no
    // deferral is open; otherwise does nothing.
    static void raiseDeferredAbort();

    // Marks the live records of every thread aborting.
    static void markAllAborting();
    // The entry check's unwinding: aborts the calling thread's current record when it
    // is marked aborting; otherwise does nothing.
    static void unwindIfAborting();

private:
    template <class Work, class Entered>
    friend bool runEntered(Work&& work, GC* gc, Entered&& entered);

    explicit HeapEntryRecord(GC* gc);

    void releaseUnwindObjects();

    HeapEntryRecord* m_previous = nullptr;
    GC* m_gc = nullptr;
    AbortUnwindObject* m_newestUnwindObject = nullptr;
    std::atomic<bool> m_aborting{false};
    bool m_unwinding = false;
    bool m_deferredAbort = false;
    // The process-wide list of live records.
    HeapEntryRecord* m_nextLive = nullptr;
    HeapEntryRecord* m_previousLive = nullptr;
};

// The entry scope: runs `work` inside a new heap entry record for `gc` on the calling
// thread. Answers true when the work completed and false when a heap abort unwound it;
// either way the thread's previous record is current again afterwards. Exceptions
// other than the record's own abort pass through. `entered` runs as soon as the record
// is current, before the work: the heap's entry protocol releases its lock there.
template <class Work, class Entered>
bool runEntered(Work&& work, GC* gc, Entered&& entered)
{
    HeapEntryRecord record(gc);
    std::forward<Entered>(entered)();
    try {
        std::forward<Work>(work)();
        HeapEntryRecord::raiseDeferredAbort();
    } catch (const HeapAbort& abort) {
        // Records nest with the stack, so the innermost entry scope is the aborting one.
        TARMO_ASSERT(abort.record == &record);
        return false;
    }
    // A deferral still open (an entry made inside a destructor) keeps the abort from
    // being raised; the work was aborted all the same.
    return !record.hasDeferredAbort();
}

template <class Work>
bool runEntered(Work&& work, GC* gc = nullptr)
{
    return runEntered(std::forward<Work>(work), gc, [] {});
}

} // namespace Gelmo
