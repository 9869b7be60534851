// The events movie's document constructor: after MovieClip's constructor it traces one
// type constant of each of five event classes, read by name from the class object as a
// script reads it, and whether the document is an IEventDispatcher.
#include "api/display-compiled/tests/eventsmovie_compiled.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::eventsmovie::compiled {

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    auto* core = static_cast<PlayerAvmCore*>(env->core());
    namespace cid = playerglobal::cid;

    struct Constant {
        std::uint32_t classIndex;
        const char* name;
    };
    constexpr Constant kConstants[] = {
        {cid::Event, "ENTER_FRAME"},
        {cid::MouseEvent, "DOUBLE_CLICK"},
        {cid::EventPhase, "BUBBLING_PHASE"},
        {cid::TimerEvent, "TIMER"},
        {cid::UncaughtErrorEvent, "UNCAUGHT_ERROR"},
    };
    for (const Constant& c : kConstants) {
        ClassClosure* cls = toplevel->getPlayerClass(c.classIndex);
        const Atom value = toplevel->getPublicProperty(cls->atom(), core->internConstantString(c.name));
        core->traceLine(core->atomToString(value));
    }

    const bool dispatcher = AvmCore::istype(self->atom(), toplevel->getPlayerClassTraits(cid::IEventDispatcher));
    core->traceLine(core->atomToString(dispatcher ? trueAtom : falseAtom));
    return undefinedAtom;
}

} // namespace ovrik::eventsmovie::compiled
