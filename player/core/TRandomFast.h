// The player's fast pseudo-random generator: a 31-bit Galois shift register whose state
// is mixed through the integer noise hash. The player-wide globals hold one, and each
// player another for the older engine's Math.random.
#pragma once

#include <cstdint>

namespace vello {

struct TRandomFast {
    uint32_t uValue = 0;  // 0: not seeded yet
    uint32_t uXorMask = 0;
    uint32_t uSequenceLength = 0;

    // State from the millisecond timer, the feedback mask 0x48000000.
    void seed();
    // One shift-register step, then a non-negative 31-bit value; seeds a fresh generator
    // first.
    int32_t random();
};

} // namespace vello
