#include "memory/HeapEntryRecord.h"

#include "platform/SpinLock.h"

#include <exception>

namespace Gelmo {

namespace {

// Guards the list of live records. Taken inside the heap's global entry lock, never
// the other way round.
platform::vmpi_spin_lock_t s_liveLock;
HeapEntryRecord* s_newestLive = nullptr;

} // namespace

uint32_t& AbortDeferral::depth()
{
    thread_local uint32_t depth = 0;
    return depth;
}

GCThreadLocal<HeapEntryRecord*>& HeapEntryRecord::key()
{
    static GCThreadLocal<HeapEntryRecord*> slot;
    if (!slot.isValid())
        TARMO_FATAL("no thread-local key left for heap entry records");
    return slot;
}

HeapEntryRecord::HeapEntryRecord(GC* gc)
    : m_previous(current())
    , m_gc(gc)
{
    {
        platform::SpinLockGuard live(s_liveLock);
        m_nextLive = s_newestLive;
        if (s_newestLive)
            s_newestLive->m_previousLive = this;
        s_newestLive = this;
    }
    key().set(this);
}

HeapEntryRecord::~HeapEntryRecord()
{
    TARMO_ASSERT(current() == this);
    // Every registered object leaves its record before the record ends, unless a
    // foreign exception skipped its release; detach those so nothing keeps pointing
    // into this dead record.
    TARMO_ASSERT(!m_newestUnwindObject || std::uncaught_exceptions() > 0);
    while (m_newestUnwindObject)
        m_newestUnwindObject->unlink();
    key().set(m_previous);

    platform::SpinLockGuard live(s_liveLock);
    if (m_previousLive)
        m_previousLive->m_nextLive = m_nextLive;
    else
        s_newestLive = m_nextLive;
    if (m_nextLive)
        m_nextLive->m_previousLive = m_previousLive;
}

void HeapEntryRecord::addUnwindObject(AbortUnwindObject* object)
{
    TARMO_ASSERT(!object->isLinked());
    object->m_next = m_newestUnwindObject;
    if (m_newestUnwindObject)
        m_newestUnwindObject->m_previousLink = &object->m_next;
    object->m_previousLink = &m_newestUnwindObject;
    m_newestUnwindObject = object;
}

void HeapEntryRecord::removeUnwindObject(AbortUnwindObject* object)
{
    object->unlink();
}

void HeapEntryRecord::abort()
{
    TARMO_ASSERT(current() == this);
    m_aborting.store(true, std::memory_order_release);
    m_unwinding = true;
    // Objects already released have left the chain, so a second abort releases only
    // what was registered since.
    releaseUnwindObjects();
    throw HeapAbort{this};
}

void HeapEntryRecord::deferAbort()
{
    TARMO_ASSERT(current() == this && AbortDeferral::isOpen());
    m_aborting.store(true, std::memory_order_release);
    m_deferredAbort = true;
}

void HeapEntryRecord::raiseDeferredAbort()
{
    HeapEntryRecord* record = current();
    if (record && record->m_deferredAbort && !record->m_unwinding && !AbortDeferral::isOpen())
        record->abort();
}

void HeapEntryRecord::markAllAborting()
{
    platform::SpinLockGuard live(s_liveLock);
    for (HeapEntryRecord* record = s_newestLive; record; record = record->m_nextLive)
        record->m_aborting.store(true, std::memory_order_release);
}

void HeapEntryRecord::unwindIfAborting()
{
    HeapEntryRecord* record = current();
    if (record && record->isAborting())
        record->abort();
}

void HeapEntryRecord::releaseUnwindObjects()
{
    // Unlink before releasing: the release of a lock unregisters it as well, and an
    // action may register or remove others.
    while (AbortUnwindObject* newest = m_newestUnwindObject) {
        newest->unlink();
        newest->releaseForAbort();
    }
}

} // namespace Gelmo
