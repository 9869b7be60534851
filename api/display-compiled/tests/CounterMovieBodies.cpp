// The counter movie's document class: its constructor registers its own onEnterFrame,
// bound to it, for enterFrame. Each call sets `counter.text` to the number of calls
// before it, through the module's name records (a late-bound get of the child, then a
// late-bound set of its text, as the game sets its counters), reads the text back the
// same way and traces it; at 180 it removes the registration.
#include "api/display-compiled/tests/countermovie_compiled.h"
#include "api/display-compiled/tests/countermovie_ids.h"
#include "api/display-compiled/tests/countermovie_module.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::countermovie::compiled {

namespace {

constexpr int32_t kLastCount = 180;

// `self.addEventListener("enterFrame", self.onEnterFrame)` or its removal.
void listen(MethodEnv* env, ScriptObject* self, bool add)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    const Atom listener = toplevel->getPublicProperty(self->atom(), core->internConstantString("onEnterFrame"));
    toplevel->callPublicMethod(self->atom(),
                               core->internConstantString(add ? "addEventListener" : "removeEventListener"), "sa",
                               "enterFrame", listener);
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    listen(env, self, true);
    return undefinedAtom;
}

Atom Document_onEnterFrame(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    Toplevel* const toplevel = env->toplevel();
    AvmCore* const core = env->core();
    const int32_t count = AvmCore::toInt32(getSlotAtom(self, slot::Document_m_frames - 1));
    storeSlotAtom(self, slot::Document_m_frames - 1, makeIntAtom(count + 1));

    // counter.text = String(count); trace(counter.text);
    const Atom counter = aotGetPropertyOnAtom(toplevel, aotNameRecord(moduleEntry.info, mn::counter), self->atom());
    aotSetPropertyOnAtomString(toplevel, aotNameRecord(moduleEntry.info, mn::text), counter,
                               core->intToString(count));
    const Atom shown = aotGetPropertyOnAtom(toplevel, aotNameRecord(moduleEntry.info, mn::text), counter);
    static_cast<PlayerAvmCore*>(core)->traceLine(core->atomToString(shown));
    if (count == kLastCount)
        listen(env, self, false);
    return undefinedAtom;
}

} // namespace ovrik::countermovie::compiled
