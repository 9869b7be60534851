// The newer engine's gesture events: one record is one gesture's step, and the steps of
// one gesture all go to the object its first step found, so fingers that wander over
// another object keep talking to the one they began on.
#include "player/host/CorePlayer.h"

#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/SObject.h"
#include "player/host/PlayerSupport.h"
#include "player/host/PointerTargets.h"

#include "memory/GC.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/Sampler.h"

namespace vello {

namespace {

constexpr double kTwipsPerPixel = 20;

} // namespace

bool CorePlayer::gestureEvent(DisplayList& list, const GestureRecord& record, bool* defaultPrevented)
{
    if (defaultPrevented)
        *defaultPrevented = false;
    if (pacing().m_paused)
        return false;
    ovrik::AvmCore* const core = avmCore();
    ovrik::Sampler* const sampler = core ? core->sampler() : nullptr;
    const ovrik::CallStackEntry entry(core, sampler ? sampler->internFrameName("[gestureEvent]") : nullptr);

    // The stage view posts pixels; the hit test and the events take twips.
    GestureRecord gesture = record;
    gesture.x = record.x * kTwipsPerPixel;
    gesture.y = record.y * kTwipsPerPixel;
    PointerState& state = pointer();
    SObject* target = record.inProgress ? pointer::nodeOf(state.m_gestureTarget) : nullptr;
    if (!target) {
        state.m_gestureTarget = nullptr;
        SObject* const hit = list.hitTest(render::SPOINT{int32_t(gesture.x), int32_t(gesture.y)}, false);
        target = hit ? hit : list.root.value();
        Gelmo::GC* const collector = gc();
        state.m_gestureTarget = target && collector ? collector->weakRefFor(target) : nullptr;
    }
    ovrik::ScriptObject* const targetObject = target ? scriptObjectOfNode(target) : nullptr;
    if (!targetObject)
        return false;
    bool dispatched = false;
    const bool prevented = dispatchGestureEventTo(targetObject, gesture, &dispatched);
    if (defaultPrevented)
        *defaultPrevented = prevented;
    return dispatched;
}

} // namespace vello
