// The sandbox movie's document constructor: after MovieClip's constructor it traces
// Security.sandboxType, a new InvalidSWFError("m", 2136), and what `new Security()`
// throws, caught as a script's catch would.
#include "api/system/tests/sandboxmovie_compiled.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::sandboxmovie::compiled {

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    auto* core = static_cast<PlayerAvmCore*>(env->core());
    namespace cid = playerglobal::cid;

    ClassClosure* security = toplevel->getPlayerClass(cid::Security);
    core->traceLine(core->atomToString(toplevel->getPublicProperty(security->atom(), core->internConstantString("sandboxType"))));

    ScriptObject* invalid = toplevel->constructObject(toplevel->getPlayerClass(cid::InvalidSWFError), "si", "m", 2136);
    core->traceLine(core->atomToString(invalid->atom()));

    Atom caught = undefinedAtom;
    {
        TryFrame attempt(core);
        try {
            Atom argv[1] = {security->atom()};
            security->construct(0, argv);
            attempt.leave();
        } catch (const ScriptException&) {
            caught = attempt.restoreForCatch()->atom();
        }
    }
    core->traceLine(core->atomToString(caught));
    return undefinedAtom;
}

} // namespace ovrik::sandboxmovie::compiled
