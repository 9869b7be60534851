// Event sounds, the stream feed and the end of a timeline, over a real mixer whose
// output goes nowhere.

#include "player/movie/tests/TimelineFixture.h"

#include "player/movie/ScriptThread.h"
#include "player/movie/SoundPlayback.h"
#include "player/movie/SoundStream.h"
#include "player/movie/TimelineSound.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"
#include "platform/AudioOutput.h"
#include "tools/swfgen/BitWriter.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vello {
namespace {

using test::Bytes;
namespace tags = swfgen::tags;

constexpr uint16_t kShapeId = 1;
constexpr uint16_t kSoundId = 2;

swfgen::Tag definitions(swfgen::Movie& movie)
{
    swfgen::Shape box;
    movie.timeline.add(tags::defineShape(kShapeId, box, swfgen::ShapeVersion::Shape1, swfgen::Rect{0, 0, 200, 200}));
    // Two seconds of 16-bit mono at 44 kHz.
    return tags::defineSound(kSoundId, tags::SoundFormat{}, 88200, std::vector<uint8_t>(176400, 0));
}

// Frame 0 defines a shape and a sound; `frame1` fills frame 1.
Bytes soundMovie(const std::vector<swfgen::Tag>& frame1, uint8_t version = 10)
{
    swfgen::Movie movie;
    movie.version = version;
    movie.timeline.add(definitions(movie));
    movie.timeline.showFrame();
    for (const swfgen::Tag& tag : frame1)
        movie.timeline.add(tag);
    movie.timeline.showFrame();
    return movie.build();
}

class RecordingObserver : public ScriptThreadObserver {
public:
    RecordingObserver(std::vector<std::string>& log, std::string name, const std::atomic<bool>* passDone)
        : m_log(log)
        , m_name(std::move(name))
        , m_passDone(passDone)
    {
    }
    void timelineEnds(ScriptThread*) override
    {
        m_log.push_back(m_name + (m_passDone && m_passDone->load() ? " after the pass" : " during the pass"));
    }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    const std::atomic<bool>* m_passDone;
};

class TimelineSoundTest : public test::TimelineFixture {
protected:
    TimelineSoundTest()
        : m_mix(std::make_unique<PlatformSoundMix>(m_lock, m_output))
    {
        player().sound().m_timelineSoundMix = m_mix.get();
    }
    ~TimelineSoundTest() override
    {
        m_mix->destroy();
        player().sound().m_timelineSoundMix = nullptr;
        m_mix.reset();
    }

    // A movie of `bytes` with frame 0 run.
    ScriptPlayer* movieAtFrame0(const Bytes& bytes)
    {
        ScriptPlayer* movie = load(bytes);
        movie->doTags(0);
        return movie;
    }
    std::vector<CSoundChannel*> channels() const
    {
        std::vector<CSoundChannel*> out;
        for (CSoundChannel* c = m_mix->firstChannel(); c; c = c->next())
            out.push_back(c);
        return out;
    }

    Gelmo::CriticalSection m_lock;
    platform::NullAudioOutput m_output;
    std::unique_ptr<PlatformSoundMix> m_mix;
};

TEST_F(TimelineSoundTest, StartSoundGivesTheMixerAChannelWithTheTagsSettings)
{
    swfgen::SoundInfo info;
    info.syncNoMultiple = true;
    info.inPoint = 441;
    info.outPoint = 4410;
    info.loopCount = 3;
    info.envelope = std::vector<swfgen::SoundEnvelopePoint>{{0, 10, 20}, {500, 30, 40}};
    // A start of the shape's id does nothing; the sound's starts.
    ScriptPlayer* movie = movieAtFrame0(soundMovie({tags::startSound(kShapeId, {}), tags::startSound(kSoundId, info)}));
    movie->doTags(1);
    ASSERT_EQ(movie->curFrame, 1);

    const std::vector<CSoundChannel*> started = channels();
    ASSERT_EQ(started.size(), 1u);
    const CSoundChannel& channel = *started[0];
    EXPECT_EQ(channel.m_syncFlags, CSoundChannel::kSyncNoMultiple);
    EXPECT_EQ(channel.m_loops, 3);
    EXPECT_EQ(channel.m_inPoint, 441);
    EXPECT_EQ(channel.m_outPoint, 4410);
    ASSERT_EQ(channel.m_envelope.count, 2);
    EXPECT_EQ(channel.m_envelope.points[1].position, 500);
    EXPECT_EQ(channel.m_envelope.points[1].left, 30);
    EXPECT_EQ(channel.m_envelope.points[1].right, 40);
    SCharacter* sound = movie->findCharacter(kSoundId);
    EXPECT_EQ(channel.m_sound, &soundPlaybackOf(sound)->sound);
    EXPECT_EQ(channel.m_sound->m_securityContext, movie->securityContext) << "the sound records its movie's context";
    EXPECT_EQ(channel.m_owningTimeline, movie->soundFace());
    EXPECT_EQ(channel.m_startingTimeline, movie->soundFace());
    EXPECT_EQ(channel.m_swfVersion, 10);
}

TEST_F(TimelineSoundTest, ScriptStartsTakeTheirOffsetAndLoopsAndTheSuppressionByteStopsEveryStart)
{
    ScriptPlayer* movie = movieAtFrame0(soundMovie({}));
    const struct {
        double offset;
        int32_t loops;
        int32_t inPoint;
        int32_t loopCount;
    } cases[] = {
        {1.5, 3, 66150, 3},
        {0, 0, 0, 0},
        {-2, -1, 0, 0},
    };
    for (const auto& c : cases) {
        movie->startSound(nullptr, nullptr, kSoundId, c.offset, c.loops);
        ASSERT_FALSE(channels().empty());
        const CSoundChannel& channel = *channels().back();
        EXPECT_EQ(channel.m_inPoint, c.inPoint) << c.offset;
        EXPECT_EQ(channel.m_loops, c.loopCount) << c.offset;
    }

    const size_t before = channels().size();
    movie->soundSuppressed = true;
    movie->startSound(nullptr, nullptr, kSoundId, 0, 0);
    Bytes tagBody = {uint8_t(kSoundId), 0, 0};
    SParser parser;
    parser.attach(tagBody.data(), 0, int32_t(tagBody.size()), tagBody.size());
    movie->startSound(&parser, nullptr, -1, 0, 0);
    EXPECT_EQ(channels().size(), before);
}

TEST_F(TimelineSoundTest, ARefusedChannelIsReleased)
{
    ScriptPlayer* movie = movieAtFrame0(soundMovie({}));
    for (int32_t i = 0; i < CoreSoundMix::kMaxLiveChannels + 3; ++i)
        movie->startSound(nullptr, nullptr, kSoundId, 0, 0);
    // The refused ones are gone: the sanitizer build reports any left behind.
    EXPECT_EQ(int32_t(channels().size()), CoreSoundMix::kMaxLiveChannels);
}

TEST_F(TimelineSoundTest, StartSound2FindsTheSoundThroughItsClass)
{
    ScriptPlayer* movie = movieAtFrame0(soundMovie({}));
    movie->actionScript3 = true;
    std::vector<std::string> asked;
    player().classLookup = [&](ScriptPlayer* of, const char* name) -> SCharacter* {
        asked.push_back(name);
        const std::string className = name;
        if (className == "Beep")
            return of->findCharacter(kSoundId);
        return className == "Box" ? of->findCharacter(kShapeId) : nullptr;
    };
    const struct {
        const char* className;
        size_t channels;
    } cases[] = {{"Missing", 0}, {"Box", 0}, {"Beep", 1}};
    for (const auto& c : cases) {
        swfgen::BitWriter body;
        body.string(c.className);
        swfgen::writeSoundInfo(body, {});
        const Bytes bytes = body.take();
        SParser parser;
        parser.attach(bytes.data(), 0, int32_t(bytes.size()), bytes.size());
        movie->startSound2(parser);
        EXPECT_EQ(channels().size(), c.channels) << c.className;
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"Missing", "Box", "Beep"}));
}

// --- The stream feed ---

// Frame 0: definitions; frame 1: two blocks around a StartSound; frame 2: one block; End.
Bytes streamMovie()
{
    swfgen::Movie movie;
    movie.version = 10;
    movie.timeline.add(definitions(movie));
    movie.timeline.showFrame();
    movie.timeline.add(swfgen::rawTag(19, {0xa1, 0xa2, 0xa3}));
    movie.timeline.add(tags::startSound(kSoundId, {}));
    movie.timeline.add(swfgen::rawTag(19, {0xb1, 0xb2}));
    movie.timeline.showFrame();
    movie.timeline.add(swfgen::rawTag(19, {0xc1}));
    movie.timeline.showFrame();
    return movie.build();
}

class StreamFeedTest : public TimelineSoundTest {
protected:
    // A movie at frame 0 whose stream (16-bit stereo PCM at 44 kHz, 7 samples a block)
    // is set up as the head and the first block would leave it, its channel opened.
    ScriptPlayer* streamingMovie(const Bytes& bytes)
    {
        ScriptPlayer* movie = movieAtFrame0(bytes);
        SoundStream* stream = movie->getSoundStream();
        stream->streamFormat = 0x3f;
        stream->samplesPerBlock = 7;
        stream->streamPosition = movie->pos();
        channel = new CSoundChannel(&player(), nullptr);
        movie->openStreamFeed(channel);
        channel->release();
        return movie;
    }
    std::vector<uint8_t> takeBlock()
    {
        const media::StreamBlock* block = channel->m_streamRing->take();
        if (!block)
            return {};
        EXPECT_EQ(block->sampleCount, 7);
        return std::vector<uint8_t>(block->data(), block->data() + block->length);
    }

    CSoundChannel* channel = nullptr;
};

TEST_F(StreamFeedTest, AFrameOfBlocksReachesTheRingInOrderAndTheEndEndsTheStream)
{
    ScriptPlayer* movie = streamingMovie(streamMovie());
    SoundStream* stream = movie->soundStream.get();
    EXPECT_EQ(movie->feedSoundStream(0), 1);
    EXPECT_EQ(stream->startFrame, 1);
    EXPECT_EQ(channel->m_streamRing->queuedBlocks(), 2);
    EXPECT_EQ(takeBlock(), (std::vector<uint8_t>{0xa1, 0xa2, 0xa3}));
    EXPECT_EQ(takeBlock(), (std::vector<uint8_t>{0xb1, 0xb2}));
    EXPECT_EQ(channels().size(), 1u) << "the sound the feed started";

    EXPECT_EQ(movie->feedSoundStream(0), 1);
    // The pass takes the block as its sound's data, with the frames it decodes to.
    ASSERT_TRUE(CSoundChannel::fillFromStreamRing(*channel));
    EXPECT_EQ(channel->m_sound->m_dataLength, 1);
    EXPECT_EQ(channel->m_sound->m_data[0], 0xc1);
    EXPECT_EQ(channel->m_blockFramesLeft, 7);
    EXPECT_EQ(movie->feedSoundStream(0), 1) << "the End tag";
    EXPECT_EQ(stream->ended, 1);
    EXPECT_EQ(movie->feedSoundStream(0), 0);
    EXPECT_EQ(CSoundChannel::fillFromStreamRing(*channel), false) << "an empty ring plays silence";
}

// A stream stopped and started again gets a new channel and ring: its sound no longer
// names the block of the ring that went with the old channel.
TEST_F(StreamFeedTest, AReopenedFeedsSoundNamesNoBlockOfTheRingBefore)
{
    ScriptPlayer* movie = streamingMovie(streamMovie());
    EXPECT_EQ(movie->feedSoundStream(0), 1);
    ASSERT_TRUE(CSoundChannel::fillFromStreamRing(*channel));
    ASSERT_NE(channel->m_sound->m_data, nullptr);
    movie->stopStreamSound();
    channel = new CSoundChannel(&player(), nullptr);
    movie->openStreamFeed(channel);
    channel->release();
    EXPECT_EQ(channel->m_sound->m_data, nullptr);
    EXPECT_EQ(channel->m_sound->m_dataLength, 0);
}

TEST_F(StreamFeedTest, TheEndOfTheLoadedDataWaitsAndBuffersUnlessTheMovieIsComplete)
{
    ScriptPlayer* movie = streamingMovie(streamMovie());
    SoundStream* stream = movie->soundStream.get();
    const int32_t whole = movie->scriptLen;
    const bool loaded = movie->loaded;
    // The data ends inside the second block of frame 1.
    movie->scriptLen = stream->streamPosition + 12;
    movie->loaded = false;
    EXPECT_EQ(movie->feedSoundStream(0), 0);
    EXPECT_EQ(stream->buffering, 1);
    EXPECT_EQ(channel->m_streamRing->queuedBlocks(), 1);

    // With the whole movie in, the end of the data is no reason to wait.
    movie->loaded = true;
    stream->buffering = 0;
    EXPECT_EQ(movie->feedSoundStream(0), 1);
    EXPECT_EQ(stream->buffering, 0);

    movie->scriptLen = whole;
    movie->loaded = loaded;
    EXPECT_EQ(movie->feedSoundStream(0), 1);
    EXPECT_EQ(channel->m_streamRing->queuedBlocks(), 2);
}

// The tick's service feeds on the main thread while a mixing thread drains the ring, as
// in playback; the thread sanitizer build checks that nothing else is shared.
TEST_F(StreamFeedTest, AMixingThreadDrainsWhatTheTicksFeed)
{
    constexpr int32_t kFrames = 120;
    swfgen::Movie description;
    description.version = 10;
    description.timeline.add(definitions(description));
    description.timeline.showFrame();
    for (int32_t i = 0; i < kFrames; ++i) {
        description.timeline.add(swfgen::rawTag(19, {uint8_t(i), uint8_t(i + 1)}));
        description.timeline.showFrame();
    }
    ScriptPlayer* movie = streamingMovie(description.build());
    // Started here rather than by the mixer, so that the pass is the test's own thread.
    movie->soundStream->sound.m_format = 0x3f;

    std::atomic<bool> stop{false};
    std::vector<uint8_t> heard;
    std::thread mixing([&] {
        while (!stop.load()) {
            if (CSoundChannel::fillFromStreamRing(*channel))
                heard.push_back(channel->m_sound->m_data[0]);
            else
                std::this_thread::yield();
        }
        while (CSoundChannel::fillFromStreamRing(*channel))
            heard.push_back(channel->m_sound->m_data[0]);
    });
    while (!movie->soundStream->ended)
        ScriptThread::feedSoundStreams(&player());
    stop.store(true);
    mixing.join();
    ASSERT_EQ(int32_t(heard.size()), kFrames);
    for (int32_t i = 0; i < kFrames; ++i)
        ASSERT_EQ(heard[size_t(i)], uint8_t(i)) << i;
}

// --- The transform of a timeline's channels ---

constexpr uint16_t kInnerClipId = 3;
constexpr uint16_t kOuterClipId = 4;

// The root movie's clip holds the outer clip at depth 1, which holds the inner one.
Bytes nestedClipsMovie()
{
    swfgen::Movie movie;
    movie.version = 10;
    movie.timeline.add(definitions(movie));
    movie.timeline.add(tags::defineSprite(kInnerClipId, 1, {tags::placeObject(kShapeId, 1, {}), tags::showFrame()}));
    movie.timeline.add(tags::defineSprite(kOuterClipId, 1, {tags::placeObject(kInnerClipId, 1, {}), tags::showFrame()}));
    movie.timeline.add(tags::placeObject(kOuterClipId, 1, {}));
    movie.timeline.showFrame();
    return movie.build();
}

void setStreamXform(ScriptThread& timeline, const media::SoundXform& xform)
{
    int32_t* t = timeline.getSoundStream()->transform;
    t[0] = xform.volume;
    t[1] = xform.ll;
    t[2] = xform.lr;
    t[3] = xform.rl;
    t[4] = xform.rr;
}

TEST_F(TimelineSoundTest, AChannelTakesItsClipsStreamTransformsInnermostFirstThenThePlayers)
{
    ScriptPlayer* movie = load(nestedClipsMovie());
    player().m_rootMovie = movie;
    ASSERT_EQ(movie->buildFrame(0), 0);
    SObject* const root = rootOf(movie);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->characterType, int32_t(CharacterType::Reserved98));
    SObject* const outerNode = root->firstChild.value();
    ASSERT_NE(outerNode, nullptr);
    SObject* const innerNode = outerNode->firstChild.value();
    ASSERT_NE(innerNode, nullptr);
    auto* outer = static_cast<ScriptThread*>(outerNode->timeline.value());
    auto* inner = static_cast<ScriptThread*>(innerNode->timeline.value());
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    auto* loose = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread(&player());
    keep(loose);
    loose->player = movie;

    // The stream, 16-bit stereo PCM at 44 kHz, as its head tag would leave it.
    SoundStream* stream = inner->getSoundStream();
    stream->streamFormat = 0x3f;
    stream->samplesPerBlock = 7;
    const CountedPtr<CSoundChannel> streamChannel = makeCounted<CSoundChannel>(&player(), nullptr);
    inner->openStreamFeed(streamChannel);
    ASSERT_TRUE(m_mix->addChannel(streamChannel, 10));
    for (ScriptThread* timeline : {outer, static_cast<ScriptThread*>(movie), loose})
        timeline->startSound(nullptr, nullptr, kSoundId, 0, 0);
    const std::vector<CSoundChannel*> listed = channels();
    ASSERT_EQ(listed.size(), 4u);

    // Set after the starts: each service reads the timelines afresh. The inner clip
    // mixes its sides and the outer swaps them, so the order shows.
    setStreamXform(*inner, {50, 60, 40, 0, 100});
    setStreamXform(*outer, {90, 0, 100, 100, 0});
    setStreamXform(*movie, {80, 100, 0, 0, 100});
    setStreamXform(*loose, {70, 100, 0, 0, 100});
    player().sound().m_globalSoundXform = {50, 100, 0, 0, 100};
    m_mix->serviceChannels(&player());

    // Worked by hand from the integer concatenation: the inner clip's mix then the
    // swap is left = right input, right = 60% left + 40% right; the volumes multiply.
    const struct {
        const char* name;
        ScriptThread* owner;
        media::SoundXform expected;
    } cases[] = {
        {"the inner clip's stream", inner, {18, 0, 100, 60, 40}},
        {"the outer clip's sound", outer, {36, 0, 100, 100, 0}},
        {"the root movie's sound: the list's top object adds none", movie, {40, 100, 0, 0, 100}},
        {"a timeline without a display object: its own", loose, {35, 100, 0, 0, 100}},
    };
    for (const auto& c : cases) {
        const auto owned = std::find_if(listed.begin(), listed.end(), [&](const CSoundChannel* channel) {
            return channel->m_owningTimeline == c.owner->soundFace();
        });
        ASSERT_NE(owned, listed.end()) << c.name;
        const media::SoundXform& got = (*owned)->timelineXform();
        EXPECT_EQ(got, c.expected) << c.name << ": " << got.volume << " " << got.ll << " " << got.lr << " "
                                   << got.rl << " " << got.rr;
    }
    EXPECT_EQ(inner->soundFace()->parent, outer->soundFace());
    EXPECT_EQ(outer->soundFace()->parent, movie->soundFace());
    EXPECT_EQ(movie->soundFace()->parent, nullptr);
    // The clip's stream ends while its player is there: the fixture's player goes before
    // the collector finalises the clips.
    inner->stopStreamSound();
    m_mix->stopAll();
    player().m_rootMovie = nullptr;
}

// --- The end of a timeline ---

TEST_F(TimelineSoundTest, AClipsOpenStreamFinalisedAfterItsPlayerReachesNoPlayer)
{
    ScriptPlayer* movie = load(nestedClipsMovie());
    ASSERT_EQ(movie->buildFrame(0), 0);
    SObject* const outerNode = rootOf(movie)->firstChild.value();
    ASSERT_NE(outerNode, nullptr);
    auto* clip = static_cast<ScriptThread*>(outerNode->timeline.value());
    ASSERT_NE(clip, nullptr);
    SoundStream* stream = clip->getSoundStream();
    stream->streamFormat = 0x3f;
    stream->samplesPerBlock = 7;
    const CountedPtr<CSoundChannel> channel = makeCounted<CSoundChannel>(&player(), nullptr);
    clip->openStreamFeed(channel);
    ASSERT_TRUE(m_mix->addChannel(channel, 10));
    EXPECT_FALSE(player().timelines().m_soundStreamThreads.isEmpty());
    // The fixture destroys the player and then the collector, which finalises the clip:
    // its stream stopped with the player, and its end asks the freed player nothing.
}

TEST_F(TimelineSoundTest, ADyingTimelineWaitsForTheMixingPassAndTellsItsObserversInOrder)
{
    ScriptPlayer* movie = movieAtFrame0(soundMovie({}));
    auto* sprite = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ScriptThread(&player());
    sprite->player = movie;
    const uint32_t live = player().timelines().m_newThreads.count();
    TimelineActionLists* lists = sprite->getActionLists();
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(sprite->getActionLists(), lists);

    std::atomic<bool> passing{false};
    std::atomic<bool> passDone{false};
    std::vector<std::string> log;
    RecordingObserver first(log, "first", &passDone);
    RecordingObserver second(log, "second", &passDone);
    sprite->observers[0] = &first;
    sprite->observers[1] = &second;
    std::thread mixing([&] {
        Gelmo::CriticalSectionGuard pass(m_mix->soundLock());
        passing.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        passDone.store(true);
    });
    while (!passing.load())
        std::this_thread::yield();
    delete sprite;
    EXPECT_TRUE(passDone.load()) << "the timeline's end waited for the pass";
    mixing.join();
    EXPECT_EQ(log, (std::vector<std::string>{"second during the pass", "first during the pass"}));
    EXPECT_EQ(player().timelines().m_newThreads.count(), live - 1);
}

// A node may hold a timeline whose own node lies below it: the walk up from the inner
// clip meets the outer timeline again, and the chain ends there instead of looping.
TEST_F(TimelineSoundTest, ATimelineMetAgainOnTheWayUpEndsItsFacesChain)
{
    ScriptPlayer* movie = load(nestedClipsMovie());
    player().m_rootMovie = movie;
    ASSERT_EQ(movie->buildFrame(0), 0);
    SObject* const outerNode = rootOf(movie)->firstChild.value();
    ASSERT_NE(outerNode, nullptr);
    SObject* const innerNode = outerNode->firstChild.value();
    ASSERT_NE(innerNode, nullptr);
    auto* outer = static_cast<ScriptThread*>(outerNode->timeline.value());
    auto* inner = static_cast<ScriptThread*>(innerNode->timeline.value());
    SObject* const outersOwn = outer->rootObject;
    outer->rootObject = innerNode;
    EXPECT_EQ(inner->soundFace()->parent, outer->soundFace());
    EXPECT_EQ(outer->soundFace()->parent, nullptr) << "no face is its own ancestor";
    EXPECT_EQ(inner->soundFace()->mainTimeline, movie->soundFace());
    outer->rootObject = outersOwn;
    EXPECT_EQ(outer->soundFace()->parent, movie->soundFace());
    player().m_rootMovie = nullptr;
}

TEST_F(TimelineSoundTest, TheSoundsOfADyingTimelinePlayOnAsItsMoviesOrAsNoTimelines)
{
    ScriptPlayer* movie = movieAtFrame0(soundMovie({}));
    player().m_rootMovie = movie;
    auto* sprite = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ScriptThread(&player());
    sprite->player = movie;
    sprite->startSound(nullptr, nullptr, kSoundId, 0, 0);
    movie->startSound(nullptr, nullptr, kSoundId, 0, 0);
    ASSERT_EQ(channels().size(), 2u);
    EXPECT_EQ(channels()[0]->m_owningTimeline, sprite->soundFace());
    delete sprite;
    EXPECT_EQ(channels()[0]->m_owningTimeline, movie->soundFace());
    EXPECT_EQ(channels()[1]->m_owningTimeline, movie->soundFace());
    player().m_rootMovie = nullptr;
}

TEST_F(TimelineSoundTest, MoviesAreLiveTimelinesWithABehaviourListAndTheirTables)
{
    const uint32_t before = player().timelines().m_newThreads.count();
    ScriptPlayer* movie = load(soundMovie({}));
    EXPECT_EQ(player().timelines().m_newThreads.count(), before + 1);
    ASSERT_NE(movie->behaviorList(), nullptr);
    EXPECT_EQ(movie->behaviorList()->owner, movie);
    ScriptThread plain;
    EXPECT_EQ(plain.behaviorList(), nullptr);

    TimelineActionLists* lists = movie->getActionLists();
    for (int32_t i = 0; i < TimelineActionLists::kCount; ++i) {
        ASSERT_NE(lists->lists[i].value(), nullptr) << i;
        for (int32_t j = 0; j < i; ++j)
            EXPECT_NE(lists->lists[i].value(), lists->lists[j].value());
    }

    const uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    movie->setDebugId(id);
    EXPECT_EQ(std::memcmp(movie->debugId, id, 16), 0);
    movie->secondId[3] = 7;
    movie->loaded = true;
    movie->resetTables();
    const uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(movie->debugId, zero, 16), 0);
    EXPECT_EQ(std::memcmp(movie->secondId, zero, 16), 0);
    EXPECT_FALSE(movie->loaded);

}

TEST_F(TimelineSoundTest, TheSoundPlayerRecordIsKeptForOneSound)
{
    ScriptPlayer* movie = movieAtFrame0(soundMovie({}));
    SCharacter* sound = movie->findCharacter(kSoundId);
    SCharacter* shape = movie->findCharacter(kShapeId);
    const int settings = 0;
    TimelineSoundPlayer* record = movie->startSoundPlayer(&settings, sound);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(movie->startSoundPlayer(&settings, sound), record);
    EXPECT_EQ(record->starts(), 2);
    EXPECT_EQ(record->timeline(), movie);
    TimelineSoundPlayer* other = movie->startSoundPlayer(&settings, shape);
    EXPECT_EQ(other->character(), shape);
    EXPECT_EQ(other->starts(), 1) << "a record of another sound is released and made anew";
    movie->releaseSoundPlayer();
    EXPECT_EQ(movie->soundPlayer, nullptr);
}

} // namespace
} // namespace vello
