// The compiled half of RegExp: the class initialiser with the prototype's `toString`,
// `exec` and `test`, the typed `test` and the constructor. Everything else (the pattern,
// its flags, `lastIndex` and `exec` itself) is native, and the class object makes the
// instance's state when it constructs one.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"
#include "vm/library/CompiledSupport.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>

namespace ovrik::builtin::compiled {

namespace {

const AotModuleInfo& module() { return moduleEntry.info; }

// The functions `RegExp$/cinit` stores on the prototype, in this order.
const PrototypeFunction kPrototypeFunctions[] = {
    {&cells::RegExp_cinit_toString, mid::RegExp_cinit_toString, {mn::toString}, 1},
    {&cells::RegExp_cinit_exec, mid::RegExp_cinit_exec, {mn::exec}, 1},
    {&cells::RegExp_cinit_test, mid::RegExp_cinit_test, {mn::test}, 1},
};

// The receiver of a prototype function as a RegExp: TypeError 1034 for another value,
// 1009 for null or undefined.
ScriptObject* thisRegExp(MethodEnv* env, Atom self)
{
    ScriptObject* regexp = aotCoerceObject(env, cells::RegExp_instance, self);
    aotCheckReceiver(env, regexp);
    return regexp;
}

// `regexp.AS3::exec(subject)`, late-bound, so that a subclass's own exec answers.
Atom execLateBound(MethodEnv* env, ScriptObject* regexp, String* subject)
{
    AvmCore* core = env->core();
    Namespace* as3 = core->internNamespace(
        core->newNamespace(core->internStringLatin1(uri::AS3), NamespaceKind::Public, core->currentApiMask()));
    const Multiname method(as3, aotNameRecord(module(), mn::exec)->getName(), true);
    Atom argv[] = {regexp->atom(), stringAtom(subject)};
    return env->toplevel()->callProperty(regexp->atom(), &method, 1, argv, regexp->vtable());
}

// The value of the public property `name` (a `mn::` record) of `regexp`, read by name.
Atom property(MethodEnv* env, ScriptObject* regexp, std::uint32_t name)
{
    return aotGetPropertyOnAtom(env->toplevel(), aotNameRecord(module(), name), regexp->atom());
}

} // namespace

Atom RegExp_cinit(ScriptObject* self, MethodEnv* env)
{
    return initialiseClass(self, env, [env](ClassClosure* cls) {
        storePrototypeFunctions(env, cls, &cells::RegExp_class, kPrototypeFunctions);
    });
}

String* RegExp_cinit_toString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* regexp = thisRegExp(env, self);
    AvmCore* core = env->core();
    String* slash = aotLazyString(env, module(), str::_);
    String* text = core->concatStrings(slash, core->atomToString(property(env, regexp, mn::source)));
    text = core->concatStrings(text, slash);
    // The flags in this order, each read through its getter.
    struct Flag {
        std::uint32_t getter;
        std::uint32_t letter;
    };
    const Flag flags[] = {
        {mn::global, str::g}, {mn::ignoreCase, str::i}, {mn::multiline, str::m},
        {mn::dotall, str::s}, {mn::extended, str::x},
    };
    for (const Flag& flag : flags) {
        if (AvmCore::toBoolean(property(env, regexp, flag.getter)))
            text = core->concatStrings(text, aotLazyString(env, module(), flag.letter));
    }
    return text;
}

Atom RegExp_cinit_exec(Atom self, Atom s, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* regexp = thisRegExp(env, self);
    return execLateBound(env, regexp, env->core()->atomToString(s));
}

bool RegExp_cinit_test(Atom self, Atom s, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* regexp = thisRegExp(env, self);
    return RegExp_test(regexp, env->core()->atomToString(s), aotCalleeEnv(env, mid::RegExp_test));
}

bool RegExp_test(ScriptObject* self, String* s, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // Loose equality: neither null nor undefined.
    return !isNullOrUndefined(execLateBound(env, self, s));
}

Atom RegExp_iinit(ScriptObject* self, Atom, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

} // namespace ovrik::builtin::compiled
