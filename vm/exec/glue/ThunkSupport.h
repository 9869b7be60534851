// What the generated argument thunks use: receivers and object arguments as their
// native classes, results as words, and the defaults the declarations give.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/ArgWord.h"

#include <cstdint>
#include <limits>

namespace ovrik {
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
    return static_cast<T*>(reinterpret_cast<ScriptObject*>(word));
}

// A native's object result as a word.
inline ArgWord objectWord(ScriptObject* object) { return reinterpret_cast<ArgWord>(object); }

// A string default: the String at `index` of the string pool of the called method's
// block, made on first use and kept by the pool.
String* poolString(MethodEnv* env, std::uint32_t index);
// The same String as a string atom, for an untyped parameter.
Atom poolStringAtom(MethodEnv* env, std::uint32_t index);

} // namespace ovrik::glue
