// The mixer over the platform output: priming, refills, the queue buffers' states,
// start times, closing, a barred callback; a movie's sound captured to a WAV file; and
// the real-time outputs mixing on their own threads.
#include "MixerTestSupport.h"

#include "media/audio/SoundRecord.h"

#include "memory/GCHeap.h"
#include "memory/RuntimeClocks.h"
#include "platform/Clock.h"
#include "platform/RealtimeAudioOutput.h"
#include "platform/Thread.h"
#include "testsupport/MovieFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vello::mixtest {
namespace {

using SoundOutputTest = MixerTest;

bool allZero(const std::vector<uint8_t>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// An ActionScript 3 channel object, whose channel counts the samples it mixes.
struct ScriptChannel : SoundChannelLink {
    explicit ScriptChannel(CorePlayer* p)
        : owner(p)
    {
    }
    CorePlayer* player() const override { return owner; }
    CorePlayer* owner;
};

TEST_F(SoundOutputTest, OpeningPrimesAFullAndAShortSilentBufferThenCallbacksRefillEachWithAPass)
{
    PcmSound sound(100'000);
    CSoundChannel* c = channel(sound.record);
    mix->openOutput();
    ASSERT_EQ(output.buffers.size(), 2u);
    EXPECT_EQ(output.buffers[0].size(), 8192u);
    EXPECT_EQ(output.buffers[1].size(), 128u);
    EXPECT_TRUE(allZero(output.buffers[0]) && allZero(output.buffers[1]));
    EXPECT_EQ(mix->getPlatform()->queueBufferState(0), 0);
    EXPECT_EQ(mix->getPlatform()->queueBufferState(1), 1);

    ASSERT_TRUE(mix->addChannel(c, 10));
    output.pump(2);
    ASSERT_EQ(output.buffers.size(), 4u);
    const std::vector<int16_t> out = mixed();
    ASSERT_EQ(out.size(), 2u * 2 * 2048);
    for (int32_t frame : {1, 2047, 2048, 4095})
        EXPECT_EQ(out[size_t(2 * frame)], frame) << "both refills carry a full pass";

    // With both queue buffers in flight a mixed buffer has nowhere to go.
    EXPECT_EQ(mix->getPlatform()->droppedBuffers(), 0u);
    mix->fillBuffer(0, false);
    EXPECT_EQ(mix->getPlatform()->droppedBuffers(), 1u);
    EXPECT_EQ(output.buffers.size(), 4u);
    c->release();
}

TEST_F(SoundOutputTest, AQueuedBufferAdvancesPlayedSamplesAndSetsTheStartTimeAfterItsDelay)
{
    ManualTimer timer(5'000'000);
    output.delay = 40;
    PcmSound sound(100'000, 22050);
    ScriptChannel script(player.get());
    CSoundChannel* c = channel(sound.record);
    c->m_scriptChannel = &script;
    ASSERT_TRUE(mix->addChannel(c, 10));
    ManualTimer::micros() += 1'000'000;
    output.pump(1);
    // A 22,050 Hz sound mixes 1,024 of its frames: 2,048 at 44,100 Hz.
    EXPECT_EQ(c->m_playedSamples, 2048);
    EXPECT_EQ(c->m_lastBufferSamples, 2048);
    EXPECT_EQ(c->m_bufferStartTime, Gelmo::timerMilliseconds() + 40);
    output.pump(1);
    EXPECT_EQ(c->m_playedSamples, 4096);
    c->release();
}

TEST_F(SoundOutputTest, ACallbackAfterCloseChangesNothing)
{
    PcmSound sound(100'000);
    CSoundChannel* c = channel(sound.record);
    ASSERT_TRUE(mix->addChannel(c, 10));
    const auto late = output.saved;
    mix->closeOutput();
    EXPECT_FALSE(mix->getPlatform()->isQueueOpen());
    const size_t buffers = output.buffers.size();
    const int32_t position = c->m_currentPosition;
    late();
    EXPECT_EQ(output.buffers.size(), buffers);
    EXPECT_EQ(c->m_currentPosition, position);
    c->release();
}

TEST_F(SoundOutputTest, ACallbackWhileTheHeapHasAbortedFillsNothingAndNeverTakesTheSoundLock)
{
    mix->openOutput();
    const size_t buffers = output.buffers.size();
    const int locks = lock.locks;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Gelmo::enterHeap([] { Gelmo::GCHeap::abortOutOfMemory(); }), Gelmo::EntryOutcome::Aborted);
    testing::internal::GetCapturedStderr();
    output.saved();
    EXPECT_EQ(output.buffers.size(), buffers);
    EXPECT_EQ(lock.locks, locks);
}

TEST_F(SoundOutputTest, TheFirstOutputsVolumeIsKeptAndGivenToEveryLaterOutput)
{
    output.setVolume(0.5f);
    EXPECT_LT(mix->getPlatform()->volume(), 0.0f) << "unknown before the first opening";
    mix->openOutput();
    EXPECT_EQ(mix->getPlatform()->volume(), 0.5f);
    mix->closeOutput();
    output.setVolume(1.0f);
    mix->openOutput();
    EXPECT_EQ(output.volume(), 0.5f);
}

TEST_F(SoundOutputTest, TheServiceKeepsAClockOnlyForAnOutputOpenedAfterAFailure)
{
    platform::VirtualClock clock;
    platform::setProcessClock(&clock);
    const std::unique_ptr<platform::Clock, void (*)(platform::Clock*)> restore(
        &clock, [](platform::Clock*) { platform::setProcessClock(nullptr); });
    clock.advanceTo(3'000'000'000);
    mix->openOutput();
    mix->getPlatform()->service();
    EXPECT_FALSE(mix->getPlatform()->pacingClockStarted()) << "opened at the first try";
    mix->closeOutput();

    output.refuse = true;
    mix->openOutput();
    mix->getPlatform()->service();
    EXPECT_FALSE(mix->getPlatform()->pacingClockStarted()) << "not open";
    output.refuse = false;
    mix->openOutput();
    ASSERT_TRUE(mix->getPlatform()->isQueueOpen());
    const size_t buffers = output.buffers.size();
    mix->getPlatform()->service();
    EXPECT_TRUE(mix->getPlatform()->pacingClockStarted());
    EXPECT_EQ(mix->getPlatform()->framesDue(), 2048) << "one buffer at the first call";
    clock.advanceBy(500'000'000);
    mix->getPlatform()->service();
    EXPECT_EQ(mix->getPlatform()->framesDue(), 22050);
    EXPECT_EQ(output.buffers.size(), buffers) << "the service moves no data";
}

// The first DefineSound of a movie as the record its reader makes.
struct MovieSound {
    explicit MovieSound(const swftest::PackedMovie& movie)
    {
        for (const swftest::TagView& tag : movie.tags) {
            if (tag.code != 14)
                continue;
            body = tag.body;
            record.m_format = body.at(2);
            record.m_sampleCount = int32_t(swftest::u32(body, 3));
            record.m_seekSamples = int16_t(swftest::u16(body, 7));
            record.setData(body.data() + 9);
            record.m_dataLength = int32_t(body.size() - 9);
            record.m_complete = true;
            media::computeSoundLength(record);
            return;
        }
        ADD_FAILURE() << "no DefineSound";
    }
    swftest::Bytes body;
    media::SSound record;
};

TEST(SoundCaptureTest, AMoviesStereoMp3EventSoundCapturedToWavEqualsTheDecoder)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    ASSERT_TRUE(Gelmo::GCHeap::create({}));
    {
        swftest::PackedMovie movie;
        swftest::readPackedMovie(TARMO_MP3_EVENT_MOVIE, movie);
        MovieSound sound(movie);
        ASSERT_EQ(sound.record.formatCode(), media::kSoundMp3);
        ASSERT_EQ(sound.record.m_format & 15, 15u) << "44,100 Hz 16-bit stereo";

        // What the decoder alone gives for the sound's frames.
        std::vector<int16_t> reference(size_t(sound.record.m_sampleCount) * 2);
        {
            media::SSound copy = sound.record;
            auto decomp = media::CSoundDecomp::create(media::kSoundMp3);
            decomp->setSound(&copy, true, false);
            decomp->decompress(nullptr, 0);
            ASSERT_EQ(decomp->decompress(reference.data(), copy.m_sampleCount), copy.m_sampleCount);
        }
        ASSERT_GT(std::count_if(reference.begin(), reference.end(), [](int16_t s) { return s != 0; }), 1000);

        const std::string path =
            (std::filesystem::temp_directory_path() / ("tarmo-mixer-" + std::to_string(getpid()) + ".wav")).string();
        auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        {
            CorePlayer player(gc.get());
            Gelmo::CriticalSection soundLock;
            platform::WavAudioOutput wav(path);
            std::unique_ptr<PlatformSoundMix> mix(new PlatformSoundMix(soundLock, wav));
            SoundTimeline timeline;
            timeline.player = &player;
            timeline.mainTimeline = &timeline;
            const SoundCharacter character(nullptr, "tune");
            auto* c = new CSoundChannel(&player, nullptr);
            c->m_sound = &sound.record;
            c->m_startingTimeline = c->m_owningTimeline = &timeline;
            c->m_soundCharacter = &character.record;
            ASSERT_TRUE(mix->addChannel(c, int32_t(movie.version)));
            mix->serviceChannels(&player);
            const uint32_t passes = uint32_t(sound.record.m_sampleCount / 2048 + 2);
            wav.pump(passes);
            EXPECT_TRUE(c->isStopped());
            c->release();
            mix->destroy();
        }
        gc.reset();

        const swftest::Bytes file = swftest::readFile(path);
        std::remove(path.c_str());
        const size_t priming = 8192 + 128;
        ASSERT_GE(file.size(), 44 + priming + reference.size() * 2);
        std::vector<int16_t> captured((file.size() - 44 - priming) / 2);
        std::memcpy(captured.data(), file.data() + 44 + priming, captured.size() * 2);
        const std::vector<int16_t> head(captured.begin(), captured.begin() + long(reference.size()));
        EXPECT_EQ(head, reference);
        EXPECT_TRUE(std::all_of(captured.begin() + long(reference.size()), captured.end(),
                                [](int16_t s) { return s == 0; }))
            << "silence after the sound's end";
    }
    Gelmo::GCHeap::destroy();
}

// The real-time outputs: the pass runs on the output's thread while this thread adds,
// stops and transforms channels.
void mixWhileChanging(platform::AudioOutput& output, const std::function<uint64_t()>& played,
                      const std::function<void()>& advance, Gelmo::GC* gc)
{
    CorePlayer player(gc);
    Gelmo::CriticalSection soundLock;
    std::unique_ptr<PlatformSoundMix> mix(new PlatformSoundMix(soundLock, output));
    PcmSound sound(20'000, 22050, false);
    ScriptChannel script(&player);
    std::vector<CSoundChannel*> kept;
    for (int round = 0; round < 60; ++round) {
        auto* c = new CSoundChannel(&player, nullptr);
        c->m_sound = &sound.record;
        c->m_loops = 3;
        if (round % 3 == 0)
            c->m_scriptChannel = &script;
        if (mix->addChannel(c, 10))
            c->setTransform({round % 100, 100, round % 7, 0, 100});
        if (round % 4 == 1)
            c->stop();
        (void)c->leftPeak();
        kept.push_back(c);
        mix->serviceChannels(&player);
        player.parkedSounds().serviceCompletedSounds();
        if (advance)
            advance();
        platform::sleepMilliseconds(1);
    }
    const uint64_t before = played();
    for (int i = 0; i < 5000 && played() < before + 2; ++i) {
        if (advance)
            advance();
        platform::sleepMilliseconds(2);
    }
    EXPECT_GE(played(), before + 2) << "the output's thread keeps mixing";
    mix->destroy();
    player.parkedSounds().serviceCompletedSounds();
    for (CSoundChannel* c : kept)
        c->release();
}

TEST_F(SoundOutputTest, TheRealtimeNullOutputMixesOnItsThreadWhileChannelsChange)
{
    std::atomic<uint64_t> now{0};
    platform::RealtimeNullAudioOutput realtime([&] { return now.load(); });
    mixWhileChanging(
        realtime, [&] { return realtime.buffersPlayed(); }, [&] { now += 50'000'000; }, gc());
}

TEST_F(SoundOutputTest, TheSdlOutputMixesWithoutHardware)
{
    if (!platform::SdlAudioOutput::available())
        GTEST_SKIP() << "built without SDL2";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::SdlAudioOutput sdl;
    mixWhileChanging(
        sdl, [&] { return sdl.buffersPlayed(); }, nullptr, gc());
}

} // namespace
} // namespace vello::mixtest
