// The compiled half of String: the class initialiser, the public `fromCharCode`
// function and the prototype functions it makes, the constructor and the typed methods
// that are not natives.
//
// The prototype functions take any receiver and read it as ToString (null as "null");
// they forward to the String natives and to the statics of StringClass as the typed
// methods do, and hand a regular expression to the RegExp side through those statics.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"
#include "vm/library/CompiledSupport.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/StringClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/StringTable.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>
#include <iterator>

namespace ovrik::builtin::compiled {

namespace {

const AotModuleInfo& module() { return moduleEntry.info; }

StringClass* stringClassOf(MethodEnv* env)
{
    return static_cast<StringClass*>(env->toplevel()->stringClass());
}

// The receiver of a prototype function as text: ToString, with no receiver check.
String* thisText(MethodEnv* env, Atom self)
{
    return env->core()->atomToString(self);
}

// The limit of `split`: undefined and null mean none (4294967295); anything else goes
// through ToInt32 and is taken as its unsigned pattern, so -1 means none and NaN 0.
std::uint32_t splitLimit(Atom limit)
{
    return isNullOrUndefined(limit) ? 0xFFFFFFFFu : std::uint32_t(AvmCore::toInt32(limit));
}

// `text` followed by ToString of each argument, as the `+` operator joins them.
String* concatenate(MethodEnv* env, String* text, const Atom* rest, std::uint32_t count)
{
    AvmCore* core = env->core();
    for (std::uint32_t i = 0; i < count; ++i)
        text = String::append(core->strings(), text, core->atomToString(rest[i]));
    return text;
}

// toString and valueOf of the prototype: "" on the prototype itself, the String
// itself, else TypeError 1004 naming the function (`str::` value `methodName`).
String* thisString(MethodEnv* env, Atom self, std::uint32_t methodName)
{
    auto* cls = aotScopeObject<ClassClosure>(env, 0);
    if (AvmCore::strictEquals(self, cls->get_prototype()) == trueAtom)
        return env->core()->constants().empty;
    if (isString(self) && !isNull(self))
        return atomPtr<String>(self);
    throwIncompatible(env, methodName);
}

// The functions `String$/cinit` stores on the prototype, in order. One function each
// serves both lower-case and both upper-case names.
const PrototypeFunction kPrototypeFunctions[] = {
    {&cells::String_cinit_indexOf, mid::String_cinit_indexOf, {mn::indexOf}, 1},
    {&cells::String_cinit_lastIndexOf, mid::String_cinit_lastIndexOf, {mn::lastIndexOf}, 1},
    {&cells::String_cinit_charAt, mid::String_cinit_charAt, {mn::charAt}, 1},
    {&cells::String_cinit_charCodeAt, mid::String_cinit_charCodeAt, {mn::charCodeAt}, 1},
    {&cells::String_cinit_concat, mid::String_cinit_concat, {mn::concat}, 1},
    {&cells::String_cinit_localeCompare, mid::String_cinit_localeCompare, {mn::localeCompare}, 1},
    {&cells::String_cinit_match, mid::String_cinit_match, {mn::match}, 1},
    {&cells::String_cinit_replace, mid::String_cinit_replace, {mn::replace}, 1},
    {&cells::String_cinit_search, mid::String_cinit_search, {mn::search}, 1},
    {&cells::String_cinit_slice, mid::String_cinit_slice, {mn::slice}, 1},
    {&cells::String_cinit_split, mid::String_cinit_split, {mn::split}, 1},
    {&cells::String_cinit_substring, mid::String_cinit_substring, {mn::substring}, 1},
    {&cells::String_cinit_substr, mid::String_cinit_substr, {mn::substr}, 1},
    {&cells::String_cinit_toLowerCase, mid::String_cinit_toLowerCase, {mn::toLocaleLowerCase, mn::toLowerCase}, 2},
    {&cells::String_cinit_toUpperCase, mid::String_cinit_toUpperCase, {mn::toLocaleUpperCase, mn::toUpperCase}, 2},
    {&cells::String_cinit_toString, mid::String_cinit_toString, {mn::toString}, 1},
    {&cells::String_cinit_valueOf, mid::String_cinit_valueOf, {mn::valueOf}, 1},
};

} // namespace

// --- The class ---

Atom String_cinit(ScriptObject* self, MethodEnv* env)
{
    return initialiseClass(self, env, [env](ClassClosure* cls) {
        // The public fromCharCode, a dynamic property beside the final AS3 method.
        Traits** const scopeCells[] = {&cells::String_class};
        const Atom scopeValues[] = {cls->atom()};
        FunctionObject* fromCharCode = aotNewFunction(env, &cells::String_cinit_fromCharCode, scopeCells,
                                                      std::size(scopeCells), 0, scopeValues,
                                                      mid::String_cinit_fromCharCode);
        aotSetPropertyOnAtom(env->toplevel(), aotNameRecord(module(), mn::fromCharCode), cls->atom(),
                             fromCharCode->atom());
        storePrototypeFunctions(env, cls, &cells::String_class, kPrototypeFunctions);
    });
}

String* String_cinit_fromCharCode(Atom, const Atom* rest, std::uint32_t count, ArrayObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return stringClassOf(env)->fromCharCode(rest, count);
}

Atom String_iinit(String* self, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    // The value itself is made by the class object's construct.
    glue::constructSuper(env, stringAtom(self), {});
    return undefinedAtom;
}

// --- The typed methods: TypeError 1009 for a null receiver ---

String* String_concat(String* self, const Atom* rest, std::uint32_t count, ArrayObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return concatenate(env, self, rest, count);
}

ScriptObject* String_match(String* self, Atom pattern, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return stringClassOf(env)->_match(self, pattern);
}

String* String_replace(String* self, Atom pattern, Atom replacement, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return stringClassOf(env)->_replace(self, pattern, replacement);
}

std::int32_t String_search(String* self, Atom pattern, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return stringClassOf(env)->_search(self, pattern);
}

ScriptObject* String_split(String* self, Atom delimiter, Atom limit, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return stringClassOf(env)->_split(self, delimiter, splitLimit(limit));
}

String* String_toLocaleLowerCase(String* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return self->toLowerCase();
}

String* String_toLocaleUpperCase(String* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return self->toUpperCase();
}

String* String_toString(String* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return self;
}

String* String_valueOf(String* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return self;
}

// --- The prototype functions ---

std::int32_t String_cinit_indexOf(Atom self, String* s, double i, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisText(env, self)->indexOfFromNumber(s, i);
}

std::int32_t String_cinit_lastIndexOf(Atom self, String* s, double i, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisText(env, self)->lastIndexOfFromNumber(s, i);
}

String* String_cinit_charAt(Atom self, double i, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisText(env, self)->charAt(env->core(), i);
}

double String_cinit_charCodeAt(Atom self, double i, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisText(env, self)->charCodeAtNumber(i);
}

String* String_cinit_concat(Atom self, const Atom* rest, std::uint32_t count, ArrayObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return concatenate(env, thisText(env, self), rest, count);
}

std::int32_t String_cinit_localeCompare(Atom self, Atom other, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisText(env, self)->localeCompare(env->core(), other);
}

ScriptObject* String_cinit_match(Atom self, Atom pattern, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return stringClassOf(env)->_match(thisText(env, self), pattern);
}

String* String_cinit_replace(Atom self, Atom pattern, Atom replacement, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return stringClassOf(env)->_replace(thisText(env, self), pattern, replacement);
}

std::int32_t String_cinit_search(Atom self, Atom pattern, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return stringClassOf(env)->_search(thisText(env, self), pattern);
}

String* String_cinit_slice(Atom self, double start, double end, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisText(env, self)->slice(env->core(), start, end);
}

ScriptObject* String_cinit_split(Atom self, Atom delimiter, Atom limit, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return stringClassOf(env)->_split(thisText(env, self), delimiter, splitLimit(limit));
}

String* String_cinit_substring(Atom self, double start, double end, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisText(env, self)->substring(env->core(), start, end);
}

String* String_cinit_substr(Atom self, double start, double length, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisText(env, self)->substr(env->core(), start, length);
}

String* String_cinit_toLowerCase(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisText(env, self)->toLowerCase();
}

String* String_cinit_toUpperCase(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisText(env, self)->toUpperCase();
}

String* String_cinit_toString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisString(env, self, str::String_prototype_toString);
}

String* String_cinit_valueOf(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisString(env, self, str::String_prototype_valueOf);
}

} // namespace ovrik::builtin::compiled
