// A timeline's scene data and its stream and event sound state.

#include "player/movie/tests/TimelineFixture.h"

#include "player/movie/ScriptThread.h"
#include "player/movie/SoundStream.h"
#include "player/sound/SoundChannel.h"
#include "tools/swfgen/BitWriter.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "memory/GCAutoEnter.h"
#include "vm/core/AvmCore.h"

#include <gtest/gtest.h>

#include <memory>

namespace vello {
namespace {

using test::Bytes;

Bytes emptyMovie()
{
    swfgen::Movie movie;
    movie.version = 10;
    movie.timeline.showFrame();
    return movie.build();
}

class TimelineMediaTest : public test::TimelineFixture {
protected:
    TimelineMediaTest()
        : m_enter(std::make_unique<Gelmo::GCAutoEnter>(gc()))
        , m_core(std::make_unique<ovrik::AvmCore>(gc()))
    {
        player().attachAvmCore(m_core.get());
    }
    ~TimelineMediaTest() override
    {
        player().attachAvmCore(nullptr);
        m_core.reset();
        m_enter.reset();
    }

    ovrik::String* str(const char* text) { return m_core->internStringUTF8(text); }
    // Parses `bytes` as a whole tag body.
    void parseScenes(const Bytes& bytes, int32_t totalFrames)
    {
        SParser parser;
        parser.attach(bytes.data(), 0, static_cast<int32_t>(bytes.size()), bytes.size());
        ScriptThread::parseSceneAndFrameLabelData(scenes, &player(), parser, totalFrames);
    }

    std::unique_ptr<Gelmo::GCAutoEnter> m_enter;
    std::unique_ptr<ovrik::AvmCore> m_core;
    SceneAndFrameLabelData scenes;
};

TEST_F(TimelineMediaTest, ScenesTakeTheirLengthsFromTheNextOffsetAndTheTotal)
{
    // Three scenes at frames 0, 4 and 200 (a two-byte count), two labels, one of them
    // "é" in UTF-8.
    const Bytes body = {3, 0, 'O', 'n', 'e', 0, 4, 'T', 'w', 'o', 0, 0xc8, 0x01, 'T', 'h', 'r', 'e', 'e', 0,
                        2, 3, 'x', 0, 0x81, 0x01, 0xc3, 0xa9, 0};
    parseScenes(body, 210);
    EXPECT_FALSE(player().invalidData());
    ASSERT_EQ(scenes.sceneCount, 3u);
    const struct {
        uint32_t offset;
        const char* name;
        uint32_t count;
    } expected[] = {{0, "One", 4}, {4, "Two", 196}, {200, "Three", 10}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(scenes.scenes[i].frameOffset, expected[i].offset) << i;
        EXPECT_EQ(scenes.scenes[i].name, str(expected[i].name)) << i;
        EXPECT_EQ(scenes.scenes[i].frameCount, expected[i].count) << i;
    }
    ASSERT_EQ(scenes.labelCount, 2u);
    EXPECT_EQ(scenes.labels[0].frame, 3u);
    EXPECT_EQ(scenes.labels[0].name, str("x"));
    EXPECT_EQ(scenes.labels[1].frame, 129u);
    EXPECT_EQ(scenes.labels[1].name, str("\xc3\xa9"));
    scenes.clear(gc());
    EXPECT_EQ(scenes.scenes, nullptr);
    EXPECT_EQ(scenes.labelCount, 0u);
}

TEST_F(TimelineMediaTest, ASceneCountAboveTheBytesLeftIsInvalidData)
{
    // 200 scenes claimed, five bytes left.
    parseScenes({0xc8, 0x01, 0, 'A', 0, 0, 0}, 10);
    EXPECT_TRUE(player().invalidData());
    EXPECT_EQ(scenes.scenes, nullptr);
    EXPECT_EQ(scenes.sceneCount, 0u);
    EXPECT_EQ(scenes.labels, nullptr);
}

TEST_F(TimelineMediaTest, ANameWithoutItsTerminatorIsEmpty)
{
    parseScenes({1, 2, 'a', 'b'}, 7);
    EXPECT_FALSE(player().invalidData());
    ASSERT_EQ(scenes.sceneCount, 1u);
    EXPECT_EQ(scenes.scenes[0].frameOffset, 2u);
    EXPECT_EQ(scenes.scenes[0].name, str(""));
    EXPECT_EQ(scenes.scenes[0].frameCount, 5u);
    EXPECT_EQ(scenes.labelCount, 0u);
    scenes.clear(gc());
}

TEST_F(TimelineMediaTest, TheStreamStateIsMadeOnceWithItsInitialValues)
{
    ScriptPlayer* movie = load(emptyMovie());
    EXPECT_EQ(movie->soundStream, nullptr);
    SoundStream* stream = movie->getSoundStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(movie->getSoundStream(), stream);
    EXPECT_EQ(stream->buffering, 0);
    EXPECT_EQ(stream->ended, 0);
    EXPECT_EQ(stream->playbackFormat, 11);
    EXPECT_EQ(stream->streamFormat, 0);
    EXPECT_EQ(stream->samplesPerBlock, 0);
    EXPECT_EQ(stream->blockData, nullptr);
    EXPECT_EQ(stream->fresh, 1);
    EXPECT_EQ(stream->samplesPerFrame, 0);
    EXPECT_EQ(stream->channel, nullptr);
    EXPECT_EQ(stream->startFrame, 0);
    EXPECT_EQ(stream->streamPosition, 0);
    const int32_t transform[5] = {100, 100, 0, 0, 100};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stream->transform[i], transform[i]) << i;
}

TEST_F(TimelineMediaTest, StoppingTheStreamReleasesItsChannelAndBuffersOnlyAMainTimeline)
{
    ScriptPlayer* movie = load(emptyMovie());
    auto* sprite = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                            ScriptThread(&player()));
    sprite->player = movie;
    for (ScriptThread* timeline : {static_cast<ScriptThread*>(movie), sprite}) {
        auto* channel = new CSoundChannel(&player(), nullptr);
        channel->addRef();
        timeline->getSoundStream()->channel = CountedPtr<CSoundChannel>::adopt(channel);
        player().timelines().m_soundStreamThreads.add(timeline);
        timeline->stopStreamSound();
        EXPECT_EQ(timeline->soundStream->channel, nullptr);
        EXPECT_EQ(channel->refCount(), 1) << "the stream's reference is dropped";
        EXPECT_TRUE(player().timelines().m_soundStreamThreads.isEmpty());
        EXPECT_EQ(timeline->soundStream->buffering, timeline == movie ? 1 : 0);
        channel->release();
    }
    player().removeThread(sprite);
}

TEST_F(TimelineMediaTest, SeekSamplesAreAppliedToTheFirstBlockWithSamplesAfterARestart)
{
    constexpr uint16_t kRestart = ScriptThread::kStreamRestart;
    constexpr uint16_t kPending = ScriptThread::kStreamSeekPending;
    const struct Case {
        const char* name;
        uint16_t flags;
        int32_t count;
        int32_t seek;
        uint16_t flagsAfter;
        int32_t countAfter;
    } cases[] = {
        {"restart on an empty block", kRestart, 0, 0, 0, 0},
        {"restart on a block with samples", kRestart, 1152, 576, 0, 576},
        {"restart on an empty block with a negative seek", kRestart, 0, -100, kPending, 0},
        {"a negative seek arms the next block", 0, 1152, -100, kPending, 1152},
        {"pending on a block with samples", kPending, 1152, 100, 0, 1052},
        {"pending waits for a block with samples", kPending, 0, 100, kPending, 0},
        {"pending with a negative seek applies and rearms", kPending, 1152, -50, kPending, 1202},
        {"nothing pending", 0, 1152, 100, 0, 1152},
    };
    ScriptPlayer* movie = load(emptyMovie());
    auto* channel = new CSoundChannel(&player(), nullptr);
    media::SSound block;
    channel->m_sound = &block;
    movie->getSoundStream()->channel = channel;
    for (const Case& c : cases) {
        movie->flags = uint16_t((movie->flags & ~(kRestart | kPending)) | c.flags);
        block.m_sampleCount = c.count;
        block.m_seekSamples = c.seek;
        movie->applyStreamSeekSamples();
        EXPECT_EQ(movie->flags & (kRestart | kPending), c.flagsAfter) << c.name;
        EXPECT_EQ(block.m_sampleCount, c.countAfter) << c.name;
    }
    movie->soundStream->channel = nullptr;
    channel->release();

    // Without a channel there is no block to adjust: the flags wait.
    movie->flags |= kRestart;
    movie->applyStreamSeekSamples();
    EXPECT_TRUE(movie->flags & kRestart);
}

TEST_F(TimelineMediaTest, ASoundInfoKeepsEightEnvelopePointsAndEndsAfterItsLast)
{
    swfgen::SoundInfo info;
    info.syncStop = true;
    info.inPoint = 441;
    info.outPoint = 88200;
    info.loopCount = 3;
    info.envelope.emplace();
    for (uint32_t i = 0; i < 10; ++i)
        info.envelope->push_back({i * 1000, uint16_t(i), uint16_t(100 + i)});
    swfgen::BitWriter out;
    swfgen::writeSoundInfo(out, info);
    const size_t recordLength = out.size();
    // A second record follows, as in DefineButtonSound.
    out.u8(0x01);
    const Bytes bytes = out.take();

    SParser parser;
    parser.attach(bytes.data(), 0, static_cast<int32_t>(bytes.size()), bytes.size());
    auto* channel = new CSoundChannel(&player(), nullptr);
    ScriptThread::readSoundInfo(parser, channel);
    EXPECT_EQ(parser.pos(), static_cast<int32_t>(recordLength));
    EXPECT_EQ(channel->m_syncFlags, CSoundChannel::kSyncStop);
    EXPECT_EQ(channel->m_inPoint, 441);
    EXPECT_EQ(channel->m_outPoint, 88200);
    EXPECT_EQ(channel->m_loops, 3);
    ASSERT_EQ(channel->m_envelope.count, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(channel->m_envelope.points[i].position, i * 1000) << i;
        EXPECT_EQ(channel->m_envelope.points[i].left, i) << i;
        EXPECT_EQ(channel->m_envelope.points[i].right, 100 + i) << i;
    }
    channel->release();

    // Without a channel the record is stepped over by its sizes.
    parser.setPos(0);
    ScriptThread::readSoundInfo(parser, nullptr);
    EXPECT_EQ(parser.pos(), static_cast<int32_t>(recordLength));
    EXPECT_FALSE(parser.readPastEnd());
}

} // namespace
} // namespace vello
