// The web view movie's document class. Its constructor listens for enterFrame; on the
// first one it makes a StageWebView, shows it on the stage with a viewport, listens for
// its navigation, completion, error and focus events and loads a page. Each event is traced
// with its location or error; the second "complete" disposes of the view.
#include "device/webview/tests/webviewmovie_compiled.h"
#include "device/webview/tests/webviewmovie_ids.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/events/EventDispatcherObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>
#include <initializer_list>

namespace ovrik::webviewmovie::compiled {

namespace {

struct Names {
    explicit Names(MethodEnv* env)
        : toplevel(static_cast<PlayerToplevel*>(env->toplevel()))
        , core(static_cast<PlayerAvmCore*>(env->core()))
    {
    }
    String* name(const char* s) { return core->internConstantString(s); }
    Atom get(Atom object, const char* property) { return toplevel->getPublicProperty(object, name(property)); }
    void set(Atom object, const char* property, Atom value)
    {
        toplevel->setPublicProperty(atomPtr<ScriptObject>(object), name(property), value);
    }
    Atom text(const char* s) { return stringAtom(core->newStringLatin1(s)); }
    void trace(std::initializer_list<Atom> parts)
    {
        String* line = core->newStringLatin1("");
        for (const Atom part : parts)
            line = core->concatStrings(line, core->atomToString(part));
        core->traceLine(line);
    }

    PlayerToplevel* toplevel;
    PlayerAvmCore* core;
};

ScriptObject* closureOf(MethodEnv* env, ScriptObject* self, uint32_t dispId)
{
    return MethodClosureClass::create(env->toplevel()->methodClosureClass(), self->vtable()->methodEnv(dispId - 1),
                                      self->atom());
}

void makeTheView(MethodEnv* env, ScriptObject* self)
{
    Names n(env);
    ScriptObject* view = n.toplevel->constructObject(n.toplevel->getPlayerClass(playerglobal::cid::StageWebView), "");
    storeSlotAtom(self, slot::Document_m_view - 1, view->atom());
    for (const char* type : {"locationChanging", "locationChange", "complete", "error", "focusIn", "focusOut"})
        static_cast<EventDispatcherObject*>(view)->addListener(n.name(type),
                                                               closureOf(env, self, disp::Document_onWebEvent), false,
                                                               0, false);
    n.set(view->atom(), "stage", n.get(self->atom(), "stage"));
    n.set(view->atom(), "viewPort",
          n.toplevel->constructObject(n.toplevel->getPlayerClass(playerglobal::cid::Rectangle), "nnnn", 10.0, 20.0,
                                      100.0, 50.0)
              ->atom());
    n.trace({n.text("shown")});
    n.toplevel->callPublicMethod(view->atom(), n.name("loadURL"), "s", "http://page.test/");
    n.toplevel->callPublicMethod(view->atom(), n.name("loadURL"), "s", "tel:5551234");
    n.toplevel->callPublicMethod(view->atom(), n.name("loadURL"), "s", "http://page.test/");
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    Names n(env);
    static_cast<EventDispatcherObject*>(self)->addListener(
        n.name("enterFrame"), closureOf(env, self, disp::Document_onEnterFrame), false, 0, false);
    return undefinedAtom;
}

Atom Document_onEnterFrame(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const int32_t count = AvmCore::toInt32(getSlotAtom(self, slot::Document_m_enterFrames - 1));
    storeSlotAtom(self, slot::Document_m_enterFrames - 1, makeIntAtom(count + 1));
    if (count == 0)
        makeTheView(env, self);
    return undefinedAtom;
}

Atom Document_onWebEvent(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    Names n(env);
    const Atom type = n.get(event->atom(), "type");
    const Atom view = getSlotAtom(self, slot::Document_m_view - 1);
    const String* typeName = n.core->atomToString(type);
    if (typeName->equalsLatin1("error")) {
        n.trace({type, n.text(" "), n.get(event->atom(), "errorID"), n.text(" "), n.get(event->atom(), "text")});
    } else if (typeName->equalsLatin1("complete")) {
        const int32_t completes = AvmCore::toInt32(getSlotAtom(self, slot::Document_m_completes - 1)) + 1;
        storeSlotAtom(self, slot::Document_m_completes - 1, makeIntAtom(completes));
        n.trace({type, n.text(" "), n.get(view, "location")});
        if (completes == 2) {
            n.toplevel->callPublicMethod(view, n.name("dispose"), "");
            n.trace({n.text("disposed")});
        }
    } else if (typeName->equalsLatin1("focusIn") || typeName->equalsLatin1("focusOut")) {
        n.trace({type, n.text(" "), n.get(event->atom(), "direction")});
    } else {
        n.trace({type, n.text(" "), n.get(event->atom(), "location")});
    }
    return undefinedAtom;
}

} // namespace ovrik::webviewmovie::compiled
