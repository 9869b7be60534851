// The accessibility movie's hand-written bodies: Role answers its role itself, and the
// document constructor, after MovieClip's constructor, makes a Role and traces what
// its role, its inherited `stub` and its state (left to the base, Error 2144) give.
#include "api/system/tests/accessibilitymovie_compiled.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::accessibilitymovie::compiled {

Atom Role_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

std::uint32_t Role_get_accRole(ScriptObject* self, std::uint32_t childID, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return childID + 40;
}

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    auto* core = static_cast<PlayerAvmCore*>(env->core());

    const Atom roleClass = toplevel->resolveDefinitionInCallerDomain(core->internConstantString("accessibilitymovie.Role"));
    ScriptObject* role = toplevel->constructObject(atomPtr<ClassClosure>(roleClass), "");
    const Atom answer = toplevel->callPublicMethod(role->atom(), core->internConstantString("get_accRole"), "u", 3u);
    core->traceLine(core->atomToString(answer));
    core->traceLine(core->atomToString(toplevel->getPublicProperty(role->atom(), core->internConstantString("stub"))));

    Atom caught = undefinedAtom;
    {
        TryFrame attempt(core);
        try {
            toplevel->callPublicMethod(role->atom(), core->internConstantString("get_accState"), "u", 3u);
            attempt.leave();
        } catch (const ScriptException&) {
            caught = attempt.restoreForCatch()->atom();
        }
    }
    core->traceLine(core->atomToString(caught));
    return undefinedAtom;
}

} // namespace ovrik::accessibilitymovie::compiled
