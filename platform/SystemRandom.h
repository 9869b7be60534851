// Sources of unpredictability: the kernel's random generator, and the readings the
// runtime falls back on when that is not available.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Fills `bytes` from the kernel's cryptographic random generator. False when the
// generator could not fill them all.
bool fillFromSystemRandom(std::span<uint8_t> bytes);

// Readings that differ from moment to moment and from machine to machine. Fields that
// cannot be read are 0.
struct SeedSources {
    int64_t wallSeconds = 0;
    int64_t wallMicroseconds = 0;
    uint64_t monotonicNanoseconds = 0;
    uint64_t processId = 0;
    // Statistics of the file system holding the root directory.
    uint64_t freeBlocks = 0;
    uint64_t availableBlocks = 0;
    uint64_t freeFileNodes = 0;
};

SeedSources readSeedSources();

}
