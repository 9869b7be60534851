// The bases movie's bodies: the document constructs each class of the module below it,
// caught as a script's catch would, and traces the class name with the error number or
// "made"; the classes' constructors only call their base's.
#include "api/display/tests/basesmovie_compiled.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <string>

namespace ovrik::basesmovie::compiled {

namespace {

// `new basesmovie.<name>()`: the class name and the error number it threw, or "made".
std::string constructNamed(MethodEnv* env, const char* name)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    Namespace* ns = core->internNamespace(core->newNamespace(core->internConstantString("basesmovie"),
                                                             NamespaceKind::Public,
                                                             core->findPublicNamespace()->getApiMask()));
    const Multiname qualified(ns, core->internConstantString(name), true);
    ScriptObject* global = aotFindDefinition(env, &qualified);
    auto* cls = dynamic_cast<ClassClosure*>(
        atomPtr<ScriptObject>(toplevel->getProperty(global->atom(), &qualified, global->vtable())));
    std::string line = name;
    TryFrame attempt(core);
    try {
        Atom argv[1] = {cls->atom()};
        cls->construct(0, argv);
        attempt.leave();
        line += " made";
    } catch (const ScriptException&) {
        const Atom error = attempt.restoreForCatch()->atom();
        const Atom id = toplevel->getPublicProperty(error, core->internConstantString("errorID"));
        line += " " + std::to_string(AvmCore::toInt32(id));
    }
    return line;
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    auto* core = static_cast<PlayerAvmCore*>(env->core());
    for (const char* name : {"OnDisplayObject", "OnInteractiveObject", "OnContainer", "OnSprite", "OnStage"})
        core->traceLine(core->newStringLatin1(constructNamed(env, name).c_str()));
    return undefinedAtom;
}

#define TARMO_BASES_CONSTRUCTOR(Class)                                                                                 \
    Atom Class##_iinit(ScriptObject* self, MethodEnv* env)                                                            \
    {                                                                                                                  \
        CompiledMethodFrame frame(env);                                                                                \
        aotCheckReceiver(env, self);                                                                                   \
        glue::constructSuper(env, self);                                                                               \
        return undefinedAtom;                                                                                          \
    }
TARMO_BASES_CONSTRUCTOR(OnDisplayObject)
TARMO_BASES_CONSTRUCTOR(OnInteractiveObject)
TARMO_BASES_CONSTRUCTOR(OnContainer)
TARMO_BASES_CONSTRUCTOR(OnSprite)
TARMO_BASES_CONSTRUCTOR(OnStage)
#undef TARMO_BASES_CONSTRUCTOR

} // namespace ovrik::basesmovie::compiled
