// The timer movie's document class: the constructor traces "start", calls
// setInterval(onInterval, 250, "tick") and starts a Timer(500, 3) with listeners for
// "timer" and "timerComplete"; each handler traces what it saw and getTimer(). The
// interval's sixth call clears it.
#include "api/system/tests/timermovie_compiled.h"
#include "api/system/tests/timermovie_ids.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/events/EventDispatcherObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "testsupport/CoreTestSupport.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <string>
#include <vector>

namespace ovrik::timermovie::compiled {

namespace {

// The package function `name` of vello.utils, called with `args`.
Atom callUtils(MethodEnv* env, const char* name, std::vector<Atom> args)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    const std::string qualified = std::string("vello.utils.") + name;
    const Atom function = toplevel->resolveDefinitionInCallerDomain(env->core()->internStringLatin1(qualified.c_str()));
    args.insert(args.begin(), nullObjectAtom);
    return aotCheckedObject(env, function)->call(int32_t(args.size() - 1), args.data());
}

void trace(MethodEnv* env, const std::string& text)
{
    auto* core = static_cast<PlayerAvmCore*>(env->core());
    const int32_t now = AvmCore::toInt32(callUtils(env, "getTimer", {}));
    core->traceLine(core->newStringUTF8((text + " " + std::to_string(now)).c_str()));
}

ScriptObject* closureOf(MethodEnv* env, ScriptObject* self, uint32_t dispId)
{
    return MethodClosureClass::create(env->toplevel()->methodClosureClass(), self->vtable()->methodEnv(dispId - 1),
                                      self->atom());
}

// A value as ActionScript writes it.
std::string textOf(MethodEnv* env, Atom value)
{
    return coretest::text(env->core()->atomToString(value));
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    trace(env, "start");
    const Atom id = callUtils(env, "setInterval",
                              {closureOf(env, self, disp::Document_onInterval)->atom(), doubleToAtom(core->gc(), 250),
                               stringAtom(core->internConstantString("tick"))});
    storeSlotAtom(self, slot::Document_intervalId - 1, id);
    trace(env, "setInterval " + textOf(env, id));
    ScriptObject* timer = toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Timer), "ni", 500.0, 3);
    storeSlotAtom(self, slot::Document_timer - 1, timer->atom());
    auto* dispatcher = static_cast<EventDispatcherObject*>(timer);
    dispatcher->addListener(core->internConstantString("timer"), closureOf(env, self, disp::Document_onTimer), false, 0,
                            false);
    dispatcher->addListener(core->internConstantString("timerComplete"), closureOf(env, self, disp::Document_onComplete),
                            false, 0, false);
    toplevel->callPublicMethod(timer->atom(), core->internConstantString("start"), "");
    trace(env, "timer started");
    return undefinedAtom;
}

Atom Document_onInterval(ScriptObject* self, String* label, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const int32_t calls = AvmCore::toInt32(getSlotAtom(self, slot::Document_intervalCalls - 1)) + 1;
    storeSlotAtom(self, slot::Document_intervalCalls - 1, intToAtom(env->core()->gc(), calls));
    trace(env, "interval " + textOf(env, stringAtom(label)) + " " + std::to_string(calls));
    if (calls == 6) {
        callUtils(env, "clearInterval", {getSlotAtom(self, slot::Document_intervalId - 1)});
        trace(env, "interval cleared");
    }
    return undefinedAtom;
}

namespace {

void traceTimerEvent(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    const Atom timer = getSlotAtom(self, slot::Document_timer - 1);
    const std::string type = textOf(env, toplevel->getPublicProperty(event->atom(), core->internConstantString("type")));
    const std::string count = textOf(env, toplevel->getPublicProperty(timer, core->internConstantString("currentCount")));
    const std::string running = textOf(env, toplevel->getPublicProperty(timer, core->internConstantString("running")));
    trace(env, type + " " + count + " " + running);
}

} // namespace

Atom Document_onTimer(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    traceTimerEvent(self, event, env);
    return undefinedAtom;
}

Atom Document_onComplete(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    traceTimerEvent(self, event, env);
    return undefinedAtom;
}

} // namespace ovrik::timermovie::compiled
