// The playback clock on a virtual timer: the wall clock without audio, the played
// samples with audio (halves to even), the due and overdue tests, the underrun rule,
// the removal of a head and the stream time.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"
#include "player/sound/SoundChannel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vello;

namespace {

class PlaybackClockTest : public test::StreamFixture {
protected:
    PlaybackClockTest()
        : stream(std::make_unique<test::RecordingStream>(player.get(), nullptr, 0))
        , buffer(stream->m_playback)
    {
    }
    ~PlaybackClockTest() override { stream.reset(); }

    // A sound channel that has played `samples` at 44,100 Hz, last updated at
    // `updated` (0 for never), on an audio base time.
    CSoundChannel* attachChannel(int32_t samples, uint32_t updated, int32_t base)
    {
        auto* const channel = new CSoundChannel(player.get(), nullptr);
        channel->m_playedSamples = samples;
        channel->m_bufferStartTime = updated;
        buffer.m_soundChannel = channel;
        buffer.m_audioBaseTime = base;
        buffer.m_wallStopped = 0;
        return channel;
    }

    test::VirtualClock clock;
    std::unique_ptr<test::RecordingStream> stream;
    PlaybackBuffer& buffer;
};

TEST_F(PlaybackClockTest, WithoutAudioTheClockIsTheWallClock)
{
    buffer.reset(false, false);
    EXPECT_EQ(stream->playbackClock(buffer), 0);
    clock.advance(700);
    EXPECT_EQ(stream->playbackClock(buffer), 0);
    buffer.startWallClock(3'000);
    clock.advance(250);
    EXPECT_EQ(stream->playbackClock(buffer), 3'250);
    // A channel that has not sounded yet leaves the wall clock in charge.
    attachChannel(0, 0, 1'000);
    EXPECT_EQ(stream->playbackClock(buffer), 3'250);
}

TEST_F(PlaybackClockTest, WithAudioTheClockFollowsThePlayedSamples)
{
    struct Case {
        int32_t samples;
        uint32_t sinceUpdate;
        double offset;
        int32_t expected;
    };
    // 22.05 samples a millisecond: 11 samples are 0.249 ms, 33,075 samples 750 ms.
    const Case cases[] = {
        {44'100, 0, 0, 2'000},    {44'100, 35, 0, 2'035},  {44'100, 0, 250.5, 1'750},
        {44'100, 0, 249.5, 1'750}, {44'100, 0, 0.5, 2'000}, {44'100, 0, -0.5, 2'000},
        {44'100, 0, -1.5, 2'002},  {33'075, 0, 0, 1'750},   {11, 0, 0, 1'000},
    };
    for (const Case& c : cases) {
        CSoundChannel* const channel = attachChannel(c.samples, clock.now() - c.sinceUpdate, 1'000);
        buffer.m_audioOffset = c.offset;
        EXPECT_EQ(stream->playbackClock(buffer), c.expected) << c.samples << " " << c.offset;
        EXPECT_DOUBLE_EQ(buffer.m_lastClockWall, clock.now());
        buffer.m_soundChannel = nullptr;
        channel->release();
    }
    // Without an update time the clock stands between updates.
    CSoundChannel* const channel = attachChannel(44'100, 0, 1'000);
    buffer.m_audioOffset = 0;
    clock.advance(40);
    EXPECT_EQ(stream->playbackClock(buffer), 2'000);
    EXPECT_DOUBLE_EQ(buffer.m_lastClock, 2'000);
    buffer.m_soundChannel = nullptr;
    channel->release();
}

TEST_F(PlaybackClockTest, AFrameIsDueOnceTheClockReachesItsTime)
{
    struct Case {
        uint32_t head;
        uint32_t clock;
        bool buffering;
        bool suppress;
        bool due;
    };
    const Case cases[] = {
        {500, 500, false, false, true},  {501, 500, false, false, false}, {0, 0, false, false, false},
        {400, 500, true, false, false},  {400, 500, false, true, false},
    };
    for (const Case& c : cases) {
        buffer.reset(false, false);
        EXPECT_FALSE(buffer.isVideoFrameDue(false));
        buffer.enqueue(test::videoFrame(c.head, 1));
        buffer.startWallClock(c.clock);
        buffer.m_buffering = c.buffering ? 1 : 0;
        EXPECT_EQ(buffer.isVideoFrameDue(c.suppress), c.due) << c.head << " at " << c.clock;
    }
}

TEST_F(PlaybackClockTest, AKeyFrameBeforeTheClockIsOverdue)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint8_t>> queue;
        uint32_t clock;
        int given;
        bool overdue;
    };
    const std::vector<Case> cases = {
        {"key behind inter frames", {{100, 2}, {200, 1}, {300, 2}}, 250, -1, true},
        {"key not yet reached", {{100, 2}, {300, 1}}, 250, -1, false},
        {"key at the clock", {{100, 2}, {250, 1}}, 250, -1, false},
        {"command frame first", {{100, 5}, {200, 1}}, 250, -1, false},
        {"the given key frame itself", {{100, 1}}, 250, 0, false},
        {"a later key beyond the given one", {{100, 1}, {200, 1}}, 250, 0, true},
        {"empty queue", {}, 250, -1, false},
    };
    for (const Case& c : cases) {
        buffer.reset(false, false);
        media::QKMessage* given = nullptr;
        for (const auto& [time, type] : c.queue) {
            media::QKMessage* const frame = test::videoFrame(time, type);
            if (!given && c.given == 0)
                given = frame;
            buffer.enqueue(frame);
        }
        buffer.startWallClock(c.clock);
        buffer.m_buffering = 0;
        EXPECT_EQ(buffer.isKeyFrameOverdue(given, false), c.overdue) << c.name;
        EXPECT_FALSE(buffer.isKeyFrameOverdue(given, true)) << c.name;
    }
    // Queued audio without a sounding channel leaves the decision to the audio.
    buffer.reset(false, false);
    buffer.enqueue(test::videoFrame(100, 2));
    buffer.enqueue(test::videoFrame(200, 1));
    buffer.enqueue(test::streamMessage(8, 100, {0x2F, 1}));
    buffer.startWallClock(250);
    buffer.m_buffering = 0;
    EXPECT_FALSE(buffer.isKeyFrameOverdue(nullptr, false));
}

TEST_F(PlaybackClockTest, UnderrunsRaiseTheBufferTimeTwice)
{
    struct Case {
        uint32_t bufferTime;
        std::vector<uint32_t> afterEach;
    };
    const Case cases[] = {
        {1'000, {5'000, 10'000, 10'000}},
        {20'000, {20'000, 20'000}},
        {7'000, {7'000, 10'000}},
    };
    for (const Case& c : cases) {
        test::RecordingStream fresh(player.get(), nullptr, 0);
        fresh.setBufferTime(c.bufferTime);
        for (size_t i = 0; i < c.afterEach.size(); ++i) {
            clock.advance(10);
            fresh.m_playback.m_buffering = 0;
            fresh.m_playback.m_bufferFull = 1;
            fresh.m_playback.enterBuffering();
            EXPECT_EQ(fresh.m_bufferTime, c.afterEach[i]) << c.bufferTime << " underrun " << i;
            EXPECT_EQ(fresh.m_playback.m_bufferTime, c.afterEach[i]);
            EXPECT_EQ(fresh.m_playback.m_buffering, 1);
            EXPECT_EQ(fresh.m_playback.m_bufferFull, 0);
            EXPECT_EQ(fresh.m_playback.m_emptyTime, int32_t(clock.now()));
        }
        EXPECT_EQ(fresh.m_underrunCount, int32_t(c.afterEach.size()));
        // Already buffering: nothing moves.
        fresh.m_playback.enterBuffering();
        EXPECT_EQ(fresh.m_underrunCount, int32_t(c.afterEach.size()));
    }
}

TEST_F(PlaybackClockTest, TakingTheLastHeadStartsBuffering)
{
    buffer.reset(false, false);
    buffer.enqueue(test::videoFrame(40, 1));
    buffer.enqueue(test::avcUnit(80));
    buffer.enqueue(test::streamMessage(9, 120, {0x17, 0x02, 0, 0, 0}));
    EXPECT_EQ(buffer.m_nalCount, 1);
    EXPECT_EQ(buffer.m_eosCount, 1);
    // A reset buffers until the buffer fills; here it has filled.
    buffer.m_buffering = 0;
    Gelmo::CriticalSectionGuard guard(buffer.lock());
    EXPECT_EQ(buffer.popHead(0), nullptr);
    for (uint32_t time : {40u, 80u}) {
        media::QKMessage* const head = buffer.popHead(1);
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->timestamp(), time);
        EXPECT_EQ(buffer.m_lastPopTime, time);
        EXPECT_EQ(buffer.m_buffering, 0);
        media::releaseQKMessage(head);
    }
    EXPECT_EQ(buffer.m_nalCount, 0);
    media::QKMessage* const last = buffer.popHead(1);
    EXPECT_EQ(buffer.m_eosCount, 0);
    EXPECT_EQ(buffer.head(1), nullptr);
    EXPECT_EQ(buffer.tail(1), nullptr);
    EXPECT_EQ(buffer.m_buffering, 1);
    media::releaseQKMessage(last);
}

TEST_F(PlaybackClockTest, TheStreamTimeFollowsMessages)
{
    struct Case {
        bool timeReset;
        bool managed;
        uint32_t bufferTime;
        double before;
        uint32_t message;
        double after;
        bool resetAfter;
    };
    const Case cases[] = {
        {false, true, 1'000, 5.0, 3'000, 5.0, false},
        {false, true, 1'000, 5.0, 6'500, 6.5, false},
        {false, true, 1'000, NAN, 3'000, 3.0, false},
        {true, true, 1'000, 5.0, 3'000, 3.0, false},
        {false, false, 1'000, 5.0, 3'000, 3.0, false},
        {false, true, 0, 5.0, 3'000, 3.0, false},
    };
    stream->m_playback.m_pauseSent = 0;
    for (const Case& c : cases) {
        stream->m_timeReset = c.timeReset ? 1 : 0;
        stream->m_playback.m_bufferManaged = c.managed ? 1 : 0;
        stream->m_playback.m_bufferTime = c.bufferTime;
        stream->m_time = c.before;
        media::QKMessage* const message = test::videoFrame(c.message, 1);
        stream->updateTimeFromMessage(*message);
        media::releaseQKMessage(message);
        EXPECT_DOUBLE_EQ(stream->m_time, c.after) << c.before << " " << c.message;
        EXPECT_EQ(stream->m_timeReset, c.resetAfter ? 1 : 0);
    }
    // A pause sent keeps the time reset.
    stream->m_timeReset = 1;
    stream->m_playback.m_bufferManaged = 0;
    stream->m_playback.m_pauseSent = 1;
    stream->updateTime(1'250, false);
    EXPECT_DOUBLE_EQ(stream->m_time, 1.25);
    EXPECT_EQ(stream->m_timeReset, 1);
    stream->updateTime(-1, true);
    EXPECT_DOUBLE_EQ(stream->m_time, 1.25);
}

} // namespace
