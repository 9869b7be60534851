// The lookup movie's hand-written bodies: the initialiser of a.b.Broken's script, which
// fails before it defines the class, and the document constructor, which after
// MovieClip's constructor looks up vello.display.Sprite and a.b::C by name, registers C
// under the alias "thing" and reads it back, calls BKExecute inside a typed catch and
// traces what each gave.
#include "api/system/tests/lookupmovie_compiled.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <cstddef>
#include <initializer_list>

namespace ovrik::lookupmovie::compiled {

namespace {

// `package.name(args)`, as compiled code calls a package function: its defining script
// found from the calling code, the function called on that script's global object.
Atom callPackageFunction(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> args)
{
    AvmCore* core = env->core();
    Namespace* callerPublic = core->findPublicNamespace();
    Namespace* ns = *package ? core->internNamespace(core->newNamespace(core->internConstantString(package),
                                                                        NamespaceKind::Public, callerPublic->getApiMask()))
                             : callerPublic;
    const Multiname function(ns, core->internConstantString(name), true);
    ScriptObject* global = aotFindDefinition(env, &function);
    constexpr size_t kMostArguments = 4;
    TARMO_ASSERT(args.size() <= kMostArguments);
    Atom argv[kMostArguments + 1] = {global->atom()};
    size_t count = 0;
    for (Atom arg : args)
        argv[++count] = arg;
    return env->toplevel()->callProperty(global->atom(), &function, int32_t(count), argv, global->vtable());
}

Atom text(MethodEnv* env, const char* latin1)
{
    return stringAtom(env->core()->internConstantString(latin1));
}

} // namespace

Atom lookupmovie_Broken_init(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    env->toplevel()->throwTypeError(errors::kUndefinedTerm);
}

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    AvmCore* core = env->core();

    const Atom sprite = callPackageFunction(env, "vello.utils", "getDefinitionByName", {text(env, "vello.display.Sprite")});
    const Atom c = callPackageFunction(env, "vello.utils", "getDefinitionByName", {text(env, "a.b::C")});
    callPackageFunction(env, "vello.net", "registerClassAlias", {text(env, "thing"), c});
    const Atom aliased = callPackageFunction(env, "vello.net", "getClassByAlias", {text(env, "thing")});

    // catch (e:IllegalOperationError): any other error goes on.
    ExceptionRecord* caught = nullptr;
    {
        TryFrame attempt(core);
        try {
            callPackageFunction(env, "quenby.utils", "BKExecute", {text(env, "x")});
            attempt.leave();
        } catch (const ScriptException&) {
            caught = attempt.restoreForCatch();
        }
    }
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    if (caught && !toplevel->isInstanceOfPlayerClass(caught->atom(), playerglobal::cid::IllegalOperationError))
        core->throwException(caught);

    callPackageFunction(env, "", "trace", {text(env, "Sprite"), sprite});
    callPackageFunction(env, "", "trace", {text(env, "C"), c});
    callPackageFunction(env, "", "trace", {text(env, "alias"), booleanAtom(aliased == c), aliased});
    callPackageFunction(env, "", "trace", {text(env, "BKExecute"), caught ? caught->atom() : undefinedAtom});
    return undefinedAtom;
}

} // namespace ovrik::lookupmovie::compiled
