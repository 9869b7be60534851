// The sound shifters: frame dropping, the time compressor's windows, room and rates, and
// that compression keeps the pitch.
#include "media/audio/SoundShifter.h"
#include "testsupport/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using namespace media;
using namespace media::soundtest;

const uint32_t kMono44k = formatWord(kSoundPcmLittle, 44100, false);
const uint32_t kStereo44k = formatWord(kSoundPcmLittle, 44100, true);

std::vector<int16_t> ramp(int32_t count, int16_t from = 1)
{
    std::vector<int16_t> samples(static_cast<size_t>(count));
    std::iota(samples.begin(), samples.end(), from);
    return samples;
}

TEST(SoundShifter, SpeedZeroWithoutStretchersLeavesTheBufferAsItIs)
{
    SimpleSoundShifter simple;
    DSPSoundShifter dsp;
    for (SoundShifter* shifter : std::initializer_list<SoundShifter*>{&simple, &dsp}) {
        std::vector<int16_t> samples = ramp(5000);
        const std::vector<int16_t> before = samples;
        EXPECT_EQ(shifter->shift(samples.data(), 5000, 0, 2, kMono44k), 5000) << "the room is not consulted";
        EXPECT_EQ(samples, before);
    }
    EXPECT_EQ(dsp.primary(), nullptr);
    EXPECT_EQ(dsp.pendingSamples(nullptr, 0), 0);
}

TEST(SoundShifter, SimpleShifterDropsEveryFrameWhoseIndexTheSpeedDivides)
{
    SimpleSoundShifter shifter;
    std::vector<int16_t> mono = ramp(128, 0);
    ASSERT_EQ(shifter.shift(mono.data(), 128, 64, 0, kMono44k), 126);
    EXPECT_EQ(mono[0], 1) << "frame 0 goes";
    EXPECT_EQ(mono[62], 63);
    EXPECT_EQ(mono[63], 65) << "frame 64 goes";
    EXPECT_EQ(mono[125], 127);

    std::vector<int16_t> stereo = {0, -0, 1, -1, 2, -2, 3, -3, 4, -4};
    ASSERT_EQ(shifter.shift(stereo.data(), 5, 2, 0, kStereo44k), 2) << "frames 0, 2 and 4 go";
    EXPECT_EQ(std::vector<int16_t>(stereo.begin(), stereo.begin() + 4), (std::vector<int16_t>{1, -1, 3, -3}));
}

TEST(SoundShifter, WindowsFollowTheirRateTable)
{
    const std::pair<int32_t, int32_t> rows[] = {{8000, 270},  {10000, 270}, {11000, 360}, {11025, 360},
                                                {12000, 370}, {16000, 510}, {22000, 730}, {22050, 730},
                                                {44000, 1200}, {44100, 1480}, {5512, 179}, {48000, 1567}};
    for (const auto& [rate, window] : rows)
        EXPECT_EQ(stretchWindow(rate), window) << rate << " Hz";
    const std::pair<uint32_t, int32_t> formats[] = {{formatWord(kSoundNelly16k, 5512, false), 16000},
                                                    {formatWord(kSoundSpeex, 44100, false), 16000},
                                                    {formatWord(kSoundNelly8k, 22050, false), 8000},
                                                    {formatWord(kSoundNelly, 11025, false), 11025},
                                                    {formatWord(kSoundMp3, 5512, true), 5512}};
    for (const auto& [format, rate] : formats)
        EXPECT_EQ(shifterSampleRate(format), rate) << std::hex << format;
}

TEST(SoundShifter, AtSpeed64TheCompressorHoldsItsFirstBlockThenDeliversWholeWindows)
{
    DSPSoundShifter shifter;
    const swfgen::Samples tone44k = tone(44100, false, 2.0);
    std::vector<int16_t> buffer(8192);
    std::copy_n(tone44k.data.begin(), 1024, buffer.begin());
    EXPECT_EQ(shifter.shift(buffer.data(), 1024, 64, 16384, kMono44k), 0);
    EXPECT_EQ(shifter.pendingSamples(nullptr, 0), 1024);
    ASSERT_NE(shifter.primary(), nullptr);
    EXPECT_EQ(shifter.primary()->blockOutput(), 1480);
    EXPECT_EQ(shifter.primary()->blockInput(), 1503) << "1,480 × 64 / 63";
    std::vector<int16_t> held(2000);
    EXPECT_EQ(shifter.pendingSamples(held.data(), 10), 10);
    EXPECT_EQ(std::vector<int16_t>(held.begin(), held.begin() + 10),
              std::vector<int16_t>(tone44k.data.begin(), tone44k.data.begin() + 10));

    int64_t in = 1024;
    int64_t out = 0;
    while (in + 1000 <= int64_t(tone44k.frames())) {
        std::copy_n(tone44k.data.begin() + in, 1000, buffer.begin());
        const int32_t got = shifter.shift(buffer.data(), 1000, 64, 16384, kMono44k);
        EXPECT_EQ(got % 1480, 0) << "after " << in << " frames";
        in += 1000;
        out += got;
    }
    EXPECT_EQ(out, in / 1503 * 1480) << "whole blocks of 1,503 frames became windows";
}

TEST(SoundShifter, CompressionKeepsThePitch)
{
    // The zero crossings per second of a 440 Hz tone stay where they were while the
    // length drops by one part in 16.
    const swfgen::Samples input = tone(22050, false, 3.0);
    DSPSoundShifter shifter;
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(8192);
    for (size_t at = 0; at + 1024 <= input.data.size(); at += 1024) {
        std::copy_n(input.data.begin() + long(at), 1024, buffer.begin());
        const int32_t got = shifter.shift(buffer.data(), 1024, 16, 16384, formatWord(kSoundPcmLittle, 22050, false));
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    const auto crossingsPerSample = [](const std::vector<int16_t>& s) {
        int32_t crossings = 0;
        for (size_t i = 1; i < s.size(); ++i)
            crossings += (s[i - 1] < 0) != (s[i] < 0);
        return double(crossings) / double(s.size());
    };
    EXPECT_NEAR(double(out.size()) / double(input.data.size()), 15.0 / 16, 0.02);
    EXPECT_NEAR(crossingsPerSample(out) / crossingsPerSample(input.data), 1.0, 0.01);
}

TEST(SoundShifter, StereoWithEqualSidesComesBackWithEqualSides)
{
    DSPSoundShifter shifter;
    const swfgen::Samples mono = tone(44100, false, 1.0, "saw");
    std::vector<int16_t> buffer(2 * 4096);
    int32_t delivered = 0;
    for (size_t at = 0; at + 2048 <= mono.data.size(); at += 2048) {
        for (size_t i = 0; i < 2048; ++i)
            buffer[2 * i] = buffer[2 * i + 1] = mono.data[at + i];
        const int32_t got = shifter.shift(buffer.data(), 2048, 32, int32_t(buffer.size() * 2), kStereo44k);
        for (int32_t i = 0; i < got; ++i)
            ASSERT_EQ(buffer[size_t(2 * i)], buffer[size_t(2 * i + 1)]) << "frame " << delivered + i;
        delivered += got;
    }
    EXPECT_GT(delivered, 40000);
    ASSERT_NE(shifter.secondary(), nullptr);
}

TEST(SoundShifter, TooSmallARoomAnswersTheNeedAndTakesNothing)
{
    for (uint32_t format : {kMono44k, kStereo44k}) {
        const int32_t channels = (format & 1) ? 2 : 1;
        DSPSoundShifter shifter;
        std::vector<int16_t> buffer = ramp(4096 * channels);
        ASSERT_EQ(shifter.shift(buffer.data(), 1400, 64, 8192 * channels, format), 0);
        const std::vector<int16_t> before = buffer;
        // 1,400 + 1,400 frames make one block of 1,503: one window of 1,480 frames.
        EXPECT_EQ(shifter.shift(buffer.data(), 1400, 64, 1479 * 2 * channels, format), 1480);
        EXPECT_EQ(buffer, before);
        EXPECT_EQ(shifter.pendingSamples(nullptr, 0), 1400) << "nothing consumed";
        EXPECT_EQ(shifter.shift(buffer.data(), 1400, 64, 1480 * 2 * channels, format), 1480);
        EXPECT_EQ(shifter.pendingSamples(nullptr, 0), 2800 - 1503);
    }
}

TEST(SoundShifter, AChangeOfRateRemakesTheStretchersAndMoreThan4096FramesAnswerNothing)
{
    DSPSoundShifter shifter;
    std::vector<int16_t> buffer = ramp(8192);
    const uint32_t nelly8k = formatWord(kSoundNelly8k, 5512, false);
    const uint32_t nelly16k = formatWord(kSoundNelly16k, 5512, false);
    ASSERT_EQ(shifter.shift(buffer.data(), 200, 16, 16384, nelly8k), 0);
    ASSERT_EQ(shifter.primary()->rate(), 8000);
    EXPECT_EQ(shifter.pendingSamples(nullptr, 0), 200);
    const TimeStretcher* first = shifter.primary();

    const std::vector<int16_t> before = buffer;
    EXPECT_EQ(shifter.shift(buffer.data(), 4097, 16, 16384, nelly16k), 0);
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(shifter.primary(), first) << "an oversized call changes nothing";

    ASSERT_EQ(shifter.shift(buffer.data(), 100, 16, 16384, nelly16k), 0);
    EXPECT_EQ(shifter.primary()->rate(), 16000);
    EXPECT_EQ(shifter.primary()->blockOutput(), 510);
    EXPECT_EQ(shifter.pendingSamples(nullptr, 0), 100) << "what the 8 kHz stretcher held is gone";

    // A stereo call remakes them with a side channel; speed 0 then keeps them running.
    ASSERT_EQ(shifter.shift(buffer.data(), 100, 16, 16384, nelly16k | 1), 0);
    ASSERT_NE(shifter.secondary(), nullptr);
    EXPECT_EQ(shifter.shift(buffer.data(), 1000, 0, 16384, nelly16k | 1), 2 * 510);
    EXPECT_EQ(shifter.primary()->ratio(), 1.0);
}

} // namespace
