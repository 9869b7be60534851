// The compiled half of Date: the class initialiser with the 41 functions of the
// prototype, the AS3 methods that are not native (`setTime`, the seven text forms and the
// fourteen field setters), the accessors and the constructor. The time value, its fields
// and its text are native (the instance's record); everything here forwards to them.
//
// The field setters pass the arguments they were given on as they are, however many:
// their count, not the declared parameters, decides which fields change. Each applies
// the private native of its field, read from the receiver as a method closure, to its
// own `arguments`; the prototype's setters apply the AS3 method of their name the same
// way, so `Date.prototype.setHours.call(d, 5)` is `d.setHours(5)`.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"
#include "vm/library/CompiledSupport.h"

#include "vm/builtins/DateObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"

#include "platform/Assert.h"

#include <cstdint>

namespace ovrik::builtin::compiled {

namespace {

const AotModuleInfo& module() { return moduleEntry.info; }

// The functions `Date$/cinit` stores on the prototype, in this order.
const PrototypeFunction kPrototypeFunctions[] = {
    {&cells::Date_cinit_setTime, mid::Date_cinit_setTime, {mn::setTime}, 1},
    {&cells::Date_cinit_valueOf, mid::Date_cinit_valueOf, {mn::valueOf}, 1},
    {&cells::Date_cinit_toString, mid::Date_cinit_toString, {mn::toString}, 1},
    {&cells::Date_cinit_toDateString, mid::Date_cinit_toDateString, {mn::toDateString}, 1},
    {&cells::Date_cinit_toTimeString, mid::Date_cinit_toTimeString, {mn::toTimeString}, 1},
    {&cells::Date_cinit_toLocaleString, mid::Date_cinit_toLocaleString, {mn::toLocaleString}, 1},
    {&cells::Date_cinit_toLocaleDateString, mid::Date_cinit_toLocaleDateString, {mn::toLocaleDateString}, 1},
    {&cells::Date_cinit_toLocaleTimeString, mid::Date_cinit_toLocaleTimeString, {mn::toLocaleTimeString}, 1},
    {&cells::Date_cinit_toUTCString, mid::Date_cinit_toUTCString, {mn::toUTCString}, 1},
    {&cells::Date_cinit_getUTCFullYear, mid::Date_cinit_getUTCFullYear, {mn::getUTCFullYear}, 1},
    {&cells::Date_cinit_getUTCMonth, mid::Date_cinit_getUTCMonth, {mn::getUTCMonth}, 1},
    {&cells::Date_cinit_getUTCDate, mid::Date_cinit_getUTCDate, {mn::getUTCDate}, 1},
    {&cells::Date_cinit_getUTCDay, mid::Date_cinit_getUTCDay, {mn::getUTCDay}, 1},
    {&cells::Date_cinit_getUTCHours, mid::Date_cinit_getUTCHours, {mn::getUTCHours}, 1},
    {&cells::Date_cinit_getUTCMinutes, mid::Date_cinit_getUTCMinutes, {mn::getUTCMinutes}, 1},
    {&cells::Date_cinit_getUTCSeconds, mid::Date_cinit_getUTCSeconds, {mn::getUTCSeconds}, 1},
    {&cells::Date_cinit_getUTCMilliseconds, mid::Date_cinit_getUTCMilliseconds, {mn::getUTCMilliseconds}, 1},
    {&cells::Date_cinit_getFullYear, mid::Date_cinit_getFullYear, {mn::getFullYear}, 1},
    {&cells::Date_cinit_getMonth, mid::Date_cinit_getMonth, {mn::getMonth}, 1},
    {&cells::Date_cinit_getDate, mid::Date_cinit_getDate, {mn::getDate}, 1},
    {&cells::Date_cinit_getDay, mid::Date_cinit_getDay, {mn::getDay}, 1},
    {&cells::Date_cinit_getHours, mid::Date_cinit_getHours, {mn::getHours}, 1},
    {&cells::Date_cinit_getMinutes, mid::Date_cinit_getMinutes, {mn::getMinutes}, 1},
    {&cells::Date_cinit_getSeconds, mid::Date_cinit_getSeconds, {mn::getSeconds}, 1},
    {&cells::Date_cinit_getMilliseconds, mid::Date_cinit_getMilliseconds, {mn::getMilliseconds}, 1},
    {&cells::Date_cinit_getTimezoneOffset, mid::Date_cinit_getTimezoneOffset, {mn::getTimezoneOffset}, 1},
    {&cells::Date_cinit_getTime, mid::Date_cinit_getTime, {mn::getTime}, 1},
    {&cells::Date_cinit_setFullYear, mid::Date_cinit_setFullYear, {mn::setFullYear}, 1},
    {&cells::Date_cinit_setMonth, mid::Date_cinit_setMonth, {mn::setMonth}, 1},
    {&cells::Date_cinit_setDate, mid::Date_cinit_setDate, {mn::setDate}, 1},
    {&cells::Date_cinit_setHours, mid::Date_cinit_setHours, {mn::setHours}, 1},
    {&cells::Date_cinit_setMinutes, mid::Date_cinit_setMinutes, {mn::setMinutes}, 1},
    {&cells::Date_cinit_setSeconds, mid::Date_cinit_setSeconds, {mn::setSeconds}, 1},
    {&cells::Date_cinit_setMilliseconds, mid::Date_cinit_setMilliseconds, {mn::setMilliseconds}, 1},
    {&cells::Date_cinit_setUTCFullYear, mid::Date_cinit_setUTCFullYear, {mn::setUTCFullYear}, 1},
    {&cells::Date_cinit_setUTCMonth, mid::Date_cinit_setUTCMonth, {mn::setUTCMonth}, 1},
    {&cells::Date_cinit_setUTCDate, mid::Date_cinit_setUTCDate, {mn::setUTCDate}, 1},
    {&cells::Date_cinit_setUTCHours, mid::Date_cinit_setUTCHours, {mn::setUTCHours}, 1},
    {&cells::Date_cinit_setUTCMinutes, mid::Date_cinit_setUTCMinutes, {mn::setUTCMinutes}, 1},
    {&cells::Date_cinit_setUTCSeconds, mid::Date_cinit_setUTCSeconds, {mn::setUTCSeconds}, 1},
    {&cells::Date_cinit_setUTCMilliseconds, mid::Date_cinit_setUTCMilliseconds, {mn::setUTCMilliseconds}, 1},
};

// The record of a Date receiver: every instance of the final class Date, its prototype
// included, is a DateObject.
DateObject* dateOf(ScriptObject* self)
{
    TARMO_ASSERT(DateObject::as(self->atom()));
    return static_cast<DateObject*>(self);
}

// The receiver of a prototype function coerced to Date, before the null test: TypeError
// 1034 for another value; null and undefined come back null.
ScriptObject* coerceThis(MethodEnv* env, Atom self) { return aotCoerceObject(env, cells::Date_instance, self); }

// The same with the null test: TypeError 1009 for null and undefined.
DateObject* thisDate(MethodEnv* env, Atom self)
{
    ScriptObject* date = coerceThis(env, self);
    aotCheckReceiver(env, date);
    return dateOf(date);
}

// What `setTime` makes of its argument: an int or a double taken as it is, anything
// else through ToNumber.
double timeArgument(Atom t) { return AvmCore::toNumber(t); }

// A Number as a result atom: an int atom when it fits, else a double.
Atom numberAtom(MethodEnv* env, double value) { return env->core()->doubleToAtom(value); }

// `function.apply(self, arguments)`; the result as a Number.
double applyTo(ScriptObject* function, ScriptObject* self, ArrayObject* arguments)
{
    const Atom argArray = arguments ? reinterpret_cast<ScriptObject*>(arguments)->atom() : nullObjectAtom;
    return AvmCore::toNumber(static_cast<FunctionObject*>(function)->apply(self->atom(), argArray));
}

// `this._setX.apply(this, arguments)` for the private native at dispatch id `disp`:
// reading a method from an object gives its closure bound to the object.
double applyPrivateSetter(MethodEnv* env, ScriptObject* self, std::uint32_t disp, ArrayObject* arguments)
{
    aotCheckReceiver(env, self);
    ClassClosure* closures = env->toplevel()->methodClosureClass();
    TARMO_ASSERT(closures);
    MethodClosure* native = MethodClosureClass::create(closures, self->vtable()->methodEnv(disp - 1), self->atom());
    return applyTo(native, self, arguments);
}

// `this.AS3::<name>.apply(this, arguments)`, `name` a `mn::` record, read by name.
double applyAs3Setter(MethodEnv* env, ScriptObject* self, std::uint32_t name, ArrayObject* arguments)
{
    AvmCore* core = env->core();
    Namespace* as3 = core->internNamespace(
        core->newNamespace(core->internStringLatin1(uri::AS3), NamespaceKind::Public, core->currentApiMask()));
    const Multiname method(as3, aotNameRecord(module(), name)->getName(), true);
    const Atom function = aotGetPropertyOnAtom(env->toplevel(), &method, self->atom());
    return applyTo(aotCheckedObject(env, function), self, arguments);
}

// `this.<method>(value)` for the accessors' setters, through the method's environment so
// that its `arguments` hold the one value.
Atom callWithOne(MethodEnv* env, ScriptObject* self, std::uint32_t methodId, double value)
{
    Atom argv[] = {self->atom(), numberAtom(env, value)};
    aotCalleeEnv(env, methodId)->invokeAtoms(1, argv);
    return undefinedAtom;
}

} // namespace

Atom Date_cinit(ScriptObject* self, MethodEnv* env)
{
    return initialiseClass(self, env, [env](ClassClosure* cls) {
        storePrototypeFunctions(env, cls, &cells::Date_class, kPrototypeFunctions);
    });
}

// --- The prototype's functions ---

double Date_cinit_setTime(Atom self, Atom t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* date = coerceThis(env, self);
    const double n = timeArgument(t);
    aotCheckReceiver(env, date);
    return dateOf(date)->_setTime(n);
}

Atom Date_cinit_valueOf(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return numberAtom(env, thisDate(env, self)->valueOf());
}

String* Date_cinit_toString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->_toString(0);
}

String* Date_cinit_toDateString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Date_toDateString(thisDate(env, self), aotCalleeEnv(env, mid::Date_toDateString));
}

String* Date_cinit_toTimeString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Date_toTimeString(thisDate(env, self), aotCalleeEnv(env, mid::Date_toTimeString));
}

String* Date_cinit_toLocaleString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Date_toLocaleString(thisDate(env, self), aotCalleeEnv(env, mid::Date_toLocaleString));
}

String* Date_cinit_toLocaleDateString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Date_toLocaleDateString(thisDate(env, self), aotCalleeEnv(env, mid::Date_toLocaleDateString));
}

String* Date_cinit_toLocaleTimeString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Date_toLocaleTimeString(thisDate(env, self), aotCalleeEnv(env, mid::Date_toLocaleTimeString));
}

String* Date_cinit_toUTCString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return Date_toUTCString(thisDate(env, self), aotCalleeEnv(env, mid::Date_toUTCString));
}

double Date_cinit_getUTCFullYear(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getUTCFullYear();
}

double Date_cinit_getUTCMonth(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getUTCMonth();
}

double Date_cinit_getUTCDate(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getUTCDate();
}

double Date_cinit_getUTCDay(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getUTCDay();
}

double Date_cinit_getUTCHours(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getUTCHours();
}

double Date_cinit_getUTCMinutes(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getUTCMinutes();
}

double Date_cinit_getUTCSeconds(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getUTCSeconds();
}

double Date_cinit_getUTCMilliseconds(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getUTCMilliseconds();
}

double Date_cinit_getFullYear(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getFullYear();
}

double Date_cinit_getMonth(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getMonth();
}

double Date_cinit_getDate(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getDate();
}

double Date_cinit_getDay(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getDay();
}

double Date_cinit_getHours(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getHours();
}

double Date_cinit_getMinutes(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getMinutes();
}

double Date_cinit_getSeconds(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getSeconds();
}

double Date_cinit_getMilliseconds(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getMilliseconds();
}

double Date_cinit_getTimezoneOffset(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getTimezoneOffset();
}

double Date_cinit_getTime(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return thisDate(env, self)->getTime();
}

double Date_cinit_setFullYear(Atom self, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setFullYear, arguments);
}

double Date_cinit_setMonth(Atom self, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setMonth, arguments);
}

double Date_cinit_setDate(Atom self, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setDate, arguments);
}

double Date_cinit_setHours(Atom self, Atom, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setHours, arguments);
}

double Date_cinit_setMinutes(Atom self, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setMinutes, arguments);
}

double Date_cinit_setSeconds(Atom self, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setSeconds, arguments);
}

double Date_cinit_setMilliseconds(Atom self, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setMilliseconds, arguments);
}

double Date_cinit_setUTCFullYear(Atom self, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setUTCFullYear, arguments);
}

double Date_cinit_setUTCMonth(Atom self, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setUTCMonth, arguments);
}

double Date_cinit_setUTCDate(Atom self, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setUTCDate, arguments);
}

double Date_cinit_setUTCHours(Atom self, Atom, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setUTCHours, arguments);
}

double Date_cinit_setUTCMinutes(Atom self, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setUTCMinutes, arguments);
}

double Date_cinit_setUTCSeconds(Atom self, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setUTCSeconds, arguments);
}

double Date_cinit_setUTCMilliseconds(Atom self, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyAs3Setter(env, thisDate(env, self), mn::setUTCMilliseconds, arguments);
}

// --- The AS3 methods ---

double Date_setTime(ScriptObject* self, Atom t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->_setTime(timeArgument(t));
}

String* Date_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->_toString(0);
}

String* Date_toDateString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->_toString(1);
}

String* Date_toTimeString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->_toString(2);
}

String* Date_toLocaleString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->_toString(3);
}

String* Date_toLocaleDateString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->_toString(4);
}

String* Date_toLocaleTimeString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->_toString(5);
}

String* Date_toUTCString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->_toString(6);
}

double Date_setFullYear(ScriptObject* self, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setFullYear, arguments);
}

double Date_setMonth(ScriptObject* self, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setMonth, arguments);
}

double Date_setDate(ScriptObject* self, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setDate, arguments);
}

double Date_setHours(ScriptObject* self, Atom, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setHours, arguments);
}

double Date_setMinutes(ScriptObject* self, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setMinutes, arguments);
}

double Date_setSeconds(ScriptObject* self, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setSeconds, arguments);
}

double Date_setMilliseconds(ScriptObject* self, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setMilliseconds, arguments);
}

double Date_setUTCFullYear(ScriptObject* self, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setUTCFullYear, arguments);
}

double Date_setUTCMonth(ScriptObject* self, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setUTCMonth, arguments);
}

double Date_setUTCDate(ScriptObject* self, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setUTCDate, arguments);
}

double Date_setUTCHours(ScriptObject* self, Atom, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setUTCHours, arguments);
}

double Date_setUTCMinutes(ScriptObject* self, Atom, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setUTCMinutes, arguments);
}

double Date_setUTCSeconds(ScriptObject* self, Atom, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setUTCSeconds, arguments);
}

double Date_setUTCMilliseconds(ScriptObject* self, Atom, const Atom*, std::uint32_t, ArrayObject* arguments, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyPrivateSetter(env, self, disp::Date__setUTCMilliseconds, arguments);
}

// --- The accessors ---

double Date_get_fullYear(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getFullYear();
}

Atom Date_set_fullYear(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setFullYear, value);
}

double Date_get_month(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getMonth();
}

Atom Date_set_month(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setMonth, value);
}

double Date_get_date(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getDate();
}

Atom Date_set_date(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setDate, value);
}

double Date_get_hours(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getHours();
}

Atom Date_set_hours(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setHours, value);
}

double Date_get_minutes(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getMinutes();
}

Atom Date_set_minutes(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setMinutes, value);
}

double Date_get_seconds(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getSeconds();
}

Atom Date_set_seconds(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setSeconds, value);
}

double Date_get_milliseconds(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getMilliseconds();
}

Atom Date_set_milliseconds(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setMilliseconds, value);
}

double Date_get_fullYearUTC(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getUTCFullYear();
}

Atom Date_set_fullYearUTC(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setUTCFullYear, value);
}

double Date_get_monthUTC(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getUTCMonth();
}

Atom Date_set_monthUTC(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setUTCMonth, value);
}

double Date_get_dateUTC(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getUTCDate();
}

Atom Date_set_dateUTC(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setUTCDate, value);
}

double Date_get_hoursUTC(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getUTCHours();
}

Atom Date_set_hoursUTC(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setUTCHours, value);
}

double Date_get_minutesUTC(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getUTCMinutes();
}

Atom Date_set_minutesUTC(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setUTCMinutes, value);
}

double Date_get_secondsUTC(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getUTCSeconds();
}

Atom Date_set_secondsUTC(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setUTCSeconds, value);
}

double Date_get_millisecondsUTC(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getUTCMilliseconds();
}

Atom Date_set_millisecondsUTC(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setUTCMilliseconds, value);
}

double Date_get_time(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getTime();
}

Atom Date_set_time(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return callWithOne(env, self, mid::Date_setTime, value);
}

double Date_get_timezoneOffset(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getTimezoneOffset();
}

double Date_get_day(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getDay();
}

double Date_get_dayUTC(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return dateOf(self)->getUTCDay();
}

// --- The constructor ---

// Never run by `new Date(...)`, which the class object answers natively; a subclass
// cannot exist (the class is final), so only a direct call of the initialiser reaches it.
Atom Date_iinit(ScriptObject* self, Atom, Atom, Atom, Atom, Atom, Atom, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

} // namespace ovrik::builtin::compiled
