#include "player/script2/ScriptHost.h"

#include "memory/GC.h"

namespace vello {

ScriptHost::ScriptHost(Gelmo::GC* gc)
    : m_gc(gc)
    , m_emptyStringRoot(gc, &m_emptyString, sizeof m_emptyString)
{
}

ScriptHost::~ScriptHost() = default;

ScriptHost* ScriptHost::forCollector(const Gelmo::GC* gc)
{
    return gc ? static_cast<ScriptHost*>(gc->owner()) : nullptr;
}

ScriptHost* ScriptHost::fromGCObject(const void* object)
{
    return object ? forCollector(Gelmo::GC::getGC(object)) : nullptr;
}

} // namespace vello
