// STAND-INS for the events API's dispatch: the two ways the player delivers an event to
// a dispatcher. Simple dispatch sends a plain event through the receiver's event flow;
// broadcast dispatch calls the receiver's listeners for the type directly. Each call is
// recorded by the core's stand-in (`PlayerAvmCore::eventDispatch`); a test's hooks answer
// whether a receiver listens and run its listeners.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ovrik {
class PlayerAvmCore;
class ScriptObject;
class String;
}

namespace vello {

struct EventDispatchCall {
    enum class Kind { Simple, Broadcast };
    Kind kind;
    ovrik::ScriptObject* receiver;
    std::string type;
    bool bubbles;
    bool cancelable;
    ovrik::ScriptObject* target;
    // The flag of a full-screen event.
    bool fullScreen = false;
};

struct EventDispatchStandIn {
    // Forgets the calls and the hooks; records from now on.
    void reset();

    bool recording = false;
    std::vector<EventDispatchCall> calls;
    // Whether the receiver has listeners for the type; unset: every receiver has.
    std::function<bool(ovrik::ScriptObject*, const std::string&)> hasListeners;
    // The receiver's listeners run (they may throw a script exception).
    std::function<void(const EventDispatchCall&)> deliver;
};

void dispatchSimpleEvent(ovrik::PlayerAvmCore* core, ovrik::ScriptObject* receiver, ovrik::String* type,
                         bool bubbles, bool cancelable);
// A full-screen event of `type` carrying `fullScreen`, not bubbling, not cancelable,
// through the receiver's event flow.
void dispatchFullScreenEvent(ovrik::PlayerAvmCore* core, ovrik::ScriptObject* receiver, ovrik::String* type,
                             bool fullScreen);
// Only when the receiver listens; a listener's exception is reported as one of the
// receiver's and the call returns normally.
void dispatchBroadcastEvent(ovrik::PlayerAvmCore* core, ovrik::ScriptObject* receiver, ovrik::String* type,
                            ovrik::ScriptObject* target);

} // namespace vello
