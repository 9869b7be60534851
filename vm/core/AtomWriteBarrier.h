// Stores of atoms into collected objects.
//
// An atom of an object, a String or a Namespace (kinds 1 to 3, not null) is a counted
// reference to a Gelmo::RCObject, the first base of all three: every store of an atom
// into a collected object retains the new atom and releases the one the field held, so
// that an object whose count drops to zero while nothing on the stack holds it is
// reaped before the next collection, and one that is stored somewhere is not. The other
// kinds are values and are stored as they are.
//
// The collector marks stop-the-world (GC::kMarksIncrementally is false), so no store
// needs to re-grey its container: the barrier is the store and the counts.
#pragma once

#include "vm/core/Atom.h"

#include "memory/GC.h"
#include "memory/RCObject.h"

#include <cstddef>

namespace ovrik {

// Adds or drops the counted reference an atom stands for; nothing for the value kinds
// and the null words.
inline void retainAtom(Atom atom)
{
    if (isCountedAtom(atom))
        Gelmo::RCObject::incrementRefOf(atomPtr<Gelmo::RCObject>(atom));
}
inline void releaseAtom(Atom atom)
{
    if (isCountedAtom(atom))
        Gelmo::RCObject::decrementRefOf(atomPtr<Gelmo::RCObject>(atom));
}

// Whether an object that is being destroyed may still release its reference to
// `referent`. A collection finalises every dead object before it frees any, in no
// particular order, so a referent that is not marked is dying too and may be finalised
// already; a collector that goes finalises everything. Otherwise (an explicit delete, a
// zero-count reap) the referent outlives the object that held it.
inline bool referentOutlivesTeardown(Gelmo::GC* gc, const void* referent)
{
    if (gc->isCollecting())
        return Gelmo::GC::isMarked(referent);
    return !gc->isDestroying();
}

// The release of an atom held by an object that is being destroyed.
inline void releaseAtomInTeardown(Gelmo::GC* gc, Atom atom)
{
    if (isCountedAtom(atom) && referentOutlivesTeardown(gc, atomPtr<void>(atom)))
        Gelmo::RCObject::decrementRefOf(atomPtr<Gelmo::RCObject>(atom));
}

// Stores `atom` into `slot`, a field of the collected block `container` of `gc`. The
// new atom is retained before the old one is released, so storing the atom a field
// already holds never lets it reach zero.
inline void atomWriteBarrier(Gelmo::GC* gc, const void* container, Atom* slot, Atom atom)
{
    static_cast<void>(gc);
    static_cast<void>(container);
    const Atom old = *slot;
    retainAtom(atom);
    *slot = atom;
    releaseAtom(old);
}

// The first store into a field of a new block, whose word is not a reference yet.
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
