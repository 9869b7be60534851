#include "player/display/DisplayTimeline.h"

#include "player/display/ConsumerLists.h"

#include "memory/GC.h"

namespace vello {

DisplayTimeline::~DisplayTimeline() { ConsumerHandle::timelineGone(this); }

void DisplayTimeline::setRootObject(SObject* object)
{
    Gelmo::GC::writeBarrierInfer<SObject>(&rootObject, object);
}

void DisplayTimeline::setScriptObject(ScriptObject* object)
{
    Gelmo::GC::writeBarrierRC(nullptr, this, reinterpret_cast<ScriptObject**>(&scriptObject), object);
}

} // namespace vello
