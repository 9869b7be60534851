// The game movie's bodies. The game registers a script for each of its three frames and
// listens for enterFrame. Frame 1 is the preloader: its script stops there, and each
// enterFrame traces how many frames are in until all are, then goes to "menu". The menu's
// script finds the brush and listens for its press and release; the press starts the
// brush's drag inside its bounds, each enterFrame of the drag traces where the brush is,
// and the release stops the drag, traces the drop target and goes to "level", whose script
// sets the hero running. The hero stops on its first frame and at the end of its run.
#include "api/display/tests/gamemovie_compiled.h"
#include "api/display/tests/gamemovie_ids.h"

#include "api/display/MovieClipObject.h"
#include "player/core/CString.h"
#include "player/display/SObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <string>

namespace ovrik::gamemovie::compiled {

namespace {

PlayerToplevel* toplevelOf(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

MovieClipObject* clipOf(ScriptObject* self)
{
    return static_cast<MovieClipObject*>(self);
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

Atom method(MethodEnv* env, ScriptObject* self, const char* method)
{
    return read(env, self->atom(), method);
}

void listen(MethodEnv* env, Atom target, ScriptObject* self, const char* type, const char* handler)
{
    toplevelOf(env)->callPublicMethod(target, name(env, "addEventListener"), "sa", type, method(env, self, handler));
}

void trace(MethodEnv* env, const std::string& line)
{
    auto* core = static_cast<PlayerAvmCore*>(env->core());
    core->traceLine(core->newStringLatin1(line.c_str()));
}

// "<who> frame <n> label <label>", the label null before the first.
void traceFrame(MethodEnv* env, ScriptObject* self, const std::string& who)
{
    MovieClipObject* clip = clipOf(self);
    String* label = clip->get_currentLabel();
    trace(env, who + " frame " + std::to_string(clip->get_currentFrame()) + " label "
                   + (label ? text(env, stringAtom(label)) : std::string("null")));
}

// The display object of the clip's child named `wanted`, or null.
ScriptObject* child(ScriptObject* self, const char* wanted)
{
    vello::SObject* node = clipOf(self)->node();
    for (vello::SObject* at = node ? node->firstChild.value() : nullptr; at; at = at->nextSibling.value()) {
        char* own = at->name.toCString();
        const bool match = own && std::string(own) == wanted;
        vello::freeCString(own);
        if (match)
            return DisplayObject::objectOfNode(at);
    }
    return nullptr;
}

int32_t intSlot(ScriptObject* self, uint32_t slotId)
{
    return AvmCore::toInt32(getSlotAtom(self, slotId - 1));
}

void setIntSlot(ScriptObject* self, uint32_t slotId, int32_t value)
{
    storeSlotAtom(self, slotId - 1, makeIntAtom(value));
}

Atom textAtom(MethodEnv* env, const char* value)
{
    return stringAtom(env->core()->internConstantString(value));
}

} // namespace

Atom Game_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    Atom pairs[] = {makeIntAtom(0), method(env, self, "onLoading"), makeIntAtom(1), method(env, self, "onMenu"),
                    makeIntAtom(2), method(env, self, "onLevel")};
    clipOf(self)->addFrameScript(pairs, 6);
    listen(env, self->atom(), self, "enterFrame", "onEnterFrame");
    trace(env, "game made, " + std::to_string(clipOf(self)->get_totalFrames()) + " frames");
    return undefinedAtom;
}

Atom Game_onLoading(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    clipOf(self)->stop();
    traceFrame(env, self, "game");
    return undefinedAtom;
}

Atom Game_onEnterFrame(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    MovieClipObject* clip = clipOf(self);
    if (clip->get_currentFrame() == 1) {
        const int32_t loaded = clip->get_framesLoaded();
        if (loaded != intSlot(self, slot::Game_m_loaded)) {
            setIntSlot(self, slot::Game_m_loaded, loaded);
            trace(env, "loaded " + std::to_string(loaded) + " of " + std::to_string(clip->get_totalFrames()));
        }
        if (loaded == clip->get_totalFrames())
            clip->gotoAndStop(textAtom(env, "menu"), nullptr);
        return undefinedAtom;
    }
    if (!intSlot(self, slot::Game_m_dragging))
        return undefinedAtom;
    ScriptObject* brush = child(self, "brush");
    if (!brush)
        return undefinedAtom;
    const int32_t x = AvmCore::toInt32(read(env, brush->atom(), "x"));
    const int32_t y = AvmCore::toInt32(read(env, brush->atom(), "y"));
    if (x != intSlot(self, slot::Game_m_dragX) || y != intSlot(self, slot::Game_m_dragY)) {
        setIntSlot(self, slot::Game_m_dragX, x);
        setIntSlot(self, slot::Game_m_dragY, y);
        trace(env, "brush dragged to " + std::to_string(x) + "," + std::to_string(y));
    }
    return undefinedAtom;
}

Atom Game_onMenu(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    traceFrame(env, self, "game");
    ScriptObject* brush = child(self, "brush");
    ScriptObject* hero = child(self, "hero");
    if (!brush || !hero) {
        trace(env, "no brush or hero");
        return undefinedAtom;
    }
    trace(env, std::string("hero is a ") + (dynamic_cast<MovieClipObject*>(hero) ? "clip" : "display object"));
    listen(env, brush->atom(), self, "mouseDown", "onBrushDown");
    listen(env, brush->atom(), self, "mouseUp", "onBrushUp");
    return undefinedAtom;
}

Atom Game_onBrushDown(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    auto* brush = dynamic_cast<SpriteObject*>(child(self, "brush"));
    if (!brush)
        return undefinedAtom;
    // The brush stays in the lower part of the stage, its left edge at most 160.
    brush->startDrag(false, toplevelOf(env)->createRectangle(0, 100, 160, 80));
    setIntSlot(self, slot::Game_m_dragging, 1);
    setIntSlot(self, slot::Game_m_dragX, AvmCore::toInt32(read(env, brush->atom(), "x")));
    setIntSlot(self, slot::Game_m_dragY, AvmCore::toInt32(read(env, brush->atom(), "y")));
    trace(env, "brush drag starts at " + text(env, read(env, event->atom(), "stageX")) + ","
                   + text(env, read(env, event->atom(), "stageY")));
    return undefinedAtom;
}

Atom Game_onBrushUp(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* brush = dynamic_cast<SpriteObject*>(child(self, "brush"));
    if (!brush)
        return undefinedAtom;
    brush->stopDrag();
    setIntSlot(self, slot::Game_m_dragging, 0);
    ScriptObject* target = brush->get_dropTarget();
    trace(env, "brush dropped at " + text(env, read(env, brush->atom(), "x")) + ","
                   + text(env, read(env, brush->atom(), "y")) + " on "
                   + (target ? text(env, read(env, target->atom(), "name")) : std::string("nothing")));
    clipOf(self)->gotoAndStop(textAtom(env, "level"), nullptr);
    traceFrame(env, self, "game after the drop");
    return undefinedAtom;
}

Atom Game_onLevel(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    traceFrame(env, self, "game");
    if (auto* hero = dynamic_cast<MovieClipObject*>(child(self, "hero")))
        hero->gotoAndPlay(textAtom(env, "run"), nullptr);
    return undefinedAtom;
}

Atom Hero_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    Atom pairs[] = {makeIntAtom(0), method(env, self, "onIdle"), makeIntAtom(2), method(env, self, "onRunEnd")};
    clipOf(self)->addFrameScript(pairs, 4);
    return undefinedAtom;
}

Atom Hero_onIdle(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    clipOf(self)->stop();
    traceFrame(env, self, "hero");
    return undefinedAtom;
}

Atom Hero_onRunEnd(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    clipOf(self)->stop();
    traceFrame(env, self, "hero");
    return undefinedAtom;
}

} // namespace ovrik::gamemovie::compiled
