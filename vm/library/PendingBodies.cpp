// The compiled bodies of the built-in block whose families are not built yet: the
// prototype functions the class initialisers make as closures. Making them needs
// function objects, which come with those families; until then each body raises what a
// method without code raises, VerifyError 1001 naming the method.
#include "vm/library/builtin_compiled.h"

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

// The closures of the method Object$._init.
bool Object_static__init_hasOwnProperty(Atom, Atom, MethodEnv* env) { notImplemented(env); }
Atom Object_static__init_propertyIsEnumerable(Atom, Atom, MethodEnv* env) { notImplemented(env); }
Atom Object_static__init_setPropertyIsEnumerable(Atom, String*, bool, MethodEnv* env) { notImplemented(env); }
bool Object_static__init_isPrototypeOf(Atom, Atom, MethodEnv* env) { notImplemented(env); }
String* Object_static__init_toString(Atom, MethodEnv* env) { notImplemented(env); }
Atom Object_static__init_valueOf(Atom, MethodEnv* env) { notImplemented(env); }

// The closures of the class initialiser of Function.
String* Function_cinit_toString(Atom, MethodEnv* env) { notImplemented(env); }
Atom Function_cinit_call(Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
Atom Function_cinit_apply(Atom, Atom, Atom, MethodEnv* env) { notImplemented(env); }

// The closures of the method Function$.emptyCtor.
Atom Function_static_emptyCtor_empty(Atom, MethodEnv* env) { notImplemented(env); }

// The closures of the class initialiser of Namespace.
String* Namespace_cinit_valueOf(Atom, MethodEnv* env) { notImplemented(env); }
String* Namespace_cinit_toString(Atom, MethodEnv* env) { notImplemented(env); }

// The closures of the class initialiser of Boolean.
String* Boolean_cinit_toString(Atom, MethodEnv* env) { notImplemented(env); }
Atom Boolean_cinit_valueOf(Atom, MethodEnv* env) { notImplemented(env); }

// The closures of the class initialiser of Number.
String* Number_cinit_toString(Atom, Atom, MethodEnv* env) { notImplemented(env); }
Atom Number_cinit_valueOf(Atom, MethodEnv* env) { notImplemented(env); }
String* Number_cinit_toExponential(Atom, Atom, MethodEnv* env) { notImplemented(env); }
String* Number_cinit_toPrecision(Atom, Atom, MethodEnv* env) { notImplemented(env); }
String* Number_cinit_toFixed(Atom, Atom, MethodEnv* env) { notImplemented(env); }

// The closures of the class initialiser of int.
String* int_cinit_toString(Atom, Atom, MethodEnv* env) { notImplemented(env); }
Atom int_cinit_valueOf(Atom, MethodEnv* env) { notImplemented(env); }
String* int_cinit_toExponential(Atom, Atom, MethodEnv* env) { notImplemented(env); }
String* int_cinit_toPrecision(Atom, Atom, MethodEnv* env) { notImplemented(env); }
String* int_cinit_toFixed(Atom, Atom, MethodEnv* env) { notImplemented(env); }

// The closures of the class initialiser of uint.
String* uint_cinit_toString(Atom, Atom, MethodEnv* env) { notImplemented(env); }
Atom uint_cinit_valueOf(Atom, MethodEnv* env) { notImplemented(env); }
String* uint_cinit_toExponential(Atom, Atom, MethodEnv* env) { notImplemented(env); }
String* uint_cinit_toPrecision(Atom, Atom, MethodEnv* env) { notImplemented(env); }
String* uint_cinit_toFixed(Atom, Atom, MethodEnv* env) { notImplemented(env); }

// The closures of the class initialiser of String.
String* String_cinit_fromCharCode(Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
std::int32_t String_cinit_indexOf(Atom, String*, double, MethodEnv* env) { notImplemented(env); }
std::int32_t String_cinit_lastIndexOf(Atom, String*, double, MethodEnv* env) { notImplemented(env); }
String* String_cinit_charAt(Atom, double, MethodEnv* env) { notImplemented(env); }
double String_cinit_charCodeAt(Atom, double, MethodEnv* env) { notImplemented(env); }
String* String_cinit_concat(Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
std::int32_t String_cinit_localeCompare(Atom, Atom, MethodEnv* env) { notImplemented(env); }
ScriptObject* String_cinit_match(Atom, Atom, MethodEnv* env) { notImplemented(env); }
String* String_cinit_replace(Atom, Atom, Atom, MethodEnv* env) { notImplemented(env); }
std::int32_t String_cinit_search(Atom, Atom, MethodEnv* env) { notImplemented(env); }
String* String_cinit_slice(Atom, double, double, MethodEnv* env) { notImplemented(env); }
ScriptObject* String_cinit_split(Atom, Atom, Atom, MethodEnv* env) { notImplemented(env); }
String* String_cinit_substring(Atom, double, double, MethodEnv* env) { notImplemented(env); }
String* String_cinit_substr(Atom, double, double, MethodEnv* env) { notImplemented(env); }
String* String_cinit_toLowerCase(Atom, MethodEnv* env) { notImplemented(env); }
String* String_cinit_toUpperCase(Atom, MethodEnv* env) { notImplemented(env); }
String* String_cinit_toString(Atom, MethodEnv* env) { notImplemented(env); }
String* String_cinit_valueOf(Atom, MethodEnv* env) { notImplemented(env); }

// The closures of the class initialiser of Array.
String* Array_cinit_join(Atom, Atom, MethodEnv* env) { notImplemented(env); }
Atom Array_cinit_pop(Atom, MethodEnv* env) { notImplemented(env); }
String* Array_cinit_toString(Atom, MethodEnv* env) { notImplemented(env); }
String* Array_cinit_toLocaleString(Atom, MethodEnv* env) { notImplemented(env); }
std::uint32_t Array_cinit_push(Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
Atom Array_cinit_reverse(Atom, MethodEnv* env) { notImplemented(env); }
ScriptObject* Array_cinit_concat(Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
Atom Array_cinit_shift(Atom, MethodEnv* env) { notImplemented(env); }
ScriptObject* Array_cinit_slice(Atom, Atom, Atom, MethodEnv* env) { notImplemented(env); }
std::uint32_t Array_cinit_unshift(Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
Atom Array_cinit_splice(Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
Atom Array_cinit_sort(Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
Atom Array_cinit_sortOn(Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject*, MethodEnv* env) { notImplemented(env); }
std::int32_t Array_cinit_indexOf(Atom, Atom, Atom, MethodEnv* env) { notImplemented(env); }
std::int32_t Array_cinit_lastIndexOf(Atom, Atom, Atom, MethodEnv* env) { notImplemented(env); }
bool Array_cinit_every(Atom, ScriptObject*, Atom, MethodEnv* env) { notImplemented(env); }
ScriptObject* Array_cinit_filter(Atom, ScriptObject*, Atom, MethodEnv* env) { notImplemented(env); }
Atom Array_cinit_forEach(Atom, ScriptObject*, Atom, MethodEnv* env) { notImplemented(env); }
ScriptObject* Array_cinit_map(Atom, ScriptObject*, Atom, MethodEnv* env) { notImplemented(env); }
bool Array_cinit_some(Atom, ScriptObject*, Atom, MethodEnv* env) { notImplemented(env); }

} // namespace ovrik::builtin::compiled
