// The compiled members of Event and EventDispatcher: the constructors hand their
// arguments to the native halves; an event copies itself as a plain Event of its type
// and flags, and prints itself as "[Class name=value ...]" with String values quoted;
// a dispatcher prints itself as Object.prototype.toString does. TimerEvent adds nothing
// to Event but its class: its copy is a TimerEvent.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/events/EventDispatcherObject.h"
#include "api/events/EventObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::playerglobal::compiled {

using glue::constructSuper;

Atom EventDispatcher_iinit(ScriptObject* self, ScriptObject* target, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    static_cast<EventDispatcherObject*>(self)->ctor(target);
    return undefinedAtom;
}

String* EventDispatcher_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return self->objectDescription();
}

bool EventDispatcher_dispatchEvent(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    if (!event)
        toplevel->throwTypeError(errors::kNullObject);
    // An event that went through a dispatch is never sent again: its copy is.
    if (AvmCore::toBoolean(toplevel->getPublicProperty(event->atom(), env->core()->internConstantString("target")))) {
        const Atom copy = toplevel->callPublicMethod(event->atom(), env->core()->internConstantString("clone"), "");
        event = isObject(copy) ? atomPtr<ScriptObject>(copy) : nullptr;
    }
    return static_cast<EventDispatcherObject*>(self)->dispatchEventFunction(dynamic_cast<EventObject*>(event));
}

Atom Event_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    static_cast<EventObject*>(self)->ctor(type, bubbles, cancelable);
    return undefinedAtom;
}

ScriptObject* Event_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* event = static_cast<EventObject*>(self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    return toplevel->constructObject(toplevel->getPlayerClass(cid::Event), "Sbb", event->typeString(),
                                     int(event->get_bubbles()), int(event->get_cancelable()));
}

String* Event_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase"};
    return detail::formatWithNames(self, "Event", kNames, env);
}

String* Event_formatToString(ScriptObject* self, String* className, const Atom* restAtoms, std::uint32_t restCount,
                             ArrayObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* core = env->core();
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    String* result = core->concatStrings(core->newStringLatin1("["),
                                         core->atomToString(className ? stringAtom(className) : nullObjectAtom));
    for (std::uint32_t i = 0; i < restCount; ++i) {
        const Atom nameAtom = restAtoms[i];
        String* name = isNullOrUndefined(nameAtom) ? nullptr : core->atomToString(nameAtom);
        const Atom value = toplevel->getPublicProperty(self->atom(), core->internString(name ? name : core->newStringLatin1("null")));
        result = core->concatStrings(result, core->newStringLatin1(" "));
        result = core->concatStrings(result, name ? name : core->newStringLatin1("null"));
        if (isString(value)) {
            result = core->concatStrings(result, core->newStringLatin1("=\""));
            result = core->concatStrings(result, atomPtr<String>(value));
            result = core->concatStrings(result, core->newStringLatin1("\""));
        } else {
            result = core->concatStrings(result, core->newStringLatin1("="));
            result = core->concatStrings(result, core->atomToString(value));
        }
    }
    return core->concatStrings(result, core->newStringLatin1("]"));
}

// --- TimerEvent ---

Atom TimerEvent_iinit(ScriptObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom arguments[] = {stringAtom(type), booleanAtom(bubbles), booleanAtom(cancelable)};
    constructSuper(env, self->atom(), arguments);
    return undefinedAtom;
}

ScriptObject* TimerEvent_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* event = static_cast<EventObject*>(self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    return toplevel->constructObject(toplevel->getPlayerClass(cid::TimerEvent), "Sbb", event->typeString(),
                                     int(event->get_bubbles()), int(event->get_cancelable()));
}

String* TimerEvent_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    static constexpr const char* kNames[] = {"type", "bubbles", "cancelable", "eventPhase"};
    return detail::formatWithNames(self, "TimerEvent", kNames, env);
}

} // namespace ovrik::playerglobal::compiled
