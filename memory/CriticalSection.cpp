#include "memory/CriticalSection.h"

namespace Gelmo {

void CriticalSection::releaseForAbort()
{
    while (m_enterCount != 0)
        leave();
}

void CriticalSection::lock()
{
    fMutex.lock();
}

void CriticalSection::unlock()
{
    fMutex.unlock();
}

void CriticalSection::enter()
{
    if (!isValid())
        return;
    lock();
    noteHeld();
    if (Gelmo::HeapEntryRecord* record = Gelmo::HeapEntryRecord::current()) {
        if (m_enterCount++ == 0)
            record->addUnwindObject(this);
    }
}

void CriticalSection::leave()
{
    if (!isValid())
        return;
    Gelmo::HeapEntryRecord* record = Gelmo::HeapEntryRecord::current();
    if (!isHeldByCurrentThread()) {
        // The abort of this thread's record released the hold this leave belongs to.
        TARMO_ASSERT(record && record->isUnwinding());
        return;
    }
    if (record) {
        if (m_enterCount == 0) {
            // While the record unwinds, its release took every counted hold; what the
            // thread still holds was entered outside any record and is not this leave's.
            // A record merely marked by another thread's abort has released nothing.
            if (record->isUnwinding())
                return;
        } else if (--m_enterCount == 0) {
            record->removeUnwindObject(this);
        }
    }
    noteReleased();
    unlock();
}

void CriticalSection::noteHeld()
{
    if (m_holdDepth++ == 0)
        m_holder.store(platform::currentThreadId(), std::memory_order_relaxed);
}

void CriticalSection::noteReleased()
{
    TARMO_ASSERT(m_holdDepth > 0);
    if (--m_holdDepth == 0)
        m_holder.store(0, std::memory_order_relaxed);
}

} // namespace Gelmo
