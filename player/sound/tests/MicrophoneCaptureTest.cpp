// The microphone's capture thread and its encoder, fed frame by frame from a hand-fed
// source on a clock moved by hand.
#include "player/host/CTGlobals.h"
#include "player/sound/MicrophoneDevice.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/tests/LiveAudioTestSupport.h"
#include "player/sound/tests/MicrophoneTestSupport.h"

#include "media/audio/NellyDecomp.h"
#include "memory/GCHeap.h"
#include "media/audio/SpeexDecomp.h"
#include "testsupport/VoiceTestSupport.h"

#include <speex/speex.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace vello {
namespace {

using mictest::HandInputs;
using mictest::RecordingListener;
using namespace media::soundtest;

class MicrophoneCaptureTest : public ::testing::Test {
protected:
    MicrophoneCaptureTest()
    {
        // Time 0 stands for "no time held" in the capture clock and the silence clock.
        clock.advanceMs(5000);
        device.setCaptureInputs(&inputs);
    }
    ~MicrophoneCaptureTest() override
    {
        listener.weight = 0;
        listener.sampleData = false;
        device.updateCapture(false);
        device.removeListener(&listener);
    }

    void start()
    {
        device.addListener(&listener);
        device.updateCapture(false);
        ASSERT_TRUE(mictest::waitFor([&] { return inputs.running(); }));
    }

    // One frame through the thread; false when it was not taken in time.
    bool frame(const std::vector<int16_t>& samples)
    {
        const uint64_t before = device.framesCaptured();
        return inputs.push(samples) && mictest::waitFor([&] { return device.framesCaptured() > before; });
    }
    bool frame(int16_t value) { return frame(std::vector<int16_t>(size_t(device.format().m_sampleCount), value)); }

    size_t emptyMessages()
    {
        size_t count = 0;
        for (const auto& received : listener.received())
            count += received.payload.empty();
        return count;
    }

    livetest::HandClock clock;
    HandInputs inputs;
    MicrophoneDevice device{0, 50, false, nullptr};
    RecordingListener listener;
};

TEST_F(MicrophoneCaptureTest, NellymoserFramesBecomeOneMessageEach)
{
    struct Case {
        int32_t rate;
        uint8_t word;
        int32_t samples;
        uint32_t bytes;
    };
    static constexpr Case kCases[] = {{8, 0x52, 256, 65}, {16, 0x42, 768, 193}};
    device.setSilenceLevel(0, 2000);
    for (const Case& c : kCases) {
        device.setRate(c.rate);
        RecordingListener one;
        device.addListener(&one);
        device.updateCapture(false);
        ASSERT_TRUE(mictest::waitFor([&] { return inputs.running(); }));
        EXPECT_EQ(device.format().m_sampleCount, c.samples);
        EXPECT_EQ(inputs.rates.back(), uint32_t(c.rate * 1000));
        const std::vector<int16_t> tone = sineTone(c.rate * 1000, c.samples / (c.rate * 1000.0));
        ASSERT_EQ(tone.size(), size_t(c.samples));
        ASSERT_TRUE(frame(tone));
        const auto received = one.received();
        one.weight = 0;
        device.updateCapture(false);
        device.removeListener(&one);
        ASSERT_FALSE(device.isCapturing());
        ASSERT_EQ(received.size(), 1u) << c.rate;
        ASSERT_EQ(received[0].payload.size(), c.bytes) << c.rate;
        EXPECT_EQ(received[0].payload[0], c.word);
        // Decoded back by the player's decompressor.
        std::vector<uint8_t> body(received[0].payload.begin() + 1, received[0].payload.end());
        media::SSound sound;
        sound.m_format = c.word;
        sound.m_data = body.data();
        sound.m_dataLength = int32_t(body.size());
        sound.m_sampleCount = c.samples;
        sound.m_complete = true;
        media::CNellyDecomp decomp;
        decomp.setSound(&sound, true, false);
        std::vector<int16_t> decoded(size_t(c.samples));
        EXPECT_EQ(decomp.decompress(decoded.data(), c.samples), c.samples);
        EXPECT_EQ(decoded, nellyDecodeBlocks(nellyEncodeSamples(tone)));
    }
}

TEST_F(MicrophoneCaptureTest, SpeexPacketsCodeTheirFramesAndDecode)
{
    device.setCodec("speex");
    device.setFramesPerPacket(2);
    device.setSilenceLevel(0, 2000);
    start();
    EXPECT_EQ(device.format().m_format, 0xB2u);
    EXPECT_EQ(device.format().m_sampleCount, 640);
    EXPECT_EQ(inputs.rates.back(), 16000u);
    ASSERT_TRUE(frame(speexTone(2)));
    const auto received = listener.received();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_GT(received[0].payload.size(), 1u);
    EXPECT_EQ(received[0].payload[0], 0xB2);
    std::vector<uint8_t> body(received[0].payload.begin() + 1, received[0].payload.end());
    media::SSound sound;
    sound.m_format = 0xB2;
    sound.m_data = body.data();
    sound.m_dataLength = int32_t(body.size());
    sound.m_complete = true;
    media::CSpeexDecomp decomp;
    decomp.setSound(&sound, true, false);
    std::vector<int16_t> decoded(640);
    EXPECT_EQ(decomp.decompress(decoded.data(), 640), 640);
}

TEST_F(MicrophoneCaptureTest, SpeexCodesSilenceAsTheNoiseTableAndSkipsThePreprocessorAtLevelZero)
{
    device.setCodec("speex");
    device.setFramesPerPacket(2);
    device.setSilenceLevel(0, 2000);
    device.setNoiseSuppressionLevel(0);
    start();
    const std::vector<int16_t> tone = speexTone(2);
    ASSERT_TRUE(frame(tone));
    ASSERT_TRUE(frame(int16_t(0)));
    std::vector<int16_t> noise(640);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = device.noiseTable()[i % 320];
    std::vector<int16_t> both = tone;
    both.insert(both.end(), noise.begin(), noise.end());
    // The same encoder history: the tone's packet, then the noise's.
    void* encoder = speex_encoder_init(&speex_wb_mode);
    spx_int32_t value = 6;
    speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &value);
    value = 1;
    speex_encoder_ctl(encoder, SPEEX_SET_VAD, &value);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<std::vector<uint8_t>> expected;
    for (size_t packet = 0; packet < 2; ++packet) {
        speex_bits_reset(&bits);
        for (size_t f = 0; f < 2; ++f)
            speex_encode_int(encoder, both.data() + packet * 640 + f * 320, &bits);
        std::vector<uint8_t> out(1, 0xB2);
        out.resize(size_t(speex_bits_nbytes(&bits)) + 1);
        speex_bits_write(&bits, reinterpret_cast<char*>(out.data() + 1), int(out.size() - 1));
        expected.push_back(out);
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    const auto received = listener.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].payload, expected[0]) << "level 0: no preprocessing";
    EXPECT_EQ(received[1].payload, expected[1]) << "pure silence is coded as the noise table";
}

TEST_F(MicrophoneCaptureTest, SilenceLevelZeroNeverGoesSilent)
{
    device.setSilenceLevel(0, 0);
    start();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(frame(int16_t(0)));
    EXPECT_FALSE(device.silent());
    EXPECT_EQ(listener.received().size(), 4u);
    EXPECT_EQ(emptyMessages(), 0u);
    EXPECT_EQ(listener.activityChanges.load(), 1) << "only the first speech frame";
}

TEST_F(MicrophoneCaptureTest, TimeoutZeroGoesSilentOnTheSecondQuietFrameWithOneEmptyMessage)
{
    device.setSilenceLevel(10, 0);
    start();
    ASSERT_TRUE(frame(int16_t(4000)));
    EXPECT_FALSE(device.silent());
    ASSERT_TRUE(frame(int16_t(10)));
    EXPECT_FALSE(device.silent()) << "the first quiet frame only starts the silence clock";
    EXPECT_EQ(emptyMessages(), 0u);
    ASSERT_TRUE(frame(int16_t(10)));
    EXPECT_TRUE(device.silent());
    ASSERT_TRUE(frame(int16_t(10)));
    EXPECT_EQ(emptyMessages(), 1u);
    EXPECT_EQ(listener.received().size(), 3u) << "speech, a quiet frame before the timeout, the end";
    EXPECT_EQ(listener.activityChanges.load(), 2);
}

TEST_F(MicrophoneCaptureTest, ALevelEqualToTheThresholdIsSpeech)
{
    // 25 % of 16,384 is 4,096.
    device.setSilenceLevel(25, 0);
    start();
    ASSERT_TRUE(frame(int16_t(4095)));
    EXPECT_TRUE(device.silent());
    ASSERT_TRUE(frame(int16_t(4096)));
    EXPECT_FALSE(device.silent());
    EXPECT_EQ(device.activityLevel(), 4096.0f);
}

TEST_F(MicrophoneCaptureTest, GainClampsInsteadOfWrapping)
{
    device.setGain(100);
    device.setSilenceLevel(0, 2000);
    listener.sampleData = true;
    start();
    std::vector<int16_t> samples(256, 5000);
    samples[1] = -5000;
    ASSERT_TRUE(frame(samples));
    Gelmo::CriticalSectionGuard guard(device.sampleLock());
    ASSERT_EQ(device.sampleBufferLength(), 512u);
    int16_t first[2];
    std::memcpy(first, device.sampleBuffer(), sizeof first);
    EXPECT_EQ(first[0], 32767);
    EXPECT_EQ(first[1], -32768);
}

TEST_F(MicrophoneCaptureTest, TimestampsFollowSampleCountsAndRestartAfterAStall)
{
    device.setSilenceLevel(0, 2000);
    start();
    const uint32_t now = Gelmo::timerMilliseconds();
    ASSERT_TRUE(frame(int16_t(100)));
    ASSERT_TRUE(frame(int16_t(100)));
    ASSERT_TRUE(frame(int16_t(100)));
    clock.advanceMs(1000);
    ASSERT_TRUE(frame(int16_t(100)));
    const auto received = listener.received();
    ASSERT_EQ(received.size(), 4u);
    // 256 samples at 8 kHz last 32 ms.
    EXPECT_EQ(received[0].timestamp, now);
    EXPECT_EQ(received[1].timestamp, now + 32);
    EXPECT_EQ(received[2].timestamp, now + 64);
    EXPECT_EQ(received[3].timestamp, now + 1000) << "behind the clock: a new run at the clock";
}

TEST_F(MicrophoneCaptureTest, SampleDataCountsFromItsEnablingAndSkipsSilentSamples)
{
    device.setSilenceLevel(50, 2000);
    start();
    ASSERT_TRUE(frame(int16_t(100)));
    EXPECT_EQ(device.samplePosition(), 0) << "not wanted: nothing counted";
    listener.sampleData = true;
    device.updateCapture(false);
    EXPECT_TRUE(device.sampleDataEnabled());
    ASSERT_TRUE(frame(int16_t(100)));
    {
        Gelmo::CriticalSectionGuard guard(device.sampleLock());
        EXPECT_EQ(device.samplePosition(), 256);
        EXPECT_EQ(device.sampleBufferLength(), 0u) << "a silent frame only advances the position";
    }
    ASSERT_TRUE(frame(int16_t(10000)));
    Gelmo::CriticalSectionGuard guard(device.sampleLock());
    EXPECT_EQ(device.samplePosition(), 512);
    EXPECT_EQ(device.sampleBufferLength(), 512u);
    EXPECT_EQ(device.sampleBufferCapacity(), 2048u);
}

TEST_F(MicrophoneCaptureTest, APendingFormatReopensBetweenFramesAndFallsBackToTheActiveOne)
{
    device.setSilenceLevel(0, 2000);
    start();
    ASSERT_TRUE(frame(int16_t(100)));
    device.setRate(16);
    ASSERT_TRUE(frame(int16_t(100))) << "dropped: the format changes";
    EXPECT_EQ(listener.received().size(), 1u);
    EXPECT_EQ(inputs.rates.back(), 16000u);
    EXPECT_EQ(device.format().m_sampleCount, 768);
    EXPECT_EQ(device.activeFormat(), 0x42);
    ASSERT_TRUE(frame(int16_t(100)));
    ASSERT_EQ(listener.received().size(), 2u);
    EXPECT_EQ(listener.received()[1].payload.size(), 193u);

    // 22 kHz cannot be had: the active 16 kHz format opens again.
    inputs.refusedRates = {22050};
    device.setRate(22);
    ASSERT_TRUE(frame(int16_t(100)));
    EXPECT_EQ(inputs.rates.back(), 16000u);
    EXPECT_EQ(device.format().m_format, 0x42u);
    EXPECT_EQ(device.pendingFormat(), MicrophoneDevice::kNoFormat);
    EXPECT_TRUE(device.isCapturing());
}

TEST_F(MicrophoneCaptureTest, WithoutASourceTheThreadEndsAndTheLevelStaysUnknown)
{
    inputs.allowed = false;
    device.addListener(&listener);
    device.updateCapture(false);
    EXPECT_TRUE(mictest::waitFor([&] { return !device.isCapturing(); }));
    EXPECT_EQ(device.activityLevelPercent(), -1);
}

TEST_F(MicrophoneCaptureTest, TheLastConsumerGoingStopsTheThreadPromptly)
{
    start();
    EXPECT_TRUE(device.isCapturing());
    device.updateCapture(true);
    EXPECT_FALSE(device.isCapturing()) << "a consumer about to go no longer counts";
    device.updateCapture(false);
    ASSERT_TRUE(mictest::waitFor([&] { return inputs.running(); }));
    const auto began = std::chrono::steady_clock::now();
    listener.weight = 0;
    device.updateCapture(false);
    EXPECT_FALSE(device.isCapturing());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(2000));
    EXPECT_FALSE(inputs.running()) << "the source stops with the thread";
    EXPECT_EQ(device.activityLevelPercent(), -1);
}

} // namespace
} // namespace vello

namespace vello {
namespace {

using mictest::HandInputs;
using mictest::RecordingListener;

TEST(MicrophoneEchoTest, EchoSuppressionHalvesTheGainWhileTheMixerPlaysButReportsTheUndampedLevel)
{
    livetest::HandClock clock;
    clock.advanceMs(5000);
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    ASSERT_TRUE(Gelmo::GCHeap::create({}));
    CTGlobals globals;
    globals.init();
    ASSERT_TRUE(globals.globalLock);
    // Built by the first reference, torn down (the mixer with it) by the last.
    globals.addRef();
    HandInputs inputs;
    {
        MicrophoneDevice device(0, 50, true, &globals);
        device.setCaptureInputs(&inputs);
        device.setSilenceLevel(0, 2000);
        RecordingListener listener;
        listener.sampleData = true;
        device.addListener(&listener);
        device.updateCapture(false);
        ASSERT_TRUE(mictest::waitFor([&] { return inputs.running(); }));
        auto frame = [&] {
            const uint64_t before = device.framesCaptured();
            return inputs.push(std::vector<int16_t>(256, 4000))
                && mictest::waitFor([&] { return device.framesCaptured() > before; });
        };
        auto lastSample = [&] {
            Gelmo::CriticalSectionGuard guard(device.sampleLock());
            int16_t sample = 0;
            std::memcpy(&sample, device.sampleBuffer() + device.sampleBufferLength() - 2, 2);
            return sample;
        };
        ASSERT_TRUE(frame());
        EXPECT_EQ(lastSample(), 4000);
        PlatformSoundMix* mix = globals.getSoundMix();
        ASSERT_TRUE(mix->openQueue(0));
        ASSERT_TRUE(frame());
        EXPECT_EQ(lastSample(), 2000) << "damped while the mixer's output is open";
        EXPECT_EQ(device.activityLevel(), 4000.0f) << "the level before the damping";
        mix->closeQueue();
        device.setUseEchoSuppression(false, true);
        ASSERT_TRUE(mix->openQueue(0));
        ASSERT_TRUE(frame());
        EXPECT_EQ(lastSample(), 4000) << "no suppression, no damping";
        mix->closeQueue();
        listener.weight = 0;
        listener.sampleData = false;
        device.updateCapture(false);
        device.removeListener(&listener);
    }
    globals.release();
    globals.shutdown();
    Gelmo::GCHeap::destroy();
}

} // namespace
} // namespace vello
