#include "tools/swfgen/Audio.h"

#include "tools/swfgen/BitWriter.h"
#include "tools/swfgen/Error.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace swfgen {

namespace {

constexpr std::array<int, 89> kStepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const std::vector<int>& indexTable(int codeBits)
{
    static const std::vector<int> tables[4] = {
        {-1, 2},
        {-1, -1, 2, 4},
        {-1, -1, -1, -1, 2, 4, 6, 8},
        {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16},
    };
    return tables[codeBits - 2];
}

constexpr int kAdpcmPacketFrames = 4096;

struct AdpcmChannel {
    int predicted = 0;
    int index = 0;

    // Picks the code whose decoded difference comes closest, and moves the state exactly
    // as the decoder will.
    uint32_t encode(int sample, int codeBits)
    {
        const uint32_t signBit = 1u << (codeBits - 1);
        int step = kStepTable[static_cast<size_t>(index)];
        int difference = sample - predicted;
        uint32_t code = 0;
        if (difference < 0) {
            code = signBit;
            difference = -difference;
        }
        int decoded = 0;
        for (uint32_t bit = signBit >> 1; bit; bit >>= 1) {
            if (difference >= step) {
                code |= bit;
                difference -= step;
                decoded += step;
            }
            step >>= 1;
        }
        decoded += step;
        predicted = std::clamp(predicted + ((code & signBit) ? -decoded : decoded), -32768, 32767);
        index = std::clamp(index + indexTable(codeBits)[code & (signBit - 1)], 0, 88);
        return code;
    }
};

int16_t clampSample(double value)
{
    return static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

double waveAt(const std::string& wave, double phase, double t, double seconds, uint32_t& noise)
{
    const double cycle = phase - std::floor(phase);
    if (wave == "sine")
        return std::sin(2 * std::numbers::pi * phase);
    if (wave == "square")
        return cycle < 0.5 ? 1.0 : -1.0;
    if (wave == "saw")
        return 2.0 * cycle - 1.0;
    if (wave == "noise") {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<double>(noise >> 8) / (1u << 23) - 1.0;
    }
    if (wave == "bell")
        return std::sin(2 * std::numbers::pi * phase) * std::exp(-5.0 * t / std::max(seconds, 1e-3));
    throw Error("unknown wave '" + wave + "'");
}

} // namespace

uint8_t rateCode(int rate)
{
    switch (rate) {
    case 5512:
        return 0;
    case 11025:
        return 1;
    case 22050:
        return 2;
    case 44100:
        return 3;
    default:
        throw Error("sample rates are 5512, 11025, 22050 or 44100");
    }
}

Samples synthesize(const Tone& tone)
{
    rateCode(tone.rate);
    if (tone.seconds <= 0 || tone.seconds > 60)
        throw Error("a tone lasts more than 0 and at most 60 seconds");
    Samples samples;
    samples.rate = tone.rate;
    samples.channels = tone.stereo ? 2 : 1;
    const size_t frames = static_cast<size_t>(std::lround(tone.seconds * tone.rate));
    const double amplitude = std::clamp(tone.volume, 0.0, 1.0) * 32767.0;
    const bool chirp = tone.wave == "chirp";
    const std::string wave = chirp ? "sine" : tone.wave;
    uint32_t noise = 0x1234567u;
    double phaseLeft = 0;
    double phaseRight = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / tone.rate;
        // A chirp rises an octave over its length.
        const double frequency = chirp ? tone.frequency * std::pow(2.0, t / tone.seconds) : tone.frequency;
        // Short fades at both ends keep the edges from clicking.
        const double fade = std::min({1.0, t / 0.005, (tone.seconds - t) / 0.005});
        samples.data.push_back(clampSample(amplitude * fade * waveAt(wave, phaseLeft, t, tone.seconds, noise)));
        if (tone.stereo)
            samples.data.push_back(clampSample(amplitude * fade * waveAt(wave, phaseRight, t, tone.seconds, noise)));
        phaseLeft += frequency / tone.rate;
        phaseRight += frequency * 1.5 / tone.rate;
    }
    return samples;
}

std::vector<uint8_t> encodePcm16(const Samples& samples)
{
    std::vector<uint8_t> out;
    out.reserve(samples.data.size() * 2);
    for (int16_t sample : samples.data) {
        out.push_back(static_cast<uint8_t>(sample));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
    }
    return out;
}

std::vector<uint8_t> encodePcm8(const Samples& samples)
{
    std::vector<uint8_t> out;
    out.reserve(samples.data.size());
    for (int16_t sample : samples.data)
        out.push_back(static_cast<uint8_t>((sample >> 8) + 128));
    return out;
}

std::vector<uint8_t> encodeAdpcm(const Samples& samples, int codeBits)
{
    if (codeBits < 2 || codeBits > 5)
        throw Error("ADPCM codes have 2 to 5 bits");
    BitWriter out;
    out.ubits(static_cast<uint32_t>(codeBits - 2), 2);
    std::array<AdpcmChannel, 2> channels{};
    const size_t frames = samples.frames();
    const auto count = static_cast<size_t>(samples.channels);
    for (size_t frame = 0; frame < frames; ++frame) {
        for (size_t c = 0; c < count; ++c) {
            const int sample = samples.data[frame * count + c];
            AdpcmChannel& channel = channels[c];
            if (frame % kAdpcmPacketFrames == 0) {
                // The header has 6 bits for the index: the decoder starts from what fits.
                channel.index = std::min(channel.index, 63);
                channel.predicted = sample;
                out.sbits(sample, 16);
                out.ubits(static_cast<uint32_t>(channel.index), 6);
            } else {
                out.ubits(channel.encode(sample, codeBits), codeBits);
            }
        }
    }
    return out.take();
}

Mp3 encodeMp3(const Samples& samples, int kbps)
{
    if (samples.rate != 11025 && samples.rate != 22050 && samples.rate != 44100)
        throw Error("MP3 sounds run at 11025, 22050 or 44100 Hz");
    lame_global_flags* lame = lame_init();
    if (!lame)
        throw Error("LAME did not start");
    lame_set_in_samplerate(lame, samples.rate);
    lame_set_out_samplerate(lame, samples.rate);
    lame_set_num_channels(lame, samples.channels);
    lame_set_mode(lame, samples.channels == 2 ? JOINT_STEREO : MONO);
    lame_set_brate(lame, kbps);
    lame_set_VBR(lame, vbr_off);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        throw Error("LAME refused the settings");
    }
    const int frames = static_cast<int>(samples.frames());
    std::vector<uint8_t> out(static_cast<size_t>(1.25 * frames + 7200) + 16384);
    std::vector<int16_t> data = samples.data;
    int written = samples.channels == 2
        ? lame_encode_buffer_interleaved(lame, data.data(), frames, out.data(), static_cast<int>(out.size()))
        : lame_encode_buffer(lame, data.data(), data.data(), frames, out.data(), static_cast<int>(out.size()));
    if (written < 0) {
        lame_close(lame);
        throw Error("LAME could not encode");
    }
    const int flushed = lame_encode_flush(lame, out.data() + written, static_cast<int>(out.size()) - written);
    Mp3 mp3;
    mp3.encoderDelay = static_cast<uint16_t>(lame_get_encoder_delay(lame));
    lame_close(lame);
    if (flushed < 0)
        throw Error("LAME could not finish");
    out.resize(static_cast<size_t>(written + flushed));
    mp3.frames = std::move(out);
    mp3.sampleCount = static_cast<uint32_t>(frames);
    return mp3;
}

std::vector<Mp3FrameInfo> scanMp3Frames(const std::vector<uint8_t>& data)
{
    static const int kBitrates[2][16] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}, // MPEG 1
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},     // MPEG 2 and 2.5
    };
    static const int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    std::vector<Mp3FrameInfo> frames;
    size_t pos = 0;
    while (pos + 4 <= data.size()) {
        if (data[pos] != 0xFF || (data[pos + 1] & 0xE0) != 0xE0)
            throw Error("MP3 frame header expected");
        const int version = (data[pos + 1] >> 3) & 3; // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
        const int bitrateIndex = data[pos + 2] >> 4;
        const int rateIndex = (data[pos + 2] >> 2) & 3;
        const int padding = (data[pos + 2] >> 1) & 1;
        if (version == 1 || rateIndex == 3 || bitrateIndex == 0 || bitrateIndex == 15)
            throw Error("unsupported MP3 frame");
        const bool mpeg1 = version == 3;
        const int bitrate = kBitrates[mpeg1 ? 0 : 1][bitrateIndex] * 1000;
        const int rate = kRates[version][rateIndex];
        const size_t length = static_cast<size_t>((mpeg1 ? 144 : 72) * bitrate / rate + padding);
        frames.push_back({pos, length, mpeg1 ? 1152u : 576u});
        pos += length;
    }
    if (pos != data.size())
        throw Error("MP3 stream ends inside a frame");
    return frames;
}

} // namespace swfgen
