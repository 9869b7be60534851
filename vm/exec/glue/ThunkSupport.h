// What the generated argument thunks use: receivers and object arguments as their
// native classes, rest arguments as atoms, and the defaults the declarations give.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/MachineTypes.h"

#include <cstdint>
#include <limits>
#include <type_traits>

namespace ovrik {
class AvmCore;
class MethodEnv;
class String;
} // namespace ovrik

namespace ovrik::glue {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// An object word (the receiver, or an argument the invoker has coerced to the declared
// class) as the native class of that class.
template <class T>
inline T* object(ArgWord word)
{
    return static_cast<T*>(pointerOfWord<ScriptObject>(word));
}

// A native's object result as a word.
inline ArgWord objectWord(ScriptObject* object) { return wordOfPointer(object); }

// The rest arguments of an argument area: atoms, one word each.
inline const Atom* restAtoms(const ArgWord* first)
{
    static_assert(std::is_same_v<ArgWord, Atom>, "a rest argument's word is its atom");
    return first;
}

// A string default: the String at `index` of the string pool of the called method's
// block, made on first use and kept by the pool.
String* poolString(MethodEnv* env, std::uint32_t index);
// The same String as a string atom, for an untyped parameter.
Atom poolStringAtom(MethodEnv* env, std::uint32_t index);

// The core a native marked `core=1` takes before its declared arguments.
AvmCore* coreOf(MethodEnv* env);

} // namespace ovrik::glue
