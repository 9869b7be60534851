// STAND-INS for the events API's dispatch; see EventDispatchStandIns.h.
#include "player/script3/EventDispatchStandIns.h"

#include "player/script3/PlayerAvmCore.h"

#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

namespace vello {

namespace {

void deliverEvent(ovrik::PlayerAvmCore* core, const EventDispatchCall& call)
{
    EventDispatchStandIn& standIn = core->eventDispatch();
    if (standIn.recording)
        standIn.calls.push_back(call);
    if (!standIn.deliver)
        return;
    ovrik::TryFrame frame(core);
    frame.setCatchKind(ovrik::CatchKind::ReportsUncaught);
    try {
        standIn.deliver(call);
    } catch (const ovrik::ScriptException&) {
        core->handleUncaughtExceptionFromDispatcher(frame.restoreForCatch(), call.receiver);
        return;
    }
    frame.leave();
}

// Nothing records or receives the call: its text need not be made.
bool unheard(ovrik::PlayerAvmCore* core)
{
    const EventDispatchStandIn& standIn = core->eventDispatch();
    return !standIn.recording && !standIn.deliver;
}

std::string textOf(ovrik::String* type)
{
    ovrik::Utf8StringHolder holder(type);
    return holder.c_str() ? holder.c_str() : "";
}

} // namespace

void EventDispatchStandIn::reset()
{
    *this = EventDispatchStandIn();
    recording = true;
}

void dispatchSimpleEvent(ovrik::PlayerAvmCore* core, ovrik::ScriptObject* receiver, ovrik::String* type,
                         bool bubbles, bool cancelable)
{
    if (!receiver || unheard(core))
        return;
    deliverEvent(core, {EventDispatchCall::Kind::Simple, receiver, textOf(type), bubbles, cancelable, receiver});
}

void dispatchFullScreenEvent(ovrik::PlayerAvmCore* core, ovrik::ScriptObject* receiver, ovrik::String* type,
                             bool fullScreen)
{
    if (!receiver || unheard(core))
        return;
    deliverEvent(core, {EventDispatchCall::Kind::Simple, receiver, textOf(type), false, false, receiver, fullScreen});
}

} // namespace vello
