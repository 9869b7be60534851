// The late-bound operations of compiled code that are not property access: for-in and
// for-each loops, type application (Vector.<T>), and interface calls. Name lookup along
// the scope chain, delete and descendants are operations of the environment
// (`MethodEnv::findProperty`, `findGlobalProperty`, `hasPropertyInChain`, `hasnext2`,
// `deleteProperty`, `getDescendants`).
#pragma once

#include "vm/abc/AotModule.h"
#include "vm/core/Atom.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/AotValues.h"

#include <concepts>
#include <cstdint>

namespace ovrik {

class Toplevel;
class Traits;

// --- Enumeration ---
//
// A loop's state is the object it is at and the index of the current property there;
// index 0 starts a loop and the object becomes null (1) after the last property. A
// Namespace has two properties of its own, 1 "uri" and 2 "prefix"; a primitive's are
// those of its class's prototype.

// hasnext2 on the caller's two words: 1 while a property remains, else 0.
int32_t aotHasNext2(MethodEnv* env, Atom object, int32_t index, int32_t* indexOut, Atom* objectOut);
// The name of property `index` of `object`; the null-string atom (2) for an index of 0
// or less. TypeError 1009 and 1010 for null and undefined.
Atom aotNextName(MethodEnv* env, Atom object, int32_t index);
// Its value; undefined for an index of 0 or less. TypeError 1009 and 1010 for null and
// undefined.
Atom aotNextValue(MethodEnv* env, Atom object, int32_t index);

// --- Type application ---

// Whether `value` is an object of the Vector type of `row` (a row of a module's
// `vectorSpecialisations`, filled by a type application of that type): one comparison,
// as the vector classes are final. Every Vector.<T> of an object type T is also a
// Vector.<*>, so that row alone asks the supertype test when the comparison fails.
inline bool aotIsVectorSpecialisation(Atom value, const AotVectorSpecialisation& row)
{
    if (!isObject(value) || !row.specialised)
        return false;
    Traits* type = atomPtr<ScriptObject>(value)->traits();
    return type == row.specialised || (!row.elementCell && type->isSubtypeOf(row.specialised));
}

// `factory.<typeArgument>`: the factory's `applyTypeArgs`, which only Vector answers.
// TypeError 1127 for a factory that is not an object. A Vector specialisation fills the
// first word of its row once, in each installed module table that has one
// (`installedVectorSpecialisations`). The type argument is an atom (Object and untyped values
// are passed as they are).
Atom aotApplyTypeAtom(MethodEnv* env, Atom factory, Atom typeArgument);
// The same for native code that has a toplevel but no method environment (a definition
// looked up by name).
Atom aotApplyTypeAtom(Toplevel* toplevel, Atom factory, Atom typeArgument);
// The same, the resulting class as an object pointer.
inline ScriptObject* aotApplyType(MethodEnv* env, Atom factory, Atom typeArgument)
{
    return atomPtr<ScriptObject>(aotApplyTypeAtom(env, factory, typeArgument));
}

// --- Interface calls ---

// TypeError 1006 "value is not a function.": an interface method the receiver's class
// does not implement.
[[noreturn]] void aotThrowInterfaceMethodMissing(MethodEnv* env);

// A call of interface method `interfaceMethod` (the build-wide number the class entries
// translate) on `receiver`, with `args` in the machine forms of the method's declared
// parameters, one argument word each (`wordOfInt`, `wordOfDouble`, ...): TypeError 1009
// for a null receiver before anything is read; the receiver's class entry gives the
// method slot k, and the environment of slot k (the VTable's method entry k - 1) runs
// through its typed entry. A slot of 0 or less, or a class without an entry, is
// TypeError 1006 "value".
template <class... Words>
    requires(std::same_as<Words, ArgWord> && ...)
ArgWord aotCallInterface(MethodEnv* env, ScriptObject* receiver, uint32_t interfaceMethod, Words... args)
{
    if (!receiver) [[unlikely]]
        aotThrowNullObjectError(env->toplevel());
    VTable* vtable = receiver->vtable();
    const AotClassEntry entry = vtable->classEntry();
    const int32_t slot = entry ? entry(interfaceMethod) : -1;
    if (slot <= 0) [[unlikely]]
        aotThrowInterfaceMethodMissing(env);
    ArgWord argv[] = {wordOfPointer(receiver), args...};
    return vtable->methodEnv(uint32_t(slot - 1))->callTyped(int32_t(sizeof...(args)), argv);
}

namespace glue {

// The prototype whose properties a primitive value (String, Namespace, Boolean or
// number) has; null for any other value, or while its class is not made.
ScriptObject* primitivePrototype(Toplevel* toplevel, Atom value);
// The first object of `value`'s prototype chain: the object itself, or its class's
// prototype. TypeError 1009 and 1010 for null and undefined.
ScriptObject* chainStart(Toplevel* toplevel, Atom value);

} // namespace glue

} // namespace ovrik
