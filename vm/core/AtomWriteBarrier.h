// Stores of atoms into collected objects.
//
// An atom of an object, a String or a Namespace (kinds 1 to 3, not null) is a counted
// reference: every store of an atom into a collected object releases the atom the field
// held and retains the new one, so that an object whose count drops to zero while
// nothing on the stack holds it can be reaped before the next collection. The other
// kinds are values and are stored as they are.
//
// The collector marks stop-the-world (GC::kMarksIncrementally is false), so no store
// needs to re-grey its container.
#pragma once

#include "vm/core/Atom.h"

#include "memory/GC.h"

#include <cstddef>

namespace ovrik {

// The counted side of an atom store. The memory manager keeps no reference counts yet:
// until it does, the collector alone frees objects and there is nothing to count.
inline void retainAtom(Atom atom)
{
    static_cast<void>(atom);
}
inline void releaseAtom(Atom atom)
{
    static_cast<void>(atom);
}

// Stores `atom` into `slot`, a field of the collected block `container` of `gc`.
inline void atomWriteBarrier(Gelmo::GC* gc, const void* container, Atom* slot, Atom atom)
{
    static_cast<void>(gc);
    static_cast<void>(container);
    const Atom old = *slot;
    if (old == atom)
        return;
    retainAtom(atom);
    *slot = atom;
    releaseAtom(old);
}

// The first store into a field of a new block, which holds nothing to release.
inline void atomWriteBarrierInit(Gelmo::GC* gc, const void* container, Atom* slot, Atom atom)
{
    static_cast<void>(gc);
    static_cast<void>(container);
    retainAtom(atom);
    *slot = atom;
}

// Releases the atom a field holds and clears the field.
inline void releaseAtomField(Atom* slot)
{
    const Atom old = *slot;
    *slot = 0;
    releaseAtom(old);
}

// Releases the atoms of a run of fields (a block that is being dropped); the fields keep
// their words.
inline void decrementAtomRegion(const Atom* atoms, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        releaseAtom(atoms[i]);
}

} // namespace ovrik
