// Working blocks of the rasteriser core come from the runtime's plain allocator; this
// is the one place that names it. Private to text/glyphs/core.
#pragma once

#include "memory/SystemAlloc.h"

#include <cstddef>

namespace saffron::detail {

// Without the may-fail flag: exhaustion ends in the heap's out-of-memory handling, but
// callers still treat null as failure.
inline void* coreAlloc(size_t bytes, bool zeroed = false)
{
    return Gelmo::systemAlloc(bytes, zeroed ? Gelmo::AllocFlags::Zero : Gelmo::AllocFlags::None);
}

inline void coreFree(void* block)
{
    Gelmo::systemFree(block);
}

} // namespace saffron::detail
