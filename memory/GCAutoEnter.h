// The scope that enters a collector on the calling thread.
//
// It makes the collector the thread's current one and restores the previous one at the
// end; a null collector makes it do nothing. It holds the collector's recursive entry
// lock for its whole life, so threads that enter the same collector are kept apart, and
// the thread inside is the one whose stack a collection scans. The outermost entry and
// the outermost leave each run `GC::collectIfRequested`; the outermost leave reaps the
// zero-count table first.
//
// Inside a heap entry record the scope registers as an abort-unwind object: an
// out-of-memory abort restores the previous collector and releases the lock before the
// thread unwinds, and the scope's destructor then does nothing.
//
// The outermost leave's reap runs destructors, which may meet an out-of-memory abort.
// `leave` does that work as an ordinary step, so such an abort unwinds to the entry
// record like any other; the destructor then only restores the previous collector. A
// scope left by its destructor alone reaps there, with the abort deferred to the entry
// record, and does no reap or collection while an exception unwinds through it.
#pragma once

#include "memory/HeapEntryRecord.h"

namespace Gelmo {

class GC;

class GCAutoEnter : public AbortUnwindObject {
public:
    explicit GCAutoEnter(GC* gc);
    ~GCAutoEnter() override;

    void releaseForAbort() override;

    // Leaves the collector now: the outermost leave reaps the zero-count table and
    // collects when asked to, and may throw the heap's abort. Afterwards the scope is
    // done.
    void leave();

    GC* gc() const { return m_gc; }

private:
    void restore();

    GC* m_gc;
    GC* m_previous = nullptr;
    bool m_inside = false;
    // Exceptions in flight when the scope was made: more at its end means unwinding.
    int m_uncaughtAtEntry = 0;
};

} // namespace Gelmo
