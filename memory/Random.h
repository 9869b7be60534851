// Integer noise and seed bytes.
#pragma once

#include <cstdint>
#include <span>

#include "platform/SystemRandom.h"

namespace Gelmo {

// The integer noise hash: a polynomial mix of a 32-bit value with wrapping arithmetic
// and sign-propagating right shifts. hashNoise(0) is 1235843709. The result can be
// negative; callers wanting a 31-bit value mask it with 0x7FFFFFFF.
constexpr int32_t hashNoise(int32_t x)
{
    auto scramble = [](uint32_t v) {
        // v << 13 wraps; v >> 21 keeps the sign of the 32-bit value.
        return (v ^ v << 13) - static_cast<uint32_t>(static_cast<int32_t>(v) >> 21);
    };
    uint32_t n = scramble(static_cast<uint32_t>(x));
    uint32_t m = ((n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu) + n;
    return static_cast<int32_t>(scramble(m));
}

// A pseudo-random number from the millisecond timer: hashNoise of timerMilliseconds.
// Cheap and unseeded: two readings in one millisecond are equal.
double clockNoise();

// Fills `bytes` with seed bytes. They come from the kernel's random generator; only
// when that fails are they mixed from the clock and file-system statistics
// (mixSeedBytes), which is not a cryptographic source. Always true.
bool gatherRandomSeedBytes(std::span<uint8_t> bytes);

// The fallback: the readings folded together through hashNoise, then spread over the
// bytes by a linear congruential step.
void mixSeedBytes(const platform::SeedSources& sources, std::span<uint8_t> bytes);

}
