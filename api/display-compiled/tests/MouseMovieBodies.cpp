// The mouse movie's classes. On its first enterFrame the document makes its pad take
// double clicks and listens on it for the mouse, click and roll events, on itself and
// its brush for the roll events, and on the brush for its press and release, which start
// and stop the player's drag of the brush's node; each listener traces what it got.
#include "api/display-compiled/tests/mousemovie_compiled.h"
#include "api/display-compiled/tests/mousemovie_ids.h"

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

std::string text(MethodEnv* env, Atom value)
{
    Utf8StringHolder holder(env->core()->atomToString(value));
    return holder.c_str() ? holder.c_str() : "";
}

void listen(MethodEnv* env, Atom target, ScriptObject* self, const char* type, const char* method)
{
    toplevelOf(env)->callPublicMethod(target, name(env, "addEventListener"), "sa", type, read(env, self->atom(), method));
}

void trace(MethodEnv* env, const std::string& line)
{
    auto* core = static_cast<PlayerAvmCore*>(env->core());
    core->traceLine(core->newStringLatin1(line.c_str()));
}

vello::CorePlayer& playerOf(MethodEnv* env)
{
    return *static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(env->core())->player());
}

// The display object of the document's child named `wanted`, or null.
ScriptObject* child(ScriptObject* self, const char* wanted)
{
    auto* document = dynamic_cast<DisplayObject*>(self);
    vello::SObject* node = document ? document->node() : nullptr;
    for (vello::SObject* at = node ? node->firstChild.value() : nullptr; at; at = at->nextSibling.value()) {
        char* own = at->name.toCString();
        const bool match = own && std::string(own) == wanted;
        vello::freeCString(own);
        if (match)
            return DisplayObject::objectOfNode(at);
    }
    return nullptr;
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
