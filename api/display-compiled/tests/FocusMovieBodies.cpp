// The focus movie's class. On its first enterFrame the document makes its box
// tab-enabled and listens on its knob and its box for clicks, which it traces with the
// point they came at.
#include "api/display-compiled/tests/focusmovie_compiled.h"
#include "api/display-compiled/tests/focusmovie_ids.h"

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

namespace ovrik::focusmovie::compiled {

namespace {

using testmovies::toplevelOf;
using testmovies::name;
using testmovies::read;
using testmovies::text;
using testmovies::listen;
using testmovies::child;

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
    ScriptObject* knob = child(self, "knob");
    ScriptObject* box = child(self, "box");
    auto* core = static_cast<PlayerAvmCore*>(env->core());
    if (!knob || !box) {
        core->traceLine(core->newStringLatin1("no knob or box"));
        return undefinedAtom;
    }
    toplevelOf(env)->setPublicProperty(box, name(env, "tabEnabled"), trueAtom);
    listen(env, knob->atom(), self, "click", "onClick");
    listen(env, box->atom(), self, "click", "onClick");
    return undefinedAtom;
}

Atom Document_onClick(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    const Atom e = event->atom();
    const std::string line = text(env, read(env, read(env, e, "currentTarget"), "name")) + " click at " +
                             text(env, read(env, e, "stageX")) + "," + text(env, read(env, e, "stageY"));
    auto* core = static_cast<PlayerAvmCore*>(env->core());
    core->traceLine(core->newStringLatin1(line.c_str()));
    return undefinedAtom;
}

} // namespace ovrik::focusmovie::compiled
