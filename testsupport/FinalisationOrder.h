// A chosen order of finalisation for two objects that die in one collection. The
// collector runs the destructors of a collection's dead objects in the order its pass
// over the pages meets them, which a test cannot choose; an observer of the collector
// can: meeting `second` while `first` still waits, it runs `first`'s destructor there,
// and the pass then goes over `first` as already finalised, as it does for a block that
// an object hook freed. The collector's other object hooks do not see `first` then.
// The observer keeps both addresses hidden from the conservative scan, so that a test
// may hold it on its stack.
#pragma once

#include "memory/GC.h"
#include "memory/GCCallback.h"
#include "memory/GCHiddenPointer.h"
#include "memory/GCObject.h"

namespace ovrik::test {

class FinaliseFirst final : public Gelmo::GCCallback {
public:
    // Both are addresses inside finalised blocks of `gc`.
    FinaliseFirst(Gelmo::GC* gc, const void* first, const void* second)
        : GCCallback(gc)
        , m_first(gc->findObjectStart(first))
        , m_second(gc->findObjectStart(second))
    {
    }

    void objectHook(void* object, Gelmo::GCItemFlags) override
    {
        void* const first = m_first;
        if (object == first)
            m_firstGone = true;
        if (object != m_second.value() || m_firstGone)
            return;
        m_secondMetFirst = true;
        // The hook sees only dead blocks; `first` may still live.
        Gelmo::GCItemFlags& flags = Gelmo::GC::itemFlags(first);
        if (Gelmo::hasFlag(flags, Gelmo::GCItemFlags::Marked) || !Gelmo::hasFlag(flags, Gelmo::GCItemFlags::Finalized))
            return;
        flags = flags & ~Gelmo::GCItemFlags::Finalized;
        static_cast<Gelmo::GCFinalizedObject*>(first)->~GCFinalizedObject();
        m_firstGone = true;
    }

    // Whether `first` was finalised, before `second` if that was too.
    bool firstGone() const { return m_firstGone; }
    // Whether the pass met `second` before `first`, so that the order was forced.
    bool forced() const { return m_secondMetFirst; }

private:
    Gelmo::GCHiddenPointer<void*> m_first;
    Gelmo::GCHiddenPointer<void*> m_second;
    bool m_firstGone = false;
    bool m_secondMetFirst = false;
};

} // namespace ovrik::test
