#include "vm/core/DomainEnv.h"

#include "vm/core/AvmCore.h"
#include "vm/core/HeapHashtable.h"

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <new>

namespace ovrik {

static_assert(sizeof(DomainEnv) % alignof(DomainEnv*) == 0, "the chain follows the header directly");

DomainEnv* DomainEnv::create(AvmCore* core, Domain* domain, DomainEnv* base)
{
    const uint32_t baseCount = base ? base->m_baseCount + 1 : 1;
    void* memory = core->gc()->allocExtra(sizeof(DomainEnv), size_t(baseCount) * sizeof(DomainEnv*),
                                          Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers |
                                              Gelmo::GCAllocFlags::Finalize);
    return ::new (memory) DomainEnv(core, domain, base, baseCount);
}

DomainEnv::DomainEnv(AvmCore* core, Domain* domain, DomainEnv* base, uint32_t baseCount)
    : m_core(core)
    , m_domain(domain)
    , m_baseCount(baseCount)
{
    m_scriptEnvMap = HeapHashtable::create(core->gc(), 0);
    // A failed allocation asks the heap to release memory once, then aborts the heap.
    m_scratchMemory = static_cast<uint8_t*>(systemAlloc(kScratchMemorySize, Gelmo::AllocFlags::Zero));
    m_globalMemoryBase = m_scratchMemory;
    m_globalMemorySize = kScratchMemorySize;
    chain()[0] = this;
    for (uint32_t i = 1; i < baseCount; ++i)
        chain()[i] = base->chain()[i - 1];
}

DomainEnv::~DomainEnv()
{
    systemFree(m_scratchMemory);
    m_scratchMemory = nullptr;
    m_globalMemoryBase = nullptr;
    m_globalMemorySize = 0;
}

DomainEnv* DomainEnv::baseAt(uint32_t index) const
{
    TARMO_ASSERT(index < m_baseCount);
    return chain()[index];
}

Toplevel* DomainEnv::toplevel() const
{
    for (uint32_t i = 0; i < m_baseCount; ++i) {
        if (Toplevel* toplevel = chain()[i]->m_toplevel)
            return toplevel;
    }
    return nullptr;
}

} // namespace ovrik
