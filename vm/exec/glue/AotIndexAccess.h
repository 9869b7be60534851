// Indexed property access for compiled code: `a[i]` with an int, uint, Number or atom
// index, on any receiver, an Array, a typed Vector or an object pointer.
//
// An object receiver and an index from 0 to 2^31 - 1 go straight to the object's
// element operations; everything else is looked up by the index's decimal name, as the
// runtime-name routines do. Typed Vector reads check the bound and read the element
// array directly.
#pragma once

#include "vm/core/Atom.h"

#include <cstdint>

namespace ovrik {

class MethodEnv;
class Multiname;
class ScriptObject;

Atom aotGetIndexByInt(MethodEnv* env, const Multiname* templ, int32_t index, Atom receiver);
inline Atom aotGetIndexByIntB(MethodEnv* env, const Multiname* templ, int32_t index, Atom receiver)
{
    return aotGetIndexByInt(env, templ, index, receiver);
}
Atom aotGetIndexByUint(MethodEnv* env, const Multiname* templ, uint32_t index, Atom receiver);

// On an Array: TypeError 1009 for a null `array` on every path.
Atom aotGetIndexChecked(MethodEnv* env, const Multiname* templ, uint32_t index, ScriptObject* array);
// On an Array that is not null.
Atom aotGetIndex(MethodEnv* env, const Multiname* templ, uint32_t index, ScriptObject* array);
// On an Array (TypeError 1009 for null): a negative integral index names the negative
// number, as the int forms do.
Atom aotGetIndexByDouble(MethodEnv* env, const Multiname* templ, double index, ScriptObject* array);

// The element as an object pointer, its tag cleared.
ScriptObject* aotGetIndexObjectResult(MethodEnv* env, const Multiname* templ, int32_t index, ScriptObject* object);
ScriptObject* aotGetIndexObjectStatic(MethodEnv* env, uint32_t index, ScriptObject* object);

// Typed Vector reads: Vector.<Number>, .<int> and .<uint> check the index against the
// length (RangeError 1125) and read the element; other Vectors use their own element
// operation.
Atom aotGetVectorElementByUint(MethodEnv* env, const Multiname* templ, uint32_t index, ScriptObject* vector);
Atom aotGetVectorElementByInt(MethodEnv* env, const Multiname* templ, int32_t index, ScriptObject* vector);
Atom aotGetVectorElementByAtom(MethodEnv* env, Atom index, ScriptObject* vector);

void aotSetIndexByUint(MethodEnv* env, const Multiname* templ, uint32_t index, Atom receiver, Atom value);
void aotSetIndexByDouble(MethodEnv* env, double index, Atom receiver, Atom value);
// No null test: the caller has made it.
void aotSetIndexObjectValue(MethodEnv* env, int32_t index, ScriptObject* object, ScriptObject* value);

} // namespace ovrik
