#include "vm/exec/AOTLazyEvalGuard.h"

namespace ovrik {

AOTLazyEvalGuard::AOTLazyEvalGuard(LazyValueTable& table, MethodEnv* const* environments,
                                   uint32_t environmentCount, bool owner)
    : platform::LoadRedirGuard(table.count())
    , m_table(table)
    , m_environments(environments)
    , m_environmentCount(environmentCount)
    , m_owner(owner)
{
    if (!m_owner || !active())
        return;
    for (uint32_t i = 0; i < m_table.count(); ++i)
        m_table.designateUncomputed(i, wordAddress(i));
}

MethodEnv* AOTLazyEvalGuard::environmentFor(uint32_t index) const
{
    const uintptr_t slot = m_table.record(index).envSlot;
    TARMO_ASSERT(slot < m_environmentCount);
    return m_environments[slot];
}

const void* AOTLazyEvalGuard::resolveValueAddress(size_t index)
{
    TARMO_ASSERT(m_owner && index < m_table.count());
    const auto value = static_cast<uint32_t>(index);
    return m_table.compute(environmentFor(value), value);
}

} // namespace ovrik
