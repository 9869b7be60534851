// Synthesised sounds and their SWF codings: PCM, ADPCM (encoded here) and MP3 (through
// LAME, a build-time dependency only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace swfgen {

struct Tone {
    std::string wave = "sine"; // sine, square, saw, noise, chirp (rising), bell (decaying)
    double frequency = 440.0;
    double seconds = 0.5;
    double volume = 0.5;       // 0 to 1
    int rate = 22050;          // 5512, 11025, 22050 or 44100
    bool stereo = false;       // the right channel is a fifth above the left
};

struct Samples {
    int rate = 22050;
    int channels = 1;
    std::vector<int16_t> data; // interleaved when stereo
    size_t frames() const { return data.size() / static_cast<size_t>(channels); }
};

Samples synthesize(const Tone& tone);

// The SWF rate code of a sample rate (0 5.5 kHz .. 3 44 kHz).
uint8_t rateCode(int rate);

std::vector<uint8_t> encodePcm16(const Samples& samples);
std::vector<uint8_t> encodePcm8(const Samples& samples);

// SWF ADPCM with codes of 2 to 5 bits: the code size, then packets of 4096 frames, each
// starting with a 16-bit sample and a 6-bit step index per channel.
std::vector<uint8_t> encodeAdpcm(const Samples& samples, int codeBits);

struct Mp3 {
    std::vector<uint8_t> frames;
    uint32_t sampleCount = 0; // frames of the original signal
    uint16_t encoderDelay = 0; // samples of silence the encoder put in front
};

// MP3 at 11025, 22050 or 44100 Hz; the same input always gives the same bytes.
Mp3 encodeMp3(const Samples& samples, int kbps);

// Byte lengths and sample counts of the MP3 frames in a stream, for cutting it into
// per-frame stream blocks.
struct Mp3FrameInfo {
    size_t offset = 0;
    size_t length = 0;
    uint32_t samples = 0;
};
std::vector<Mp3FrameInfo> scanMp3Frames(const std::vector<uint8_t>& data);

} // namespace swfgen
