#include "vm/library/E4XCompiled.h"

#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"
#include "vm/library/CompiledSupport.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ObjectClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/glue/Aot.h"

#include <vector>

namespace ovrik::builtin::compiled::e4x {

namespace {

const AotModuleInfo& module() { return moduleEntry.info; }

// The name of a `uses` record in the AS3 namespace, where the E4X methods are.
Multiname as3Name(MethodEnv* env, std::uint32_t name)
{
    AvmCore* core = env->core();
    Namespace* as3 = core->internNamespace(
        core->newNamespace(core->internStringLatin1(uri::AS3), NamespaceKind::Public, core->currentApiMask()));
    return Multiname(as3, aotNameRecord(module(), name)->getName(), true);
}

ScriptObject* thisAs(MethodEnv* env, Traits* type, Atom self)
{
    aotNullCheckAtom(env, self);
    return aotCoerceObject(env, type, self);
}

} // namespace

void fillPrototype(MethodEnv* env, ClassClosure* cls, Traits** classCell, const Closure* closures, std::size_t count)
{
    auto* objectClass = static_cast<ObjectClass*>(env->toplevel()->objectClass());
    const Multiname* valueOf = aotNameRecord(module(), mn::valueOf);
    aotSetPrototypeProperty(env, cls, valueOf, objectClass->prototypePtr()->getMultinameProperty(valueOf));
    Traits** const scopeCells[] = {classCell};
    const Atom scopeValues[] = {cls->atom()};
    for (std::size_t i = 0; i < count; ++i) {
        const Closure& row = closures[i];
        FunctionObject* function = aotNewFunction(env, row.declaringTypeCell, scopeCells, std::size(scopeCells), 0,
                                                  scopeValues, row.methodId);
        aotSetPrototypeProperty(env, cls, aotNameRecord(module(), row.name), function->atom());
    }
    hidePrototype(env, cls);
}

ClassClosure* scopeClass(MethodEnv* env)
{
    return aotScopeObject<ClassClosure>(env, 0);
}

Atom forward(MethodEnv* env, Traits* type, Atom self, std::uint32_t name, std::initializer_list<Atom> arguments)
{
    ScriptObject* x = thisAs(env, type, self);
    std::vector<Atom> argv{x->atom()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const Multiname method = as3Name(env, name);
    return env->toplevel()->callProperty(x->atom(), &method, std::int32_t(arguments.size()), argv.data(),
                                         x->vtable());
}

ScriptObject* forwardObject(MethodEnv* env, Traits* type, Atom self, std::uint32_t name, Traits* resultType,
                            std::initializer_list<Atom> arguments)
{
    return aotCoerceObject(env, resultType, forward(env, type, self, name, arguments));
}

String* forwardString(MethodEnv* env, Traits* type, Atom self, std::uint32_t name)
{
    const Atom result = forward(env, type, self, name);
    return isNullOrUndefined(result) ? nullptr : env->core()->atomToString(result);
}

bool prototypeAwareTest(MethodEnv* env, Traits* type, Atom self, Atom p, std::uint32_t name)
{
    CompiledMethodFrame frame(env);
    ClassClosure* cls = scopeClass(env);
    if (self == cls->get_prototype()) {
        // The prototype is a plain object: Object's AS3 method answers (the public name
        // would find this very function on it).
        Atom argv[] = {self, p};
        Toplevel* toplevel = env->toplevel();
        const Multiname method = as3Name(env, name);
        return AvmCore::toBoolean(toplevel->callProperty(self, &method, 1, argv, aotReceiverVTable(toplevel, self)));
    }
    return AvmCore::toBoolean(forward(env, type, self, name, {p}));
}

String* prototypeAwareToString(MethodEnv* env, Traits* type, Atom self)
{
    CompiledMethodFrame frame(env);
    if (self == scopeClass(env)->get_prototype())
        return env->core()->constants().empty;
    return forwardString(env, type, self, mn::toString);
}

Atom forwardNamespace(MethodEnv* env, Traits* type, Atom self, ArrayObject* arguments)
{
    ScriptObject* x = thisAs(env, type, self);
    // The closure's arguments go on as they came, however many there were.
    std::vector<Atom> argv{x->atom()};
    const std::uint32_t count = arguments ? arguments->getLength() : 0;
    for (std::uint32_t i = 0; i < count; ++i)
        argv.push_back(arguments->getUintProperty(i));
    const Multiname method = as3Name(env, mn::namespace_);
    return env->toplevel()->callProperty(x->atom(), &method, std::int32_t(count), argv.data(), x->vtable());
}

Atom callNamespace(MethodEnv* env, ScriptObject* self, Atom prefix, std::uint32_t argumentCount)
{
    const bool given = argumentCount > 0;
    Atom argv[] = {self->atom(), given ? prefix : nullObjectAtom, makeIntAtom(given ? 1 : 0)};
    const Multiname lookup = as3Name(env, mn::_namespace);
    return env->toplevel()->callProperty(self->atom(), &lookup, 2, argv, self->vtable());
}

} // namespace ovrik::builtin::compiled::e4x
