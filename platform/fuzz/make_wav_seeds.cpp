// Writes the WAV reader's seed corpus with the platform's own WAV writer: short tones of
// each sample width and channel count the reader takes.
#include "platform/WavWriter_p.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    struct Seed {
        const char* name;
        uint32_t rate, channels, bits;
    };
    // "mono16" last: it marks the corpus written.
    const Seed seeds[] = {{"mono8", 8000, 1, 8}, {"stereo16", 44100, 2, 16}, {"mono24", 16000, 1, 24},
                          {"stereo32", 11025, 2, 32}, {"mono16", 22050, 1, 16}};
    for (const Seed& seed : seeds) {
        const uint32_t bytesPerSample = seed.bits / 8;
        std::vector<uint8_t> data;
        for (int frame = 0; frame < 64; ++frame) {
            const double value = std::sin(2 * std::numbers::pi * 440 * frame / seed.rate);
            for (uint32_t channel = 0; channel < seed.channels; ++channel) {
                const int64_t full = std::llround(value * 0.5 * double((int64_t(1) << (seed.bits - 1)) - 1));
                const uint64_t sample = seed.bits == 8 ? uint64_t(full + 128) : uint64_t(full);
                for (uint32_t i = 0; i < bytesPerSample; ++i)
                    data.push_back(uint8_t(sample >> (8 * i)));
            }
        }
        platform::detail::WavWriter writer;
        if (!writer.create(std::string(argv[1]) + "/" + seed.name, seed.rate, seed.channels, seed.bits))
            return 1;
        writer.append(data);
    }
    return 0;
}
