#include "vm/core/AtomBoxing.h"

namespace ovrik {

Atom allocDoubleAtom(Gelmo::GC* gc, double value)
{
    static_assert(sizeof(double) == 8);
    auto* cell = static_cast<double*>(gc->alloc(sizeof(double)));
    TARMO_ASSERT((uintptr_t(cell) & kAtomTagMask) == 0);
    *cell = value;
    return Atom(uintptr_t(cell) | kDoubleType);
}

} // namespace ovrik
