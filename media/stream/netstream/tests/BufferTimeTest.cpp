// The buffer time of a stream and the client's pause commands: the SetBufferLength
// message, the pause of a paused buffer-managed stream, and the messages moved between
// the playback buffer and the unbuffered queue.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vello;

namespace {

class ControlStream : public test::RecordingStream {
public:
    using RecordingStream::RecordingStream;
    std::vector<std::vector<uint8_t>> m_userControls;

protected:
    void sendUserControl(const uint8_t* payload, uint32_t length) override
    {
        m_userControls.emplace_back(payload, payload + length);
    }
};

// The names of the type-20 commands waiting on the queue, taken out.
std::vector<std::string> takeCommandNames(RtmpMessageQueue& queue)
{
    std::vector<std::string> names;
    int32_t streamId = 0;
    int32_t time = 0;
    while (media::QKMessage* message = queue.nextOutgoing(&streamId, &time)) {
        const uint8_t* p = message->payload();
        if (message->type() == 20 && message->dataBytes() > 3 && p[0] == 0x02)
            names.emplace_back(reinterpret_cast<const char*>(p + 3), size_t(p[1] << 8 | p[2]));
        media::releaseQKMessage(message);
    }
    return names;
}

class BufferTimeTest : public test::StreamFixture {
protected:
    BufferTimeTest()
        : connection(makeConnection())
    {
    }
    ~BufferTimeTest() override { delete connection; }

    std::unique_ptr<ControlStream> playingStream(uint32_t bufferTime, int32_t streamId = 1)
    {
        auto stream = std::make_unique<ControlStream>(player.get(), connection, 0);
        stream->m_streamId = streamId;
        stream->m_mode = NetStream::kPlaying;
        stream->m_bufferTime = bufferTime;
        stream->applyBufferTime(bufferTime, true);
        stream->m_playback.m_pauseSent = 0;
        stream->m_playback.m_waitKeyFrame = 0;
        return stream;
    }

    test::VirtualClock clock;
    ScriptNetConnection* connection;
};

TEST_F(BufferTimeTest, TheServerIsToldTheBufferLengthAndAPausedManagedStreamIsPaused)
{
    struct Case {
        const char* name;
        uint32_t from;
        uint32_t to;
        bool pausedAndManaged;
        const char* peerId;
        uint32_t stored;
        std::vector<std::vector<uint8_t>> controls;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"the same value again", 2'000, 2'000, false, "", 2'000, {}, {}},
        {"2,000 ms on stream 1", 1'000, 2'000, false, "", 2'000, {{0, 3, 0, 0, 0, 1, 0, 0, 0x07, 0xD0}}, {}},
        {"0 on a paused, user-paused, managed stream", 2'000, 0, true, "", 100,
         {{0, 3, 0, 0, 0, 1, 0, 0, 0, 100}}, {"pause"}},
        {"a group stream", 1'000, 2'000, false, "G:0101", 2'000, {}, {}},
        {"switched off", 2'000, 0, false, "", 0, {{0, 3, 0, 0, 0, 1, 0, 0, 0, 0}}, {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ControlStream> stream = playingStream(c.from);
        stream->m_peerId = c.peerId;
        if (c.pausedAndManaged) {
            stream->m_paused = 1;
            stream->m_playback.m_pausePending = 1;
            stream->m_playback.m_userPaused = 1;
            stream->m_playback.m_bufferManaged = 1;
        }
        stream->setBufferTime(c.to);
        EXPECT_EQ(stream->m_bufferTime, c.stored) << c.name;
        EXPECT_EQ(stream->m_playback.m_bufferTime, c.stored) << c.name;
        EXPECT_EQ(stream->m_userControls, c.controls) << c.name;
        EXPECT_EQ(takeCommandNames(*stream->m_channels[2]), c.commands) << c.name;
        if (c.pausedAndManaged) {
            EXPECT_EQ(stream->m_playback.m_pauseSent, 1) << c.name;
            EXPECT_EQ(stream->m_playback.m_pausePending, 0) << c.name;
            EXPECT_EQ(stream->m_playback.m_pendingPauseNotifies, 1) << c.name;
        }
    }
}

TEST_F(BufferTimeTest, ThePauseCommandCarriesTheLastMessageTimeAndNeedsItsConditionsWithoutForce)
{
    std::unique_ptr<ControlStream> stream = playingStream(1'000);
    stream->m_playback.m_lastMessageTime = 4'321;
    stream->sendPause(false);
    EXPECT_TRUE(takeCommandNames(*stream->m_channels[2]).empty()) << "not pending, not managed";
    stream->m_playback.m_pausePending = 1;
    stream->m_playback.m_bufferManaged = 1;
    stream->sendPause(false);
    int32_t streamId = 0;
    int32_t time = 0;
    media::QKMessage* const message = stream->m_channels[2]->nextOutgoing(&streamId, &time);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->type(), 20);
    // "pause", 0, null, true, 4321.
    const uint8_t expected[] = {0x02, 0, 5, 'p', 'a', 'u', 's', 'e', 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x01, 1,
                                0x00, 0x40, 0xB0, 0xE1, 0x00, 0, 0, 0, 0};
    ASSERT_EQ(message->dataBytes(), sizeof expected);
    EXPECT_EQ(std::memcmp(message->payload(), expected, sizeof expected), 0);
    media::releaseQKMessage(message);
    EXPECT_EQ(stream->m_playback.m_pauseSent, 1);
    EXPECT_EQ(stream->m_playback.m_pausePending, 0);
    stream->sendPause(true);
    EXPECT_EQ(takeCommandNames(*stream->m_channels[2]), std::vector<std::string>{"pause"}) << "forced";
}

TEST_F(BufferTimeTest, MessagesMoveBetweenTheBufferAndTheUnbufferedQueue)
{
    std::unique_ptr<ControlStream> stream = playingStream(0);
    stream->m_playback.m_bufferTime = 0;
    stream->queueUnbuffered(test::videoFrame(10, 1));
    stream->queueUnbuffered(test::streamMessage(18, 20, {0x02, 0, 1, 'x'}));
    stream->queueUnbuffered(test::videoFrame(30));
    stream->setBufferTime(2'000);
    std::vector<std::pair<uint8_t, uint32_t>> queued;
    for (int index : {1, 2}) {
        for (const media::QKMessage* m = stream->m_playback.head(index); m; m = m->link1())
            queued.emplace_back(m->type(), m->timestamp());
    }
    const std::vector<std::pair<uint8_t, uint32_t>> expected{{9, 10}, {9, 30}, {18, 20}};
    EXPECT_EQ(queued, expected) << "data first, then video, each kept in order";
    EXPECT_EQ(stream->m_unbufferedQueue.head(1), nullptr);
    EXPECT_EQ(stream->m_unbufferedQueue.head(2), nullptr);

    // Switched off again: data and video go back, audio is dropped.
    stream->m_playback.enqueue(test::streamMessage(8, 40, {0x2A, 1, 2}), false);
    stream->setBufferTime(0);
    EXPECT_EQ(stream->m_playback.head(0), nullptr);
    EXPECT_EQ(stream->m_playback.head(1), nullptr);
    ASSERT_NE(stream->m_unbufferedQueue.head(1), nullptr);
    EXPECT_EQ(stream->m_unbufferedQueue.head(1)->timestamp(), 10u);
    ASSERT_NE(stream->m_unbufferedQueue.head(2), nullptr);
    EXPECT_EQ(stream->m_unbufferedQueue.head(2)->timestamp(), 20u);
}

} // namespace
