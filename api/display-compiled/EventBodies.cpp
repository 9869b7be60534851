// The compiled members of Event and EventDispatcher: the constructors hand their
// arguments to the native halves; an event copies itself as a plain Event of its type
// and flags, and prints itself as "[Class name=value ...]" with String values quoted;
// a dispatcher prints itself as Object.prototype.toString does, and turns an HTTP
// response's header text into the headers of its "httpResponseStatus" event. TimerEvent
// adds nothing to Event but its class: its copy is a TimerEvent.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/EventBodies_p.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/events/EventDispatcherObject.h"
#include "api/events/EventObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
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

// --- The HTTP response status ---

namespace {

bool isHeaderBlank(char16_t unit)
{
    return unit == u' ' || unit == u'\t';
}

// `s` without the spaces and tabs at either end; only those: a carriage return stays.
String* trimmedHeaderValue(AvmCore* core, String* s)
{
    int32_t start = 0;
    int32_t end = s->length();
    while (start < end && isHeaderBlank(s->charCodeAt(start)))
        ++start;
    while (end > start && isHeaderBlank(s->charCodeAt(end - 1)))
        --end;
    return s->_substring(core, start, end);
}

// The "httpResponseStatus" event of the response, with one URLRequestHeader for each
// line of `headers` that holds a colon (the name before the first one as it stands, the
// value after it trimmed), sent by `self`. TypeError 1009 for null header text, before
// anything is sent.
void sendHttpResponseStatus(ScriptObject* self, std::uint32_t status, String* responseURL, String* headers,
                            MethodEnv* env)
{
    AvmCore* core = env->core();
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    ClassClosure* eventClass = toplevel->getPlayerClass(cid::HTTPStatusEvent);
    const Atom type = getSlotAtom(eventClass, slot::HTTPStatusEvent_static_HTTP_RESPONSE_STATUS - 1);
    ScriptObject* event = toplevel->constructObject(eventClass, "Sbbu", atomPtr<String>(type), 0, 0, status);
    aotCheckReceiver(env, event);
    HTTPStatusEvent_set_responseURL(event, responseURL, aotCalleeEnv(env, mid::HTTPStatusEvent_set_responseURL));
    if (!headers)
        aotThrowNullObjectError(toplevel);
    ClassClosure* headerClass = toplevel->getPlayerClass(cid::URLRequestHeader);
    const int32_t length = headers->length();
    for (int32_t start = 0; start <= length;) {
        int32_t end = headers->indexOfCharCode(u'\n', start);
        if (end < 0)
            end = length;
        String* line = headers->_substring(core, start, end);
        start = end + 1;
        const int32_t colon = line->indexOfCharCode(u':');
        if (colon < 0)
            continue;
        String* name = line->_slice(core, 0, colon);
        String* value = trimmedHeaderValue(core, line->_slice(core, colon + 1, line->length()));
        ScriptObject* header = toplevel->constructObject(headerClass, "SS", name, value);
        aotCheckReceiver(env, header);
        const Atom headerAtom = header->atom();
        auto* list = static_cast<ArrayObject*>(
            HTTPStatusEvent_get_responseHeaders(event, aotCalleeEnv(env, mid::HTTPStatusEvent_get_responseHeaders)));
        aotCheckReceiver(env, list);
        list->push(&headerAtom, 1);
    }
    // Through the receiver's own dispatchEvent, as a call from script would go.
    Atom argv[2] = {self->atom(), event->atom()};
    self->vtable()->methodEnv(disp::EventDispatcher_dispatchEvent - 1)->invokeAtoms(1, argv);
}

} // namespace

Atom EventDispatcher_dispatchHttpStatusEvent(ScriptObject* self, std::uint32_t status, String* responseURL,
                                             String* headers, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // One try around the whole body whose catch does nothing: no error reaches the
    // player, and an event that failed before its dispatch is not sent.
    TryFrame guard(env->core());
    guard.setCatchKind(CatchKind::CatchesAll);
    try {
        sendHttpResponseStatus(self, status, responseURL, headers, env);
    } catch (const ScriptException&) {
        guard.restoreForScriptCatch();
        return undefinedAtom;
    }
    guard.leave();
    return undefinedAtom;
}

String* EventDispatcher_static_trimHeaderValue(ScriptObject*, String* s, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    if (!s)
        aotThrowNullObjectError(env->toplevel());
    return trimmedHeaderValue(env->core(), s);
}

// --- Event ---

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
