// WAV files of integer PCM read as 16-bit mono: what the headless backend plays in as the
// microphones' recording. Samples of 8, 16, 24 or 32 bits and any number of channels are
// taken; the channels are averaged into one and every sample is brought to 16 bits.
//
// The file comes from outside: every read is bounded by its bytes. Chunks other than
// "fmt " and "data" are passed over; a data chunk that claims more bytes than the file
// holds (a recording cut short) gives the whole frames that are there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct WavSamples {
    std::vector<int16_t> samples; // never empty
    uint32_t sampleRate = 0;      // never 0
};

// The file's samples, or none when it is not a WAV file of integer PCM with at least one
// sample (then `why`, when given, says what is wrong).
std::optional<WavSamples> readWav(std::span<const uint8_t> bytes, std::string* why = nullptr);

} // namespace platform
