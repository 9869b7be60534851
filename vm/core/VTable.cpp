#include "vm/core/VTable.h"

#include <cstddef>
#include <new>

namespace ovrik {

VTable* VTable::create(Gelmo::GC* gc, Traits* traits, uint32_t methodCount, VTable* base, Toplevel* toplevel)
{
    void* memory = gc->allocExtra(sizeof(VTable), size_t(methodCount) * sizeof(MethodEnv*),
                                  Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers);
    return ::new (memory) VTable(traits, base, toplevel, methodCount);
}

VTable::VTable(Traits* traits, VTable* base, Toplevel* toplevel, uint32_t methodCount)
    : m_toplevel(toplevel)
    , m_base(base)
    , m_traits(traits)
    , m_methodCount(methodCount)
    , m_classEntry(traits->m_classEntry)
{
    // Compiled interface calls index the method environments from the class-entry word.
    static_assert(offsetof(VTable, m_classEntry) + sizeof(AotClassEntry) == sizeof(VTable));
}

} // namespace ovrik
