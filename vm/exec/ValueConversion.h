// Conversions between machine forms and atoms.
//
// Every conversion between two machine forms goes through an atom: the value is boxed
// by its source type (`boxTypedValue`) and the atom converted to the target's form
// (`unboxToType`). A value that needs a double is boxed without allocating: the double
// stays in the caller's BoxRecord on the stack and the atom points at it. Such a scratch
// atom is valid only while the record lives; `unboxToType` makes it permanent (an int
// atom, or a collected double) before it can escape.
#pragma once

#include "vm/core/Atom.h"
#include "vm/exec/MachineTypes.h"

#include <cstdint>

namespace ovrik {

class Toplevel;

struct alignas(16) BoxRecord {
    BoxRecord() = default;
    // The atom points into the record: a copy would point into the original.
    BoxRecord(const BoxRecord&) = delete;
    BoxRecord& operator=(const BoxRecord&) = delete;

    void setDouble(double value)
    {
        number = value;
        atom = reinterpret_cast<Atom>(&number) | kDoubleType;
    }
    bool holdsOwnDouble() const { return atom == (reinterpret_cast<Atom>(&number) | kDoubleType); }

    double number = 0;
    Atom atom = undefinedAtom;
};

// Stores in `record` the atom of `value`, a machine word of `type`. Number values are
// not boxed here: callers put their double into the record themselves.
BoxRecord& boxTypedValue(BoxRecord& record, ArgWord value, ValueType type);

// The machine form of `target` for the record's atom. The untyped target, and Object,
// make the atom permanent first (and write it back into the record). A class target
// coerces through the toplevel: TypeError 1034 when the value is not of the type.
// Never asked for Number: Number targets convert with ToNumber.
ArgWord unboxToType(BoxRecord& record, Toplevel* toplevel, ValueType target);

// `value`, in the form of `source`, converted to the form of `declared`. The same type
// is copied, except Object, which turns undefined into null.
ArgWord convertArgument(Toplevel* toplevel, ValueType declared, ArgWord value, ValueType source);

// The permanent atom of `value`, a machine word of `type` (a Number as its double's
// bits): an int atom for an integral double in 29 bits that is not negative zero.
Atom boxValue(Toplevel* toplevel, ArgWord value, ValueType type);

} // namespace ovrik
