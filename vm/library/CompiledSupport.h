// What the compiled bodies of the built-in block share across their families.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>
#include <initializer_list>
#include <span>

namespace ovrik {
class ArrayObject;
class AvmCore;
class MethodEnv;
class ScriptObject;
class String;
class Traits;
} // namespace ovrik

namespace ovrik::builtin::compiled {

// Raises error `index` as an instance of the error class of the definition `typeValue`
// (a `def::` value) in slot `typeSlot` of its global, through Error.throwError with
// `arguments` as its rest values. Never returns.
[[noreturn]] void throwErrorByNumber(MethodEnv* env, std::uint32_t typeValue, std::uint32_t typeSlot,
                                     std::uint32_t index, std::initializer_list<Atom> arguments);

// `message` with each placeholder "%0" to "%9" replaced, left to right and without
// scanning a replacement again: "%1" to "%6" by the string of element 0 to 5 of
// `arguments` ("null" and "undefined" for those values), the others and those without
// an element by nothing. A "%" before anything but a digit stays. TypeError 1009 for a
// null `arguments` once a placeholder "%1" to "%6" is met.
String* substituteErrorArguments(MethodEnv* env, String* message, ArrayObject* arguments);

// The constructor of an error class that adds nothing to Error's: Error's constructor run
// on `self` with the message as a String (a null one stays the null string) and the id
// as a Number. The instance keeps the name Error's constructor gives it.
Atom constructWithErrorArguments(ScriptObject* self, String* message, std::int32_t id, MethodEnv* env);

// A function a class initialiser stores on a prototype: its closure, and the names (`mn::`
// records) it goes under.
struct PrototypeFunction {
    std::uintptr_t* declaringTypeCell;
    std::uint32_t methodId;
    std::uint32_t names[2];
    std::uint32_t nameCount;
};

// Stores a new closure of method `methodId` on `cls`'s prototype under each of `names`
// (`mn::` records); the closure sees `cls` past the initialiser's own scopes.
void storePrototypeClosure(MethodEnv* env, ClassClosure* cls, Traits** classCell, std::uintptr_t* declaringTypeCell,
                           std::uint32_t methodId, std::initializer_list<std::uint32_t> names);

// The same for each row, in order.
void storePrototypeFunctions(MethodEnv* env, ClassClosure* cls, Traits** classCell,
                             std::span<const PrototypeFunction> rows);

// Object._dontEnumPrototype(cls.prototype), the prototype as an Object argument.
void hidePrototype(MethodEnv* env, ClassClosure* cls);

// A class initialiser that stores the class's slots and fills its prototype.
template <class Fill>
Atom initialiseClass(ScriptObject* self, MethodEnv* env, Fill fill)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    auto* cls = static_cast<ClassClosure*>(self);
    fill(cls);
    hidePrototype(env, cls);
    return undefinedAtom;
}

// TypeError 1004 naming the method `methodName` (a `str::` value) as the one invoked on
// an incompatible object.
[[noreturn]] void throwIncompatible(MethodEnv* env, std::uint32_t methodName);

} // namespace ovrik::builtin::compiled
