// The playback buffer of a stream: its length over the four queues, the test that ends
// buffering, the live catch-up pace, truncation, the buffer-time change and the lock
// shared with the transport's thread.
#include "media/stream/netstream/PlaybackBuffer.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "net/rtmp/RtmpChunkStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vello;

namespace {

class PlaybackBufferTest : public test::StreamFixture {
protected:
    PlaybackBufferTest()
        : stream(std::make_unique<test::RecordingStream>(player.get(), nullptr, 0))
        , buffer(stream->m_playback)
    {
    }
    ~PlaybackBufferTest() override { stream.reset(); }

    std::vector<uint32_t> times(int index)
    {
        std::vector<uint32_t> out;
        for (const media::QKMessage* message = buffer.head(index); message; message = message->link1())
            out.push_back(message->timestamp());
        return out;
    }

    std::unique_ptr<test::RecordingStream> stream;
    PlaybackBuffer& buffer;
};

TEST_F(PlaybackBufferTest, LengthSpansTheEarliestHeadToTheLatestTail)
{
    EXPECT_EQ(buffer.bufferLength(), 0u);
    buffer.enqueue(test::streamMessage(8, 700, {0x2A}));
    EXPECT_EQ(buffer.bufferLength(), 1u);
    buffer.reset(false, false);
    for (uint32_t time : {1000u, 2000u, 3000u})
        buffer.enqueue(test::streamMessage(8, time, {0x2A}));
    for (uint32_t time : {1200u, 2500u})
        buffer.enqueue(test::videoFrame(time));
    EXPECT_EQ(buffer.bufferLength(), 2000u);
    EXPECT_EQ(buffer.queueSpan(0), 2000);
    EXPECT_EQ(buffer.queueSpan(1), 1300);
    EXPECT_EQ(buffer.queueCount(0), 3);
    EXPECT_EQ(buffer.maxQueueCount(), 3);
    EXPECT_EQ(buffer.queueBytes(1), 8);
}

TEST_F(PlaybackBufferTest, EmptyAudioEndsBufferingEarlyOnlyWithoutBufferManagement)
{
    struct Case {
        uint32_t buffered;
        bool managed;
        bool ends;
    };
    for (const Case& c : {Case{1000, false, true}, Case{1000, true, false}, Case{39, false, false},
                          Case{40, false, true}}) {
        buffer.reset(false, false);
        buffer.m_bufferTime = 3000;
        buffer.m_bufferManaged = c.managed;
        buffer.enqueue(test::streamMessage(8, 5000, {0x2A}));
        buffer.enqueue(test::streamMessage(8, 5000 + c.buffered, {0x2A}));
        media::QKMessage* const emptyAudio = test::streamMessage(8, 5000 + c.buffered);
        media::QKMessage* const fullAudio = test::streamMessage(8, 5000 + c.buffered, {0x2A});
        EXPECT_EQ(buffer.isFullEnough(emptyAudio), c.ends) << c.buffered << " managed " << c.managed;
        EXPECT_FALSE(buffer.isFullEnough(fullAudio));
        buffer.checkFull(emptyAudio);
        EXPECT_EQ(buffer.m_buffering == 0, c.ends);
        if (c.ends) {
            EXPECT_EQ(buffer.m_bufferFull, 1);
            EXPECT_NE(buffer.m_fullTime, -1);
            // Buffering has ended: the test answers no until the next reset.
            EXPECT_FALSE(buffer.isFullEnough(emptyAudio));
        }
        media::releaseQKMessage(emptyAudio);
        media::releaseQKMessage(fullAudio);
    }
}

TEST_F(PlaybackBufferTest, MoreThan127QueuedVideoUnitsMarkTheBufferFull)
{
    for (bool avc : {false, true}) {
        for (int count : {127, 128}) {
            buffer.reset(false, false);
            for (int i = 0; i < count; ++i)
                buffer.enqueue(avc ? test::avcUnit(uint32_t(i)) : test::videoFrame(uint32_t(i)));
            EXPECT_EQ(buffer.m_nalCount, avc ? count : 0);
            EXPECT_TRUE(buffer.isFullEnough(nullptr));
            EXPECT_EQ(buffer.m_bufferFull, count > 127 ? 1 : 0) << "avc " << avc << " count " << count;
        }
    }
}

TEST_F(PlaybackBufferTest, LiveCatchUpPacesByTheExcessOverTheLimit)
{
    stream->m_liveDelayLimit = 3000;
    struct Case {
        uint32_t length;
        uint32_t interval;
    };
    for (const Case& c : {Case{8000, 16}, Case{5500, 32}, Case{4000, 64}, Case{2999, 0}}) {
        buffer.reset(false, false);
        buffer.m_bufferTime = 1000;
        buffer.enqueue(test::streamMessage(8, 10'000, {0x2A}));
        buffer.enqueue(test::streamMessage(8, 10'000 + c.length, {0x2A}));
        EXPECT_EQ(buffer.catchUpInterval(), c.interval) << c.length;
    }
    // Buffer-managed network streams do not catch up.
    buffer.m_bufferManaged = 1;
    EXPECT_EQ(buffer.catchUpInterval(), 0u);
    buffer.m_bufferManaged = 0;

    // One step gains a millisecond once the interval has passed since the last step.
    buffer.reset(false, false);
    buffer.m_bufferTime = 1000;
    buffer.enqueue(test::streamMessage(8, 0, {0x2A}));
    buffer.enqueue(test::streamMessage(8, 8000, {0x2A}));
    buffer.m_wallStopped = 0;
    buffer.m_catchUpTime = netTimeMs() - 20;
    buffer.catchUpStep();
    EXPECT_EQ(buffer.m_wallBase, 1u);
    buffer.catchUpStep();
    EXPECT_EQ(buffer.m_wallBase, 1u);
}

TEST_F(PlaybackBufferTest, TruncationDropsEverythingFromTheTimeOn)
{
    for (uint32_t time : {4000u, 5000u, 6000u})
        buffer.enqueue(test::streamMessage(8, time, {0x2A}));
    for (uint32_t time : {5000u, 7000u})
        buffer.enqueue(test::streamMessage(18, time, {0x02}));
    for (uint32_t time : {1000u, 2000u})
        buffer.enqueue(test::videoFrame(time));
    buffer.truncateAt(5000, true);
    EXPECT_EQ(times(0), (std::vector<uint32_t>{4000}));
    EXPECT_EQ(buffer.tail(0)->timestamp(), 4000u);
    EXPECT_EQ(times(2), (std::vector<uint32_t>{5000, 7000}));
    // Not AVC: no end marker.
    EXPECT_EQ(times(1), (std::vector<uint32_t>{1000, 2000}));

    buffer.reset(false, false);
    for (uint32_t time : {4000u, 4500u, 6000u})
        buffer.enqueue(test::avcUnit(time));
    EXPECT_EQ(buffer.m_nalCount, 3);
    buffer.truncateAt(5000, true);
    EXPECT_EQ(times(1), (std::vector<uint32_t>{4000, 4500, 5000}));
    const media::QKMessage* const marker = buffer.tail(1);
    ASSERT_EQ(marker->dataSize(), 6u);
    EXPECT_EQ(marker->payload()[0], 0x17);
    EXPECT_EQ(marker->payload()[1], 0x02);
    EXPECT_EQ(marker->flags() & 0x02, 0x02);
    EXPECT_EQ(buffer.m_nalCount, 2);
    EXPECT_EQ(buffer.m_eosCount, 1);
    EXPECT_EQ(buffer.m_lastVideoTime, -1);

    // The connection's truncation event reaches the buffer only with a buffer time.
    buffer.reset(false, false);
    for (uint32_t time : {100u, 300u})
        buffer.enqueue(test::streamMessage(8, time, {0x2A}));
    stream->onValueNotification(200, false);
    EXPECT_EQ(times(0), (std::vector<uint32_t>{100, 300}));
    buffer.m_bufferTime = 1000;
    stream->onValueNotification(200, false);
    EXPECT_EQ(times(0), (std::vector<uint32_t>{100}));
}

TEST_F(PlaybackBufferTest, BufferTimeZeroResetsFully)
{
    stream->m_mode = NetStream::kPlaying;
    stream->applyBufferTime(2000, false);
    buffer.m_buffering = 0;
    buffer.enqueue(test::streamMessage(8, 100, {0x2A}));
    stream->applyBufferTime(3000, false);
    EXPECT_EQ(buffer.queueCount(0), 1);
    EXPECT_EQ(buffer.m_buffering, 0);
    stream->applyBufferTime(0, false);
    EXPECT_EQ(buffer.queueCount(0), 0);
    EXPECT_EQ(buffer.m_buffering, 1);
    EXPECT_EQ(buffer.m_bufferTime, 0u);
    // A buffer time marks the unbuffered queue inactive.
    stream->queueUnbuffered(test::videoFrame(10));
    EXPECT_TRUE(stream->m_unbufferedQueue.active());
    EXPECT_EQ(stream->bufferLengthMs(), 1u);
    stream->applyBufferTime(1000, false);
    EXPECT_FALSE(stream->m_unbufferedQueue.active());
}

TEST_F(PlaybackBufferTest, VideoQueueProbes)
{
    auto commandFrame = [](uint32_t time, uint8_t code) { return test::streamMessage(9, time, {0x57, code}); };
    EXPECT_EQ(buffer.seekEndIndex(), -1);
    EXPECT_EQ(buffer.videoMessageAt(0), nullptr);
    stream->m_clientSeekState = 1;
    EXPECT_FALSE(stream->isSeekDataReady()) << "nothing queued during a seek";
    buffer.enqueue(test::avcUnit(10));
    buffer.enqueue(commandFrame(20, 2));
    buffer.enqueue(test::avcUnit(30));
    buffer.enqueue(commandFrame(40, 4));
    EXPECT_EQ(buffer.seekEndIndex(), -1);
    EXPECT_FALSE(buffer.hasSeekEnd());
    EXPECT_FALSE(stream->isSeekDataReady()) << "AVC waits for the end of the seek";
    EXPECT_TRUE(buffer.hasCommandFrame4Ahead());
    buffer.enqueue(commandFrame(50, 3));
    EXPECT_EQ(buffer.seekEndIndex(), 4);
    EXPECT_TRUE(stream->isSeekDataReady());
    EXPECT_EQ(buffer.videoMessageAt(3)->timestamp(), 40u);
    EXPECT_EQ(buffer.videoMessageAt(5), nullptr);
    EXPECT_EQ(stream->bufferedVideoMessageAt(0), nullptr) << "no buffer time";
    buffer.m_bufferTime = 100;
    EXPECT_EQ(stream->bufferedVideoMessageAt(0)->timestamp(), 10u);
    // Only the first four messages are looked at.
    buffer.reset(false, false);
    for (uint32_t time : {1u, 2u, 3u, 4u})
        buffer.enqueue(test::avcUnit(time));
    buffer.enqueue(commandFrame(5, 4));
    EXPECT_FALSE(buffer.hasCommandFrame4Ahead());
    stream->m_clientSeekState = 0;
    EXPECT_TRUE(stream->isSeekDataReady());
}

TEST_F(PlaybackBufferTest, DataMessagesOfOtherTypesStayTheCallers)
{
    media::QKMessage* const data = test::streamMessage(18, 10, {0x02});
    media::QKMessage* const other = test::streamMessage(15, 10, {0x00});
    EXPECT_TRUE(buffer.appendDataMessage(data));
    EXPECT_FALSE(buffer.appendDataMessage(other));
    EXPECT_EQ(buffer.head(2), data);
    media::releaseQKMessage(other);
}

TEST_F(PlaybackBufferTest, AnotherThreadInTheLockWhileResetsAndTruncationsRun)
{
    std::atomic<bool> stop{false};
    std::thread transport([&] {
        uint32_t time = 0;
        while (!stop.load()) {
            Gelmo::CriticalSectionGuard guard(buffer.lock());
            buffer.enqueue(test::streamMessage(8, time += 10, {0x2A}));
            buffer.enqueue(test::videoFrame(time));
            (void)buffer.bufferLength();
            (void)buffer.isFullEnough(nullptr);
        }
    });
    for (int round = 0; round < 200; ++round) {
        buffer.truncateAt(uint32_t(round * 5), round % 2 == 0);
        buffer.reset(round % 3 == 0, round % 4 == 0);
    }
    stop = true;
    transport.join();
    buffer.reset(false, false);
    EXPECT_EQ(buffer.bufferLength(), 0u);
}

} // namespace
