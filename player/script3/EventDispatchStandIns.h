// STAND-INS for the events API's native dispatch: a plain event sent through the
// receiver's event flow (propagation comes with the native event builders). Each call
// is recorded by the core's stand-in (`PlayerAvmCore::eventDispatch`); a test's hook runs
// the receiver's listeners. The player's broadcasts call the receivers' own listeners
// for real (`PlayerAvmCore::dispatchEventAtTarget`).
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
    enum class Kind { Simple };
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
    // The receiver's listeners run (they may throw a script exception).
    std::function<void(const EventDispatchCall&)> deliver;
};

void dispatchSimpleEvent(ovrik::PlayerAvmCore* core, ovrik::ScriptObject* receiver, ovrik::String* type,
                         bool bubbles, bool cancelable);
// A full-screen event of `type` carrying `fullScreen`, not bubbling, not cancelable,
// through the receiver's event flow.
void dispatchFullScreenEvent(ovrik::PlayerAvmCore* core, ovrik::ScriptObject* receiver, ovrik::String* type,
                             bool fullScreen);

} // namespace vello
