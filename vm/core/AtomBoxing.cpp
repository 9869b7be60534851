#include "vm/core/AtomBoxing.h"

#include "vm/core/Sampler.h"

namespace ovrik {

Atom allocDoubleAtom(Gelmo::GC* gc, double value)
{
    static_assert(sizeof(double) == 8);
    // A boxed double is an allocation point the running sampler ticks at.
    if (Gelmo::SamplerHooks* hooks = gc->sampler()) [[unlikely]]
        static_cast<Sampler*>(hooks)->checkSample();
    auto* cell = static_cast<double*>(gc->alloc(sizeof(double)));
    TARMO_ASSERT((uintptr_t(cell) & kAtomTagMask) == 0);
    *cell = value;
    return Atom(uintptr_t(cell) | kDoubleType);
}

} // namespace ovrik
