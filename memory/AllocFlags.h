// The flags of the plain allocators: the page heap, `systemAlloc` and the size-class
// allocator share them. The collector's allocation flags are a different space.
#pragma once

#include <cstdint>

namespace Gelmo {

enum class AllocFlags : uint32_t {
    None = 0,
    // The block comes back filled with zeros.
    Zero = 1,
    // The call may answer null; without it a failure asks the heap to release memory,
    // retries once and then aborts the heap, so the call never answers null.
    CanFail = 2,
};

constexpr AllocFlags operator|(AllocFlags a, AllocFlags b)
{
    return AllocFlags(uint32_t(a) | uint32_t(b));
}

constexpr bool hasFlag(AllocFlags flags, AllocFlags flag)
{
    return (uint32_t(flags) & uint32_t(flag)) != 0;
}

} // namespace Gelmo
