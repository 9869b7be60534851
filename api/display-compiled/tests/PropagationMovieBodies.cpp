// The propagation movie's classes. The document listens on the stage (capture and
// bubble), on itself (capture and bubble) and its child on itself for "ping"; on its
// constructor the document adds the stage's too, and the child, constructed with it,
// sends a bubbling "ping" on its own first enterFrame, each listener tracing its object
// and the phase. The third-frame child traces the display-list events it gets. On the
// document's fourth enterFrame a listener of its own throws, which its uncaught-error
// listener traces and prevents; the uncaught-error listener then goes and an IOErrorEvent
// nobody listens for is sent, which the player prints. After that the document leaves its
// enterFrame.
#include "api/display-compiled/tests/propagationmovie_compiled.h"
#include "api/display-compiled/tests/propagationmovie_ids.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::propagationmovie::compiled {

namespace {

PlayerToplevel* toplevelOf(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

String* name(MethodEnv* env, const char* text)
{
    return env->core()->internConstantString(text);
}

Atom read(MethodEnv* env, Atom object, const char* property)
{
    return toplevelOf(env)->getPublicProperty(object, name(env, property));
}

// `target.addEventListener(type, self.method, capture)` or its removal.
void listen(MethodEnv* env, Atom target, ScriptObject* self, const char* type, const char* method, bool capture,
            bool add = true)
{
    const Atom listener = read(env, self->atom(), method);
    if (add)
        toplevelOf(env)->callPublicMethod(target, name(env, "addEventListener"), "sab", type, listener, int(capture));
    else
        toplevelOf(env)->callPublicMethod(target, name(env, "removeEventListener"), "sab", type, listener,
                                          int(capture));
}

void trace(MethodEnv* env, String* line)
{
    static_cast<PlayerAvmCore*>(env->core())->traceLine(line);
}

// "<who> <phase>": the event's current target named by the listener.
void tracePhase(MethodEnv* env, ScriptObject* event, const char* who)
{
    aotCheckReceiver(env, event);
    AvmCore* core = env->core();
    String* line = core->concatStrings(core->newStringLatin1(who), core->newStringLatin1(" "));
    trace(env, core->concatStrings(line, core->atomToString(read(env, event->atom(), "eventPhase"))));
}

ScriptObject* newEvent(MethodEnv* env, uint32_t cid, const char* signature, auto... values)
{
    PlayerToplevel* toplevel = toplevelOf(env);
    return toplevel->constructObject(toplevel->getPlayerClass(cid), signature, values...);
}

void dispatch(MethodEnv* env, Atom target, ScriptObject* event)
{
    toplevelOf(env)->callPublicMethod(target, name(env, "dispatchEvent"), "o", event);
}

Atom uncaughtErrorEvents(MethodEnv* env, ScriptObject* self)
{
    return read(env, read(env, self->atom(), "loaderInfo"), "uncaughtErrorEvents");
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    listen(env, self->atom(), self, "enterFrame", "onEnterFrame", false);
    listen(env, self->atom(), self, "ping", "onPing", true);
    listen(env, self->atom(), self, "ping", "onPing", false);
    // The stage's listeners are the document's too, before its child (constructed with
    // it) sends the event on its first enterFrame.
    const Atom stage = read(env, self->atom(), "stage");
    listen(env, stage, self, "ping", "onPing", true);
    listen(env, stage, self, "ping", "onPing", false);
    listen(env, uncaughtErrorEvents(env, self), self, "uncaughtError", "onUncaughtError", false);
    return undefinedAtom;
}

Atom Document_onEnterFrame(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    const int32_t count = AvmCore::toInt32(getSlotAtom(self, slot::Document_m_enterFrames - 1)) + 1;
    storeSlotAtom(self, slot::Document_m_enterFrames - 1, makeIntAtom(count));
    if (count == 4) {
        listen(env, self->atom(), self, "boom", "onBoom", false);
        dispatch(env, self->atom(), newEvent(env, playerglobal::cid::Event, "sbb", "boom", 0, 0));
        listen(env, uncaughtErrorEvents(env, self), self, "uncaughtError", "onUncaughtError", false, false);
        dispatch(env, self->atom(), newEvent(env, playerglobal::cid::IOErrorEvent, "sbbsi", "ioError", 0, 0, "gone", 2032));
        listen(env, self->atom(), self, "enterFrame", "onEnterFrame", false, false);
    }
    return undefinedAtom;
}

Atom Document_onPing(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const bool atStage = read(env, event->atom(), "currentTarget") == read(env, self->atom(), "stage");
    tracePhase(env, event, atStage ? "stage" : "document");
    return undefinedAtom;
}

Atom Document_onBoom(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    env->core()->throwAtom(stringAtom(env->core()->newStringLatin1("boom")));
}

Atom Document_onUncaughtError(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    AvmCore* core = env->core();
    trace(env, core->concatStrings(core->newStringLatin1("uncaught "),
                                   core->atomToString(read(env, event->atom(), "error"))));
    toplevelOf(env)->callPublicMethod(event->atom(), name(env, "preventDefault"), "");
    return undefinedAtom;
}

Atom Kid_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    listen(env, self->atom(), self, "enterFrame", "onEnterFrame", false);
    listen(env, self->atom(), self, "ping", "onPing", false);
    return undefinedAtom;
}

Atom Kid_onEnterFrame(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    listen(env, self->atom(), self, "enterFrame", "onEnterFrame", false, false);
    dispatch(env, self->atom(), newEvent(env, playerglobal::cid::Event, "sbb", "ping", 1, 0));
    return undefinedAtom;
}

Atom Kid_onPing(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    tracePhase(env, event, "kid");
    return undefinedAtom;
}

Atom Other_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    for (const char* type : {"added", "addedToStage", "removed", "removedFromStage"})
        listen(env, self->atom(), self, type, "onDisplayEvent", false);
    return undefinedAtom;
}

Atom Other_onDisplayEvent(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    trace(env, env->core()->atomToString(read(env, event->atom(), "type")));
    return undefinedAtom;
}

} // namespace ovrik::propagationmovie::compiled
