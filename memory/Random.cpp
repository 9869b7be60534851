#include "memory/Random.h"

#include "memory/RuntimeClocks.h"

namespace Gelmo {
namespace {

uint32_t foldIn(uint32_t state, uint64_t reading)
{
    state = static_cast<uint32_t>(hashNoise(static_cast<int32_t>(state ^ static_cast<uint32_t>(reading))));
    return static_cast<uint32_t>(hashNoise(static_cast<int32_t>(state ^ static_cast<uint32_t>(reading >> 32))));
}

}

double clockNoise()
{
    return hashNoise(static_cast<int32_t>(timerMilliseconds()));
}

void mixSeedBytes(const platform::SeedSources& sources, std::span<uint8_t> bytes)
{
    uint32_t state = 0;
    for (uint64_t reading : {static_cast<uint64_t>(sources.wallSeconds),
                             static_cast<uint64_t>(sources.wallMicroseconds),
                             sources.monotonicNanoseconds, sources.processId, sources.freeBlocks,
                             sources.availableBlocks, sources.freeFileNodes})
        state = foldIn(state, reading);

    for (uint8_t& byte : bytes) {
        // The high bits of a power-of-two-modulus LCG are its most random ones.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
}

bool gatherRandomSeedBytes(std::span<uint8_t> bytes)
{
    if (!platform::fillFromSystemRandom(bytes))
        mixSeedBytes(platform::readSeedSources(), bytes);
    return true;
}

}
