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
    using namespace Gelmo;
    return systemAlloc(bytes, zeroed ? AllocFlags::Zero : AllocFlags::None);
}

inline void coreFree(void* block)
{
    using namespace Gelmo;
    systemFree(block);
}

} // namespace saffron::detail
