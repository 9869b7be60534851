// The mixing core alone: conversion to the output format, level ramps and envelopes,
// transforms, the saturating sum, peaks, and the sound-record helpers.
#include "media/audio/SoundMixKernels.h"
#include "media/audio/SoundRecord.h"
#include "media/audio/SoundXform.h"

#include "testsupport/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace media {
namespace {

using soundtest::formatWord;

int16_t widened(uint8_t sample)
{
    return int16_t((int32_t(sample) - 128) * 256);
}

TEST(SoundMixKernelsTest, EightBitMonoQuarterRateLandsOnEveryFourthFrameWithMidpointsBetween)
{
    // Offsets from 128 that are multiples of 4, so every mean is exact.
    const std::vector<uint8_t> source = {192, 64, 128, 255 - 3, 0};
    const uint8_t previous[4] = {128, 0, 0, 0};
    const int32_t n = int32_t(source.size());
    std::vector<uint8_t> buffer(size_t(n) * 4 * kOutputBytesPerFrame);
    std::memcpy(buffer.data(), source.data(), source.size());
    convertToOutputFormat(buffer.data(), n, formatWord(kSoundPcmNative, 11025, false, false), previous);

    const auto* out = reinterpret_cast<const int16_t*>(buffer.data());
    uint8_t before = previous[0];
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t at = source[size_t(i)];
        const uint8_t half = uint8_t((before + at) >> 1);
        const uint8_t expected[4] = {uint8_t((before + half) >> 1), half, uint8_t((half + at) >> 1), at};
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t frame = 4 * i + k;
            EXPECT_EQ(out[2 * frame], widened(expected[k])) << "frame " << frame;
            EXPECT_EQ(out[2 * frame + 1], out[2 * frame]) << "mono goes to both sides, frame " << frame;
        }
        before = at;
    }
}

TEST(SoundMixKernelsTest, SixteenBitStereoHalfRateDoublesEachSideAgainstThePreviousFrame)
{
    const int16_t source[] = {1000, -1000, 3001, -3001};
    int16_t previous[2] = {-7, 7};
    int16_t buffer[8] = {};
    std::memcpy(buffer, source, sizeof source);
    convertToOutputFormat(buffer, 2, formatWord(kSoundPcmNative, 22050, true), reinterpret_cast<uint8_t*>(previous));
    // Means of 16-bit samples truncate toward zero.
    const int16_t expected[] = {(-7 + 1000) / 2, (7 - 1000) / 2, 1000, -1000, 2000, -2000, 3001, -3001};
    EXPECT_EQ(std::vector<int16_t>(buffer, buffer + 8), std::vector<int16_t>(expected, expected + 8));
}

TEST(SoundMixKernelsTest, SumSaturatesOnceWhetherPairwiseOrThroughTheAccumulator)
{
    constexpr int32_t kSamples = 2500; // more than two accumulator chunks
    std::vector<int16_t> full(kSamples, 32767);
    std::vector<int16_t> negative(kSamples, -30000);
    std::vector<int16_t> quiet(kSamples, 100);
    std::vector<int32_t> accumulator(kAccumulatorSamples);
    std::vector<int16_t> out(kSamples, 1);

    const int16_t* two[] = {full.data(), full.data()};
    sumChannelBuffers(out.data(), two, 2, kSamples, accumulator.data());
    EXPECT_EQ(out, std::vector<int16_t>(kSamples, 32767));

    // Saturating each step would give 32767 - 30000; the accumulator keeps the true sum
    // (35,534) until the chunk is written.
    const int16_t* three[] = {full.data(), full.data(), negative.data()};
    sumChannelBuffers(out.data(), three, 3, kSamples, accumulator.data());
    EXPECT_EQ(out, std::vector<int16_t>(kSamples, 32767));
    const int16_t* underflow[] = {negative.data(), negative.data(), full.data(), quiet.data()};
    sumChannelBuffers(out.data(), underflow, 4, kSamples, accumulator.data());
    EXPECT_EQ(out, std::vector<int16_t>(kSamples, int16_t(-30000 - 30000 + 32767 + 100)));

    const int16_t* one[] = {quiet.data()};
    sumChannelBuffers(out.data(), one, 1, kSamples, accumulator.data());
    EXPECT_EQ(out, quiet);
    sumChannelBuffers(out.data(), nullptr, 0, kSamples, accumulator.data());
    EXPECT_EQ(out, std::vector<int16_t>(kSamples, 0));
}

// Full-scale 16-bit stereo at 44,100 Hz: the envelope's gain shows in every sample.
std::vector<int16_t> constantStereo(int32_t frames, int16_t value = 32767)
{
    return std::vector<int16_t>(size_t(frames) * 2, value);
}

TEST(SoundMixKernelsTest, EnvelopeFadesLinearlyAcrossPassesAndWithinAPassThatSpansAPoint)
{
    SoundEnvelope fadeIn;
    fadeIn.count = 2;
    fadeIn.points[0] = {0, 0, 0};
    fadeIn.points[1] = {44'100, 32'768, 32'768};
    const uint32_t out = formatWord(kSoundPcmNative, 44100, true);
    const int64_t slope = int64_t(32'768) * 32'768 / 44'100;

    // Three passes of 2,048 frames equal one run over all of them.
    auto whole = constantStereo(3 * 2048);
    applyEnvelope(out, whole.data(), 3 * 2048, 0, fadeIn);
    auto passes = constantStereo(3 * 2048);
    for (int32_t pass = 0; pass < 3; ++pass)
        applyEnvelope(out, passes.data() + pass * 2048 * 2, 2048, pass * 2048, fadeIn);
    EXPECT_EQ(passes, whole);
    for (int32_t frame : {0, 1, 2047, 2048, 6143}) {
        const int64_t gain = (slope * frame) >> 15;
        EXPECT_EQ(whole[size_t(frame) * 2], int16_t((32767 * gain) >> 15)) << frame;
        EXPECT_EQ(whole[size_t(frame) * 2 + 1], whole[size_t(frame) * 2]) << frame;
    }

    // A pass that spans the last point: the ramp, then the full level unchanged.
    auto spanning = constantStereo(2048);
    applyEnvelope(out, spanning.data(), 2048, 44'100 - 1000, fadeIn);
    EXPECT_EQ(spanning[998 * 2], int16_t((32767 * ((slope * (44'100 - 2)) >> 15)) >> 15));
    EXPECT_LT(spanning[999 * 2], 32767);
    for (int32_t frame : {1000, 1500, 2047})
        EXPECT_EQ(spanning[size_t(frame) * 2], 32767) << frame;
}

TEST(SoundMixKernelsTest, EnvelopeBeforeTheFirstPointHoldsItsLevelAndMonoRampsTheMeanOfBothSides)
{
    SoundEnvelope envelope;
    envelope.count = 2;
    envelope.points[0] = {4096, 16'384, 0};
    envelope.points[1] = {8192, 16'384, 0};
    std::vector<int16_t> mono(2048, 20000);
    applyEnvelope(formatWord(kSoundPcmNative, 44100, false), mono.data(), 2048, 0, envelope);
    EXPECT_EQ(mono, std::vector<int16_t>(2048, int16_t((20000 * 8192) >> 15)));

    // 8-bit 22,050 Hz stereo: 1,024 frames span the 2,048 samples; silence stays silence.
    std::vector<uint8_t> bytes(2048, 128);
    bytes[0] = 255;
    envelope.points[0] = {0, 0, 32'768};
    applyEnvelope(formatWord(kSoundPcmNative, 22050, true, false), bytes.data(), 2048, 0, envelope);
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1, bytes.end()), std::vector<uint8_t>(2047, 128));
}

TEST(SoundMixKernelsTest, RampsSilenceKeepOrScaleWithoutSaturating)
{
    struct Case {
        const char* name;
        int64_t level;
        int64_t slope;
        int16_t expected[3];
    };
    const Case cases[] = {
        {"zero level silences", 0, 0, {0, 0, 0}},
        {"full level keeps", int64_t(32768) * 32768, 0, {20000, -20000, 3}},
        {"half level halves", int64_t(16384) * 32768, 0, {10000, -10000, 1}},
        {"double level wraps in the sample's width", int64_t(65536) * 32768, 0, {int16_t(40000), int16_t(-40000), 6}},
        {"a slope grows the gain per sample", 0, int64_t(16384) * 32768, {0, -10000, 3}},
    };
    for (const Case& c : cases) {
        int16_t samples[3] = {20000, -20000, 3};
        rampGain16(samples, 3, 1, c.level, c.slope);
        EXPECT_EQ(std::vector<int16_t>(samples, samples + 3), std::vector<int16_t>(c.expected, c.expected + 3))
            << c.name;
    }
    uint8_t eight[4] = {255, 7, 0, 7};
    rampGain8(eight, 2, 2, int64_t(16384) * 32768, 0);
    EXPECT_EQ(std::vector<uint8_t>(eight, eight + 4), (std::vector<uint8_t>{191, 7, 64, 7}));
}

TEST(SoundMixKernelsTest, TransformsScaleMixAndSaturateInIntegers)
{
    struct Case {
        const char* name;
        SoundXform xform;
        int16_t in[2];
        int16_t out[2];
    };
    const Case cases[] = {
        {"volume 50 halves, truncating", {50, 100, 0, 0, 100}, {-3, 7}, {-1, 3}},
        {"swap sides", {100, 0, 100, 100, 0}, {1000, -2000}, {-2000, 1000}},
        {"both sides to the left saturate", {100, 100, 100, 0, 0}, {30000, 30000}, {32767, 0}},
        {"volume 300 saturates low", {300, 100, 0, 0, 100}, {-20000, 5}, {-32768, 15}},
        {"the identity leaves samples alone", {}, {-32768, 32767}, {-32768, 32767}},
    };
    const uint32_t stereo = formatWord(kSoundPcmNative, 44100, true);
    for (const Case& c : cases) {
        int16_t frame[2] = {c.in[0], c.in[1]};
        applySoundXform(frame, 1, stereo, c.xform);
        EXPECT_EQ(frame[0], c.out[0]) << c.name;
        EXPECT_EQ(frame[1], c.out[1]) << c.name;
    }
    int16_t mono[2] = {-3, 7};
    applySoundXform(mono, 2, formatWord(kSoundPcmNative, 44100, false), {50, 0, 0, 0, 0});
    EXPECT_EQ(mono[0], -1);
    EXPECT_EQ(mono[1], 3);
    uint8_t eight[2] = {200, 10};
    applySoundXform(eight, 1, formatWord(kSoundPcmNative, 44100, true, false), {50, 100, 0, 0, 100});
    EXPECT_EQ(eight[0], 200) << "8-bit data is not transformed";
}

TEST(SoundMixKernelsTest, ConcatWithTheIdentityChangesNothingAndCombinesInnerThenOuter)
{
    const SoundXform identity;
    const SoundXform odd{73, 91, -17, 33, 55};
    for (const SoundXform& x : {odd, identity, SoundXform{0, 0, 0, 0, 0}, SoundXform{250, -40, 140, 7, 100}}) {
        SoundXform r;
        concatSoundXform(r, x, identity);
        EXPECT_EQ(r, x);
        concatSoundXform(r, identity, x);
        EXPECT_EQ(r, x);
    }
    // In place: the inputs are read before the result is written.
    SoundXform a{50, 0, 100, 100, 0};
    const SoundXform b{50, 100, 0, 0, 100};
    concatSoundXform(a, a, b);
    EXPECT_EQ(a, (SoundXform{25, 0, 100, 100, 0}));
    SoundXform swapped{100, 0, 100, 100, 0};
    concatSoundXform(swapped, swapped, swapped);
    EXPECT_EQ(swapped, identity) << "swapping twice restores the sides";
}

TEST(SoundMixKernelsTest, PeaksAndSnapshotReadEachSide)
{
    int16_t frames[6] = {-5, 100, 7, -32768, 0, 32767};
    int32_t left = -1;
    int32_t right = -1;
    measurePeaks(frames, 3, left, right);
    EXPECT_EQ(left, 12);
    EXPECT_EQ(right, 65535);
    int16_t snapLeft[kSnapshotFrames];
    int16_t snapRight[kSnapshotFrames];
    std::memset(snapLeft, 1, sizeof snapLeft);
    std::memset(snapRight, 1, sizeof snapRight);
    captureSnapshot(frames, 3, snapLeft, snapRight);
    EXPECT_EQ(snapLeft[2], 0);
    EXPECT_EQ(snapRight[1], -32768);
    EXPECT_EQ(snapLeft[3], 0);
    EXPECT_EQ(snapRight[kSnapshotFrames - 1], 0);
}

TEST(SoundRecordTest, SupportedFormatsAreTheDecoderFamilies)
{
    for (uint32_t code = 0; code < 0x200; code += 16) {
        const bool expected = code <= 96 || code == 160 || code == 176;
        EXPECT_EQ(isSupportedSoundFormat(code | 15), expected) << code;
    }
}

TEST(SoundRecordTest, ComputedLengthLowersALargerDeclaredCountAndKeepsASmallerOne)
{
    const swfgen::Mp3 mp3 = swfgen::encodeMp3(soundtest::tone(22050, false, 0.3), 64);
    int32_t frames = 0;
    for (const swfgen::Mp3FrameInfo& f : swfgen::scanMp3Frames(mp3.frames))
        frames += int32_t(f.samples);
    // Junk before the first frame is stepped over byte by byte.
    std::vector<uint8_t> data = {0x00, 0xFF, 0x01};
    data.insert(data.end(), mp3.frames.begin(), mp3.frames.end());

    struct Case {
        const char* name;
        int32_t declared;
        int32_t expected;
    };
    const Case cases[] = {
        {"larger count lowered", frames + 5000, frames},
        {"smaller count kept", frames - 100, frames - 100},
    };
    for (const Case& c : cases) {
        SSound sound = soundtest::record(formatWord(kSoundMp3, 22050, false), data, c.declared);
        computeSoundLength(sound);
        EXPECT_EQ(sound.m_computedFrames, frames) << c.name;
        EXPECT_EQ(sound.m_sampleCount, c.expected) << c.name;
    }

    // The declared rate scales the frames: 11,025 Hz frames in a 44,100 Hz record count
    // four times.
    const swfgen::Mp3 low = swfgen::encodeMp3(soundtest::tone(11025, false, 0.2), 32);
    int32_t lowFrames = 0;
    for (const swfgen::Mp3FrameInfo& f : swfgen::scanMp3Frames(low.frames))
        lowFrames += int32_t(f.samples);
    SSound scaled = soundtest::record(formatWord(kSoundMp3, 44100, false), low.frames, 1 << 30);
    computeSoundLength(scaled);
    EXPECT_EQ(scaled.m_sampleCount, 4 * lowFrames);
}

TEST(SoundRecordTest, ComputedLengthOfTheOtherCodes)
{
    const std::vector<uint8_t> data(1001, 0x80); // ADPCM: 4-bit codes
    struct Case {
        const char* name;
        uint32_t format;
        double computed;
    };
    const Case cases[] = {
        {"16-bit stereo PCM", formatWord(kSoundPcmLittle, 44100, true), 250},
        {"8-bit mono PCM", formatWord(kSoundPcmNative, 11025, false, false), 1001},
        {"ADPCM stereo", formatWord(kSoundAdpcm, 22050, true), 1001.0 * 8 / 4 / 2},
        {"Nellymoser", formatWord(kSoundNelly, 22050, false), 4004},
        {"script sound: unchanged", kSoundScript | 15, 0},
    };
    for (const Case& c : cases) {
        SSound sound = soundtest::record(c.format, data, 100'000);
        computeSoundLength(sound);
        EXPECT_EQ(sound.m_computedFrames, c.computed) << c.name;
        EXPECT_EQ(sound.m_sampleCount, c.computed ? int32_t(std::lrint(c.computed)) : 100'000) << c.name;
    }
    SSound sound;
    sound.setData(data.data());
    EXPECT_EQ(sound.m_data, data.data());
}

} // namespace
} // namespace media
