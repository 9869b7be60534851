// Values for compiled code: boxing of the machine forms, the null checks, coercion of an
// atom to an object type, comparisons with one typed operand, and the + operator with a
// String on the left and a number on the right.
//
// These run at thousands of call sites: the fast paths allocate nothing unless a double
// has to be boxed, and the error paths are out of line.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"

#include <cstdint>

namespace ovrik {

class MethodEnv;
class ScriptObject;
class String;
class Toplevel;
class Traits;

// --- Boxing: the int atom when the value has one (never for -0), else a boxed double ---

inline Atom aotIntToAtom(AvmCore* core, int32_t value) { return intToAtom(core->gc(), value); }
inline Atom aotUintToAtom(AvmCore* core, uint32_t value) { return uintToAtom(core->gc(), value); }
inline Atom aotDoubleToAtom(AvmCore* core, double value) { return doubleToAtom(core->gc(), value); }

// --- Null checks ---

// TypeError 1009; VerifyError 1107 when the toplevel cannot have its TypeError class.
[[noreturn]] void aotThrowNullObjectError(Toplevel* toplevel);
// TypeError 1009 for the null words, 1010 for undefined, with the same fallback.
[[noreturn]] void aotThrowNullOrUndefinedError(Toplevel* toplevel, Atom value);

// Returns only when `value` is neither null nor undefined.
void aotNullCheckAtomSlow(MethodEnv* env, Atom value);
inline void aotNullCheckAtom(MethodEnv* env, Atom value)
{
    if (value > undefinedAtom)
        return;
    aotNullCheckAtomSlow(env, value);
}

// --- Coercion ---

// `value` as an object of `type`, its tag cleared: null for null and undefined; TypeError
// 1034 naming the value alone when `type` is null (its static word was never filled),
// and naming both when the value is not of the type.
ScriptObject* aotCoerceObject(MethodEnv* env, Traits* type, Atom value);
// The same to the built-in Array instance type, and to Function.
ScriptObject* aotCoerceToGlobalType(MethodEnv* env, Atom value);
ScriptObject* aotCoerceToGlobalTypeB(MethodEnv* env, Atom value);

// Whether every atom of `value`'s tag is already a value of the built-in type `type`
// (its type byte; 32 and above match nothing).
bool aotTagIsOfBuiltinType(Atom value, uint32_t type);

// --- Comparisons: 1 when true, 0 when false or undefined (a NaN operand) ---

int32_t aotUintLessThanAtom(MethodEnv* env, uint32_t u, Atom a);  // u < a
int32_t aotIntLessThanAtom(MethodEnv* env, Atom a, int32_t i);    // i < a
int32_t aotIntLessThanAtomB(MethodEnv* env, int32_t i, Atom a);   // i < a
int32_t aotAtomLessThanInt(MethodEnv* env, Atom a, int32_t i);    // a < i
int32_t aotAtomEqualsInt(MethodEnv* env, Atom a, int32_t i);      // a == i
int32_t aotAtomStrictEqualsUint(MethodEnv* env, Atom a, uint32_t u);
int32_t aotAtomStrictEqualsDouble(MethodEnv* env, Atom a, double d);
int32_t aotAtomStrictEqualsInt(MethodEnv* env, Atom a, int32_t i);

// --- String + number ---

String* aotConcatStringDouble(AvmCore* core, Toplevel* toplevel, String* left, double right);
Atom aotAddStringDouble(AvmCore* core, Toplevel* toplevel, String* left, double right);
Atom aotAddStringUint(AvmCore* core, Toplevel* toplevel, String* left, uint32_t right);

} // namespace ovrik
