// What the headless sink takes of one sound the movie defines, played alone on one
// channel: its decoder's samples converted to the output format by the mixing pass's
// kernel, at full level (the identity transform leaves them as they are, and one
// channel's sum is a copy); and the WAV file's samples to hold it against.
#pragma once

#include "media/audio/SSound.h"
#include "media/audio/SoundDecomp.h"
#include "media/audio/SoundMixKernels.h"
#include "platform/AudioOutput.h"
#include "testsupport/MovieFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tarmotest {

// The coding formats of a sound definition's header.
inline constexpr uint32_t kAdpcmSound = 1;
inline constexpr uint32_t kMp3Sound = 2;

// The samples of a WAV file the sink wrote, 16-bit stereo interleaved.
inline std::vector<int16_t> wavSamples(const std::string& path)
{
    const swftest::Bytes bytes = swftest::readFile(path);
    std::vector<int16_t> samples;
    if (bytes.size() < 44)
        return samples;
    EXPECT_EQ(swftest::u32(bytes, 40), bytes.size() - 44) << path;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2)
        samples.push_back(int16_t(swftest::u16(bytes, at)));
    return samples;
}

// The first sound of `moviePath` in coding format `coding`, as the mixing pass makes it
// of one channel (a channel's first frame interpolated against itself), 16-bit stereo
// interleaved at the output rate.
inline std::vector<int16_t> expectedMixedSound(const std::string& moviePath, uint32_t coding)
{
    swftest::PackedMovie movie;
    swftest::readPackedMovie(moviePath, movie);
    constexpr uint16_t kDefineSound = 14;
    for (const swftest::TagView& tag : movie.tags) {
        if (tag.code != kDefineSound || tag.body.size() < 9 || uint32_t(tag.body[2] >> 4) != coding)
            continue;
        media::SSound sound;
        sound.m_format = tag.body[2];
        sound.m_sampleCount = int32_t(swftest::u32(tag.body, 3));
        const size_t header = coding == kMp3Sound ? 9 : 7;
        if (coding == kMp3Sound)
            sound.m_seekSamples = int16_t(swftest::u16(tag.body, 7));
        sound.m_data = tag.body.data() + header;
        sound.m_dataLength = int32_t(tag.body.size() - header);
        sound.m_complete = true;
        const auto decomp = media::CSoundDecomp::create(sound.formatCode());
        if (!decomp) {
            ADD_FAILURE() << "no decoder for the sound of coding " << coding;
            return {};
        }
        decomp->setSound(&sound, true, false);
        const int channels = sound.isStereo() ? 2 : 1;
        std::vector<int16_t> decoded;
        std::vector<int16_t> chunk(size_t(1024 * channels));
        // A decoder may go on giving silence after the data: the declared frames bound it.
        while (decoded.size() < size_t(std::max(sound.m_sampleCount, 0)) * size_t(channels)) {
            const int32_t got = std::max(decomp->decompress(chunk.data(), 1024), 0);
            if (got == 0)
                break;
            decoded.insert(decoded.end(), chunk.begin(), chunk.begin() + got * channels);
        }
        // The channel plays the frames the sound declares (a decoder may give the coder's
        // padding after them), and its last pass fills the rest of its buffer with
        // silence, converted with the rest.
        const int32_t shift = media::soundRateShift(sound.m_format);
        const int32_t perPass = int32_t(platform::AudioFormat::kFramesPerBuffer) >> shift;
        const int32_t played = std::min(int32_t(decoded.size()) / channels, sound.m_sampleCount);
        const int32_t frames = (played + perPass - 1) / perPass * perPass;
        decoded.resize(size_t(played * channels));
        decoded.resize(size_t(frames * channels), 0);
        const int32_t outFrames = frames << shift;
        std::vector<int16_t> out(size_t(outFrames) * 2);
        std::copy(decoded.begin(), decoded.end(), out.begin());
        uint8_t first[4] = {};
        std::memcpy(first, decoded.data(), size_t(media::soundBytesPerFrame(sound.m_format)));
        media::convertToOutputFormat(out.data(), frames, sound.m_format, first);
        return out;
    }
    ADD_FAILURE() << moviePath << " has no sound of coding " << coding;
    return {};
}

} // namespace tarmotest
