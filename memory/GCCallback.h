// An observer of one collector, called at fixed points of every collection:
//
//   markingHook      while the roots are marked; it marks what only it knows about
//                    (`GC::mark`, `GC::markConservatively`).
//   weakTableHook    after marking, before anything is freed; it drops the entries of
//                    its weak tables whose objects are not marked (`GC::isMarked`).
//   objectHook       for each unmarked finalized object, just before its destructor
//                    runs; it receives the object and its item flags.
//   cycleHook        once at the end of the collection.
//   pinningHook      around each reap of zero-count objects: with true before, so the
//                    objects only it holds are pinned and survive the reap, and with
//                    false after.
//
// The virtual operations keep this order: the two destructors, then weak-table,
// cycle, pinning, marking and object hooks. Observers are made and destroyed on the
// thread inside the collector; they are called in the order they were made.
#pragma once

#include "memory/GCFlags.h"

namespace Gelmo {

class GC;

class GCCallback {
public:
    explicit GCCallback(GC* gc);
    virtual ~GCCallback();

    GCCallback(const GCCallback&) = delete;
    GCCallback& operator=(const GCCallback&) = delete;

    virtual void weakTableHook() {}
    virtual void cycleHook() {}
    virtual void pinningHook(bool pin) {}
    virtual void markingHook() {}
    virtual void objectHook(void* object, GCItemFlags flags) {}

    // Stops the hooks before the observer goes; the destructor does it too.
    void unregister();

    GC* gc() const { return m_gc; }

private:
    friend class GC;

    GC* m_gc;
    GCCallback* m_next = nullptr;
    GCCallback* m_previous = nullptr;
};

} // namespace Gelmo
