// The scenes movie's bodies: each enterFrame takes one step over the document's scenes
// (by scene name, by label, past the last scene, into a missing scene or label) and
// traces the current scene, frame and labels as script reads them; the first step also
// describes the scenes of the child clip, which has no scene data.
#include "api/display/tests/scenesmovie_compiled.h"
#include "api/display/tests/scenesmovie_ids.h"

#include "api/display/MovieClipObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <string>

namespace ovrik::scenesmovie::compiled {

namespace {

PlayerToplevel* toplevelOf(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

void trace(MethodEnv* env, const std::string& line)
{
    auto* core = static_cast<PlayerAvmCore*>(env->core());
    core->traceLine(core->newStringLatin1(line.c_str()));
}

Atom read(MethodEnv* env, Atom object, const char* name)
{
    return toplevelOf(env)->getPublicProperty(object, env->core()->internConstantString(name));
}

std::string text(MethodEnv* env, Atom value)
{
    if (isNull(value))
        return "null";
    Utf8StringHolder holder(env->core()->atomToString(value));
    return holder.c_str() ? holder.c_str() : "";
}

Atom string(MethodEnv* env, const char* value)
{
    return stringAtom(env->core()->internConstantString(value));
}

// "name@frame ..." of an Array of FrameLabel objects.
std::string labels(MethodEnv* env, Atom array)
{
    auto* list = atomPtr<ArrayObject>(array);
    std::string line;
    for (uint32_t i = 0; i < list->getLength(); ++i) {
        const Atom label = list->getUintProperty(i);
        line += (i ? " " : "") + text(env, read(env, label, "name")) + "@" + text(env, read(env, label, "frame"));
    }
    return line;
}

// "name frames [labels]" of a Scene.
std::string scene(MethodEnv* env, Atom value)
{
    return "\"" + text(env, read(env, value, "name")) + "\" " + text(env, read(env, value, "numFrames")) + " ["
           + labels(env, read(env, value, "labels")) + "]";
}

void traceScenes(MethodEnv* env, const std::string& what, Atom clip)
{
    auto* list = atomPtr<ArrayObject>(read(env, clip, "scenes"));
    for (uint32_t i = 0; i < list->getLength(); ++i)
        trace(env, what + " scene " + scene(env, list->getUintProperty(i)));
}

void where(MethodEnv* env, ScriptObject* self, const std::string& what)
{
    const Atom clip = self->atom();
    trace(env, what + ": " + text(env, read(env, read(env, clip, "currentScene"), "name")) + " frame "
                   + text(env, read(env, clip, "currentFrame")) + " label " + text(env, read(env, clip, "currentLabel"))
                   + " labels [" + labels(env, read(env, clip, "currentLabels")) + "]");
}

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
        return text(env, read(env, error, "message"));
    }
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    traceScenes(env, "root", self->atom());
    toplevelOf(env)->callPublicMethod(self->atom(), env->core()->internConstantString("addEventListener"), "sa",
                                      "enterFrame", read(env, self->atom(), "onEnterFrame"));
    return undefinedAtom;
}

Atom Document_onEnterFrame(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* clip = static_cast<MovieClipObject*>(self);
    const int32_t step = AvmCore::toInt32(getSlotAtom(self, slot::Document_m_step - 1));
    storeSlotAtom(self, slot::Document_m_step - 1, makeIntAtom(step + 1));
    switch (step) {
    case 0: {
        const Atom kid = read(env, self->atom(), "kid");
        traceScenes(env, "kid", kid);
        trace(env, "kid currentLabel " + text(env, read(env, kid, "currentLabel")) + " currentFrameLabel "
                       + text(env, read(env, kid, "currentFrameLabel")));
        clip->gotoAndStop(makeIntAtom(1), nullptr);
        where(env, self, "frame 1");
        clip->gotoAndStop(string(env, "a"), nullptr);
        where(env, self, "label a");
        break;
    }
    case 1:
        clip->gotoAndPlay(makeIntAtom(1), atomPtr<String>(string(env, "B")));
        where(env, self, "1 of B");
        trace(env, "missing label: " + caught(env, [&] { clip->gotoAndStop(string(env, "nope"), nullptr); }));
        trace(env, "missing scene: "
                       + caught(env, [&] { clip->gotoAndStop(makeIntAtom(1), atomPtr<String>(string(env, "Z"))); }));
        where(env, self, "unchanged");
        break;
    case 2:
        clip->gotoAndStop(makeIntAtom(10), atomPtr<String>(string(env, "A")));
        where(env, self, "10 of A");
        clip->gotoAndStop(makeIntAtom(6), atomPtr<String>(string(env, "C")));
        where(env, self, "6 of C");
        clip->nextScene();
        where(env, self, "nextScene on the last");
        clip->prevScene();
        where(env, self, "prevScene");
        clip->stop();
        break;
    default:
        break;
    }
    return undefinedAtom;
}

} // namespace ovrik::scenesmovie::compiled
