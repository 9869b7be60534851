// Arrays of script values outside the collector's objects: the argument lists of timers
// and deferred calls, made from the plain allocator and given back to whichever
// allocator owns them.
#pragma once

#include <cstddef>

namespace Gelmo {
class GC;
}

namespace vello {

class ScriptAtom;

struct AtomArrays {
    // Count atoms filled with undefined, from the plain allocator; above 0x3FFFFFFF
    // entries the too-large abort.
    static ScriptAtom* newAtomArray(size_t count);
    // The same, each atom reset to the empty word.
    static ScriptAtom* newReleasedAtomArray(size_t count);
    static void freeAtomArray(ScriptAtom* atoms);
    // Releases the first `count` atoms, gives the array back to the allocator that owns
    // it (`gc` when its pages hold it, else the plain one) and clears the pointer.
    static void releaseAtomArray(ScriptAtom*& atoms, size_t count, Gelmo::GC* gc);
};

} // namespace vello
