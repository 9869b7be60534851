#include "vm/core/DomainEnv.h"

#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"

#include "memory/SystemAlloc.h"
#include "memory/WriteBarrier.h"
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
    , m_scriptEnvs(core->gc())
    , m_baseCount(baseCount)
{
    // A failed allocation asks the heap to release memory once, then aborts the heap.
    m_scratchMemory = static_cast<uint8_t*>(Gelmo::systemAlloc(kScratchMemorySize, Gelmo::AllocFlags::Zero));
    m_globalMemoryBase = m_scratchMemory;
    m_globalMemorySize = kScratchMemorySize;
    chain()[0] = this;
    for (uint32_t i = 1; i < baseCount; ++i)
        chain()[i] = base->chain()[i - 1];
}

DomainEnv::~DomainEnv()
{
    // An attached object that dies in the same collection must not be called or
    // released; one that lives on stops telling this environment about its memory.
    if (m_domainMemoryObject && referentOutlivesTeardown(Gelmo::GC::getGC(this), m_domainMemoryObject)) {
        m_domainMemoryProvider->removeSubscriber(this);
        Gelmo::GC::clearRC(&m_domainMemoryObject);
    }
    m_domainMemoryObject = nullptr;
    m_domainMemoryProvider = nullptr;
    Gelmo::systemFree(m_scratchMemory);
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

// --- Script environments ---------------------------------------------------------------

void DomainEnv::addScriptEnv(MethodInfo* scriptInit, ScriptEnv* env)
{
    TARMO_ASSERT(scriptInit && env && !isAmbiguous(scriptInit));
    if (!m_scriptEnvByInit.contains(scriptInit))
        m_scriptEnvs.add(env);
    m_scriptEnvByInit.put(scriptInit, reinterpret_cast<uintptr_t>(env));
}

ScriptEnv* DomainEnv::scriptEnvOf(const MethodInfo* scriptInit) const
{
    const std::optional<uintptr_t> env = m_scriptEnvByInit.get(scriptInit);
    return env ? reinterpret_cast<ScriptEnv*>(*env) : nullptr;
}

ScriptEnv* DomainEnv::findScriptEnv(ScriptLookup& lookup, AbcEnv* abcEnv, const Multiname& name) const
{
    MethodInfo* init = lookup.findScriptFor(abcEnv, name);
    if (!init)
        return nullptr;
    if (isAmbiguous(init))
        return ambiguous<ScriptEnv>();
    for (uint32_t i = 0; i < m_baseCount; ++i) {
        if (ScriptEnv* env = chain()[i]->scriptEnvOf(init))
            return env;
    }
    return nullptr;
}

// --- Domain memory -----------------------------------------------------------------------

bool DomainEnv::setDomainMemory(ScriptObject* object)
{
    GlobalMemoryProvider* provider = object ? object->getGlobalMemoryProvider() : nullptr;
    if (!provider) {
        detachDomainMemory();
        setGlobalMemory(m_scratchMemory, kScratchMemorySize);
        return true;
    }
    if (!provider->addSubscriber(this))
        return false;
    // Subscribing again to the attached provider keeps the one subscription it has.
    if (provider != m_domainMemoryProvider)
        detachDomainMemory();
    Gelmo::GC::writeBarrierRC(Gelmo::GC::getGC(this), this, &m_domainMemoryObject, object);
    m_domainMemoryProvider = provider;
    return true;
}

void DomainEnv::setGlobalMemory(uint8_t* base, uint32_t size)
{
    m_globalMemoryBase = base;
    m_globalMemorySize = size;
}

void DomainEnv::detachDomainMemory()
{
    if (!m_domainMemoryProvider)
        return;
    m_domainMemoryProvider->removeSubscriber(this);
    m_domainMemoryProvider = nullptr;
    Gelmo::GC::clearRC(&m_domainMemoryObject);
}

} // namespace ovrik
