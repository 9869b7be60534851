#include "player/display/DisplayTimeline.h"

#include "memory/GC.h"

namespace vello {

void DisplayTimeline::setRootObject(SObject* object)
{
    Gelmo::GC::writeBarrierInfer<SObject>(&rootObject, object);
}

void DisplayTimeline::setScriptObject(ScriptObject* object)
{
    Gelmo::GC::writeBarrierRC(nullptr, this, reinterpret_cast<ScriptObject**>(&scriptObject), object);
}

} // namespace vello
