// One word of an argument area or of a compiled method's call block.
//
// Calls that arrive as vectors (a native's argument thunk, a compiled method's call
// shim) carry one word per value, each in the machine form of the value's type: an
// atom; a pointer (null for null); an int, uint or Boolean in the low 32 bits; a
// Number as the bits of its double. Every form fits one word on the 64-bit target, so
// a value's position is its index and no value straddles two words.
#pragma once

#include "vm/core/Atom.h"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace ovrik {

using ArgWord = std::uintptr_t;

static_assert(sizeof(ArgWord) == sizeof(double), "a Number travels in one word");
static_assert(std::is_same_v<ArgWord, Atom>, "atoms travel unchanged");

// The value of type T that a word holds.
template <class T>
inline T fromArgWord(ArgWord word)
{
    if constexpr (std::is_same_v<T, double>)
        return std::bit_cast<double>(static_cast<std::uint64_t>(word));
    else if constexpr (std::is_same_v<T, bool>)
        return static_cast<std::uint32_t>(word) != 0; // any non-zero Boolean word is true
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(word);
    else
        return static_cast<T>(word);
}

// The word that holds a value: booleans as 0 or 1, integers sign- or zero-extended.
inline ArgWord toArgWord(double value) { return std::bit_cast<std::uint64_t>(value); }
inline ArgWord toArgWord(bool value) { return value ? 1 : 0; }
inline ArgWord toArgWord(std::int32_t value) { return static_cast<ArgWord>(static_cast<std::intptr_t>(value)); }
inline ArgWord toArgWord(std::uint32_t value) { return value; }
inline ArgWord toArgWord(Atom value) { return value; }
template <class T>
inline ArgWord toArgWord(T* pointer)
{
    return reinterpret_cast<ArgWord>(pointer);
}

} // namespace ovrik
