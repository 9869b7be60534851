// The virtual machine's value word.
//
// An atom is one pointer-sized word whose low three bits are its kind. Objects, strings
// and namespaces are pointers with the tag in the low bits (collected objects are
// 8-byte aligned); undefined and the booleans are fixed words; integers are stored in
// the word shifted left by three, keeping the 29-bit range scripts rely on (a value
// that leaves it becomes a double); every other number is a pointer to a boxed 8-byte
// double. The words 0 to 3 are the null of each pointer kind.
//
// Boxing a double needs the collector and is done by the string and atom factory;
// this header holds the encoding and the decisions that need no memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace ovrik {

class String;

using Atom = uintptr_t;

// The kinds, as the low three bits of an atom.
enum AtomKind : uintptr_t {
    kObjectType = 1,
    kStringType = 2,
    kNamespaceType = 3,
    kSpecialType = 4, // undefined: the whole word is 4
    kBooleanType = 5,
    kIntptrType = 6,
    kDoubleType = 7,
};

inline constexpr uintptr_t kAtomTagBits = 3;
inline constexpr uintptr_t kAtomTagMask = 7;

inline constexpr Atom nullObjectAtom = kObjectType;
inline constexpr Atom nullStringAtom = kStringType;
inline constexpr Atom nullNsAtom = kNamespaceType;
inline constexpr Atom undefinedAtom = kSpecialType;
inline constexpr Atom falseAtom = kBooleanType;
inline constexpr Atom trueAtom = (1u << kAtomTagBits) | kBooleanType;
// The int atom of zero: the null words convert to it.
inline constexpr Atom zeroIntAtom = kIntptrType;

// The values an int atom holds: 29 bits, signed.
inline constexpr int32_t kAtomMinInt = -(1 << 28);
inline constexpr int32_t kAtomMaxInt = (1 << 28) - 1;

constexpr AtomKind atomKind(Atom a) { return AtomKind(a & kAtomTagMask); }
// The pointer of a pointer kind, the tag removed.
constexpr uintptr_t atomPtrBits(Atom a) { return a & ~kAtomTagMask; }
template <typename T>
T* atomPtr(Atom a)
{
    return reinterpret_cast<T*>(atomPtrBits(a));
}

// The atom of a String; a null String gives the null string atom. (Objects and
// namespaces make their own: `ScriptObject::atom`, `Namespace::toAtom`.)
inline Atom stringAtom(const String* s)
{
    return reinterpret_cast<Atom>(s) | kStringType;
}

// Null of any pointer kind.
constexpr bool isNull(Atom a) { return a < kSpecialType; }
constexpr bool isUndefined(Atom a) { return a == undefinedAtom; }
constexpr bool isNullOrUndefined(Atom a) { return a <= undefinedAtom; }

// The kind tests below answer false for the null words.
constexpr bool isObject(Atom a) { return atomKind(a) == kObjectType && !isNull(a); }
constexpr bool isString(Atom a) { return atomKind(a) == kStringType && !isNull(a); }
constexpr bool isNamespace(Atom a) { return atomKind(a) == kNamespaceType && !isNull(a); }
constexpr bool isBoolean(Atom a) { return atomKind(a) == kBooleanType; }
constexpr bool isInteger(Atom a) { return atomKind(a) == kIntptrType; }
constexpr bool isDouble(Atom a) { return atomKind(a) == kDoubleType; }
constexpr bool isNumber(Atom a) { return atomKind(a) >= kIntptrType; }

// Objects, strings and namespaces hold a counted reference: a word of 8 or more whose
// kind is 1 to 3 (bit 2 clear). The other kinds are values.
constexpr bool isCountedAtom(Atom a) { return a >= 8 && (a & 4) == 0; }

// int atoms.
constexpr bool fitsIntAtom(int64_t v) { return v >= kAtomMinInt && v <= kAtomMaxInt; }
constexpr Atom makeIntAtom(int32_t v)
{
    // Through the unsigned word, so that negative values shift without overflow.
    return (Atom(intptr_t(v)) << kAtomTagBits) | kIntptrType;
}
constexpr int32_t atomGetInt(Atom a)
{
    return int32_t(intptr_t(a) >> kAtomTagBits);
}

constexpr Atom booleanAtom(bool b) { return b ? trueAtom : falseAtom; }
constexpr bool atomGetBoolean(Atom a) { return a == trueAtom; }

// The int atom a double stands for when it is integral, within the 29 bits and not
// negative zero (whose sign an int atom cannot keep); nothing otherwise, NaN and the
// infinities included.
inline std::optional<Atom> intAtomForDouble(double d)
{
    if (!(d >= kAtomMinInt && d <= kAtomMaxInt))
        return std::nullopt;
    const int32_t i = int32_t(d);
    if (double(i) != d || (i == 0 && std::signbit(d)))
        return std::nullopt;
    return makeIntAtom(i);
}

// The double of a boxed-double atom: the cell holds the 8 bytes.
inline double atomGetDouble(Atom a)
{
    return *atomPtr<const double>(a);
}

// The numeric value of an int or double atom.
inline double atomNumber(Atom a)
{
    return isInteger(a) ? double(atomGetInt(a)) : atomGetDouble(a);
}

} // namespace ovrik
