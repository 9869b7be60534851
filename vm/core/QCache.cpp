#include "vm/core/QCache.h"

#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

namespace ovrik {

void QCache::add(QCachedItem* item)
{
    TARMO_ASSERT(item && !item->m_next && !contains(item));
    if (m_capacity == 0)
        return;
    if (m_count == m_capacity)
        trimTo(m_capacity - 1);
    Gelmo::GC::writeBarrierInfer(&item->m_next, m_head);
    m_head = item;
    ++m_count;
}

void QCache::flush()
{
    trimTo(0);
}

void QCache::setCapacity(uint32_t capacity)
{
    m_capacity = capacity;
    if (m_count > capacity)
        trimTo(capacity);
}

bool QCache::contains(const QCachedItem* item) const
{
    for (const QCachedItem* p = m_head; p; p = p->m_next) {
        if (p == item)
            return true;
    }
    return false;
}

void QCache::trimTo(uint32_t keep)
{
    if (keep >= m_count)
        return;
    QCachedItem** link = &m_head;
    for (uint32_t i = 0; i < keep; ++i)
        link = &(*link)->m_next;
    // The links of the dropped entries are cleared too: an entry that stays alive for
    // another reason must not keep the older ones alive through its link.
    QCachedItem* p = *link;
    Gelmo::GC::writeBarrierInfer(link, static_cast<QCachedItem*>(nullptr));
    while (p) {
        QCachedItem* next = p->m_next;
        Gelmo::GC::writeBarrierInfer(&p->m_next, static_cast<QCachedItem*>(nullptr));
        p = next;
    }
    m_count = keep;
}

} // namespace ovrik
