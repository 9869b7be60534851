// Numbers as atoms: the int atom when the value has one, otherwise a new boxed double.
//
// A boxed double is an 8-byte collected block without pointers, holding the value; the
// atom is its address tagged 7. Boxes are never shared or changed, so every boxing
// makes a new one.
#pragma once

#include "vm/core/Atom.h"

#include "memory/GC.h"

#include <cstdint>

namespace ovrik {

// A new boxed double, whatever the value.
Atom allocDoubleAtom(Gelmo::GC* gc, double value);

// An int atom when the value is integral, within 29 bits and not negative zero.
inline Atom doubleToAtom(Gelmo::GC* gc, double value)
{
    if (const std::optional<Atom> a = intAtomForDouble(value))
        return *a;
    return allocDoubleAtom(gc, value);
}

inline Atom intToAtom(Gelmo::GC* gc, int32_t value)
{
    return fitsIntAtom(value) ? makeIntAtom(value) : allocDoubleAtom(gc, double(value));
}

inline Atom uintToAtom(Gelmo::GC* gc, uint32_t value)
{
    return value <= uint32_t(kAtomMaxInt) ? makeIntAtom(int32_t(value)) : allocDoubleAtom(gc, double(value));
}

} // namespace ovrik
