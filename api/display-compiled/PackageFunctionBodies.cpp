// The compiled package functions of vello.utils that forward to the built-in library's
// type descriptions: describeType (with the alias of the value's class as the root's
// `alias` attribute), getQualifiedClassName and getQualifiedSuperclassName.
#include "api/display-compiled/playerglobal_compiled.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <array>
#include <cstddef>

namespace ovrik::playerglobal::compiled {

namespace {

// The built-in library's definition `name` of its package "ovrik".
Multiname builtinName(AvmCore* core, const char* name)
{
    Namespace* ns = core->internNamespace(
        core->newNamespace(core->internConstantString("ovrik"), NamespaceKind::Public, core->currentApiMask()));
    return Multiname(ns, core->internConstantString(name), true);
}

// Calls the built-in function `name` with `args`, its script's global object the
// receiver.
template <size_t N>
Atom callBuiltin(MethodEnv* env, const char* name, const std::array<Atom, N>& args)
{
    const Multiname function = builtinName(env->core(), name);
    ScriptObject* global = aotFindDefinition(env, &function);
    std::array<Atom, N + 1> argv{global->atom()};
    for (size_t i = 0; i < N; ++i)
        argv[i + 1] = args[i];
    return env->toplevel()->callProperty(global->atom(), &function, int32_t(N), argv.data(), global->vtable());
}

// A String result, null kept.
String* stringOrNull(AvmCore* core, Atom value)
{
    return isNullOrUndefined(value) ? nullptr : core->atomToString(value);
}

} // namespace

ScriptObject* describeType(ScriptObject* self, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    const Multiname flagsName = builtinName(env->core(), "VELLO10_FLAGS");
    ScriptObject* flagsGlobal = aotFindDefinition(env, &flagsName);
    const Atom flags = toplevel->getProperty(flagsGlobal->atom(), &flagsName, flagsGlobal->vtable());
    const Atom description = callBuiltin<2>(env, "describeType", {value, flags});
    if (String* alias = toplevel->getAliasName(value)) {
        if (!isObject(description))
            aotThrowNullObjectError(toplevel);
        Multiname attribute(env->core()->findPublicNamespace(), env->core()->internConstantString("alias"));
        attribute.setAttr(true);
        toplevel->setProperty(description, &attribute, stringAtom(alias), vtableOfAtom(toplevel, description));
    }
    return isObject(description) ? atomPtr<ScriptObject>(description) : nullptr;
}

String* getQualifiedClassName(ScriptObject* self, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return stringOrNull(env->core(), callBuiltin<1>(env, "getQualifiedClassName", {value}));
}

String* getQualifiedSuperclassName(ScriptObject* self, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return stringOrNull(env->core(), callBuiltin<1>(env, "getQualifiedSuperclassName", {value}));
}

} // namespace ovrik::playerglobal::compiled
