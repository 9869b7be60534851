// The compiled bodies of Number, int and uint: the class initialisers, which store the
// class constants and put the prototype functions (closures) on the prototypes, those
// closures, the AS3 instance methods and the instance initialisers. Every text ends in
// Number's natives; int and uint hand their receivers to Number's methods as doubles.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"
#include "vm/library/CompiledSupport.h"

#include "vm/builtins/NumberClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>

namespace ovrik::builtin::compiled {

namespace {

const AotModuleInfo& module() { return moduleEntry.info; }

NumberClass* numberClassOf(MethodEnv* env)
{
    return static_cast<NumberClass*>(env->toplevel()->numberClass());
}

// A DTOSTR_ constant of Number, read from the class at each call.
std::int32_t conversionMode(MethodEnv* env, std::uint32_t slotId)
{
    return AvmCore::toInt32(getSlotAtom(numberClassOf(env), slotId - 1));
}

// The value as a String the way a String-typed result takes it: null and undefined
// give null.
String* coerceToString(MethodEnv* env, Atom value)
{
    return isNullOrUndefined(value) ? nullptr : env->core()->atomToString(value);
}

// value.toString() by its public name, so that a replaced prototype function is used.
String* toStringByName(MethodEnv* env, Atom value)
{
    const ArgWord values[] = {ArgWord(value)};
    constexpr std::uint32_t kReceiver = signatureOf({TypeCode::Any});
    return coerceToString(env, aotCallPropertyB(env, aotNameRecord(module(), mn::toString), value, kReceiver, values));
}

// value.toString(radix) by its public name.
String* toStringByName(MethodEnv* env, Atom value, Atom radix)
{
    const ArgWord values[] = {ArgWord(value), ArgWord(radix)};
    constexpr std::uint32_t kReceiverAndRadix = signatureOf({TypeCode::Any, TypeCode::Any});
    return coerceToString(env,
                          aotCallPropertyB(env, aotNameRecord(module(), mn::toString), value, kReceiverAndRadix, values));
}

String* convert(MethodEnv* env, double value, Atom p, std::uint32_t modeSlot)
{
    return numberClassOf(env)->_convert(value, AvmCore::toInt32(p), conversionMode(env, modeSlot));
}

// Whether `self` is the prototype of the closure's own class, found in its scope.
bool isOwnPrototype(MethodEnv* env, Atom self)
{
    auto* cls = aotScopeObject<ClassClosure>(env, 0);
    return AvmCore::strictEquals(self, cls->get_prototype()) == trueAtom;
}

// The toString closure of int and uint: "0" for the prototype, TypeError 1004 naming
// the function when `self` is not of `type`, else the text Number's toString gives.
String* integerPrototypeToString(MethodEnv* env, Atom self, Atom radix, Traits* type, std::uint32_t functionName)
{
    if (isOwnPrototype(env, self))
        return env->core()->newStringLatin1("0");
    if (!AvmCore::istype(self, type))
        throwIncompatible(env, functionName);
    return toStringByName(env, env->core()->numberAtom(self), radix);
}

// The valueOf closure of the three classes: 0 for the prototype, TypeError 1004 naming
// the function when `self` is not of `type`, else `self`.
Atom prototypeValueOf(MethodEnv* env, Atom self, Traits* type, std::uint32_t functionName)
{
    if (isOwnPrototype(env, self))
        return zeroIntAtom;
    if (!AvmCore::istype(self, type))
        throwIncompatible(env, functionName);
    return self;
}

// The prototype functions of one of the three classes, in the order they are stored:
// toString (also toLocaleString), valueOf, toExponential, toPrecision, toFixed.
struct PrototypeClosures {
    Traits** classCell;
    std::uintptr_t* cells[5];
    std::uint32_t methods[5];
};

// The class constants, checked receiver first.
void storeConstants(ScriptObject* self, MethodEnv* env)
{
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
}

// Stores the prototype functions and hides them from enumeration.
Atom fillPrototype(ScriptObject* self, MethodEnv* env, const PrototypeClosures& closures)
{
    auto* cls = static_cast<ClassClosure*>(self);
    // One function object is both toString and toLocaleString.
    storePrototypeClosure(env, cls, closures.classCell, closures.cells[0], closures.methods[0],
                          {mn::toString, mn::toLocaleString});
    const std::uint32_t names[] = {mn::valueOf, mn::toExponential, mn::toPrecision, mn::toFixed};
    for (std::uint32_t k = 0; k < 4; ++k)
        storePrototypeClosure(env, cls, closures.classCell, closures.cells[k + 1], closures.methods[k + 1],
                              {names[k]});
    hidePrototype(env, cls);
    return undefinedAtom;
}

} // namespace

// --- Number ---

Atom Number_cinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    storeConstants(self, env);
    storeSlotAtom(self, slot::Number_static_MIN_VALUE - 1,
                  env->core()->doubleToAtom(static_cast<NumberClass*>(self)->_minValue()));
    static const PrototypeClosures closures = {
        &cells::Number_class,
        {&cells::Number_cinit_toString, &cells::Number_cinit_valueOf, &cells::Number_cinit_toExponential,
         &cells::Number_cinit_toPrecision, &cells::Number_cinit_toFixed},
        {mid::Number_cinit_toString, mid::Number_cinit_valueOf, mid::Number_cinit_toExponential,
         mid::Number_cinit_toPrecision, mid::Number_cinit_toFixed},
    };
    return fillPrototype(self, env, closures);
}

Atom Number_iinit(double self, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, env->core()->doubleToAtom(self), {});
    return undefinedAtom;
}

String* Number_toString(double self, Atom radix, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return numberClassOf(env)->_numberToString(self, AvmCore::toInt32(radix));
}

double Number_valueOf(double self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return self;
}

String* Number_toExponential(double self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return convert(env, self, p, slot::Number_static_DTOSTR_EXPONENTIAL);
}

String* Number_toPrecision(double self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    // `p == undefined`: null too.
    if (isNullOrUndefined(p))
        return toStringByName(env, env->core()->doubleToAtom(self));
    return convert(env, self, p, slot::Number_static_DTOSTR_PRECISION);
}

String* Number_toFixed(double self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return convert(env, self, p, slot::Number_static_DTOSTR_FIXED);
}

String* Number_cinit_toString(Atom self, Atom radix, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    if (isOwnPrototype(env, self))
        return env->core()->newStringLatin1("0");
    if (!AvmCore::istype(self, cells::Number_instance))
        throwIncompatible(env, str::Number_prototype_toString);
    return numberClassOf(env)->_numberToString(AvmCore::toNumber(self), AvmCore::toInt32(radix));
}

Atom Number_cinit_valueOf(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return prototypeValueOf(env, self, cells::Number_instance, str::Number_prototype_valueOf);
}

String* Number_cinit_toExponential(Atom self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return convert(env, AvmCore::toNumber(self), p, slot::Number_static_DTOSTR_EXPONENTIAL);
}

String* Number_cinit_toPrecision(Atom self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    if (isNullOrUndefined(p))
        return toStringByName(env, self);
    return convert(env, AvmCore::toNumber(self), p, slot::Number_static_DTOSTR_PRECISION);
}

String* Number_cinit_toFixed(Atom self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return convert(env, AvmCore::toNumber(self), p, slot::Number_static_DTOSTR_FIXED);
}

// --- int and uint: Number's methods on the double of the receiver ---

Atom int_cinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    storeConstants(self, env);
    static const PrototypeClosures closures = {
        &cells::int_class,
        {&cells::int_cinit_toString, &cells::int_cinit_valueOf, &cells::int_cinit_toExponential,
         &cells::int_cinit_toPrecision, &cells::int_cinit_toFixed},
        {mid::int_cinit_toString, mid::int_cinit_valueOf, mid::int_cinit_toExponential, mid::int_cinit_toPrecision,
         mid::int_cinit_toFixed},
    };
    return fillPrototype(self, env, closures);
}

Atom uint_cinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    storeConstants(self, env);
    static const PrototypeClosures closures = {
        &cells::uint_class,
        {&cells::uint_cinit_toString, &cells::uint_cinit_valueOf, &cells::uint_cinit_toExponential,
         &cells::uint_cinit_toPrecision, &cells::uint_cinit_toFixed},
        {mid::uint_cinit_toString, mid::uint_cinit_valueOf, mid::uint_cinit_toExponential,
         mid::uint_cinit_toPrecision, mid::uint_cinit_toFixed},
    };
    return fillPrototype(self, env, closures);
}

Atom int_iinit(std::int32_t self, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, env->core()->doubleToAtom(self), {});
    return undefinedAtom;
}

Atom uint_iinit(std::uint32_t self, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, env->core()->doubleToAtom(self), {});
    return undefinedAtom;
}

String* int_toString(std::int32_t self, Atom radix, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toString(self, radix, aotCalleeEnv(env, mid::Number_toString));
}

String* uint_toString(std::uint32_t self, Atom radix, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toString(self, radix, aotCalleeEnv(env, mid::Number_toString));
}

std::int32_t int_valueOf(std::int32_t self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return self;
}

std::uint32_t uint_valueOf(std::uint32_t self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return self;
}

String* int_toExponential(std::int32_t self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toExponential(self, p, aotCalleeEnv(env, mid::Number_toExponential));
}

String* uint_toExponential(std::uint32_t self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toExponential(self, p, aotCalleeEnv(env, mid::Number_toExponential));
}

String* int_toPrecision(std::int32_t self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toPrecision(self, p, aotCalleeEnv(env, mid::Number_toPrecision));
}

String* uint_toPrecision(std::uint32_t self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toPrecision(self, p, aotCalleeEnv(env, mid::Number_toPrecision));
}

String* int_toFixed(std::int32_t self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toFixed(self, p, aotCalleeEnv(env, mid::Number_toFixed));
}

String* uint_toFixed(std::uint32_t self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toFixed(self, p, aotCalleeEnv(env, mid::Number_toFixed));
}

String* int_cinit_toString(Atom self, Atom radix, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return integerPrototypeToString(env, self, radix, cells::int_instance, str::int_prototype_toString);
}

String* uint_cinit_toString(Atom self, Atom radix, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    // Any Number passes, also a negative or fractional one.
    return integerPrototypeToString(env, self, radix, cells::Number_instance, str::uint_prototype_toString);
}

Atom int_cinit_valueOf(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return prototypeValueOf(env, self, cells::int_instance, str::int_prototype_valueOf);
}

Atom uint_cinit_valueOf(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return prototypeValueOf(env, self, cells::uint_instance, str::uint_prototype_valueOf);
}

String* int_cinit_toExponential(Atom self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toExponential(AvmCore::toNumber(self), p, aotCalleeEnv(env, mid::Number_toExponential));
}

String* uint_cinit_toExponential(Atom self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toExponential(AvmCore::toNumber(self), p, aotCalleeEnv(env, mid::Number_toExponential));
}

String* int_cinit_toPrecision(Atom self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toPrecision(AvmCore::toNumber(self), p, aotCalleeEnv(env, mid::Number_toPrecision));
}

String* uint_cinit_toPrecision(Atom self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toPrecision(AvmCore::toNumber(self), p, aotCalleeEnv(env, mid::Number_toPrecision));
}

String* int_cinit_toFixed(Atom self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toFixed(AvmCore::toNumber(self), p, aotCalleeEnv(env, mid::Number_toFixed));
}

String* uint_cinit_toFixed(Atom self, Atom p, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Number_toFixed(AvmCore::toNumber(self), p, aotCalleeEnv(env, mid::Number_toFixed));
}

} // namespace ovrik::builtin::compiled
