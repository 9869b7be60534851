#include "memory/HeapEntryRecord.h"

#include <exception>

namespace Gelmo {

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
    if (!m_aborting) {
        m_aborting = true;
        releaseUnwindObjects();
    }
    throw HeapAbort{this};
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
