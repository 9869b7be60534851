// The mixer: who may join, stopping, completion, and the pass over real channels.
#include "MixerTestSupport.h"

#include "player/movie/ScriptPlayer.h"
#include "player/sound/SoundDecompSet.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"

#include <algorithm>

namespace vello::mixtest {
namespace {

class SoundMixTest : public MixerTest {
protected:
    // Adds `count` channels of `version` playing `sound`; answers how many joined.
    int addMany(media::SSound& sound, int count, int32_t version, int32_t loops = 1000)
    {
        int joined = 0;
        for (int i = 0; i < count; ++i) {
            CSoundChannel* c = channel(sound);
            c->m_loops = loops;
            joined += mix->addChannel(c, version) ? 1 : 0;
            c->release();
        }
        return joined;
    }
    int listed() const
    {
        int n = 0;
        for (CSoundChannel* c = mix->firstChannel(); c; c = c->next())
            ++n;
        return n;
    }
};

TEST_F(SoundMixTest, LiveChannelLimitsByMovieVersion)
{
    struct Case {
        const char* name;
        int32_t earlierVersion;
        int earlier;
        int32_t version;
        bool joins;
    };
    const Case cases[] = {
        {"ninth of a SWF 7 movie", 7, 8, 7, false},
        {"ninth of a SWF 8 movie", 7, 8, 8, true},
        {"ninth of a SWF 6 movie after SWF 8 ones", 8, 8, 6, true},
        {"33rd of any version", 9, 32, 10, false},
        {"32nd", 9, 31, 10, true},
    };
    PcmSound sound(4096);
    for (const Case& c : cases) {
        mix->stopAll();
        ASSERT_EQ(addMany(sound.record, c.earlier, c.earlierVersion), c.earlier) << c.name;
        EXPECT_EQ(addMany(sound.record, 1, c.version), c.joins ? 1 : 0) << c.name;
        EXPECT_EQ(listed(), c.earlier + (c.joins ? 1 : 0)) << c.name;
    }
}

TEST_F(SoundMixTest, StoppedChannelsDoNotCountAndLeaveWhenTheNextJoins)
{
    PcmSound shortSound(100);
    PcmSound longSound(100'000);
    ASSERT_EQ(addMany(shortSound.record, 8, 7, 1), 8);
    output.pump(1); // every short sound ends in this pass: marked, still listed
    EXPECT_EQ(listed(), 8);
    EXPECT_EQ(addMany(longSound.record, 1, 7), 1);
    EXPECT_EQ(listed(), 1);
}

TEST_F(SoundMixTest, RefusedSyncStopStillStopsItsSound)
{
    PcmSound sound(100'000);
    PcmSound another(100'000);
    ASSERT_EQ(addMany(sound.record, 7, 7), 7);
    ASSERT_EQ(addMany(another.record, 1, 7), 1);
    CSoundChannel* stopper = channel(sound.record);
    stopper->m_syncFlags = CSoundChannel::kSyncStop;
    EXPECT_FALSE(mix->addChannel(stopper, 7));
    stopper->release();
    EXPECT_FALSE(mix->isSoundPlaying(&sound.record));
    EXPECT_TRUE(mix->isSoundPlaying(&another.record));
    EXPECT_EQ(listed(), 1);
}

TEST_F(SoundMixTest, AnOutputThatCannotOpenStopsEveryChannel)
{
    PcmSound sound(100'000);
    ASSERT_EQ(addMany(sound.record, 2, 10), 2);
    mix->pausePlayer(player.get()); // only its sounds: the output closes
    EXPECT_FALSE(mix->getPlatform()->isQueueOpen());
    output.refuse = true;
    EXPECT_EQ(addMany(sound.record, 1, 10), 0);
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(player->sound().soundActivity(), 0);
    output.refuse = false;
    output.buffers.clear();
    EXPECT_EQ(addMany(sound.record, 1, 10), 1) << "the next add tries again";
    ASSERT_EQ(output.buffers.size(), 1u) << "after a failed opening only one buffer is primed";
    EXPECT_EQ(output.buffers[0].size(), 8192u);
    output.pump(3);
    EXPECT_EQ(output.buffers.size(), 4u) << "the one buffer keeps circulating";

    // A close clears the failure: the next opening primes both.
    mix->closeOutput();
    EXPECT_FALSE(mix->getPlatform()->lastOpenFailed());
    output.buffers.clear();
    mix->openOutput();
    EXPECT_EQ(output.buffers.size(), 2u);
}

TEST_F(SoundMixTest, PauseClosesOnlyForTheOwnerAndResumeFadesItsFirstChannelIn)
{
    PcmSound sound(100'000);
    ASSERT_EQ(addMany(sound.record, 1, 10), 1);
    CSoundChannel* theirs = channel(sound.record, other.get());
    ASSERT_TRUE(mix->addChannel(theirs, 10));
    mix->pausePlayer(player.get());
    EXPECT_TRUE(mix->getPlatform()->isQueueOpen()) << "another player's sound still plays";
    mix->stopChannel(theirs);
    theirs->release();
    mix->pausePlayer(player.get());
    EXPECT_FALSE(mix->getPlatform()->isQueueOpen());
    mix->resumePlayer(other.get());
    EXPECT_FALSE(mix->getPlatform()->isQueueOpen()) << "no channel of that player";
    mix->resumePlayer(player.get());
    EXPECT_TRUE(mix->getPlatform()->isQueueOpen());
    mix->stopAll();
    output.pump(300); // far more than ten seconds of idle passes
    mix->closeIfIdle();
    EXPECT_TRUE(mix->getPlatform()->isQueueOpen()) << "this output never closes by idleness";
}

TEST_F(SoundMixTest, QueriesAndTimelineStops)
{
    PcmSound sound(100'000);
    SoundTimeline main;
    main.player = player.get();
    main.mainTimeline = &main;
    SoundTimeline clip = main;
    clip.parent = &main;
    ScriptPlayer movie;
    const SoundCharacter beep(&movie, "Beep");
    const SoundCharacter tune(&movie, "tune");
    EXPECT_FALSE(mix->hasPlayerChannels(player.get()));
    for (const SoundCharacter* character : {&beep, &tune, &beep}) {
        CSoundChannel* c = channel(sound.record);
        c->m_startingTimeline = c->m_owningTimeline = &clip;
        c->m_soundCharacter = &character->record;
        c->m_loops = 100;
        ASSERT_TRUE(mix->addChannel(c, 10));
        c->release();
    }
    EXPECT_TRUE(mix->hasPlayerChannels(player.get()));
    EXPECT_FALSE(mix->hasPlayerChannels(other.get()));
    mix->stopTimelineSounds(&main, nullptr);
    EXPECT_EQ(listed(), 3) << "only the starting timeline's sounds stop";
    mix->stopTimelineSounds(&clip, "BEEP");
    EXPECT_EQ(listed(), 1);
    mix->retargetTimeline(&clip);
    EXPECT_EQ(mix->firstChannel()->m_owningTimeline, &main);
    mix->retargetTimeline(&main);
    EXPECT_EQ(mix->firstChannel()->m_owningTimeline, nullptr);
    mix->stopPlayerChannels(other.get());
    EXPECT_EQ(listed(), 1);
    mix->stopPlayerChannels(player.get());
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(player->sound().soundActivity(), 0);
}

// Contexts of two domains, of old (SWF 8 or older) and newer movies.
struct SecurityFixture {
    explicit SecurityFixture(SecurityHost& player)
        : contexts(player)
    {
    }
    test::TestSecurityContexts contexts;
    SecurityContext& oldFirst = *contexts.make(kSandboxRemote, 8, "first");
    SecurityContext& oldSecond = *contexts.make(kSandboxRemote, 7, "second");
    SecurityContext& newFirst = *contexts.make(kSandboxRemote, 10, "first");
    SecurityContext& newSecond = *contexts.make(kSandboxRemote, 10, "second");
};

TEST_F(SoundMixTest, StopAccessibleChannelsStopsThePlayersChannelsTheCallerMayReach)
{
    SecurityFixture s(*player);
    struct Case {
        const char* name;
        const SecurityContext* caller;
        // Which of: the player's old-second, new-first, new-second and context-less
        // channels, then the other player's new-first channel, stop.
        std::vector<bool> stopped;
    };
    const Case cases[] = {
        {"an old caller reaches old movies and its own domain", &s.oldFirst, {true, true, false, false, false}},
        {"a newer caller reaches only its domain", &s.newSecond, {true, false, true, false, false}},
        {"no caller context reaches nothing", nullptr, {false, false, false, false, false}},
    };
    PcmSound sound(100'000);
    for (const Case& row : cases) {
        std::vector<CSoundChannel*> added;
        const std::pair<CorePlayer*, const SecurityContext*> owners[] = {
            {player.get(), &s.oldSecond}, {player.get(), &s.newFirst}, {player.get(), &s.newSecond},
            {player.get(), nullptr},      {other.get(), &s.newFirst},
        };
        for (const auto& [of, context] : owners) {
            CSoundChannel* c = channel(sound.record, of, context);
            c->m_loops = 100;
            ASSERT_TRUE(mix->addChannel(c, 10)) << row.name;
            added.push_back(c);
        }
        mix->stopAccessibleChannels(row.caller, player.get());
        std::vector<bool> stopped;
        for (CSoundChannel* c : added)
            stopped.push_back(!c->isListed());
        EXPECT_EQ(stopped, row.stopped) << row.name;
        mix->stopAll();
        for (CSoundChannel* c : added)
            c->release();
    }
}

TEST_F(SoundMixTest, SoundsAreInaccessibleWhenOneListedChannelIsOutOfTheCallersReach)
{
    SecurityFixture s(*player);
    struct Case {
        const char* name;
        std::vector<const SecurityContext*> listed;
        const SecurityContext* caller;
        bool inaccessible;
    };
    const Case cases[] = {
        {"an empty list", {}, &s.newFirst, false},
        {"old movies of another domain", {&s.oldSecond}, &s.oldFirst, false},
        {"old movies and the caller's domain", {&s.oldSecond, &s.newFirst}, &s.oldFirst, false},
        {"a newer movie of another domain", {&s.newSecond}, &s.oldFirst, true},
        {"one of two out of reach", {&s.newFirst, &s.newSecond}, &s.newFirst, true},
        {"a channel without a context", {nullptr}, &s.newFirst, true},
        {"no caller context", {&s.newFirst}, nullptr, true},
    };
    PcmSound sound(100'000);
    for (const Case& row : cases) {
        for (const SecurityContext* context : row.listed) {
            CSoundChannel* c = channel(sound.record, nullptr, context);
            c->m_loops = 100;
            ASSERT_TRUE(mix->addChannel(c, 10)) << row.name;
            c->release();
        }
        EXPECT_EQ(mix->soundsInaccessible(row.caller), row.inaccessible) << row.name;
        mix->stopAll();
    }
}

struct MovieScriptChannel : SoundChannelLink {
    MovieScriptChannel(CorePlayer* p, ScriptPlayer* m)
        : owner(p)
        , of(m)
    {
    }
    CorePlayer* player() const override { return owner; }
    ScriptPlayer* movie() const override { return of; }
    CorePlayer* owner;
    ScriptPlayer* of;
};

TEST_F(SoundMixTest, StopMovieChannelsFindsTheMovieThroughObjectTimelineOrContext)
{
    enum class Link { ScriptObject, Timeline, Context };
    struct Case {
        const char* name;
        Link link;
        bool sameMovie;
    };
    const Case cases[] = {
        {"its script channel object's movie", Link::ScriptObject, true},
        {"its timeline's movie", Link::Timeline, true},
        {"its security context's movie", Link::Context, true},
        {"another movie's script channel object", Link::ScriptObject, false},
        {"another movie's timeline", Link::Timeline, false},
        {"another movie's security context", Link::Context, false},
    };
    ScriptPlayer unloaded;
    ScriptPlayer staying;
    test::TestSecurityContexts contexts(*player);
    PcmSound sound(100'000);
    for (const Case& row : cases) {
        ScriptPlayer* movie = row.sameMovie ? &unloaded : &staying;
        MovieScriptChannel object(player.get(), movie);
        SoundTimeline timeline;
        timeline.player = player.get();
        timeline.movie = movie;
        SecurityContext* const context = contexts.make(kSandboxRemote, 10, "movie", movie->getHandle());
        CSoundChannel* c = channel(sound.record, nullptr, row.link == Link::Context ? context : nullptr);
        c->m_loops = 100;
        if (row.link == Link::ScriptObject)
            c->m_scriptChannel = &object;
        if (row.link == Link::Timeline)
            c->m_owningTimeline = &timeline;
        ASSERT_TRUE(mix->addChannel(c, 10)) << row.name;
        mix->stopMovieChannels(nullptr);
        EXPECT_TRUE(c->isListed()) << row.name << ": no movie stops nothing";
        mix->stopMovieChannels(&unloaded);
        EXPECT_EQ(!c->isListed(), row.sameMovie) << row.name;
        mix->stopAll();
        c->release();
    }
}

// Counts notifications of the script-side objects.
struct CountingSoundObject : ScriptSoundObject {
    void soundComplete() override { ++completions; }
    int completions = 0;
};

struct CountingScriptChannel : SoundChannelLink {
    explicit CountingScriptChannel(CorePlayer* p)
        : owner(p)
    {
    }
    CorePlayer* player() const override { return owner; }
    void soundComplete() override { ++completions; }
    CorePlayer* owner;
    int completions = 0;
};

TEST_F(SoundMixTest, EndedSoundsWithAnObjectAreParkedAndNotifiedOnceOthersAreReleasedAtOnce)
{
    enum class Kind { ActionScript2, ScriptChannel, TimelineSound };
    struct Case {
        const char* name;
        Kind kind;
        // The sound's character was defined by a movie.
        bool ofMovie;
        bool completed;
        bool parked;
    };
    const Case cases[] = {
        {"ActionScript 2 handle", Kind::ActionScript2, true, true, true},
        {"script channel object", Kind::ScriptChannel, true, true, true},
        {"plain timeline sound", Kind::TimelineSound, true, true, false},
        {"ActionScript 2 handle of a sound no movie defined", Kind::ActionScript2, false, false, false},
        {"script channel object of a sound no movie defined", Kind::ScriptChannel, false, true, true},
    };
    PcmSound sound(300);
    ScriptPlayer movie;
    const SoundCharacter ofMovie(&movie);
    const SoundCharacter ofNone(nullptr);
    for (const Case& c : cases) {
        player->pacing().framePacer()->m_wakeTime = Gelmo::kNoDeadline;
        CountingSoundObject object;
        CountingScriptChannel script(player.get());
        CSoundChannel* ch = channel(sound.record);
        ch->m_soundCharacter = c.ofMovie ? &ofMovie.record : &ofNone.record;
        if (c.kind == Kind::ActionScript2)
            ch->m_soundObject = &object;
        if (c.kind == Kind::ScriptChannel)
            ch->m_scriptChannel = &script;
        ASSERT_TRUE(mix->addChannel(ch, 10)) << c.name;
        output.pump(2);
        EXPECT_TRUE(ch->isStopped()) << c.name;
        EXPECT_EQ(ch->isCompleted(), c.completed) << c.name;
        mix->removeStoppedChannels();
        EXPECT_FALSE(ch->isListed()) << c.name;
        EXPECT_EQ(ch->refCount(), c.parked ? 2 : 1) << c.name;
        player->parkedSounds().serviceCompletedSounds();
        player->parkedSounds().serviceCompletedSounds();
        EXPECT_EQ(ch->refCount(), 1) << c.name;
        EXPECT_EQ(object.completions + script.completions, c.parked ? 1 : 0) << c.name;
        // The pacer was asked for a tick at once.
        EXPECT_EQ(player->pacing().framePacer()->m_wakeTime.load(), 0.0) << c.name;
        ch->release();
    }
}

TEST_F(SoundMixTest, AChannelsFirstFrameIsInterpolatedAgainstItself)
{
    // 22,050 Hz: each source frame lands on an odd output frame.
    PcmSound sound(4096, 22050, true);
    for (size_t i = 0; i < sound.samples.size(); i += 2) {
        sound.samples[i] = int16_t(1000 + 2 * int32_t(i));
        sound.samples[i + 1] = int16_t(-sound.samples[i]);
    }
    CSoundChannel* c = channel(sound.record);
    ASSERT_TRUE(mix->addChannel(c, 10));
    output.pump(2);
    const std::vector<int16_t> out = mixed();
    ASSERT_GE(out.size(), 4u * 2048);
    EXPECT_EQ(out[0], 1000) << "not the midpoint with silence";
    EXPECT_EQ(out[1], -1000);
    EXPECT_EQ(out[2], 1000);
    EXPECT_EQ(out[4], 1002);
    EXPECT_EQ(out[6], 1004);
    // The next pass starts from the midpoint with the previous pass's last frame.
    const int32_t last = 1000 + 4 * 1023;
    EXPECT_EQ(out[2 * 2047], last);
    EXPECT_EQ(out[2 * 2048], (last + last + 4) / 2);
    c->release();
}

TEST_F(SoundMixTest, AMutedPlayersTimelineChannelAdvancesSilently)
{
    PcmSound sound(3 * 2048);
    CSoundChannel* c = channel(sound.record);
    ASSERT_TRUE(mix->addChannel(c, 10));
    player->sound().m_soundMuted = 1;
    output.pump(1);
    player->sound().m_soundMuted = 0;
    output.pump(1);
    const std::vector<int16_t> out = mixed();
    ASSERT_EQ(out.size(), 2u * 2 * 2048);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 2 * 2048, [](int16_t s) { return s == 0; }));
    for (int32_t frame : {0, 1, 2047})
        EXPECT_EQ(out[size_t(2 * (2048 + frame))], 2048 + frame) << frame;

    // A paused player's channel neither advances nor contributes.
    player->sound().m_soundsPaused = 1;
    output.pump(1);
    player->sound().m_soundsPaused = 0;
    output.pump(1);
    const std::vector<int16_t> later = mixed(4);
    EXPECT_TRUE(std::all_of(later.begin(), later.begin() + 2 * 2048, [](int16_t s) { return s == 0; }));
    EXPECT_EQ(later[2 * 2048], 4096);
    c->release();
}

// Blocks of a stream, in order; an empty block is missing.
struct StreamScript {
    std::vector<std::vector<int16_t>> blocks;
    size_t next = 0;
};
StreamScript* g_stream = nullptr;

bool fillFromScript(CSoundChannel& channel)
{
    if (g_stream->next >= g_stream->blocks.size())
        return false;
    const std::vector<int16_t>& block = g_stream->blocks[g_stream->next++];
    if (block.empty())
        return false;
    media::SSound& sound = *channel.m_sound;
    sound.setData(reinterpret_cast<const uint8_t*>(block.data()));
    sound.m_dataLength = int32_t(block.size() * sizeof(int16_t));
    channel.m_blockFramesLeft = int32_t(block.size());
    channel.decompressor()->setSound(&sound, true, false);
    return true;
}

TEST_F(SoundMixTest, AStreamPlaysAMissingBlockAsOneBlockOfSilenceAndKeepsItsTiming)
{
    constexpr int32_t kBlock = 1024;
    StreamScript script;
    for (int16_t value : {1000, 0, 3000, 0, 5000})
        script.blocks.push_back(value ? std::vector<int16_t>(kBlock, value) : std::vector<int16_t>());
    g_stream = &script;
    media::SSound sound;
    sound.m_format = formatWord(media::kSoundPcmLittle, 44100, false);
    sound.m_sampleCount = kBlock;
    sound.m_streamWord = kBlock;
    sound.m_complete = true;
    CSoundChannel* c = channel(sound);
    c->m_streamFill = fillFromScript;
    ASSERT_TRUE(mix->addChannel(c, 10));
    output.pump(3);
    const std::vector<int16_t> out = mixed();
    ASSERT_EQ(out.size(), 3u * 2 * 2048);
    const auto frame = [&](int32_t i) { return out[size_t(2 * i)]; };
    // The first pass fades in: gain 16 × i / 32,768 at frame i.
    EXPECT_EQ(frame(0), 0);
    EXPECT_EQ(frame(512), (1000 * 16 * 512) >> 15);
    for (int32_t i : {kBlock, 2 * kBlock - 1, 3 * kBlock, 4 * kBlock - 1, 5 * kBlock, 6 * kBlock - 1})
        EXPECT_EQ(frame(i), 0) << "missing block at " << i;
    for (int32_t i : {2 * kBlock, 3 * kBlock - 1})
        EXPECT_EQ(frame(i), 3000) << i;
    EXPECT_EQ(frame(4 * kBlock), 5000);
    g_stream = nullptr;
    c->release();
}

// A stream whose second block comes in another format (stereo at 44.1 kHz, then mono at
// 11 kHz): the pass that meets it ends in silence in the format it began in, and the next
// pass plays the new block laid out for its own format.
struct FormatScript {
    std::vector<std::pair<uint32_t, std::vector<int16_t>>> blocks;
    size_t next = 0;
};
FormatScript* g_formats = nullptr;

bool fillChangingFormat(CSoundChannel& channel)
{
    if (g_formats->next >= g_formats->blocks.size())
        return false;
    const auto& [format, samples] = g_formats->blocks[g_formats->next++];
    media::SSound& sound = *channel.m_sound;
    sound.m_format = format;
    sound.setData(reinterpret_cast<const uint8_t*>(samples.data()));
    sound.m_dataLength = int32_t(samples.size() * sizeof(int16_t));
    const int32_t frames = int32_t(samples.size()) / ((format & 1) ? 2 : 1);
    sound.m_sampleCount = frames;
    sound.m_streamWord = frames;
    channel.m_blockFramesLeft = frames;
    channel.decompressor()->setSound(&sound, true, false);
    return true;
}

TEST_F(SoundMixTest, AStreamThatChangesFormatInAPassFinishesThePassInItsFirstFormat)
{
    const uint32_t stereo = formatWord(media::kSoundPcmLittle, 44100, true);
    const uint32_t mono = formatWord(media::kSoundPcmLittle, 11025, false);
    FormatScript script;
    script.blocks.push_back({stereo, std::vector<int16_t>(2 * 1024, 1000)});
    script.blocks.push_back({mono, std::vector<int16_t>(512, 3000)});
    g_formats = &script;
    media::SSound sound;
    sound.m_format = stereo;
    sound.m_sampleCount = 1024;
    sound.m_streamWord = 1024;
    sound.m_complete = true;
    CSoundChannel* c = channel(sound);
    c->m_streamFill = fillChangingFormat;
    ASSERT_TRUE(mix->addChannel(c, 10));
    output.pump(2);
    const std::vector<int16_t> out = mixed();
    ASSERT_EQ(out.size(), 2u * 2 * 2048);
    const auto frame = [&](int32_t i) { return out[size_t(2 * i)]; };
    EXPECT_EQ(frame(1023), (1000 * 16 * 1023) >> 15) << "the first pass fades in";
    EXPECT_EQ(frame(1024), 0) << "the rest of the first pass is silent";
    EXPECT_EQ(frame(2047), 0);
    // The second pass holds the mono block, four output frames to each of its frames.
    EXPECT_EQ(frame(2048 + 4), 3000);
    EXPECT_EQ(frame(2048 + 2000), 3000);
    g_formats = nullptr;
    c->release();
}

TEST_F(SoundMixTest, ARingsBlockWithoutBytesIsABlockOfSilenceAndAStoppedStreamEndsOnceItsRingIsDrained)
{
    constexpr int32_t kBlock = 1024;
    const std::vector<int16_t> first(kBlock, 1000);
    const std::vector<int16_t> last(kBlock, 3000);
    media::SSound sound;
    sound.m_format = formatWord(media::kSoundPcmLittle, 44100, false);
    sound.m_sampleCount = kBlock;
    sound.m_streamWord = kBlock;
    CSoundChannel* c = channel(sound);
    c->m_streamRing = std::make_unique<media::StreamBlockRing>();
    c->m_streamFill = &CSoundChannel::fillFromStreamRing;
    SoundTimeline timeline;
    c->m_streamTimeline = &timeline;
    media::StreamBlock block;
    block.sampleCount = kBlock;
    block.length = int32_t(first.size() * sizeof(int16_t));
    ASSERT_TRUE(c->m_streamRing->push(block, reinterpret_cast<const uint8_t*>(first.data())));
    media::StreamBlock silence = block;
    silence.length = 0;
    const uint8_t noBytes = 0;
    ASSERT_TRUE(c->m_streamRing->push(silence, &noBytes));
    ASSERT_TRUE(c->m_streamRing->push(block, reinterpret_cast<const uint8_t*>(last.data())));
    ASSERT_TRUE(mix->addChannel(c, 10));
    // The feed met the stream's End: what the ring holds plays first.
    timeline.streamStop = true;
    mix->serviceChannels(player.get());
    output.pump(1);
    EXPECT_FALSE(c->isStopped());
    output.pump(1);
    EXPECT_TRUE(c->isStopped());
    EXPECT_TRUE(c->isCompleted());
    const std::vector<int16_t> out = mixed();
    ASSERT_EQ(out.size(), 2u * 2 * 2048);
    const auto frame = [&](int32_t i) { return out[size_t(2 * i)]; };
    for (int32_t i : {kBlock, 2 * kBlock - 1})
        EXPECT_EQ(frame(i), 0) << "the silent block at " << i;
    for (int32_t i : {2 * kBlock, 3 * kBlock - 1})
        EXPECT_EQ(frame(i), 3000) << i;
    EXPECT_EQ(c->m_bufferSamples[0] + c->m_bufferSamples[1] + c->m_playedSamples, 3 * kBlock)
        << "the silent block counts in the stream's time";
    c->release();
}

TEST_F(SoundMixTest, AStreamDecodesWithABorrowedDecompressorAndLeavesItToItsOwner)
{
    constexpr int32_t kBlock = 1024;
    const std::vector<int16_t> first(kBlock, 1000);
    const std::vector<int16_t> second(kBlock, 3000);
    media::SSound sound;
    sound.m_format = formatWord(media::kSoundPcmLittle, 44100, false);
    sound.m_sampleCount = kBlock;
    sound.m_streamWord = kBlock;
    SoundDecompSet set(player.get());
    media::CSoundDecomp* const lent = set.get(sound.formatCode(), true);
    ASSERT_NE(lent, nullptr);
    CSoundChannel* c = channel(sound);
    c->m_streamRing = std::make_unique<media::StreamBlockRing>();
    c->m_streamFill = &CSoundChannel::fillFromStreamRing;
    c->borrowDecompressor(lent);
    media::StreamBlock block;
    block.sampleCount = kBlock;
    block.length = int32_t(first.size() * sizeof(int16_t));
    ASSERT_TRUE(c->m_streamRing->push(block, reinterpret_cast<const uint8_t*>(first.data())));
    ASSERT_TRUE(c->m_streamRing->push(block, reinterpret_cast<const uint8_t*>(second.data())));
    ASSERT_TRUE(c->m_streamRing->push(block, reinterpret_cast<const uint8_t*>(second.data())));
    ASSERT_TRUE(mix->addChannel(c, 10));
    EXPECT_EQ(c->decompressor(), lent) << "the channel made none of its own";
    output.pump(2);
    const std::vector<int16_t> out = mixed();
    ASSERT_EQ(out.size(), 2u * 2 * 2048);
    const auto frame = [&](int32_t i) { return out[size_t(2 * i)]; };
    EXPECT_GT(frame(kBlock - 1), 0) << "the first pass fades the decoded block in";
    for (int32_t i : {2 * kBlock, 3 * kBlock - 1})
        EXPECT_EQ(frame(i), 3000) << i;
    // Gone with its channel, the lent decompressor stays the set's and goes on decoding.
    c->stop();
    c->release();
    EXPECT_EQ(set.get(sound.formatCode(), false), lent);
    const int16_t more[4] = {7, 7, 7, 7};
    media::SSound other = sound;
    other.setData(reinterpret_cast<const uint8_t*>(more));
    other.m_dataLength = sizeof(more);
    other.m_sampleCount = 4;
    lent->setSound(&other, true, false);
    int16_t decoded[8] = {};
    EXPECT_EQ(lent->decompress(reinterpret_cast<uint8_t*>(decoded), 4), 4);
    EXPECT_EQ(decoded[0], 7);
}

TEST_F(SoundMixTest, AStreamBlockOfFewerThanNoSamplesEndsThePassInSilence)
{
    // An MP3 block whose seek count passes its sample count is left with a negative one.
    const std::vector<int16_t> bytes(4, 1000);
    media::SSound sound;
    sound.m_format = formatWord(media::kSoundPcmLittle, 44100, false);
    sound.m_streamWord = 1024;
    CSoundChannel* c = channel(sound);
    c->m_streamRing = std::make_unique<media::StreamBlockRing>();
    c->m_streamFill = &CSoundChannel::fillFromStreamRing;
    media::StreamBlock block;
    block.sampleCount = -300;
    block.length = int32_t(bytes.size() * sizeof(int16_t));
    ASSERT_TRUE(c->m_streamRing->push(block, reinterpret_cast<const uint8_t*>(bytes.data())));
    ASSERT_TRUE(mix->addChannel(c, 10));
    output.pump(2);
    const std::vector<int16_t> out = mixed();
    EXPECT_EQ(out, std::vector<int16_t>(2 * 2 * 2048, 0));
    c->release();
}

bool emptyBlock(CSoundChannel& channel)
{
    channel.m_sound->m_dataLength = 0;
    channel.m_blockFramesLeft = 1024;
    channel.decompressor()->setSound(channel.m_sound, true, false);
    return true;
}

TEST_F(SoundMixTest, AStreamWhoseBlocksDecodeToNothingSpendsItsRefillBudgetInSilence)
{
    struct Case {
        const char* name;
        int32_t seekSamples;
        int32_t streamWord;
    };
    const Case cases[] = {
        {"budget from the seek samples per stream word", 4096, 1024},
        {"budget from the seek samples alone", 3, 0},
        {"a negative budget is spent", -5, 0},
    };
    const std::vector<int16_t> nothing(16, 7);
    for (const Case& c : cases) {
        media::SSound sound;
        sound.m_format = formatWord(media::kSoundPcmLittle, 44100, false);
        sound.setData(reinterpret_cast<const uint8_t*>(nothing.data()));
        sound.m_sampleCount = 1024;
        sound.m_seekSamples = c.seekSamples;
        sound.m_streamWord = c.streamWord;
        CSoundChannel* ch = channel(sound);
        ch->m_streamFill = emptyBlock;
        ASSERT_TRUE(mix->addChannel(ch, 10)) << c.name;
        output.buffers.clear();
        output.pump(2);
        const std::vector<int16_t> out = mixed(0);
        EXPECT_EQ(out, std::vector<int16_t>(2 * 2 * 2048, 0)) << c.name;
        mix->stopChannel(ch);
        ch->release();
    }
}

TEST_F(SoundMixTest, BufferOwnersFollowTheChannelBufferOrder)
{
    PcmSound plain(100'000);
    PcmSound scripted(100'000);
    const int contextA = 0;
    const int contextB = 0;
    const int content = 0;
    scripted.record.m_securityContext = &content;
    CountingScriptChannel script(player.get());
    media::SSound unknown; // format word 0: waits
    CSoundChannel* channels[] = {
        channel(plain.record, nullptr, &contextA),
        channel(plain.record, other.get(), &contextB),
        channel(scripted.record, nullptr, &contextB),
        channel(unknown, nullptr, &contextA),
    };
    channels[2]->m_scriptChannel = &script;
    channels[3]->m_deferredStart = true;
    for (CSoundChannel* c : channels) {
        c->m_loops = 10;
        ASSERT_TRUE(mix->addChannel(c, 10));
    }
    EXPECT_TRUE(mix->captureEnabled());
    other->sound().m_soundsPaused = 1;
    output.pump(1);
    EXPECT_EQ(mix->bufferOwner(0), &contextA);
    EXPECT_EQ(mix->bufferOwner(1), &content) << "the sound's content before the channel's";
    EXPECT_EQ(mix->bufferOwner(2), nullptr) << "paused and deferred channels record nothing";
    // The snapshot holds the mixed output's first frames.
    const std::vector<int16_t> out = mixed();
    EXPECT_EQ(mix->leftSnapshot()[100], out[200]);
    EXPECT_EQ(mix->rightSnapshot()[511], out[1023]);
    for (CSoundChannel* c : channels)
        c->release();
}

} // namespace
} // namespace vello::mixtest
