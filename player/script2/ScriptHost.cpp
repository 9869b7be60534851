#include "player/script2/ScriptHost.h"

#include "memory/GC.h"

namespace vello {

ScriptHost* ScriptHost::forCollector(const Gelmo::GC* gc)
{
    return gc ? static_cast<ScriptHost*>(gc->owner()) : nullptr;
}

ScriptHost* ScriptHost::fromGCObject(const void* object)
{
    return object ? forCollector(Gelmo::GC::getGC(object)) : nullptr;
}

} // namespace vello
