#include "vm/core/NamespaceSet.h"

#include "vm/core/AtomWriteBarrier.h"

#include "memory/WriteBarrier.h"

#include <new>
#include <utility>

namespace ovrik {

NamespaceSet* NamespaceSet::create(Gelmo::GC* gc, uint32_t count)
{
    if (count > kMaxCount)
        Gelmo::GC::abortTooLarge();
    void* memory = gc->alloc(sizeof(NamespaceSet) + size_t(count) * sizeof(Namespace*),
                             Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers |
                                 Gelmo::GCAllocFlags::Finalize);
    return ::new (memory) NamespaceSet(count);
}

NamespaceSet::~NamespaceSet()
{
    Gelmo::GC* const collector = gc();
    for (uint32_t i = 0; i < m_count; ++i) {
        Namespace* member = std::exchange(members()[i], nullptr);
        if (member && referentOutlivesTeardown(collector, member))
            member->decrementRef();
    }
}

void NamespaceSet::setNamespaceAt(uint32_t index, Namespace* ns)
{
    TARMO_ASSERT(index < m_count);
    Gelmo::GC::writeBarrierRC(gc(), this, &members()[index], ns);
}

bool NamespaceSet::containsAnyPublicNamespace() const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        const Namespace* ns = members()[i];
        if (ns && ns->isPublic())
            return true;
    }
    return false;
}

bool NamespaceSet::containsUriAndKind(const Namespace* ns) const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        const Namespace* member = members()[i];
        if (member && member->hasSameUriAndKind(ns))
            return true;
    }
    return false;
}

} // namespace ovrik
