// The core speaker: buffering up to the target before it plays, speeding up and dropping
// when too much is queued, format changes, ignored and transform-carrying messages, the
// block values answered and Speex through the jitter buffer.
#include "player/sound/tests/LiveAudioTestSupport.h"

#include "testsupport/VoiceTestSupport.h"

#include "platform/SpeakerOutput.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace vello::livetest {
namespace {

class CoreSpeakerTest : public LiveAudioTest {
protected:
    CoreSpeakerTest() { speaker = makeSpeaker(); }
};

TEST_F(CoreSpeakerTest, FirstMessagesWaitPausedUntilTheTargetIsQueued)
{
    EXPECT_TRUE(speaker->isStarting());
    EXPECT_EQ(sendPcm(0), 40);
    EXPECT_TRUE(linuxSpeaker().isPaused());
    EXPECT_FALSE(linuxSpeaker().isRunning()) << "one buffer never starts the output";
    EXPECT_EQ(sendPcm(40), 40);
    // The second buffer starts the output, on silence while paused.
    ASSERT_TRUE(linuxSpeaker().isRunning());
    EXPECT_TRUE(speaker->isStarting());
    EXPECT_EQ(linuxSpeaker().waitingCount(), 2u);
    EXPECT_EQ(sendPcm(80), 40);
    // 120 ms queued: the target of empty windows.
    EXPECT_FALSE(speaker->isStarting());
    EXPECT_FALSE(linuxSpeaker().isPaused());
    EXPECT_EQ(speaker->bufferedMs(), 120);

    PumpedOutputs::Recording* output = lastOutput();
    output->pump(2);
    // The two silent priming periods played; their refills took the first two buffers.
    ASSERT_EQ(output->played.size(), 2u);
    EXPECT_EQ(output->played[0].size(), LinuxSpeaker::periodBytesOf(output->format()));
    EXPECT_EQ(speaker->bufferedMs(), 40);
    EXPECT_EQ(linuxSpeaker().waitingCount(), 1u);
    output->pump(1);
    ASSERT_EQ(output->played.size(), 3u);
    EXPECT_EQ(output->played[2], pcmBody(kFrames40ms)) << "the first buffer plays as decoded";
}

TEST_F(CoreSpeakerTest, AnEmptyMessageWithAudioBufferedStartsPlayback)
{
    sendPcm(0);
    ASSERT_TRUE(speaker->isStarting());
    ASSERT_TRUE(linuxSpeaker().isPaused());
    speaker->acceptMessage(emptyMessage(40), nullptr, nullptr);
    EXPECT_FALSE(speaker->isStarting());
    EXPECT_FALSE(linuxSpeaker().isPaused());
    EXPECT_TRUE(speaker->lastWasEmpty());
    EXPECT_FALSE(speaker->isPlaying());

    // Without audio buffered an empty message leaves the player waiting.
    std::unique_ptr<CoreSpeaker> fresh = makeSpeaker();
    fresh->acceptMessage(emptyMessage(0), nullptr, nullptr);
    EXPECT_TRUE(fresh->isStarting());
}

TEST_F(CoreSpeakerTest, SpeedCodesFollowTheAudioBufferedAboveTheTarget)
{
    struct Case {
        int32_t bufferedMs;
        int32_t speed;
    };
    // Target 500: nothing up to 1.2 × 500, then 128, 64 above 800, 32 above 1,100, 16
    // above 1,700.
    const Case cases[] = {{600, 0}, {601, 128}, {800, 128}, {801, 64}, {1'100, 64},
                          {1'101, 32}, {1'700, 32}, {1'701, 16}, {2'999, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(CoreSpeaker::speedCode(c.bufferedMs, 500), c.speed) << c.bufferedMs << " ms buffered";
}

TEST_F(CoreSpeakerTest, TooMuchBufferedShiftsThenDrops)
{
    // Nothing plays: the output is never pumped, so the queue grows.
    int32_t queued = 0;
    int sent = 0;
    for (; sent < 400 && speaker->bufferedMs() < 3'000; ++sent)
        queued = sendPcm(uint32_t(sent) * 40);
    ASSERT_GE(speaker->bufferedMs(), 3'000);
    ASSERT_NE(speaker->shifter(), nullptr) << "above 1.2 × the target a shifter compresses the blocks";
    EXPECT_LT(sent, 400);
    (void)queued;
    // 3 s behind: messages are dropped until 3,000 − 120 ms of them are gone.
    const int32_t buffered = speaker->bufferedMs();
    const int32_t blockValue = kFrames40ms << 2;
    EXPECT_EQ(sendPcm(uint32_t(sent) * 40), blockValue);
    EXPECT_EQ(speaker->dropMs(), 3'000 - 120 - 40);
    EXPECT_EQ(speaker->bufferedMs(), buffered);
    for (int i = 1; i < 72; ++i)
        EXPECT_EQ(sendPcm(uint32_t(sent + i) * 40), blockValue) << "drop " << i;
    EXPECT_LE(speaker->dropMs(), 0);
    EXPECT_EQ(speaker->bufferedMs(), buffered);
}

TEST_F(CoreSpeakerTest, AFormatChangeEmptiesTheBuffersAndBuffersAgain)
{
    const std::vector<uint8_t> nelly8k = media::soundtest::nellyEncodeSamples(media::soundtest::sineTone(8000, 0.1));
    const std::vector<uint8_t> block8k(nelly8k.begin(), nelly8k.begin() + 128);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(speaker->acceptMessage(audioMessage(0x52, block8k, uint32_t(i) * 64), nullptr, nullptr), 64);
    EXPECT_FALSE(speaker->isStarting());
    EXPECT_TRUE(linuxSpeaker().isRunning());
    EXPECT_EQ(lastOutput()->format().sampleRate, 8'000u);
    const media::CSoundDecomp* before = speaker->decoderFor(media::kSoundNelly8k);
    ASSERT_NE(before, nullptr);

    const std::vector<uint8_t> nelly16k = media::soundtest::nellyEncodeSamples(media::soundtest::sineTone(16000, 0.1));
    const std::vector<uint8_t> block16k(nelly16k.begin(), nelly16k.begin() + 128);
    EXPECT_EQ(speaker->acceptMessage(audioMessage(0x42, block16k, 192), nullptr, nullptr), 32);
    EXPECT_EQ(speaker->format().m_format, 0x42u);
    EXPECT_EQ(speaker->decoderFor(media::kSoundNelly8k), nullptr);
    EXPECT_NE(speaker->decoderFor(media::kSoundNelly16k), nullptr);
    // Only the new message is queued, and the player waits for the target again.
    EXPECT_EQ(speaker->bufferedMs(), 32);
    EXPECT_TRUE(speaker->isStarting());
    EXPECT_FALSE(linuxSpeaker().isRunning());
    EXPECT_EQ(linuxSpeaker().handedOver(), 1u);
    // The next output opens at the new rate.
    speaker->acceptMessage(audioMessage(0x42, block16k, 224), nullptr, nullptr);
    ASSERT_TRUE(linuxSpeaker().isRunning());
    EXPECT_EQ(lastOutput()->format().sampleRate, 16'000u);
}

TEST_F(CoreSpeakerTest, FiveByteVideoCodecMessagesAreIgnoredOnAFormatChange)
{
    sendPcm(0);
    for (uint8_t header : {uint8_t(0x0B), uint8_t(0x0F)}) {
        const int32_t value = speaker->acceptMessage(audioMessage(header, {1, 2, 3, 4}, 40), nullptr, nullptr);
        EXPECT_EQ(value, kFrames40ms << 2) << int(header);
        EXPECT_EQ(speaker->format().m_format, kPcm11kMono) << int(header);
        EXPECT_EQ(speaker->bufferedMs(), 40) << int(header);
    }
    // Six bytes are a format change like any.
    speaker->acceptMessage(audioMessage(0x0B, {1, 2, 3, 4, 5}, 80), nullptr, nullptr);
    EXPECT_EQ(speaker->format().m_format, 0x0Bu);
}

TEST_F(CoreSpeakerTest, AMicrophoneMessageCarriesItsTransformInItsTail)
{
    SoundTimeline timeline;
    timeline.player = player.get();
    std::vector<uint8_t> body = pcmBody(kFrames40ms, 1000);
    const int32_t xform[5] = {50, 100, 0, 0, 100};
    const auto* tail = reinterpret_cast<const uint8_t*>(xform);
    body.insert(body.end(), tail, tail + sizeof(xform));
    const int32_t queued =
        speaker->acceptMessage(audioMessage(kPcm11kMono, body, 0, CoreSpeaker::kTransformStreamId), &timeline, nullptr);
    EXPECT_EQ(queued, 40) << "the tail is no audio";
    speaker->acceptMessage(emptyMessage(40), nullptr, nullptr);
    sendPcm(40);
    PumpedOutputs::Recording* output = lastOutput();
    ASSERT_NE(output, nullptr);
    output->pump(1);
    ASSERT_EQ(output->played.size(), 1u);
    ASSERT_EQ(output->played[0].size(), size_t(kFrames40ms) * 2);
    int16_t first = 0;
    std::memcpy(&first, output->played[0].data(), 2);
    EXPECT_EQ(first, 500) << "volume 50 from the tail";

    // An explicit transform wins over the tail; the tail is cut all the same.
    std::unique_ptr<CoreSpeaker> other = makeSpeaker();
    const media::SoundXform quarter{25, 100, 0, 0, 100};
    EXPECT_EQ(other->acceptMessage(audioMessage(kPcm11kMono, body, 0, CoreSpeaker::kTransformStreamId), &timeline,
                                   &quarter),
              40);
}

TEST_F(CoreSpeakerTest, BlockValuesScaleTheBlockTo44kHz)
{
    struct Case {
        uint8_t format;
        int32_t frames;
        int32_t value;
    };
    // Rate codes 0 to 3: samples per block shifted left by 3, 2, 1 and 0.
    const Case cases[] = {{0x32, 100, 800}, {0x36, 100, 400}, {0x3A, 100, 200}, {0x3E, 100, 100}};
    for (const Case& c : cases) {
        std::unique_ptr<CoreSpeaker> s = makeSpeaker();
        s->acceptMessage(audioMessage(c.format, pcmBody(c.frames), 0), nullptr, nullptr);
        EXPECT_EQ(s->acceptMessage(emptyMessage(10), nullptr, nullptr), c.value) << int(c.format);
    }
    // Before any message: Nellymoser 8 kHz, 256 samples a block, rate code 0.
    std::unique_ptr<CoreSpeaker> fresh = makeSpeaker();
    EXPECT_EQ(fresh->acceptMessage(emptyMessage(0), nullptr, nullptr), 2048);
    EXPECT_EQ(fresh->outputRate(), 8'000);
    // A format with no decoder here is answered the block value.
    const int32_t value = fresh->acceptMessage(audioMessage(0x72, {1, 2, 3, 4, 5, 6}, 0), nullptr, nullptr);
    EXPECT_EQ(value, fresh->format().m_sampleCount << 3);
}

TEST_F(CoreSpeakerTest, PlaybackTimeFollowsThePlayedBuffers)
{
    // A clock reading of 0 stands for no play time.
    clock.advanceMs(10);
    sendPcm(1'000);
    sendPcm(1'040);
    sendPcm(1'080);
    EXPECT_EQ(speaker->playbackTime(), 0u);
    PumpedOutputs::Recording* output = lastOutput();
    output->pump(2);
    // The second buffer's end in stream time, once copied out.
    EXPECT_EQ(speaker->playbackTime(), 1'080u);
    clock.advanceMs(25);
    EXPECT_EQ(speaker->playbackTime(), 1'105u);
    EXPECT_EQ(speaker->messageDuration(*audioMessage(kPcm11kMono, pcmBody(1'102), 0)), 99u);
}

TEST_F(CoreSpeakerTest, SpeexPacketsPlayInTimestampOrderWithALostOneConcealed)
{
    const std::string path = ::testing::TempDir() + "core_speaker_speex.wav";
    platform::WavSpeakerOutput* wav = nullptr;
    class WavOutputs final : public platform::SpeakerOutputFactory {
    public:
        explicit WavOutputs(std::string path, platform::WavSpeakerOutput*& made)
            : m_path(std::move(path))
            , m_made(made)
        {
        }
        std::unique_ptr<platform::SpeakerOutput> makeSpeakerOutput() override
        {
            auto output = std::make_unique<platform::WavSpeakerOutput>(m_path);
            m_made = output.get();
            return output;
        }

    private:
        std::string m_path;
        platform::WavSpeakerOutput*& m_made;
    } wavOutputs(path, wav);
    manager.setOutputs(&wavOutputs);
    speaker = makeSpeaker();

    // Eight packets of 40 ms, each louder than the one before.
    constexpr int kPackets = 8;
    constexpr int kLost = 4;
    std::vector<int16_t> samples;
    for (int p = 0; p < kPackets; ++p) {
        const std::vector<int16_t> tone = media::soundtest::sineTone(16000, 0.04, 440, 1500.0 * (p + 1));
        samples.insert(samples.end(), tone.begin(), tone.end());
    }
    const auto packets = media::soundtest::speexEncode(samples, 2);
    ASSERT_EQ(packets.size(), size_t(kPackets));
    for (int p = 0; p < kPackets; ++p) {
        if (p == kLost)
            continue;
        EXPECT_EQ(speaker->acceptMessage(audioMessage(0xB2, packets[size_t(p)], uint32_t(p) * 40), nullptr, nullptr), 0);
    }
    EXPECT_FALSE(linuxSpeaker().isPaused()) << "Speex plays at once";
    // One packet stays in the jitter buffer; the others, the lost one concealed, were
    // handed to the speaker, which primed its output with the first two.
    EXPECT_LE(speaker->bufferedMs(), (kPackets - 1 - 2) * 40);
    EXPECT_GE(speaker->bufferedMs(), (kPackets - 1 - 3) * 40);
    ASSERT_NE(wav, nullptr);
    wav->pump(16);
    wav->stop();

    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    uint32_t rate = 0;
    std::memcpy(&rate, &bytes[24], 4);
    EXPECT_EQ(rate, 16'000u);
    std::vector<int16_t> played((bytes.size() - 44) / 2);
    std::memcpy(played.data(), bytes.data() + 44, played.size() * 2);
    // Each 640-sample block played as a period of its own, the first two priming the
    // output, then silence.
    ASSERT_GE(played.size(), size_t(7 * 640));
    std::vector<double> blocks;
    for (int b = 0; b < kPackets - 1; ++b) {
        double sum = 0;
        for (size_t i = size_t(b) * 640; i < size_t(b + 1) * 640; ++i)
            sum += double(played[i]) * played[i];
        blocks.push_back(std::sqrt(sum / 640));
    }
    for (double level : blocks)
        EXPECT_GT(level, 100.0) << "every block carries sound, the concealed one too";
    // Timestamp order: the later blocks, after the lost one, are louder than the first ones.
    EXPECT_GT(blocks[5], blocks[1]);
    EXPECT_GT(blocks[6], blocks[2]);
    std::remove(path.c_str());
}

TEST_F(CoreSpeakerTest, ManagerListsEverySpeakerAndTellsWhetherAllAreSilent)
{
    EXPECT_TRUE(manager.allSilent());
    std::unique_ptr<CoreSpeaker> second = makeSpeaker();
    EXPECT_EQ(manager.first(), second.get());
    EXPECT_EQ(second->m_managerNext, speaker.get());
    // The first message of a format starts the player over, as empty; the next counts.
    sendPcm(0);
    sendPcm(40);
    EXPECT_FALSE(manager.allSilent());
    speaker->acceptMessage(emptyMessage(40), nullptr, nullptr);
    EXPECT_TRUE(manager.allSilent());
    second.reset();
    EXPECT_EQ(manager.first(), speaker.get());
    manager.remove(second.get());
    speaker.reset();
    EXPECT_EQ(manager.first(), nullptr);
}

} // namespace
} // namespace vello::livetest
