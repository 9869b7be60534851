// Sounds for the decoder and mixer tests, synthesised and encoded by the movie writer's
// media code, and the records that carry them.
#pragma once

#include "media/audio/SSound.h"
#include "media/audio/SoundDecomp.h"
#include "tools/swfgen/Audio.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace media::soundtest {

// The SWF format byte of a sound: format code, rate code, 16-bit, stereo.
inline uint32_t formatWord(uint32_t code, int rate, bool stereo, bool sixteenBit = true)
{
    return code | (uint32_t(swfgen::rateCode(rate)) << 2) | (sixteenBit ? 2u : 0u) | (stereo ? 1u : 0u);
}

inline swfgen::Samples tone(int rate, bool stereo, double seconds, const char* wave = "sine", double frequency = 440)
{
    swfgen::Tone t;
    t.wave = wave;
    t.frequency = frequency;
    t.seconds = seconds;
    t.rate = rate;
    t.stereo = stereo;
    return swfgen::synthesize(t);
}

// A record over bytes the caller keeps.
inline SSound record(uint32_t format, const std::vector<uint8_t>& data, int32_t sampleCount = 0)
{
    SSound sound;
    sound.m_format = format;
    sound.m_data = data.data();
    sound.m_dataLength = static_cast<int32_t>(data.size());
    sound.m_sampleCount = sampleCount;
    sound.m_complete = true;
    return sound;
}

// Everything a decompressor gives, asked for in pieces of `chunk` frames, until a request
// yields nothing.
inline std::vector<int16_t> drain(CSoundDecomp& decomp, int channels, int32_t chunk = 1000)
{
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(static_cast<size_t>(chunk * channels));
    for (;;) {
        const int32_t got = decomp.decompress(buffer.data(), chunk);
        if (got <= 0)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + got * channels);
    }
    return out;
}

// Signal-to-difference in dB of `actual` against `expected` over their common length.
inline double snrDb(const std::vector<int16_t>& expected, const std::vector<int16_t>& actual, size_t stride = 1,
                    size_t offset = 0)
{
    double signal = 0;
    double noise = 0;
    for (size_t i = offset; i < expected.size() && i < actual.size(); i += stride) {
        signal += double(expected[i]) * expected[i];
        const double d = double(expected[i]) - actual[i];
        noise += d * d;
    }
    return noise == 0 ? 1000 : 10 * std::log10(signal / noise);
}

// The floats a script-fed sound's listener writes, numbered: frame k of the stream is
// (k, -k) in 16 bits once converted (k modulo 32,768), left then right.
class NumberedFrames {
public:
    std::vector<float> next(int32_t count)
    {
        std::vector<float> pairs;
        for (int32_t i = 0; i < count; ++i, ++m_next) {
            const float value = float(m_next % 32768) / 32768;
            pairs.push_back(value);
            pairs.push_back(-value);
        }
        return pairs;
    }

private:
    int32_t m_next = 0;
};

} // namespace media::soundtest
