#include "memory/GCCallback.h"

#include "memory/GC.h"

namespace Gelmo {

GCCallback::GCCallback(GC* gc)
    : m_gc(gc)
{
    TARMO_ASSERT(gc);
    m_gc->addCallback(this);
}

GCCallback::~GCCallback()
{
    unregister();
}

void GCCallback::unregister()
{
    if (!m_gc)
        return;
    m_gc->removeCallback(this);
    m_gc = nullptr;
}

} // namespace Gelmo
