#include "vm/core/AvmCoreAutoEnter.h"

#include "vm/core/AvmCore.h"

namespace ovrik {

AvmCoreAutoEnter::AvmCoreAutoEnter(AvmCore* core)
    : m_entryRecord(Gelmo::HeapEntryRecord::current())
    , m_core(core)
{
    if (m_core)
        m_savedCallStack = m_core->callStackTop();
    if (m_entryRecord)
        m_entryRecord->addUnwindObject(this);
}

AvmCoreAutoEnter::~AvmCoreAutoEnter()
{
    if (m_entryRecord)
        m_entryRecord->removeUnwindObject(this);
}

void AvmCoreAutoEnter::releaseForAbort()
{
    if (m_core)
        m_core->setCallStackTop(m_savedCallStack);
}

} // namespace ovrik
