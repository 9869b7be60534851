// Feeds arbitrary bytes to the WAV reader. Every outcome must be a refusal or samples the
// capture source can play: at least one sample at a rate, read without a step outside
// the input.
#include "platform/WavReader.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto wav = platform::readWav(std::span(data, size));
    // A sample takes at least one byte of the input.
    if (wav && (wav->samples.empty() || wav->sampleRate == 0 || wav->samples.size() > size))
        __builtin_trap();
    return 0;
}
