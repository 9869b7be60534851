#include "vm/abc/Domain.h"

#include "vm/core/AvmCore.h"

#include "memory/GC.h"

#include <new>

namespace ovrik {

static_assert(sizeof(Domain) % alignof(Domain*) == 0, "the chain follows the domain directly");

Domain* Domain::create(AvmCore* core, Domain* base)
{
    const uint64_t depth = base ? uint64_t(base->m_depth) + 1 : 0;
    // A chain whose size does not fit the collector's limit aborts the heap as out of
    // memory, in allocExtra or here.
    if (depth >= UINT32_MAX)
        Gelmo::GC::abortTooLarge();
    void* memory = core->gc()->allocExtra(sizeof(Domain), size_t(depth + 1) * sizeof(Domain*),
                                          Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers);
    return ::new (memory) Domain(core, base, uint32_t(depth));
}

Domain::Domain(AvmCore* core, Domain* base, uint32_t depth)
    : m_core(core)
    , m_depth(depth)
{
    for (uint32_t i = 0; i < depth; ++i)
        chain()[i] = base->chainAt(i);
    chain()[depth] = this;
}

void Domain::addNamedType(String* name, Namespace* ns, Traits* type)
{
    m_namedTypes.add(m_core->gc(), name, ns, type);
}

void Domain::addNamedScript(String* name, Namespace* ns, MethodInfo* scriptInit)
{
    m_namedScripts.add(m_core->gc(), name, ns, scriptInit);
}

} // namespace ovrik
