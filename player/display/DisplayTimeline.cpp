#include "player/display/DisplayTimeline.h"

#include "player/display/DisplayMovie.h"
#include "player/display/SObject.h"
#include "player/objects/ObjectHost.h"
#include "player/display/ConsumerLists.h"

#include "memory/GC.h"

namespace vello {

DisplayTimeline::~DisplayTimeline() { ConsumerHandle::timelineGone(this); }

void DisplayTimeline::setRootObject(SObject* object)
{
    Gelmo::GC::writeBarrierInfer<SObject>(&rootObject, object);
}

void DisplayTimeline::setRootObject(SObject* object, bool create)
{
    setRootObject(object);
    auto* own = static_cast<ScriptObject*>(scriptObject);
    if (!own && create) {
        ObjectHost* const host = ObjectHost::fromGCObject(this);
        if (!host)
            return;
        // A clip scripts already reached keeps the object they know.
        ScriptObject* const known = object ? object->olderScriptObject() : nullptr;
        if (known && known->getDisplayObject() == object) {
            own = known;
        } else {
            own = new (host->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                ThreadScriptObject(*host, object);
            const DisplayMovie* const movie = displayMovie();
            own->setSecurityContext(movie ? movie->securityContext : nullptr);
        }
        setScriptObject(own);
    }
    if (own && object)
        own->bindDisplayObject(object);
}

void DisplayTimeline::setScriptObject(ScriptObject* object)
{
    Gelmo::GC::writeBarrierRC(nullptr, this, reinterpret_cast<ScriptObject**>(&scriptObject), object);
}

} // namespace vello
