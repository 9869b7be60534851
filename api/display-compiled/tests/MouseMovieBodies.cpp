// The mouse movie's classes. On its first enterFrame the document makes its pad take
// double clicks and listens on it for the mouse, click and roll events, on itself and
// its brush for the roll events, and on the brush for its press and release, which start
// and stop the player's drag of the brush's node; each listener traces what it got.
#include "api/display-compiled/tests/mousemovie_compiled.h"
#include "api/display-compiled/tests/mousemovie_ids.h"

#include "api/display-compiled/tests/MovieBodySupport.h"
#include "api/display/DisplayObject.h"
#include "player/core/CString.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>
#include <string>

namespace ovrik::mousemovie::compiled {

namespace {

using testmovies::toplevelOf;
using testmovies::name;
using testmovies::read;
using testmovies::text;
using testmovies::trace;
using testmovies::listen;
using testmovies::child;

vello::CorePlayer& playerOf(MethodEnv* env)
{
    return *static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(env->core())->player());
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    listen(env, self->atom(), self, "enterFrame", "onEnterFrame");
    return undefinedAtom;
}

Atom Document_onEnterFrame(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const int32_t count = AvmCore::toInt32(getSlotAtom(self, slot::Document_m_enterFrames - 1)) + 1;
    storeSlotAtom(self, slot::Document_m_enterFrames - 1, makeIntAtom(count));
    if (count != 1)
        return undefinedAtom;
    ScriptObject* pad = child(self, "pad");
    ScriptObject* brush = child(self, "brush");
    if (!pad || !brush) {
        trace(env, "no pad or brush");
        return undefinedAtom;
    }
    toplevelOf(env)->setPublicProperty(pad, name(env, "doubleClickEnabled"), trueAtom);
    for (const char* type : {"mouseDown", "mouseUp", "click", "doubleClick", "mouseOver", "mouseOut", "rollOver",
                             "rollOut"})
        listen(env, pad->atom(), self, type, "onPad");
    for (const char* type : {"rollOver", "rollOut"}) {
        listen(env, self->atom(), self, type, "onRoll");
        listen(env, brush->atom(), self, type, "onRoll");
    }
    listen(env, brush->atom(), self, "mouseDown", "onBrushDown");
    listen(env, brush->atom(), self, "mouseUp", "onBrushUp");
    return undefinedAtom;
}

Atom Document_onPad(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    const Atom e = event->atom();
    trace(env, "pad " + text(env, read(env, e, "type")) + " clickCount=" + text(env, read(env, e, "clickCount")) +
                   " local=" + text(env, read(env, e, "localX")) + "," + text(env, read(env, e, "localY")));
    return undefinedAtom;
}

Atom Document_onRoll(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    const Atom e = event->atom();
    const bool own = read(env, e, "currentTarget") == self->atom();
    trace(env, std::string(own ? "document " : "brush ") + text(env, read(env, e, "type")));
    return undefinedAtom;
}

Atom Document_onBrushDown(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    const Atom brush = read(env, event->atom(), "currentTarget");
    auto* object = isObject(brush) ? dynamic_cast<DisplayObject*>(atomPtr<ScriptObject>(brush)) : nullptr;
    // The Sprite natives come later: the player's drag of the node stands in for them.
    playerOf(env).startDrag(object ? object->node() : nullptr, false, false, 0, 0, 0, 0);
    trace(env, "brush drag starts");
    return undefinedAtom;
}

Atom Document_onBrushUp(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    playerOf(env).stopDrag();
    trace(env, "brush drag stops");
    return undefinedAtom;
}

} // namespace ovrik::mousemovie::compiled
