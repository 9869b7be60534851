// The display-state movie's document class. Its constructor listens for enterFrame and
// mouseUp and starts a Timer(100, 1). On its first enterFrame it traces the display
// state, the errors of an unknown and a null state and of the desktop setter, the
// full-screen size, the source rectangle read back after a 4000-pixel-wide and a
// negative-width rectangle, whether two reads of the supported orientations are one
// vector (and its names), and each orientation read back after asking for it. The timer's
// handler and the mouse-up handler ask for full screen and trace the error and the state.
#include "api/display-compiled/tests/displaystatemovie_compiled.h"
#include "api/display-compiled/tests/displaystatemovie_ids.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display/StageObject.h"
#include "api/events/EventDispatcherObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace ovrik::displaystatemovie::compiled {

namespace {

struct Names {
    explicit Names(MethodEnv* env)
        : toplevel(static_cast<PlayerToplevel*>(env->toplevel()))
        , core(static_cast<PlayerAvmCore*>(env->core()))
    {
    }
    Atom get(Atom object, const char* name) { return toplevel->getPublicProperty(object, core->internConstantString(name)); }
    void set(Atom object, const char* name, Atom value)
    {
        toplevel->setPublicProperty(atomPtr<ScriptObject>(object), core->internConstantString(name), value);
    }
    Atom text(const char* s) { return stringAtom(core->newStringLatin1(s)); }
    // One trace line of every part's text, one after the other.
    void trace(std::initializer_list<Atom> parts)
    {
        String* line = core->newStringLatin1("");
        for (const Atom part : parts)
            line = core->concatStrings(line, core->atomToString(part));
        core->traceLine(line);
    }
    // The error number of what `body` raised, 0 for nothing.
    template <class Body>
    Atom errorOf(Body&& body)
    {
        TryFrame attempt(core);
        try {
            body();
            attempt.leave();
            return makeIntAtom(0);
        } catch (const ScriptException&) {
            return get(attempt.restoreForCatch()->atom(), "errorID");
        }
    }
    Atom rectangle(double x, double y, double width, double height)
    {
        return toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Rectangle), "nnnn", x, y, width,
                                         height)
            ->atom();
    }

    PlayerToplevel* toplevel;
    PlayerAvmCore* core;
};

ScriptObject* closureOf(MethodEnv* env, ScriptObject* self, uint32_t dispId)
{
    return MethodClosureClass::create(env->toplevel()->methodClosureClass(), self->vtable()->methodEnv(dispId - 1),
                                      self->atom());
}

void askForFullScreen(MethodEnv* env, ScriptObject* self, const char* handler)
{
    Names n(env);
    const Atom stage = n.get(self->atom(), "stage");
    const Atom error = n.errorOf([&] { n.set(stage, "displayState", n.text("fullScreen")); });
    n.trace({n.text(handler), n.text(" "), error, n.text(" "), n.get(stage, "displayState")});
}

// The first enterFrame: everything that needs no user action.
void tryTheStage(MethodEnv* env, ScriptObject* self)
{
    Names n(env);
    const Atom stage = n.get(self->atom(), "stage");
    n.trace({n.text("displayState "), n.get(stage, "displayState")});
    for (const char* state : {"big", static_cast<const char*>(nullptr)}) {
        const Atom value = state ? n.text(state) : nullObjectAtom;
        n.trace({n.text("displayState "), value, n.text(" "),
                 n.errorOf([&] { n.set(stage, "displayState", value); })});
    }
    auto* own = static_cast<StageObject*>(atomPtr<ScriptObject>(stage));
    n.trace({n.text("desktop "), n.errorOf([&] { own->desktop_set_displayState(n.core->newStringLatin1("normal")); })});
    n.trace({n.text("fullScreen "), n.get(stage, "fullScreenWidth"), n.text("x"), n.get(stage, "fullScreenHeight")});

    n.set(stage, "fullScreenSourceRect", n.rectangle(0, 0, 4000, 100));
    n.trace({n.text("sourceRect "), n.get(stage, "fullScreenSourceRect")});
    n.set(stage, "fullScreenSourceRect", n.rectangle(0, 0, -5, 100));
    n.trace({n.text("negative "), n.get(stage, "fullScreenSourceRect")});

    const Atom supported = n.get(stage, "supportedOrientations");
    const bool same = n.get(stage, "supportedOrientations") == supported;
    std::string names = same ? "supported one vector:" : "supported a new vector:";
    const int32_t length = AvmCore::toInt32(n.get(supported, "length"));
    ScriptObject* vector = atomPtr<ScriptObject>(supported);
    for (int32_t i = 0; i < length; ++i) {
        const Utf8StringHolder name(n.core->atomToString(vector->getUintProperty(uint32_t(i))));
        names = names + " " + name.c_str();
    }
    n.core->traceLine(n.core->newStringUTF8(names.c_str()));

    for (const char* name : {"rotatedLeft", "rotatedRight", "upsideDown", "default"}) {
        n.toplevel->callPublicMethod(stage, n.core->internConstantString("setOrientation"), "s", name);
        n.trace({n.text("orientation "), n.text(name), n.text(" "), n.get(stage, "orientation")});
    }
    n.trace({n.text("deviceOrientation "), n.get(stage, "deviceOrientation")});
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    Names n(env);
    auto* own = static_cast<EventDispatcherObject*>(self);
    own->addListener(n.core->internConstantString("enterFrame"), closureOf(env, self, disp::Document_onEnterFrame),
                     false, 0, false);
    own->addListener(n.core->internConstantString("mouseUp"), closureOf(env, self, disp::Document_onMouseUp), false, 0,
                     false);
    ScriptObject* timer =
        n.toplevel->constructObject(n.toplevel->getPlayerClass(playerglobal::cid::Timer), "ni", 100.0, 1);
    storeSlotAtom(self, slot::Document_m_timer - 1, timer->atom());
    static_cast<EventDispatcherObject*>(timer)->addListener(n.core->internConstantString("timer"),
                                                            closureOf(env, self, disp::Document_onTimer), false, 0,
                                                            false);
    n.toplevel->callPublicMethod(timer->atom(), n.core->internConstantString("start"), "");
    return undefinedAtom;
}

Atom Document_onEnterFrame(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const int32_t count = AvmCore::toInt32(getSlotAtom(self, slot::Document_m_enterFrames - 1));
    storeSlotAtom(self, slot::Document_m_enterFrames - 1, makeIntAtom(count + 1));
    if (count == 0)
        tryTheStage(env, self);
    return undefinedAtom;
}

Atom Document_onTimer(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    askForFullScreen(env, self, "timer");
    return undefinedAtom;
}

Atom Document_onMouseUp(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    askForFullScreen(env, self, "mouseUp");
    return undefinedAtom;
}

} // namespace ovrik::displaystatemovie::compiled
