// Arrays of script values from the plain allocator.
#include "player/host/AtomArrays.h"

#include "player/objects/ScriptAtom.h"

#include "memory/GC.h"
#include "memory/SystemAlloc.h"

#include <algorithm>
#include <new>

namespace vello {

namespace {
constexpr size_t kLargestAtomArray = 0x3FFFFFFF;

ScriptAtom* allocAtoms(size_t count, uintptr_t word)
{
    if (count > kLargestAtomArray)
        Gelmo::GC::abortTooLarge();
    auto* atoms = static_cast<ScriptAtom*>(Gelmo::systemAlloc(std::max<size_t>(count, 1) * sizeof(ScriptAtom)));
    for (size_t i = 0; i < count; ++i)
        new (&atoms[i]) ScriptAtom(ScriptAtom::fromWord(word));
    return atoms;
}
} // namespace

ScriptAtom* AtomArrays::newAtomArray(size_t count)
{
    return allocAtoms(count, ScriptAtom::kUndefined);
}

ScriptAtom* AtomArrays::newReleasedAtomArray(size_t count)
{
    return allocAtoms(count, 0);
}

void AtomArrays::freeAtomArray(ScriptAtom* atoms)
{
    Gelmo::systemFree(atoms);
}

void AtomArrays::releaseAtomArray(ScriptAtom*& atoms, size_t count, Gelmo::GC* gc)
{
    if (!atoms)
        return;
    for (size_t k = 0; k < count; ++k)
        atoms[k].release();
    if (gc && gc->ownsPage(atoms))
        gc->free(atoms);
    else
        freeAtomArray(atoms);
    atoms = nullptr;
}

} // namespace vello
