// The stage movie's document class: on its first enterFrame, once the stage view has its
// size, it traces the stage size in "showAll", sets "noScale" and traces the size again,
// sets the alignment and the frame rate (12) and traces them back, listens for "render"
// on the stage and asks for one. It traces each render and counts the enterFrames after
// that first one, tracing the count from the 23rd on.
#include "api/display-compiled/tests/stagemovie_compiled.h"
#include "api/display-compiled/tests/stagemovie_ids.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::stagemovie::compiled {

namespace {

// The lines the document writes: every argument's text, one after the other.
void trace(MethodEnv* env, std::initializer_list<Atom> parts)
{
    AvmCore* core = env->core();
    String* line = core->newStringLatin1("");
    for (const Atom part : parts)
        line = core->concatStrings(line, core->atomToString(part));
    static_cast<PlayerAvmCore*>(core)->traceLine(line);
}

struct Names {
    explicit Names(MethodEnv* env)
        : toplevel(static_cast<PlayerToplevel*>(env->toplevel()))
        , core(env->core())
    {
    }
    Atom get(Atom object, const char* name) { return toplevel->getPublicProperty(object, core->internConstantString(name)); }
    void set(Atom object, const char* name, Atom value)
    {
        toplevel->setPublicProperty(atomPtr<ScriptObject>(object), core->internConstantString(name), value);
    }
    Atom text(const char* s) { return stringAtom(core->newStringLatin1(s)); }
    // "<label> <width>x<height>" of the stage.
    void traceSize(MethodEnv* env, Atom stage, const char* label)
    {
        trace(env, {text(label), text(" "), get(stage, "stageWidth"), text("x"), get(stage, "stageHeight")});
    }
    void listen(Atom target, const char* type, Atom self, const char* method)
    {
        toplevel->callPublicMethod(target, core->internConstantString("addEventListener"), "sa", type, get(self, method));
    }

    PlayerToplevel* toplevel;
    AvmCore* core;
};

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    Names(env).listen(self->atom(), "enterFrame", self->atom(), "onEnterFrame");
    return undefinedAtom;
}

namespace {

// The first enterFrame, once the stage view has its size: the stage set up.
void setUpStage(MethodEnv* env, ScriptObject* self)
{
    Names n(env);
    const Atom stage = n.get(self->atom(), "stage");
    n.traceSize(env, stage, "showAll");
    n.set(stage, "scaleMode", n.text("noScale"));
    n.traceSize(env, stage, "noScale");
    n.set(stage, "align", n.text("tl"));
    n.set(stage, "frameRate", makeIntAtom(12));
    trace(env, {n.text("align "), n.get(stage, "align"), n.text(" frameRate "), n.get(stage, "frameRate")});
    n.listen(stage, "render", self->atom(), "onRender");
    n.toplevel->callPublicMethod(stage, n.core->internConstantString("invalidate"), "");
}

} // namespace

Atom Document_onRender(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    Names n(env);
    trace(env, {n.get(event->atom(), "type")});
    return undefinedAtom;
}

Atom Document_onEnterFrame(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // 0 at the first enterFrame, which sets the stage up; then the frames since.
    const int32_t count = AvmCore::toInt32(getSlotAtom(self, slot::Document_m_enterFrames - 1));
    storeSlotAtom(self, slot::Document_m_enterFrames - 1, makeIntAtom(count + 1));
    if (count == 0) {
        setUpStage(env, self);
        return undefinedAtom;
    }
    // The last frames of the run show that it ends on the count the rate gives.
    if (count > 22) {
        Names n(env);
        trace(env, {n.text("enterFrame "), makeIntAtom(count)});
    }
    return undefinedAtom;
}

} // namespace ovrik::stagemovie::compiled
