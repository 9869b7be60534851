// The microphone device: its settings and readings, the encoder of its frames and the
// fan-out to its listeners.
#include "player/sound/MicrophoneDevice.h"
#include "player/sound/tests/LiveAudioTestSupport.h"
#include "player/sound/tests/MicrophoneTestSupport.h"

#include "media/audio/NellyDecomp.h"
#include "media/audio/SpeexDecomp.h"

#include <speex/speex.h>

#include <gtest/gtest.h>

#include <cmath>

namespace vello {
namespace {

using mictest::HandInputs;
using mictest::RecordingListener;

TEST(MicrophoneDeviceTest, ANewDeviceReadsItsDefaults)
{
    MicrophoneDevice device(0, 50, false, nullptr);
    EXPECT_EQ(device.rateKHz(), 8);
    EXPECT_EQ(device.gain(), 50);
    EXPECT_EQ(device.gainFactor(), 1.0f);
    EXPECT_EQ(device.silenceLevel(), 10);
    EXPECT_EQ(device.silenceTimeout(), 2000);
    EXPECT_EQ(device.getCodec(), "nellymoser");
    EXPECT_EQ(device.framesPerPacket(), 2);
    EXPECT_EQ(device.encodeQuality(), 6);
    EXPECT_EQ(device.noiseSuppressionLevel(), -30);
    EXPECT_TRUE(device.enableVAD());
    EXPECT_EQ(device.activityLevel(), -1.0f);
    EXPECT_EQ(device.activityLevelPercent(), -1);
    EXPECT_TRUE(device.silent());
    EXPECT_EQ(device.pendingFormat(), 0x52);
    EXPECT_EQ(device.activeFormat(), 0x66);
    EXPECT_EQ(device.format().m_format, 0x52u);
    EXPECT_EQ(device.format().m_sampleCount, 256);
    EXPECT_EQ(device.captureRate(), 8000);
    for (int32_t i = 0; i < MicrophoneDevice::kNoiseTableSamples; ++i)
        ASSERT_TRUE(device.noiseTable()[i] >= 0 && device.noiseTable()[i] <= 2) << i;
}

TEST(MicrophoneDeviceTest, RateStepsAndFormatWords)
{
    struct Case {
        int32_t asked;
        int32_t rateKHz;
        int32_t word;
    };
    static constexpr Case kNelly[] = {
        {7, 8, 0x52}, {12, 16, 0x42}, {23, 44, 0x6E}, {0, 5, 0x62}, {-4, 5, 0x62}, {11, 11, 0x66}, {22, 22, 0x6A},
    };
    MicrophoneDevice device(0, 50, false, nullptr);
    for (const Case& c : kNelly) {
        device.setRate(c.asked);
        EXPECT_EQ(device.rateKHz(), c.rateKHz) << c.asked;
        EXPECT_EQ(device.pendingFormat(), c.word) << c.asked;
    }
    ASSERT_EQ(device.setCodec("speex"), 0);
    device.setRate(11);
    EXPECT_EQ(device.rateKHz(), 16);
    EXPECT_EQ(device.pendingFormat(), 0xB6);
    device.setFramesPerPacket(3);
    EXPECT_EQ(device.pendingFormat(), 0xB2);
    EXPECT_EQ(device.framesPerPacket(), 3);
    device.setFramesPerPacket(0);
    EXPECT_EQ(device.framesPerPacket(), 1);
    device.setFramesPerPacket(12);
    EXPECT_EQ(device.framesPerPacket(), 8);
    device.setEncodeQuality(14);
    EXPECT_EQ(device.encodeQuality(), 10);
    // Back to Nellymoser keeps the Speex rate of 16.
    ASSERT_EQ(device.setCodec("nellymoser"), 0);
    EXPECT_EQ(device.pendingFormat(), 0x42);
}

TEST(MicrophoneDeviceTest, CodecNamesFoldAndUnknownOnesChangeNothing)
{
    MicrophoneDevice device(0, 50, false, nullptr);
    EXPECT_EQ(device.setCodec("mp3"), 1);
    EXPECT_EQ(device.getCodec(), "nellymoser");
    // The same codec again leaves even the pending format alone.
    device.setRate(8);
    device.setFramesPerPacket(5);
    EXPECT_EQ(device.framesPerPacket(), 2) << "Nellymoser ignores frames per packet";
    device.setEncodeQuality(3);
    device.setEnableVAD(false);
    device.setNoiseSuppressionLevel(-10);
    EXPECT_EQ(device.encodeQuality(), 6);
    EXPECT_TRUE(device.enableVAD());
    EXPECT_EQ(device.noiseSuppressionLevel(), -30);
    EXPECT_EQ(device.setCodec("SPEEX"), 0);
    EXPECT_EQ(device.getCodec(), "speex");
    EXPECT_EQ(device.pendingFormat(), 0xB0);
    device.setFramesPerPacket(4);
    EXPECT_EQ(device.pendingFormat(), 0xB2);
    EXPECT_EQ(device.setCodec("Speex"), 0);
    EXPECT_EQ(device.pendingFormat(), 0xB2);
    device.setEnableVAD(false);
    EXPECT_FALSE(device.enableVAD());
    device.setNoiseSuppressionLevel(12);
    EXPECT_EQ(device.noiseSuppressionLevel(), 0);
    device.setNoiseSuppressionLevel(-12);
    EXPECT_EQ(device.noiseSuppressionLevel(), -12);
}

TEST(MicrophoneDeviceTest, SilenceGainAndEchoSettingsClamp)
{
    MicrophoneDevice device(0, 50, true, nullptr);
    device.setSilenceLevel(-5, -1);
    EXPECT_EQ(device.silenceLevel(), 0);
    EXPECT_EQ(device.silenceTimeout(), 2000);
    device.setSilenceLevel(150, -7);
    EXPECT_EQ(device.silenceLevel(), 100);
    EXPECT_EQ(device.silenceTimeout(), 0);
    device.setGain(0.0005);
    EXPECT_EQ(device.gain(), 0);
    EXPECT_EQ(device.gainFactor(), 0.0f);
    device.setGain(250);
    EXPECT_EQ(device.gain(), 100);
    EXPECT_EQ(device.gainFactor(), 10.0f);
    device.setGain(25);
    EXPECT_NEAR(device.gainFactor(), 0.316f, 0.001f);

    EXPECT_TRUE(device.useEchoSuppression());
    device.setUseEchoSuppression(false, false);
    EXPECT_FALSE(device.useEchoSuppression()) << "the store's setting applies until a script sets one";
    device.setUseEchoSuppression(false, true);
    device.setUseEchoSuppression(true, false);
    EXPECT_FALSE(device.useEchoSuppression()) << "a script's setting, even the same value, beats the store's";
}

TEST(MicrophoneDeviceTest, SpeexCaptureRateFollowsTheRate)
{
    MicrophoneDevice device(0, 50, false, nullptr);
    EXPECT_EQ(device.captureRate(), 8000);
    device.setCodec("speex");
    EXPECT_EQ(device.captureRate(), 8000) << "the format applies at the next open";
}

// ---- The fan-out.

TEST(MicrophoneDeviceTest, FanOutClonesForAllButTheLastListener)
{
    MicrophoneDevice device(0, 50, false, nullptr);
    RecordingListener last;
    RecordingListener idle;
    RecordingListener first;
    idle.weight = 0;
    device.addListener(&last);
    device.addListener(&idle);
    device.addListener(&first);
    ASSERT_EQ(device.listeners(), &first);

    auto message = std::make_unique<media::QKMessage>(3);
    message->setDataSize(3);
    message->payload()[0] = 0x52;
    const media::QKMessage* original = message.get();
    device.deliverToListeners(std::move(message), 77);
    ASSERT_EQ(first.received().size(), 1u);
    EXPECT_NE(first.received()[0].address, original) << "not last: a clone";
    EXPECT_EQ(first.received()[0].payload, (std::vector<uint8_t>{0x52, 0, 0}));
    EXPECT_EQ(first.received()[0].timestamp, 77u);
    EXPECT_TRUE(idle.received().empty());
    ASSERT_EQ(last.received().size(), 1u);
    EXPECT_EQ(last.received()[0].address, original) << "the last listener takes the message itself";

    // The last listener without a consumer: the others get clones, the message is freed.
    last.weight = 0;
    device.deliverToListeners(std::make_unique<media::QKMessage>(1), 78);
    EXPECT_EQ(first.received().size(), 2u);
    EXPECT_EQ(last.received().size(), 1u);
    device.deliverToListeners(nullptr, 79);
    EXPECT_EQ(first.received().size(), 2u);

    device.removeListener(&idle);
    device.removeListener(&idle);
    EXPECT_EQ(first.m_deviceNext, &last);
    device.removeListener(&first);
    device.removeListener(&last);
    EXPECT_EQ(device.listeners(), nullptr);
}

TEST(MicrophoneDeviceTest, ActivityPercentScalesAndCaps)
{
    // Measured through the capture thread: a frame of constant samples has that level.
    livetest::HandClock clock;
    struct Case {
        int16_t sample;
        int32_t percent;
    };
    static constexpr Case kCases[] = {{8192, 50}, {20000, 100}, {0, 0}, {1638, 9}};
    HandInputs inputs;
    MicrophoneDevice device(0, 50, false, nullptr);
    device.setCaptureInputs(&inputs);
    device.setSilenceLevel(0, 2000);
    RecordingListener listener;
    device.addListener(&listener);
    device.updateCapture(false);
    ASSERT_TRUE(mictest::waitFor([&] { return inputs.running(); }));
    for (const Case& c : kCases) {
        const uint64_t before = device.framesCaptured();
        ASSERT_TRUE(inputs.push(std::vector<int16_t>(256, c.sample)));
        ASSERT_TRUE(mictest::waitFor([&] { return device.framesCaptured() > before; }));
        EXPECT_EQ(device.activityLevelPercent(), c.percent) << c.sample;
    }
    listener.weight = 0;
    device.updateCapture(false);
    EXPECT_FALSE(device.isCapturing());
    EXPECT_EQ(device.activityLevelPercent(), -1);
    device.removeListener(&listener);
}

} // namespace
} // namespace vello
