#include "memory/GCAutoEnter.h"

#include "memory/GC.h"

#include <exception>

namespace Gelmo {

GCAutoEnter::GCAutoEnter(GC* gc)
    : m_gc(gc)
    , m_uncaughtAtEntry(std::uncaught_exceptions())
{
    if (!m_gc)
        return;
    m_gc->enter();
    m_previous = GC::current();
    GC::currentKey().set(m_gc);
    m_inside = true;
    if (HeapEntryRecord* record = HeapEntryRecord::current())
        record->addUnwindObject(this);
    if (m_gc->entryDepth() == 1) {
        try {
            m_gc->collectIfRequested();
        } catch (...) {
            // A heap abort has already released this scope; anything else has not.
            if (m_inside)
                restore();
            throw;
        }
    }
}

GCAutoEnter::~GCAutoEnter()
{
    if (!m_inside)
        return;
    if (m_gc->entryDepth() == 1 && std::uncaught_exceptions() <= m_uncaughtAtEntry) {
        // What the thread dropped while inside goes as it leaves. An abort met here
        // reaches the entry record when the work returns, or at the next collection.
        AbortDeferral deferral;
        m_gc->reapZeroCountTable();
        m_gc->collectIfRequested();
    }
    restore();
}

void GCAutoEnter::leave()
{
    if (!m_inside)
        return;
    if (m_gc->entryDepth() == 1) {
        m_gc->reapZeroCountTable();
        m_gc->collectIfRequested();
    }
    // An abort above has already restored the previous collector.
    if (m_inside)
        restore();
}

void GCAutoEnter::releaseForAbort()
{
    if (m_inside)
        restore();
}

void GCAutoEnter::restore()
{
    m_inside = false;
    if (isLinked())
        HeapEntryRecord::current()->removeUnwindObject(this);
    GC::currentKey().set(m_previous);
    m_gc->leave();
}

} // namespace Gelmo
