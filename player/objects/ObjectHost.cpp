#include "player/objects/ObjectHost.h"

#include "memory/GC.h"

namespace vello {

ObjectHost::ObjectHost(Gelmo::GC* gc)
    : m_gc(gc)
    , m_emptyStringRoot(gc, &m_emptyString, sizeof m_emptyString)
{
}

ObjectHost::~ObjectHost() = default;

ObjectHost* ObjectHost::forCollector(const Gelmo::GC* gc)
{
    return gc ? static_cast<ObjectHost*>(gc->owner()) : nullptr;
}

ObjectHost* ObjectHost::fromGCObject(const void* object)
{
    return object ? forCollector(Gelmo::GC::getGC(object)) : nullptr;
}

} // namespace vello
