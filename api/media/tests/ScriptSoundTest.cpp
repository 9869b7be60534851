// Sounds that script code generates: the "sampleData" requests a channel sends while its
// ring has room, the ring's size as deliveries grow, malformed and short deliveries, and
// a sine written by a listener and mixed into a WAV file.

#include "MediaApiTest.h"

#include "testsupport/SoundTestSupport.h"

#include "platform/AudioOutput.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace ovrik::test {
namespace {

constexpr double kPi = 3.141592653589793;

class ScriptSoundTest : public MediaApiTest {
protected:
    // Frames a listener writes on its n-th call (from 0), as left and right floats; the
    // bytes it writes when `bytes` answers a count for that call.
    std::function<std::vector<float>(int32_t call)> frames;
    std::function<int32_t(int32_t call)> bytes;
    // The `position` of every event, in order.
    std::vector<double> positions;

    // A Sound that plays as one script code generates, with its listener registered.
    SoundObject* scriptSound()
    {
        SoundObject* made = sound();
        ByteArrayObject* data = nullptr;
        EXPECT_EQ(asMovie([&] {
                      data = static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
                  }),
                  nullptr);
        made->setSampleData(data);
        made->m_sound.m_format = media::kSoundScript | 0xF;
        made->m_sound.m_dataLength = SoundObject::kUnknownSampleCount;
        made->m_sound.m_buffering = true;
        RecordingFunction* listener = function("sampleData");
        recordings.recordings[listener].action = [this, made](Atom event) {
            const int32_t call = int32_t(positions.size());
            positions.push_back(AvmCore::toNumber(toplevel->getPublicProperty(event, str("position"))));
            ByteArray& array = made->sampleData()->byteArray();
            if (bytes) {
                const int32_t count = bytes(call);
                if (count >= 0) {
                    for (int32_t i = 0; i < count; ++i)
                        array.writeByte(0);
                    return;
                }
            }
            for (float value : frames(call))
                array.writeFloat(value);
        };
        EXPECT_TRUE(add(made, "sampleData", listener));
        return made;
    }
    media::CScriptDecomp* ringOf(SoundChannelObject* channel)
    {
        return media::CScriptDecomp::of(channel->channel()->decompressor());
    }
};

using media::soundtest::NumberedFrames;

// Whether `out` continues the numbered stream from `expected` for `count` frames.
::testing::AssertionResult continues(const std::vector<int16_t>& out, size_t from, int32_t count, int32_t& expected)
{
    for (int32_t i = 0; i < count; ++i, ++expected) {
        const int16_t want = int16_t(expected % 32768);
        const size_t at = from + size_t(2 * i);
        if (at + 1 >= out.size() || out[at] != want || out[at + 1] != -want)
            return ::testing::AssertionFailure() << "output frame " << (from / 2 + size_t(i)) << " is not frame "
                                                 << expected;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ScriptSoundTest, DeliveriesOf2048FramesKeepARingOf4096AndAreAskedForBelow2048)
{
    NumberedFrames stream;
    frames = [&](int32_t) { return stream.next(2048); };
    SoundChannelObject* channel = play(scriptSound());
    ASSERT_NE(channel, nullptr);
    media::CScriptDecomp* ring = ringOf(channel);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(positions.size(), 1u) << "2,048 buffered is enough for a ring of 4,096";
    EXPECT_EQ(ring->ringSize(), 4096);
    EXPECT_EQ(ring->framesBuffered(), 2048);
    for (int i = 0; i < 3; ++i)
        pass();
    EXPECT_EQ(positions, (std::vector<double>{0, 2048, 4096, 6144})) << "asked again each time the pass drained it";
    int32_t expected = 0;
    EXPECT_TRUE(continues(mixed(), 0, 3 * 2048, expected));
}

TEST_F(ScriptSoundTest, TheLargestDeliveryKeepsBeingAskedForIntoARingOf44099)
{
    NumberedFrames stream;
    frames = [&](int32_t) { return stream.next(8192); };
    SoundChannelObject* channel = play(scriptSound());
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(ringOf(channel)->ringSize(), 44099);
    EXPECT_EQ(positions.size(), 5u) << "asked while fewer than 44,099 - 8,192 frames are buffered";
    pass(5);
    EXPECT_EQ(positions.size(), 6u);
    int32_t expected = 0;
    EXPECT_TRUE(continues(mixed(), 0, 5 * 2048, expected));
}

TEST_F(ScriptSoundTest, GrowingFrom4096To8192PlaysTheBufferedFramesInOrder)
{
    // Four deliveries of 4,096 (the fourth wraps the ring of 15,834 while the pass reads
    // behind it), then 8,192 each: the ring grows to 44,099 across the wrap.
    NumberedFrames stream;
    frames = [&](int32_t call) { return stream.next(call < 4 ? 4096 : 8192); };
    SoundChannelObject* channel = play(scriptSound());
    ASSERT_NE(channel, nullptr);
    media::CScriptDecomp* ring = ringOf(channel);
    EXPECT_EQ(ring->ringSize(), 15834);
    std::vector<int32_t> sizes;
    for (int i = 0; i < 30; ++i) {
        pass();
        sizes.push_back(ring->ringSize());
    }
    EXPECT_EQ(sizes.front(), 15834);
    EXPECT_EQ(sizes.back(), 44099);
    EXPECT_GE(positions.size(), 6u);
    int32_t expected = 0;
    EXPECT_TRUE(continues(mixed(), 0, 30 * 2048, expected)) << "no stale frame, no frame lost";
}

TEST_F(ScriptSoundTest, MalformedDataIsRangeError2004ReportedAsUncaughtAndTheSoundEndsAfterItsBuffer)
{
    RecordingTraceOutput output;
    core.setTraceOutput(&output);
    NumberedFrames stream;
    frames = [&](int32_t) { return stream.next(2048); };
    bytes = [](int32_t call) { return call == 1 ? 12 : -1; };
    SoundChannelObject* channel = play(scriptSound());
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(add(channel, "soundComplete", function("complete")));
    pass();
    EXPECT_EQ(positions.size(), 2u);
    int reports = 0;
    for (const std::string& line : output.lines)
        reports += line.find("Error #2004") != std::string::npos;
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(ringOf(channel)->scriptStopped());
    pass();
    EXPECT_EQ(positions.size(), 2u) << "never asked again";
    EXPECT_EQ(mix->firstChannel(), nullptr) << "ended after the 2,048 frames it had";
    player.frameTick().dispatchSoundCompletions();
    EXPECT_EQ(calls, (std::vector<std::string>{"sampleData", "sampleData", "complete"}));
    int32_t expected = 0;
    EXPECT_TRUE(continues(mixed(), 0, 2048, expected));
    core.setTraceOutput(nullptr);
}

TEST_F(ScriptSoundTest, AShortDeliveryEndsTheSoundAfterItsFrames)
{
    NumberedFrames stream;
    frames = [&](int32_t) { return stream.next(2047); };
    SoundChannelObject* channel = play(scriptSound());
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(ringOf(channel)->scriptStopped()) << "fewer than 2,048 frames: no more will come";
    pass();
    EXPECT_EQ(positions.size(), 1u);
    EXPECT_EQ(mix->firstChannel(), nullptr);
    const std::vector<int16_t> out = mixed();
    int32_t expected = 0;
    EXPECT_TRUE(continues(out, 0, 2047, expected));
    EXPECT_EQ(out[2 * 2047], 0) << "silence after the last frame";
    EXPECT_TRUE(channel->channel()->isCompleted());
}

TEST_F(ScriptSoundTest, AHandlerThatStopsItsChannelEndsTheRequests)
{
    SoundChannelObject* channel = nullptr;
    NumberedFrames stream;
    frames = [&](int32_t call) {
        if (call == 1)
            channel->stop();
        return stream.next(2048);
    };
    channel = play(scriptSound());
    ASSERT_NE(channel, nullptr);
    pass(3);
    EXPECT_EQ(positions.size(), 2u);
    EXPECT_EQ(channel->channel(), nullptr);
    EXPECT_EQ(mix->firstChannel(), nullptr);
}

TEST_F(ScriptSoundTest, ASineWrittenByItsListenerIsWhatTheWavFileHolds)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tarmo-script-sine-" + std::to_string(::getpid()) + ".wav"))
                                 .string();
    platform::WavAudioOutput wav(path);
    useOutput(wav);
    std::vector<float> written;
    frames = [&](int32_t call) {
        const int32_t count = call < 10 ? 2048 : 1000;
        std::vector<float> pairs;
        for (int32_t i = 0; i < count; ++i) {
            const double t = double(written.size() / 2) / 44100;
            pairs.push_back(float(0.8 * std::sin(2 * kPi * 440 * t)));
            pairs.push_back(float(0.4 * std::cos(2 * kPi * 660 * t)));
            written.push_back(pairs[pairs.size() - 2]);
            written.push_back(pairs.back());
        }
        return pairs;
    };
    SoundChannelObject* channel = play(scriptSound());
    ASSERT_NE(channel, nullptr);
    for (int i = 0; i < 12 && mix->firstChannel(); ++i)
        pass();
    EXPECT_EQ(mix->firstChannel(), nullptr) << "ended after the short delivery";
    dropMixer();

    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    // The header, then the two priming buffers of silence.
    const size_t start = 44 + 8192 + 128;
    ASSERT_GE(bytes.size(), start + written.size() * 2);
    for (size_t i = 0; i < written.size(); ++i) {
        int16_t sample;
        std::memcpy(&sample, bytes.data() + start + 2 * i, 2);
        ASSERT_EQ(sample, media::CScriptDecomp::toSample(written[i])) << "sample " << i;
    }
}

} // namespace
} // namespace ovrik::test
