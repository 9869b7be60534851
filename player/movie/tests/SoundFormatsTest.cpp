// A movie's Nellymoser and Speex event sounds played through the mixer into the WAV
// sink: each plays as long as its sound declares, then silence; the Speex sound's
// frames come once each, in order.
#include "player/movie/tests/TimelineFixture.h"

#include "player/movie/ScriptThread.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"
#include "platform/AudioOutput.h"
#include "testsupport/VoiceTestSupport.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace vello {
namespace {

namespace tags = swfgen::tags;
using media::soundtest::nellyEncodeSamples;
using media::soundtest::sineTone;
using media::soundtest::speexEncode;

constexpr uint16_t kNellyId = 1;
constexpr uint16_t kSpeexId = 2;
constexpr int32_t kFramesPerPass = 2048;

struct DefinedSound {
    tags::SoundFormat format;
    std::vector<uint8_t> data;
    uint32_t sampleCount;
};

// Nellymoser at the record's rate, 11,025 Hz: 21 blocks of 256 samples.
DefinedSound nellySound()
{
    DefinedSound sound{{tags::SoundCompression::Nellymoser, 1, true, false}, {}, 0};
    sound.data = nellyEncodeSamples(sineTone(11025, 0.5, 440, 12000));
    sound.sampleCount = uint32_t(sound.data.size() / 64 * 256);
    return sound;
}

// Speex, one packet of 50 wideband frames; its rate code is 5,512 Hz.
DefinedSound speexSound()
{
    DefinedSound sound{{tags::SoundCompression::Speex, 0, true, false}, {}, 0};
    sound.data = speexEncode(sineTone(16000, 1.0, 330, 9000), 50).front();
    sound.sampleCount = 50 * 320;
    return sound;
}

class SoundFormatsTest : public test::TimelineFixture {
protected:
    SoundFormatsTest()
        : m_path((std::filesystem::temp_directory_path() / ("tarmo-formats-" + std::to_string(getpid()) + ".wav")).string())
        , m_output(std::make_unique<platform::WavAudioOutput>(m_path))
        , m_mix(std::make_unique<PlatformSoundMix>(m_lock, *m_output))
    {
        player().sound().m_timelineSoundMix = m_mix.get();
    }
    ~SoundFormatsTest() override
    {
        closeMixer();
        std::remove(m_path.c_str());
    }
    void closeMixer()
    {
        if (!m_mix)
            return;
        m_mix->destroy();
        player().sound().m_timelineSoundMix = nullptr;
        m_mix.reset();
        m_output.reset();
    }
    // Passes until the mixer's one channel has stopped.
    int32_t passesUntilStopped()
    {
        int32_t passes = 0;
        while (m_mix->firstChannel() && !m_mix->firstChannel()->isStopped() && passes < 1000) {
            m_output->pump(1);
            ++passes;
        }
        m_mix->removeStoppedChannels();
        return passes;
    }

    std::string m_path;
    Gelmo::CriticalSection m_lock;
    std::unique_ptr<platform::WavAudioOutput> m_output;
    std::unique_ptr<PlatformSoundMix> m_mix;
};

TEST_F(SoundFormatsTest, NellymoserAndSpeexSoundsPlayForTheirLengthThroughTheWavSink)
{
    const DefinedSound nelly = nellySound();
    const DefinedSound speex = speexSound();
    swfgen::Movie movie;
    movie.version = 10;
    movie.timeline.add(tags::defineSound(kNellyId, nelly.format, nelly.sampleCount, nelly.data));
    movie.timeline.add(tags::defineSound(kSpeexId, speex.format, speex.sampleCount, speex.data));
    movie.timeline.add(tags::startSound(kNellyId, {}));
    movie.timeline.showFrame();
    movie.timeline.add(tags::startSound(kSpeexId, {}));
    movie.timeline.showFrame();
    ScriptPlayer* root = load(movie.build());

    struct Played {
        const char* name;
        const DefinedSound& sound;
        int32_t rateShift;
        int32_t startFrame = 0;
        int32_t passes = 0;
    };
    Played played[] = {{"Nellymoser", nelly, 2}, {"Speex", speex, 3}};
    int32_t passesSoFar = 0;
    for (int32_t frame = 0; frame < 2; ++frame) {
        root->doTags(frame);
        ASSERT_NE(m_mix->firstChannel(), nullptr) << played[frame].name << " started";
        played[frame].startFrame = passesSoFar * kFramesPerPass;
        played[frame].passes = passesUntilStopped();
        passesSoFar += played[frame].passes;
    }
    m_output->pump(2);
    closeMixer();

    // The file: the two priming buffers, then the passes.
    const swftest::Bytes file = swftest::readFile(m_path);
    const size_t priming = 8192 + 128;
    ASSERT_GT(file.size(), 44 + priming);
    std::vector<int16_t> samples((file.size() - 44 - priming) / 2);
    std::memcpy(samples.data(), file.data() + 44 + priming, samples.size() * 2);
    for (const Played& p : played) {
        const int32_t perPass = kFramesPerPass >> p.rateShift;
        EXPECT_EQ(p.passes, int32_t((p.sound.sampleCount + uint32_t(perPass) - 1) / uint32_t(perPass))) << p.name;
        const int32_t length = int32_t(p.sound.sampleCount) << p.rateShift;
        const auto frameOf = [&](int32_t frame) { return samples[size_t(2 * (p.startFrame + frame))]; };
        // Sound up to the declared length (the rate doubling's midpoints reach into the
        // silence after the last source frame), silence after it up to the next pass.
        int32_t lastSound = -1;
        for (int32_t f = 0; f < p.passes * kFramesPerPass; ++f)
            if (frameOf(f) != 0)
                lastSound = f;
        EXPECT_GT(lastSound, length - 64) << p.name;
        EXPECT_LT(lastSound, length + (1 << p.rateShift)) << p.name;
    }
    // The Speex sound plays its decoded frames once each, in order, across the mixer's
    // requests: at 5,512 Hz each frame spans eight output frames, the last of which is the
    // frame itself (the ones before it lie on the way from the frame before).
    const std::vector<int16_t> decoded = media::soundtest::speexDecode(speex.data);
    ASSERT_EQ(decoded.size(), size_t(speex.sampleCount));
    const Played& speexPlayed = played[1];
    for (size_t i = 0; i < decoded.size(); ++i) {
        const size_t at = size_t(speexPlayed.startFrame) + (i << 3) + 7;
        ASSERT_EQ(samples[2 * at], decoded[i]) << "Speex frame " << i;
        ASSERT_EQ(samples[2 * at + 1], decoded[i]) << "Speex frame " << i << ", right";
    }
    // The Nellymoser sound sounds all along.
    int32_t silentRuns = 0;
    for (int32_t f = 64; f + 64 < int32_t(nelly.sampleCount << 2); f += 64) {
        bool silent = true;
        for (int32_t g = f; g < f + 64; ++g)
            silent = silent && samples[size_t(2 * g)] == 0;
        silentRuns += silent;
    }
    EXPECT_EQ(silentRuns, 0);
}

} // namespace
} // namespace vello
