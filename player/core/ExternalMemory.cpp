#include "player/core/ExternalMemory.h"

#include "memory/GC.h"

namespace vello {

void CollectorMemoryAccount::addExternalMemory(size_t bytes)
{
    m_gc->addExternalMemory(bytes);
}

void CollectorMemoryAccount::removeExternalMemory(size_t bytes)
{
    m_gc->removeExternalMemory(bytes);
}

} // namespace vello
