// A net stream's channel under its sound shifter: the pass shortens the stream by the
// speed its stream asks for and hands over what a request could not take.
#include "MixerTestSupport.h"

#include "media/audio/SoundShifter.h"

#include <algorithm>

namespace vello::mixtest {
namespace {

// The stream's audio side, asking for one speed.
struct SpeedHint : NetStreamAudioStandIn {
    bool speedControl() const override { return control; }
    int32_t audioSpeedHint() const override { return 64; }
    bool control = true;
};

// Blocks of one tone, in order, then none.
struct ToneBlocks {
    static constexpr int32_t kBlockFrames = 2048;
    static constexpr size_t kBlocks = 20;

    ToneBlocks()
        : samples(media::soundtest::tone(44100, false, double(kBlockFrames * kBlocks) / 44100, "saw", 330).data)
    {
        samples.resize(kBlockFrames * kBlocks);
    }
    std::vector<int16_t> samples;
    size_t next = 0;
};
ToneBlocks* g_blocks = nullptr;

bool nextToneBlock(CSoundChannel& channel)
{
    if (g_blocks->next >= ToneBlocks::kBlocks)
        return false;
    media::SSound& sound = *channel.m_sound;
    sound.setData(reinterpret_cast<const uint8_t*>(g_blocks->samples.data() + g_blocks->next++ * ToneBlocks::kBlockFrames));
    sound.m_dataLength = ToneBlocks::kBlockFrames * 2;
    channel.m_blockFramesLeft = ToneBlocks::kBlockFrames;
    channel.decompressor()->setSound(&sound, true, false);
    return true;
}

using SoundShiftTest = MixerTest;

TEST_F(SoundShiftTest, ANetStreamsChannelPlaysShortenedAndHandsOverWhatARequestCouldNotTake)
{
    ToneBlocks blocks;
    // What the shifter alone makes of the whole stream: mono output does not depend on
    // how the input is cut.
    std::vector<int16_t> expected;
    {
        media::DSPSoundShifter shifter;
        std::vector<int16_t> chunk(4096);
        for (size_t at = 0; at < blocks.samples.size(); at += 1000) {
            const auto count = int32_t(std::min<size_t>(1000, blocks.samples.size() - at));
            std::copy_n(blocks.samples.begin() + long(at), count, chunk.begin());
            const int32_t got = shifter.shift(chunk.data(), count, 64, 8192, formatWord(media::kSoundPcmLittle, 44100, false));
            expected.insert(expected.end(), chunk.begin(), chunk.begin() + got);
        }
    }
    // 40,960 frames hold 27 blocks of 1,503, each now a window of 1,480.
    ASSERT_EQ(expected.size(), 27u * 1480);

    for (const bool control : {true, false}) {
        blocks.next = 0;
        g_blocks = &blocks;
        SpeedHint stream;
        stream.control = control;
        media::SSound sound;
        sound.m_format = formatWord(media::kSoundPcmLittle, 44100, false);
        sound.m_sampleCount = ToneBlocks::kBlockFrames;
        sound.m_streamWord = ToneBlocks::kBlockFrames;
        sound.m_complete = true;
        CSoundChannel* c = channel(sound);
        c->m_streamFill = nextToneBlock;
        c->m_netStream = &stream;
        c->ensureShifter();
        ASSERT_NE(c->shifter(), nullptr);
        ASSERT_TRUE(mix->addChannel(c, 10));
        output.buffers.clear();
        output.pump(1);
        // The first pass: 1,480 frames, then 568 more of a second window of which 912 wait.
        EXPECT_EQ(c->shiftedFramesHeld(), control ? 912 : 0);
        output.pump(22);
        const std::vector<int16_t> out = mixed(0);
        const std::vector<int16_t>& played = control ? expected : blocks.samples;
        ASSERT_GE(out.size() / 2, played.size() + 2048);
        // Past the first pass's fade-in, sample for sample; then silence.
        size_t differing = 0;
        for (size_t i = 2048; i < played.size(); ++i)
            differing += out[2 * i] != played[i] || out[2 * i + 1] != played[i];
        EXPECT_EQ(differing, 0u) << (control ? "shifted" : "at the recorded speed");
        EXPECT_TRUE(std::all_of(out.begin() + long(2 * played.size()), out.end(), [](int16_t s) { return s == 0; }));
        mix->stopChannel(c);
        c->release();
        g_blocks = nullptr;
    }
}

} // namespace
} // namespace vello::mixtest
