// The compiled half of Array: the class initialiser and the twenty prototype closures
// it makes, the constructor, the AS3 methods and the static `_join`.
//
// Most bodies convert their arguments and forward to one native static of ArrayClass;
// `_join`, `toLocaleString`, the `push` closure and the `unshift` closure for objects
// that are not Arrays run their own loops over `length` and the element operations, so
// they work on any object.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"
#include "vm/library/CompiledSupport.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/StringTable.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>

namespace ovrik::builtin::compiled {

namespace {

const AotModuleInfo& module() { return moduleEntry.info; }

ArrayClass* arrayClassOf(MethodEnv* env)
{
    return static_cast<ArrayClass*>(env->toplevel()->arrayClass());
}

Atom atomOf(ScriptObject* object)
{
    return object ? object->atom() : nullObjectAtom;
}

// The closures `Array$/cinit` stores on the prototype, in order.
const PrototypeFunction kPrototypeClosures[] = {
    {&cells::Array_cinit_join, mid::Array_cinit_join, {mn::join}, 1},
    {&cells::Array_cinit_pop, mid::Array_cinit_pop, {mn::pop}, 1},
    {&cells::Array_cinit_toString, mid::Array_cinit_toString, {mn::toString}, 1},
    {&cells::Array_cinit_toLocaleString, mid::Array_cinit_toLocaleString, {mn::toLocaleString}, 1},
    {&cells::Array_cinit_push, mid::Array_cinit_push, {mn::push}, 1},
    {&cells::Array_cinit_reverse, mid::Array_cinit_reverse, {mn::reverse}, 1},
    {&cells::Array_cinit_concat, mid::Array_cinit_concat, {mn::concat}, 1},
    {&cells::Array_cinit_shift, mid::Array_cinit_shift, {mn::shift}, 1},
    {&cells::Array_cinit_slice, mid::Array_cinit_slice, {mn::slice}, 1},
    {&cells::Array_cinit_unshift, mid::Array_cinit_unshift, {mn::unshift}, 1},
    {&cells::Array_cinit_splice, mid::Array_cinit_splice, {mn::splice}, 1},
    {&cells::Array_cinit_sort, mid::Array_cinit_sort, {mn::sort}, 1},
    {&cells::Array_cinit_sortOn, mid::Array_cinit_sortOn, {mn::sortOn}, 1},
    {&cells::Array_cinit_indexOf, mid::Array_cinit_indexOf, {mn::indexOf}, 1},
    {&cells::Array_cinit_lastIndexOf, mid::Array_cinit_lastIndexOf, {mn::lastIndexOf}, 1},
    {&cells::Array_cinit_every, mid::Array_cinit_every, {mn::every}, 1},
    {&cells::Array_cinit_filter, mid::Array_cinit_filter, {mn::filter}, 1},
    {&cells::Array_cinit_forEach, mid::Array_cinit_forEach, {mn::forEach}, 1},
    {&cells::Array_cinit_map, mid::Array_cinit_map, {mn::map}, 1},
    {&cells::Array_cinit_some, mid::Array_cinit_some, {mn::some}, 1},
};

// The public `length` of any value (TypeError 1009 and 1010 for null and undefined),
// through ToInt32 as unsigned.
std::uint32_t lengthOf(MethodEnv* env, Atom o)
{
    aotNullCheckAtom(env, o);
    const Atom length = aotGetPropertyOnAtom(env->toplevel(), aotNameRecord(module(), mn::length), o);
    return std::uint32_t(AvmCore::toInt32(length));
}

void storeLength(MethodEnv* env, Atom o, std::uint32_t length)
{
    aotSetPropertyOnAtom(env->toplevel(), aotNameRecord(module(), mn::length), o, aotUintToAtom(env->core(), length));
}

Atom elementOf(MethodEnv* env, Atom o, std::uint32_t index)
{
    return aotGetIndexByUint(env, aotNameRecord(module(), mn::runtimeName), index, o);
}

// The elements of `o` below `n` joined by `separator`, each by `text(element)`; null
// and undefined elements add nothing. The text grows by appends on a buffer with room
// to spare, so the time is linear in the result's length.
template <class Text>
String* joinElements(MethodEnv* env, Atom o, std::uint32_t n, String* separator, Text text)
{
    StringTable& strings = env->core()->strings();
    String* result = strings.emptyString();
    for (std::uint32_t i = 0; i < n; ++i) {
        const Atom x = elementOf(env, o, i);
        if (!isNullOrUndefined(x))
            result = String::append(strings, result, text(x));
        if (i + 1 < n)
            result = String::append(strings, result, separator);
    }
    return result;
}

String* join(MethodEnv* env, Atom o, Atom separator)
{
    ScriptObject* cls = arrayClassOf(env);
    return Array_static__join(cls, o, separator, aotCalleeEnv(env, mid::Array_static__join));
}

// `this` as an Array: TypeError 1034 for anything else, null for null and undefined.
ScriptObject* thisArray(MethodEnv* env, Atom self)
{
    return aotCoerceObject(env, cells::Array_instance, self);
}

// splice: undefined without arguments, nothing called.
Atom spliceOf(MethodEnv* env, Atom o, std::uint32_t count, ArrayObject* args)
{
    if (count == 0)
        return undefinedAtom;
    return atomOf(arrayClassOf(env)->_splice(o, args));
}

std::int32_t indexOfIn(MethodEnv* env, Atom o, Atom value, Atom position)
{
    return arrayClassOf(env)->_indexOf(o, value, AvmCore::toInt32(position));
}

std::int32_t lastIndexOfIn(MethodEnv* env, Atom o, Atom value, Atom position)
{
    return arrayClassOf(env)->_lastIndexOf(o, value, AvmCore::toInt32(position));
}

// Deletes `o[index]`: an object's element, or the property named by the index's text;
// null and undefined receivers raise TypeError 1009 and 1010.
void deleteIndex(MethodEnv* env, Atom o, std::uint64_t index)
{
    if (isObject(o) && index < ArrayObject::kNotAnIndex) {
        atomPtr<ScriptObject>(o)->delUintProperty(std::uint32_t(index));
        return;
    }
    AvmCore* core = env->core();
    String* name = core->internString(core->doubleToString(double(index)));
    const Multiname property(core->findPublicNamespace(), name);
    env->deleteProperty(o, &property);
}

} // namespace

// --- The class ---

Atom Array_cinit(ScriptObject* self, MethodEnv* env)
{
    return initialiseClass(self, env, [env](ClassClosure* cls) {
        storePrototypeFunctions(env, cls, &cells::Array_class, kPrototypeClosures);
    });
}

Atom Array_iinit(ScriptObject* self, const Atom* rest, std::uint32_t count, ArrayObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    if (count == 1 && isNumber(rest[0])) {
        const Atom argument = rest[0];
        const auto length = std::uint32_t(AvmCore::toInt32(argument));
        if (double(length) != AvmCore::toNumber(argument))
            throwErrorByNumber(env, def::RangeError, slot::RangeError, errors::kArrayIndexNotInteger, {argument});
        storeLength(env, self->atom(), length);
        return undefinedAtom;
    }
    storeLength(env, self->atom(), count);
    for (std::uint32_t i = 0; i < count; ++i)
        self->setUintProperty(i, rest[i]);
    return undefinedAtom;
}

String* Array_static__join(ScriptObject* self, Atom o, Atom separator, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* core = env->core();
    String* text = separator == undefinedAtom ? core->strings().oneCharString(u',') : core->atomToString(separator);
    const std::uint32_t n = lengthOf(env, o);
    return joinElements(env, o, n, text, [core](Atom x) { return core->atomToString(x); });
}

// --- The AS3 methods ---

String* Array_join(ScriptObject* self, Atom separator, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return join(env, self->atom(), separator);
}

ScriptObject* Array_reverse(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return thisArray(env, arrayClassOf(env)->_reverse(self->atom()));
}

ScriptObject* Array_concat(ScriptObject* self, const Atom*, std::uint32_t, ArrayObject* args, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return arrayClassOf(env)->_concat(self->atom(), args);
}

Atom Array_shift(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return arrayClassOf(env)->_shift(self->atom());
}

ScriptObject* Array_slice(ScriptObject* self, Atom begin, Atom end, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return arrayClassOf(env)->_slice(self->atom(), AvmCore::toNumber(begin), AvmCore::toNumber(end));
}

Atom Array_splice(ScriptObject* self, const Atom*, std::uint32_t count, ArrayObject* args, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return spliceOf(env, self->atom(), count, args);
}

Atom Array_sort(ScriptObject* self, const Atom*, std::uint32_t, ArrayObject* args, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return arrayClassOf(env)->_sort(self->atom(), args);
}

Atom Array_sortOn(ScriptObject* self, Atom fieldNames, Atom sortOptions, const Atom*, std::uint32_t, ArrayObject*,
                  MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return arrayClassOf(env)->_sortOn(self->atom(), fieldNames, sortOptions);
}

std::int32_t Array_indexOf(ScriptObject* self, Atom value, Atom position, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return indexOfIn(env, self->atom(), value, position);
}

std::int32_t Array_lastIndexOf(ScriptObject* self, Atom value, Atom position, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return lastIndexOfIn(env, self->atom(), value, position);
}

bool Array_every(ScriptObject* self, ScriptObject* fn, Atom receiver, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return arrayClassOf(env)->_every(self->atom(), fn, receiver);
}

ScriptObject* Array_filter(ScriptObject* self, ScriptObject* fn, Atom receiver, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return arrayClassOf(env)->_filter(self->atom(), fn, receiver);
}

Atom Array_forEach(ScriptObject* self, ScriptObject* fn, Atom receiver, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    arrayClassOf(env)->_forEach(self->atom(), fn, receiver);
    return undefinedAtom;
}

ScriptObject* Array_map(ScriptObject* self, ScriptObject* fn, Atom receiver, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return arrayClassOf(env)->_map(self->atom(), fn, receiver);
}

bool Array_some(ScriptObject* self, ScriptObject* fn, Atom receiver, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return arrayClassOf(env)->_some(self->atom(), fn, receiver);
}

// --- The prototype closures: `this` untyped and passed on as it is ---

String* Array_cinit_join(Atom self, Atom separator, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return join(env, self, separator);
}

Atom Array_cinit_pop(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return arrayClassOf(env)->_pop(self);
}

String* Array_cinit_toString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    // `_join` with an undefined separator joins with ",".
    return join(env, atomOf(thisArray(env, self)), undefinedAtom);
}

String* Array_cinit_toLocaleString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* array = thisArray(env, self);
    aotCheckReceiver(env, array);
    AvmCore* core = env->core();
    const Multiname* name = aotNameRecord(module(), mn::toLocaleString);
    constexpr std::uint32_t kReceiverOnly = signatureOf({TypeCode::Any});
    return joinElements(env, array->atom(), lengthOf(env, array->atom()), core->strings().oneCharString(u','),
                        [&](Atom x) {
                            const ArgWord values[] = {ArgWord(x)};
                            return core->atomToString(aotCallPropertyB(env, name, x, kReceiverOnly, values));
                        });
}

std::uint32_t Array_cinit_push(Atom self, const Atom* rest, std::uint32_t count, ArrayObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    std::uint32_t n = lengthOf(env, self);
    for (std::uint32_t i = 0; i < count; ++i)
        aotSetIndexByDouble(env, double(n) + double(i), self, rest[i]);
    n += count;
    storeLength(env, self, n);
    return n;
}

Atom Array_cinit_reverse(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return arrayClassOf(env)->_reverse(self);
}

ScriptObject* Array_cinit_concat(Atom self, const Atom*, std::uint32_t, ArrayObject* args, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return arrayClassOf(env)->_concat(self, args);
}

Atom Array_cinit_shift(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return arrayClassOf(env)->_shift(self);
}

ScriptObject* Array_cinit_slice(Atom self, Atom begin, Atom end, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return arrayClassOf(env)->_slice(self, AvmCore::toNumber(begin), AvmCore::toNumber(end));
}

std::uint32_t Array_cinit_unshift(Atom self, const Atom* rest, std::uint32_t count, ArrayObject* args, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    if (cells::Array_instance && AvmCore::istype(self, cells::Array_instance))
        return arrayClassOf(env)->_unshift(self, args);
    const std::uint32_t len = lengthOf(env, self);
    Toplevel* toplevel = env->toplevel();
    AvmCore* core = env->core();
    // A signed 64-bit source index: a length of 0 moves nothing.
    for (std::int64_t k = std::int64_t(len) - 1; k >= 0; --k) {
        const std::uint64_t to = std::uint64_t(k) + count;
        const Atom from = k < (std::int64_t(1) << 28) ? makeIntAtom(std::int32_t(k)) : core->doubleToAtom(double(k));
        if (toplevel->inOperator(from, self) == trueAtom)
            aotSetIndexByDouble(env, double(to), self, elementOf(env, self, std::uint32_t(k)));
        else
            deleteIndex(env, self, to);
    }
    for (std::uint32_t i = 0; i < count; ++i)
        aotSetIndexByDouble(env, double(i), self, rest[i]);
    const std::uint32_t length = std::uint32_t(std::uint64_t(len) + count);
    storeLength(env, self, length);
    return length;
}

Atom Array_cinit_splice(Atom self, const Atom*, std::uint32_t count, ArrayObject* args, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return spliceOf(env, self, count, args);
}

Atom Array_cinit_sort(Atom self, const Atom*, std::uint32_t, ArrayObject* args, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return arrayClassOf(env)->_sort(self, args);
}

Atom Array_cinit_sortOn(Atom self, Atom fieldNames, Atom sortOptions, const Atom*, std::uint32_t, ArrayObject*,
                        MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return arrayClassOf(env)->_sortOn(self, fieldNames, sortOptions);
}

std::int32_t Array_cinit_indexOf(Atom self, Atom value, Atom position, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return indexOfIn(env, self, value, position);
}

std::int32_t Array_cinit_lastIndexOf(Atom self, Atom value, Atom position, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return lastIndexOfIn(env, self, value, position);
}

bool Array_cinit_every(Atom self, ScriptObject* fn, Atom receiver, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return arrayClassOf(env)->_every(self, fn, receiver);
}

ScriptObject* Array_cinit_filter(Atom self, ScriptObject* fn, Atom receiver, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return arrayClassOf(env)->_filter(self, fn, receiver);
}

Atom Array_cinit_forEach(Atom self, ScriptObject* fn, Atom receiver, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    arrayClassOf(env)->_forEach(self, fn, receiver);
    return undefinedAtom;
}

ScriptObject* Array_cinit_map(Atom self, ScriptObject* fn, Atom receiver, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return arrayClassOf(env)->_map(self, fn, receiver);
}

bool Array_cinit_some(Atom self, ScriptObject* fn, Atom receiver, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return arrayClassOf(env)->_some(self, fn, receiver);
}

} // namespace ovrik::builtin::compiled
