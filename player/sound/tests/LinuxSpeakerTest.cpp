// The Linux speaker: the lazy start at the second buffer, priming with the waiting
// buffers or with silence, buffers that wait while paused, silence with nothing waiting,
// stops and restarts in a new format, and the period size of each format.
#include "player/sound/tests/LiveAudioTestSupport.h"

namespace vello::livetest {
namespace {

class LinuxSpeakerTest : public LiveAudioTest {
protected:
    LinuxSpeakerTest() { speaker = makeSpeaker(); }

    // A buffer of `bytes` bytes, each `fill`, lasting `ms`.
    OutputBuffer* buffer(uint8_t fill, uint32_t bytes = 64, uint32_t ms = 10)
    {
        OutputBuffer* b = speaker->takeFreeBuffer(bytes);
        std::memset(b->samples(), fill, bytes);
        b->byteCount = bytes;
        b->durationMs = ms;
        return b;
    }
    std::vector<uint8_t> bytes(uint8_t fill, size_t count = 64) { return std::vector<uint8_t>(count, fill); }
    std::vector<uint8_t> silence() { return std::vector<uint8_t>(LinuxSpeaker::periodBytesOf(lastOutput()->format()), 0); }
};

TEST_F(LinuxSpeakerTest, TheSecondBufferStartsOutputPrimedWithBothWaitingBuffers)
{
    LinuxSpeaker& s = linuxSpeaker();
    s.play(buffer(1));
    EXPECT_FALSE(s.isRunning());
    EXPECT_TRUE(outputs.made.empty()) << "the first buffer alone never starts output";
    s.play(buffer(2));
    ASSERT_TRUE(s.isRunning());
    ASSERT_EQ(outputs.made.size(), 1u);
    EXPECT_EQ(s.waitingCount(), 0u);
    PumpedOutputs::Recording* output = lastOutput();
    output->pump(3);
    ASSERT_EQ(output->played.size(), 3u);
    EXPECT_EQ(output->played[0], bytes(1)) << "the older buffer first";
    EXPECT_EQ(output->played[1], bytes(2));
    EXPECT_EQ(output->played[2], silence()) << "nothing waits: a full-size period of silence";
    output->pump(2);
    EXPECT_EQ(output->played[4], silence());
}

TEST_F(LinuxSpeakerTest, BuffersHandedOverWhilePausedPlayInOrderAfterResume)
{
    LinuxSpeaker& s = linuxSpeaker();
    s.pause();
    s.play(buffer(1));
    s.play(buffer(2));
    ASSERT_TRUE(s.isRunning()) << "a paused speaker starts too, on silence";
    EXPECT_EQ(s.waitingCount(), 2u);
    s.play(buffer(3));
    PumpedOutputs::Recording* output = lastOutput();
    output->pump(2);
    EXPECT_EQ(output->played[0], silence());
    EXPECT_EQ(output->played[1], silence());
    EXPECT_EQ(s.waitingCount(), 3u);
    EXPECT_TRUE(s.sync());
    s.resume();
    output->pump(5);
    // The two silent primes were refilled with silence while paused; then the buffers.
    ASSERT_EQ(output->played.size(), 7u);
    EXPECT_EQ(output->played[4], bytes(1));
    EXPECT_EQ(output->played[5], bytes(2));
    EXPECT_EQ(output->played[6], bytes(3));
    EXPECT_EQ(s.waitingCount(), 0u);
}

TEST_F(LinuxSpeakerTest, StopReturnsWaitingBuffersAndTwoMoreRestartInTheNewFormat)
{
    LinuxSpeaker& s = linuxSpeaker();
    s.pause();
    s.play(buffer(1, 64, 10));
    s.play(buffer(2, 64, 10));
    ASSERT_TRUE(s.isRunning());
    EXPECT_EQ(lastOutput()->format(), (platform::SpeakerFormat{8'000, 1, 16}));
    s.stop();
    EXPECT_FALSE(s.isRunning());
    EXPECT_EQ(s.waitingCount(), 0u) << "a running stop gives every waiting buffer back";
    EXPECT_EQ(s.handedOver(), 0u);

    // The owner now plays 8-bit stereo at 22,050 Hz: the next output opens so.
    speaker->acceptMessage(audioMessage(0x39, std::vector<uint8_t>(64, 0x80), 0), nullptr, nullptr);
    ASSERT_FALSE(s.isRunning());
    s.play(buffer(4));
    ASSERT_TRUE(s.isRunning());
    ASSERT_EQ(outputs.made.size(), 2u);
    EXPECT_EQ(lastOutput()->format(), (platform::SpeakerFormat{22'050, 2, 8}));
    EXPECT_EQ(lastOutput()->periodBytes(), 16'384u);
}

TEST_F(LinuxSpeakerTest, StopBeforeAnyStartKeepsTheWaitingBuffers)
{
    LinuxSpeaker& s = linuxSpeaker();
    s.play(buffer(1));
    s.stop();
    EXPECT_EQ(s.waitingCount(), 1u);
    EXPECT_EQ(s.handedOver(), 1u);
    s.play(buffer(2));
    EXPECT_TRUE(s.isRunning());
    // A close gives back what waits, so that the owner may free its buffers.
    s.stop();
    s.play(buffer(3));
    s.close();
    EXPECT_EQ(s.waitingCount(), 0u);
}

TEST_F(LinuxSpeakerTest, PeriodSizesFollowTheOwnersFormat)
{
    struct Case {
        platform::SpeakerFormat format;
        uint32_t bytes;
    };
    const Case cases[] = {
        {{8'000, 1, 16}, 16'384},
        {{44'100, 2, 16}, 8'192},
        {{11'025, 1, 8}, 32'768},
        {{22'050, 2, 8}, 16'384},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinuxSpeaker::periodBytesOf(c.format), c.bytes) << c.format.sampleRate << " Hz";
    // Nellymoser 8 kHz, 16-bit mono: 8,192 frames a period, about 1.02 s.
    const platform::SpeakerFormat first = LinuxSpeaker::formatOf(*speaker);
    EXPECT_EQ(first, (platform::SpeakerFormat{8'000, 1, 16}));
    EXPECT_EQ(LinuxSpeaker::periodBytesOf(first) / first.bytesPerFrame(), 8'192u);
}

TEST_F(LinuxSpeakerTest, NoOutputLeavesTheSpeakerStoppedAndTryingAgain)
{
    manager.setOutputs(nullptr);
    std::unique_ptr<CoreSpeaker> silent = makeSpeaker();
    auto& s = *static_cast<LinuxSpeaker*>(silent->speaker());
    OutputBuffer* a = silent->takeFreeBuffer(8);
    a->byteCount = 8;
    a->durationMs = 1;
    s.play(a);
    OutputBuffer* b = silent->takeFreeBuffer(16);
    b->byteCount = 16;
    b->durationMs = 1;
    s.play(b);
    EXPECT_FALSE(s.isRunning());
    EXPECT_EQ(s.handedOver(), 2u);
    EXPECT_EQ(s.waitingCount(), 2u);
}

} // namespace
} // namespace vello::livetest
