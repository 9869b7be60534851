// The key movie's class. On its first enterFrame the document listens for "keyDown" and
// "keyUp" on the stage and on its pad, and for the pad's "textInput" and "click". Every
// listener traces what it hears; the stage focuses the pad when it hears "f" go down
// at itself, and the pad prevents the key-down of Space unless Shift is held.
#include "api/display-compiled/tests/keymovie_compiled.h"
#include "api/display-compiled/tests/keymovie_ids.h"

#include "api/display-compiled/tests/MovieBodySupport.h"
#include "api/display/DisplayObject.h"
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

#include <cstdint>
#include <string>

namespace ovrik::keymovie::compiled {

namespace {

using testmovies::toplevelOf;
using testmovies::name;
using testmovies::read;
using testmovies::text;
using testmovies::trace;
using testmovies::listen;
using testmovies::child;

// "stage" for the stage, else the display object's name.
std::string who(MethodEnv* env, ScriptObject* self, Atom object)
{
    return object == read(env, self->atom(), "stage") ? "stage" : text(env, read(env, object, "name"));
}

// The modifier flags of an input event that are true, each as " +name".
std::string heldKeys(MethodEnv* env, Atom event)
{
    std::string held;
    for (const char* flag : {"shiftKey", "ctrlKey", "controlKey", "altKey", "commandKey"}) {
        if (read(env, event, flag) == trueAtom)
            held += std::string(" +") + flag;
    }
    return held;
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
    if (!pad) {
        trace(env, "no pad");
        return undefinedAtom;
    }
    const Atom stage = read(env, self->atom(), "stage");
    for (const Atom target : {stage, pad->atom()}) {
        listen(env, target, self, "keyDown", "onKey");
        listen(env, target, self, "keyUp", "onKey");
    }
    listen(env, pad->atom(), self, "textInput", "onText");
    listen(env, pad->atom(), self, "click", "onClick");
    return undefinedAtom;
}

Atom Document_onKey(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    const Atom e = event->atom();
    const std::string listener = who(env, self, read(env, e, "currentTarget"));
    const std::string target = who(env, self, read(env, e, "target"));
    const std::string type = text(env, read(env, e, "type"));
    const int32_t charCode = AvmCore::toInt32(read(env, e, "charCode"));
    trace(env, listener + " " + type + " " + target + " " + std::to_string(charCode) + " " +
                   text(env, read(env, e, "keyCode")) + " " + text(env, read(env, e, "keyLocation")) +
                   heldKeys(env, e));
    if (type != "keyDown")
        return undefinedAtom;
    const bool space = AvmCore::toInt32(read(env, e, "keyCode")) == ' ';
    if (listener == "pad" && space && read(env, e, "shiftKey") != trueAtom) {
        toplevelOf(env)->callPublicMethod(e, name(env, "preventDefault"), "");
        trace(env, "pad prevents space");
    }
    if (listener == "stage" && target == "stage" && charCode == 'f') {
        ScriptObject* pad = child(self, "pad");
        const Atom stage = read(env, self->atom(), "stage");
        toplevelOf(env)->setPublicProperty(aotCheckedObject(env, stage), name(env, "focus"),
                                           pad ? pad->atom() : nullObjectAtom);
        trace(env, "stage focuses pad");
    }
    return undefinedAtom;
}

Atom Document_onText(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    String* typed = env->core()->atomToString(read(env, event->atom(), "text"));
    std::string codes;
    for (int32_t i = 0; typed && i < typed->length(); ++i)
        codes += " " + std::to_string(int32_t(typed->charCodeAt(i)));
    trace(env, "pad textInput" + codes);
    return undefinedAtom;
}

Atom Document_onClick(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    trace(env, "pad click" + heldKeys(env, event->atom()));
    return undefinedAtom;
}

} // namespace ovrik::keymovie::compiled
