// The clips movie's bodies. The document registers f1 for frame 1 and f300 for frame 300,
// checks addFrameScript's argument count, and registers fa then fb for frame 6 in one
// call. f1 (on its first run) asks for frame "3" from inside its own script and reads
// currentFrame before the goto happens. Each enterFrame then takes one step along the
// timeline and traces where the clip stands; fb throws, and fc is registered for the
// frame the clip stands on.
#include "api/display/tests/clipsmovie_compiled.h"
#include "api/display/tests/clipsmovie_ids.h"

#include "api/display/MovieClipObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <string>

namespace ovrik::clipsmovie::compiled {

namespace {

MovieClipObject* clipOf(ScriptObject* self)
{
    return static_cast<MovieClipObject*>(self);
}

void trace(MethodEnv* env, const std::string& line)
{
    auto* core = static_cast<PlayerAvmCore*>(env->core());
    core->traceLine(core->newStringLatin1(line.c_str()));
}

void traceFrame(MethodEnv* env, ScriptObject* self, const std::string& what)
{
    trace(env, what + " currentFrame " + std::to_string(clipOf(self)->get_currentFrame()));
}

Atom method(MethodEnv* env, ScriptObject* self, const char* name)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    return toplevel->getPublicProperty(self->atom(), env->core()->internConstantString(name));
}

Atom text(MethodEnv* env, const char* value)
{
    return stringAtom(env->core()->internConstantString(value));
}

// The error's message, or "no error", as a script's catch would see it.
template <class Body>
std::string caught(MethodEnv* env, Body&& body)
{
    AvmCore* core = env->core();
    TryFrame attempt(core);
    try {
        body();
        attempt.leave();
        return "no error";
    } catch (const ScriptException&) {
        const Atom error = attempt.restoreForCatch()->atom();
        auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
        Utf8StringHolder message(core->atomToString(toplevel->getPublicProperty(error, core->internConstantString("message"))));
        return message.c_str() ? message.c_str() : "";
    }
}

int32_t intSlot(ScriptObject* self, uint32_t slotId)
{
    return AvmCore::toInt32(getSlotAtom(self, slotId - 1));
}

void setIntSlot(ScriptObject* self, uint32_t slotId, int32_t value)
{
    storeSlotAtom(self, slotId - 1, makeIntAtom(value));
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    MovieClipObject* clip = clipOf(self);
    Atom pairs[] = {makeIntAtom(0), method(env, self, "f1"), makeIntAtom(299), method(env, self, "f300")};
    clip->addFrameScript(pairs, 4);
    trace(env, "one argument: " + caught(env, [&] { clip->addFrameScript(pairs, 1); }));
    trace(env, "none: " + caught(env, [&] { clip->addFrameScript(nullptr, 0); }));
    Atom twice[] = {makeIntAtom(5), method(env, self, "fa"), makeIntAtom(5), method(env, self, "fb")};
    clip->addFrameScript(twice, 4);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    toplevel->callPublicMethod(self->atom(), env->core()->internConstantString("addEventListener"), "sa", "enterFrame",
                               method(env, self, "onEnterFrame"));
    return undefinedAtom;
}

Atom Document_f1(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const int32_t runs = intSlot(self, slot::Document_m_f1Runs) + 1;
    setIntSlot(self, slot::Document_m_f1Runs, runs);
    traceFrame(env, self, "f1 run " + std::to_string(runs));
    if (runs == 1) {
        clipOf(self)->gotoAndStop(text(env, "3"), nullptr);
        traceFrame(env, self, "f1 after its goto");
    }
    return undefinedAtom;
}

Atom Document_f300(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    traceFrame(env, self, "f300");
    return undefinedAtom;
}

Atom Document_fa(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    traceFrame(env, self, "fa");
    return undefinedAtom;
}

Atom Document_fb(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    traceFrame(env, self, "fb throws");
    env->toplevel()->throwTypeError(1009);
}

Atom Document_fc(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    traceFrame(env, self, "fc");
    return undefinedAtom;
}

Atom Document_onEnterFrame(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    MovieClipObject* clip = clipOf(self);
    const int32_t step = intSlot(self, slot::Document_m_step);
    setIntSlot(self, slot::Document_m_step, step + 1);
    switch (step) {
    case 0:
        traceFrame(env, self, "step 0");
        clip->gotoAndStop(text(env, "3a"), nullptr);
        traceFrame(env, self, "label 3a");
        break;
    case 1:
        clip->gotoAndPlay(makeIntAtom(6), nullptr);
        traceFrame(env, self, "after the throw");
        break;
    case 2: {
        traceFrame(env, self, "stopped");
        Atom pair[] = {makeIntAtom(5), method(env, self, "fc")};
        clip->addFrameScript(pair, 2);
        break;
    }
    case 3:
        clip->gotoAndStop(makeIntAtom(300), nullptr);
        traceFrame(env, self, "after 300");
        break;
    case 4:
        clip->gotoAndStop(makeIntAtom(303), nullptr);
        clip->nextFrame();
        traceFrame(env, self, "nextFrame on the last");
        // Back on frame 1: f1 runs there, and its first run asks for frame "3".
        clip->gotoAndStop(makeIntAtom(1), nullptr);
        traceFrame(env, self, "after frame 1");
        clip->gotoAndStop(makeIntAtom(1), nullptr);
        clip->prevFrame();
        traceFrame(env, self, "prevFrame on the first");
        break;
    case 5:
        clip->gotoAndStop(makeIntAtom(303), nullptr);
        clip->play();
        traceFrame(env, self, "play on the last");
        break;
    case 6:
        traceFrame(env, self, "restarted");
        clip->stop();
        clip->gotoAndStop(text(env, "missing"), nullptr);
        traceFrame(env, self, "missing label");
        break;
    default:
        break;
    }
    return undefinedAtom;
}

} // namespace ovrik::clipsmovie::compiled
