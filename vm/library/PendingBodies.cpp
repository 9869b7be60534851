// The compiled bodies of the built-in block whose families have no code: the
// prototype functions the class initialisers make as closures, and the class
// initialisers that would make them. Making them needs those families' function
// objects; each closure body raises what a method without code raises, VerifyError
// 1001 naming the method, and each class initialiser stores the class's slots only.
#include "vm/library/builtin_compiled.h"
#include "vm/library/BringUpBodies.h"

#include "vm/core/Atom.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/MethodEnv.h"

namespace ovrik::builtin::compiled {

namespace {

[[noreturn]] void notImplemented(MethodEnv* env)
{
    throwMethodVerifyError(env->toplevel(), errors::kNotImplemented, env->method());
}

} // namespace

// The class initialiser of a class whose prototype functions are closures.
Atom Date_cinit(ScriptObject* self, MethodEnv* env) { return storeClassSlots(self, env); }

// The closures of the class initialiser of Date.
double Date_cinit_setTime(Atom, Atom, MethodEnv* env) { notImplemented(env); }
Atom Date_cinit_valueOf(Atom, MethodEnv* env) { notImplemented(env); }
String* Date_cinit_toString(Atom, MethodEnv* env) { notImplemented(env); }
String* Date_cinit_toDateString(Atom, MethodEnv* env) { notImplemented(env); }
String* Date_cinit_toTimeString(Atom, MethodEnv* env) { notImplemented(env); }
String* Date_cinit_toLocaleString(Atom, MethodEnv* env) { notImplemented(env); }
String* Date_cinit_toLocaleDateString(Atom, MethodEnv* env) { notImplemented(env); }
String* Date_cinit_toLocaleTimeString(Atom, MethodEnv* env) { notImplemented(env); }
String* Date_cinit_toUTCString(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getUTCFullYear(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getUTCMonth(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getUTCDate(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getUTCDay(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getUTCHours(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getUTCMinutes(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getUTCSeconds(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getUTCMilliseconds(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getFullYear(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getMonth(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getDate(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getDay(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getHours(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getMinutes(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getSeconds(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getMilliseconds(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getTimezoneOffset(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_getTime(Atom, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setFullYear(Atom, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setMonth(Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setDate(Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setHours(Atom, Atom, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setMinutes(Atom, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setSeconds(Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setMilliseconds(Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setUTCFullYear(Atom, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setUTCMonth(Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setUTCDate(Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setUTCHours(Atom, Atom, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setUTCMinutes(Atom, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setUTCSeconds(Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
double Date_cinit_setUTCMilliseconds(Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }

} // namespace ovrik::builtin::compiled
