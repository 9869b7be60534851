// The compiled bodies of the most basic classes: the constructors and AS3 methods of
// Object, Class, Function, Namespace and Boolean, the class initialisers that fill the
// prototypes of Function, Namespace and Boolean, and the prototype functions, which are
// closures those initialisers (and `Object._init`) make.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"
#include "vm/library/CompiledSupport.h"

#include "vm/builtins/ObjectClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecMgr.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace ovrik::builtin::compiled {

namespace {

const AotModuleInfo& module() { return moduleEntry.info; }

ObjectClass* objectClassOf(MethodEnv* env)
{
    return static_cast<ObjectClass*>(env->toplevel()->objectClass());
}

// this.AS3::<name>(V), `name` a `str::` value: the property call the prototype functions
// of Object make, so that a class may override the method.
Atom callAs3Method(MethodEnv* env, std::uint32_t name, Atom self, Atom V)
{
    // The AS3 namespace is a constant of the entry script, whose global every method of
    // the block has as its outermost scope.
    ScriptObject* global = aotCheckedObject(env, env->scope()->scope(0));
    const Atom as3 = getSlotAtom(global, slot::AS3 - 1);
    const Multiname method(atomPtr<Namespace>(as3), aotLazyString(env, module(), name), true);
    const ArgWord values[] = {ArgWord(self), ArgWord(V)};
    constexpr std::uint32_t kTwoAtoms = signatureOf({TypeCode::Any, TypeCode::Any});
    return aotCallPropertyB(env, &method, self, kTwoAtoms, values);
}

// The name the property natives of Object look up: null for null and undefined, which
// they look up as "null".
String* propertyName(MethodEnv* env, Atom V)
{
    return isNullOrUndefined(V) ? nullptr : env->core()->atomToString(V);
}

// A constructor whose only work is the super-constructor call.
Atom constructBase(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

// `function.apply(thisArg, argArray)` by Function's native apply; a method closure is a
// function that runs on its own receiver, whatever `thisArg` is.
Atom applyFunction(MethodEnv*, ScriptObject* function, Atom thisArg, Atom argArray)
{
    return static_cast<FunctionObject*>(function)->apply(thisArg, argArray);
}

// `this` of Function's prototype functions as a function: TypeError 1034 for other
// values, 1009 for null and undefined.
ScriptObject* thisFunction(MethodEnv* env, Atom self)
{
    ScriptObject* function = aotCoerceObject(env, cells::Function_instance, self);
    aotCheckReceiver(env, function);
    return function;
}

// `this` of Namespace's prototype functions: null when it is the prototype itself, else
// the namespace (TypeError 1034 for other values, 1009 for null and undefined).
Namespace* thisNamespace(MethodEnv* env, Atom self)
{
    auto* cls = aotScopeObject<ClassClosure>(env, 0);
    if (AvmCore::strictEquals(self, cls->get_prototype()) == trueAtom)
        return nullptr;
    const Atom ns = env->toplevel()->coerce(self, cells::Namespace_instance);
    if (!isNamespace(ns) || isNull(ns))
        aotThrowNullObjectError(env->toplevel());
    return atomPtr<Namespace>(ns);
}

// What Boolean's prototype functions do with `this`: 0 or 1 for the prototype itself
// (false) and for a Boolean, -1 for anything else.
int booleanThis(MethodEnv* env, Atom self)
{
    auto* cls = aotScopeObject<ClassClosure>(env, 0);
    if (AvmCore::strictEquals(self, cls->get_prototype()) == trueAtom)
        return 0;
    if (cells::Boolean_instance && AvmCore::istype(self, cells::Boolean_instance))
        return AvmCore::toBoolean(self) ? 1 : 0;
    return -1;
}

} // namespace

void storePrototypeClosure(MethodEnv* env, ClassClosure* cls, Traits** classCell, std::uintptr_t* declaringTypeCell,
                           std::uint32_t methodId, std::initializer_list<std::uint32_t> names)
{
    Traits** const scopeCells[] = {classCell};
    const Atom scopeValues[] = {cls->atom()};
    FunctionObject* function =
        aotNewFunction(env, declaringTypeCell, scopeCells, std::size(scopeCells), 0, scopeValues, methodId);
    for (std::uint32_t name : names)
        aotSetPrototypeProperty(env, cls, aotNameRecord(module(), name), function->atom());
}

void storePrototypeFunctions(MethodEnv* env, ClassClosure* cls, Traits** classCell,
                             std::span<const PrototypeFunction> rows)
{
    for (const PrototypeFunction& row : rows) {
        if (row.nameCount == 2)
            storePrototypeClosure(env, cls, classCell, row.declaringTypeCell, row.methodId,
                                  {row.names[0], row.names[1]});
        else
            storePrototypeClosure(env, cls, classCell, row.declaringTypeCell, row.methodId, {row.names[0]});
    }
}

void hidePrototype(MethodEnv* env, ClassClosure* cls)
{
    Atom prototype = cls->get_prototype();
    if (prototype == undefinedAtom)
        prototype = nullObjectAtom;
    Object_static__dontEnumPrototype(objectClassOf(env), prototype,
                                     aotCalleeEnv(env, mid::Object_static__dontEnumPrototype));
}

void throwIncompatible(MethodEnv* env, std::uint32_t methodName)
{
    throwErrorByNumber(env, def::TypeError, slot::TypeError, errors::kInvokeOnIncompatibleObject,
                       {stringAtom(aotLazyString(env, module(), methodName))});
}

// --- Object ---

Atom Object_iinit(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotNullCheckAtom(env, self);
    return undefinedAtom;
}

bool Object_isPrototypeOf(Atom self, Atom V, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotNullCheckAtom(env, self);
    return objectClassOf(env)->_isPrototypeOf(self, V);
}

bool Object_hasOwnProperty(Atom self, Atom V, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotNullCheckAtom(env, self);
    return objectClassOf(env)->_hasOwnProperty(self, propertyName(env, V));
}

bool Object_propertyIsEnumerable(Atom self, Atom V, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotNullCheckAtom(env, self);
    return objectClassOf(env)->_propertyIsEnumerable(self, propertyName(env, V));
}

// The closures of Object._init, stored on Object's prototype.

bool Object_static__init_hasOwnProperty(Atom self, Atom V, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toBoolean(callAs3Method(env, str::hasOwnProperty, self, V));
}

Atom Object_static__init_propertyIsEnumerable(Atom self, Atom V, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return callAs3Method(env, str::propertyIsEnumerable, self, V);
}

Atom Object_static__init_setPropertyIsEnumerable(Atom self, String* name, bool enumerable, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    objectClassOf(env)->_setPropertyIsEnumerable(self, name, enumerable);
    return undefinedAtom;
}

bool Object_static__init_isPrototypeOf(Atom self, Atom V, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toBoolean(callAs3Method(env, str::isPrototypeOf, self, V));
}

String* Object_static__init_toString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return objectClassOf(env)->_toString(self);
}

Atom Object_static__init_valueOf(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return self;
}

// --- Class ---

Atom Class_iinit(ScriptObject* self, MethodEnv* env)
{
    return constructBase(self, env);
}

// --- Function ---

Atom Function_cinit(ScriptObject* self, MethodEnv* env)
{
    return initialiseClass(self, env, [env](ClassClosure* cls) {
        storePrototypeClosure(env, cls, &cells::Function_class, &cells::Function_cinit_toString,
                              mid::Function_cinit_toString, {mn::toString, mn::toLocaleString});
        storePrototypeClosure(env, cls, &cells::Function_class, &cells::Function_cinit_call, mid::Function_cinit_call,
                              {mn::call});
        storePrototypeClosure(env, cls, &cells::Function_class, &cells::Function_cinit_apply,
                              mid::Function_cinit_apply, {mn::apply});
    });
}

Atom Function_iinit(ScriptObject* self, MethodEnv* env)
{
    return constructBase(self, env);
}

String* Function_cinit_toString(Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return aotLazyString(env, module(), str::function_Function_____);
}

Atom Function_cinit_call(Atom self, Atom thisArg, const Atom*, std::uint32_t, ArrayObject* args, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* function = thisFunction(env, self);
    return applyFunction(env, function, thisArg, args ? reinterpret_cast<ScriptObject*>(args)->atom() : nullObjectAtom);
}

Atom Function_cinit_apply(Atom self, Atom thisArg, Atom argArray, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return applyFunction(env, thisFunction(env, self), thisArg, argArray);
}

// The function `new Function()` makes: it does nothing.
Atom Function_static_emptyCtor_empty(Atom, MethodEnv*) { return undefinedAtom; }

// --- Namespace ---

Atom Namespace_cinit(ScriptObject* self, MethodEnv* env)
{
    return initialiseClass(self, env, [env](ClassClosure* cls) {
        storePrototypeClosure(env, cls, &cells::Namespace_class, &cells::Namespace_cinit_valueOf,
                              mid::Namespace_cinit_valueOf, {mn::valueOf});
        storePrototypeClosure(env, cls, &cells::Namespace_class, &cells::Namespace_cinit_toString,
                              mid::Namespace_cinit_toString, {mn::toString});
    });
}

Atom Namespace_iinit(Namespace* self, Atom, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, reinterpret_cast<Atom>(self) | kNamespaceType, {});
    return undefinedAtom;
}

String* Namespace_valueOf(Namespace* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return self->getURI();
}

String* Namespace_toString(Namespace* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return self->getURI();
}

String* Namespace_cinit_valueOf(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    Namespace* ns = thisNamespace(env, self);
    return ns ? ns->getURI() : env->core()->constants().empty;
}

String* Namespace_cinit_toString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    Namespace* ns = thisNamespace(env, self);
    return ns ? Namespace_toString(ns, aotCalleeEnv(env, mid::Namespace_toString)) : env->core()->constants().empty;
}

// --- Boolean ---

Atom Boolean_cinit(ScriptObject* self, MethodEnv* env)
{
    return initialiseClass(self, env, [env](ClassClosure* cls) {
        storePrototypeClosure(env, cls, &cells::Boolean_class, &cells::Boolean_cinit_toString,
                              mid::Boolean_cinit_toString, {mn::toString});
        storePrototypeClosure(env, cls, &cells::Boolean_class, &cells::Boolean_cinit_valueOf,
                              mid::Boolean_cinit_valueOf, {mn::valueOf});
    });
}

Atom Boolean_iinit(bool self, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, booleanAtom(self), {});
    return undefinedAtom;
}

String* Boolean_toString(bool self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return aotLazyString(env, module(), self ? str::true_ : str::false_);
}

bool Boolean_valueOf(bool self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return self;
}

String* Boolean_cinit_toString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const int value = booleanThis(env, self);
    if (value < 0)
        throwIncompatible(env, str::Boolean_prototype_toString);
    return aotLazyString(env, module(), value ? str::true_ : str::false_);
}

Atom Boolean_cinit_valueOf(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const int value = booleanThis(env, self);
    if (value < 0)
        throwIncompatible(env, str::Boolean_prototype_valueOf);
    return booleanAtom(value != 0);
}

} // namespace ovrik::builtin::compiled
