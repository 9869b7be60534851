// The MP3 decompressor: seek samples, deferred and far skips, the end of an event sound,
// loops, a loading sound whose data moves, rate and channel conversion, and counting.
#include "media/audio/Mp3Decoder.h"
#include "media/audio/Mp3Decomp.h"
#include "testsupport/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace media;
using namespace media::soundtest;

// The decoder's own PCM for the whole data, the last frame included.
std::vector<int16_t> decoderPcm(const std::vector<uint8_t>& bytes)
{
    Mp3Decoder decoder;
    decoder.restart();
    std::vector<int16_t> out;
    std::vector<int16_t> pcm(4096);
    Mp3Decoder::Output result;
    decoder.decode(nullptr, 0, result);
    decoder.feed(int32_t(bytes.size()), bytes.data());
    for (int feeds = 0; feeds < 2; ++feeds) {
        while (decoder.decode(pcm.data(), int32_t(pcm.size() * 2), result) == Mp3Decoder::kDelivered
               && result.m_producedBytes > 0)
            out.insert(out.end(), pcm.begin(), pcm.begin() + result.m_producedBytes / 2);
        decoder.feedEnd();
    }
    return out;
}

std::vector<int16_t> tail(const std::vector<int16_t>& samples, size_t from)
{
    return std::vector<int16_t>(samples.begin() + std::min(from, samples.size()), samples.end());
}

const swfgen::Mp3& stereo44()
{
    static const swfgen::Mp3 mp3 = swfgen::encodeMp3(tone(44100, true, 3.0, "chirp"), 128);
    return mp3;
}

TEST(Mp3Decomp, ACompleteEventSoundIsTheDecodersPcmAfterTheSeekSamples)
{
    const auto& bytes = stereo44().frames;
    const auto frames = swfgen::scanMp3Frames(bytes).size();
    SSound sound = record(formatWord(kSoundMp3, 44100, true), bytes);
    sound.m_seekSamples = 1105;
    CMp3Decomp decomp;
    decomp.setSound(&sound, true, false);
    const auto out = drain(decomp, 2, 777);
    EXPECT_EQ(out.size(), (frames * 1152 - 1105) * 2) << "every frame heard, the seek samples dropped";
    EXPECT_EQ(out, tail(decoderPcm(bytes), 1105 * 2));

    decomp.setSound(&sound, true, false);
    EXPECT_EQ(drain(decomp, 2, 1000), out) << "a loop starts over after the end of the data";
}

TEST(Mp3Decomp, AOneFrameSoundPlays)
{
    const auto& bytes = stereo44().frames;
    const std::vector<uint8_t> one(bytes.begin(), bytes.begin() + swfgen::scanMp3Frames(bytes)[0].length);
    SSound sound = record(formatWord(kSoundMp3, 44100, true), one);
    CMp3Decomp decomp;
    decomp.setSound(&sound, true, false);
    EXPECT_EQ(drain(decomp, 2).size(), 1152u * 2);
}

TEST(Mp3Decomp, AFarSkipIsDeferredAndThenLandsWhereDecodingWould)
{
    const auto& bytes = stereo44().frames;
    SSound sound = record(formatWord(kSoundMp3, 44100, true), bytes);
    sound.m_seekSamples = 576;
    CMp3Decomp decomp;
    decomp.setSound(&sound, true, false);
    EXPECT_EQ(decomp.decompress(nullptr, 100000), 100000) << "skips answer at once";
    const auto out = drain(decomp, 2, 4096);
    const auto expected = tail(decoderPcm(bytes), (100000 + 576) * 2);
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_EQ(out, expected);
}

TEST(Mp3Decomp, ARecordGrowingInChunksDecodesLikeTheWholeData)
{
    const auto& bytes = stereo44().frames;
    const uint32_t format = formatWord(kSoundMp3, 44100, true);
    SSound whole = record(format, bytes);
    CMp3Decomp reference;
    reference.setSound(&whole, true, false);
    const auto expected = drain(reference, 2, 512);

    SSound sound;
    sound.m_format = format;
    sound.m_dataMayMove = true;
    CMp3Decomp decomp;
    decomp.setSound(&sound, true, false);
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(512 * 2);
    uint8_t* block = nullptr;
    for (size_t have = 0; have < bytes.size();) {
        const size_t grown = std::min(bytes.size(), have + 1500);
        auto* moved = new uint8_t[grown];
        std::memcpy(moved, bytes.data(), grown);
        if (block) {
            std::memset(block, 0, have);
            delete[] block;
        }
        block = moved;
        have = grown;
        sound.m_data = block;
        sound.m_dataLength = int32_t(have);
        sound.m_complete = have == bytes.size();
        for (int32_t got; (got = decomp.decompress(buffer.data(), 512)) > 0;)
            out.insert(out.end(), buffer.begin(), buffer.begin() + got * 2);
    }
    delete[] block;
    EXPECT_EQ(out, expected);
}

TEST(Mp3Decomp, ConvertsRateAndChannelsToTheRecords)
{
    const struct {
        int rate;
        int lag; // input frames the output trails by
    } cases[] = {{22050, 31}, {44100, 0}};
    for (const auto& c : cases) {
        const auto mp3 = swfgen::encodeMp3(tone(c.rate, false, 0.5, "chirp"), 64);
        const auto input = decoderPcm(mp3.frames);
        SSound sound = record(formatWord(kSoundMp3, 44100, true), mp3.frames);
        CMp3Decomp decomp;
        decomp.setSound(&sound, true, false);
        const auto out = drain(decomp, 2, 300);
        const size_t perInput = size_t(44100 / c.rate);
        ASSERT_GE(out.size(), input.size() * perInput * 2 - 64) << c.rate;
        for (size_t frame = 0; frame < out.size() / 2; ++frame) {
            const ptrdiff_t source = ptrdiff_t(frame / perInput) - c.lag;
            const int16_t expected = source < 0 ? 0 : input[size_t(source)];
            ASSERT_EQ(out[frame * 2], expected) << c.rate << " Hz, output frame " << frame;
            ASSERT_EQ(out[frame * 2 + 1], expected) << c.rate << " Hz, output frame " << frame;
        }
    }
}

TEST(Mp3Decomp, ARequestOfNoFramesFails)
{
    SSound sound = record(formatWord(kSoundMp3, 44100, true), stereo44().frames);
    CMp3Decomp decomp;
    decomp.setSound(&sound, true, false);
    EXPECT_EQ(decomp.getStatus(), 0);
    int16_t out[4];
    EXPECT_EQ(decomp.decompress(out, 0), 0);
    EXPECT_EQ(decomp.getStatus(), 3);
}

TEST(Mp3Decomp, CountsOnlyTheFramesBeforeTheRateChanges)
{
    const auto first = swfgen::encodeMp3(tone(44100, true, 0.3), 128);
    const auto second = swfgen::encodeMp3(tone(22050, true, 0.3), 64);
    auto bytes = first.frames;
    bytes.insert(bytes.end(), second.frames.begin(), second.frames.end());
    const auto frames = swfgen::scanMp3Frames(first.frames).size();
    SSound sound = record(formatWord(kSoundMp3, 44100, true), bytes, 5);
    CMp3Decomp decomp;
    decomp.setSound(&sound, true, false);
    EXPECT_EQ(sound.m_sampleCount, 5) << "counted only on request";
    decomp.setSound(&sound, true, true);
    EXPECT_EQ(sound.m_sampleCount, int32_t(frames * 1152));

    SSound declared22 = record(formatWord(kSoundMp3, 22050, true), first.frames);
    decomp.setSound(&declared22, true, true);
    EXPECT_EQ(declared22.m_sampleCount, int32_t(frames * 1152 / 2)) << "counted in the record's rate";
}

} // namespace
