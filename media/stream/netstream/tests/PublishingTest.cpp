// The stream's sender: where one message goes by channel, the queued flag, the buffer
// time and the direct-publisher flag; the video channel's ready mark; the publisher's
// stream time on a virtual timer.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vello;

namespace {

using media::QKMessage;

class PublishingTest : public test::StreamFixture {
protected:
    PublishingTest()
        : connection(makeConnection())
    {
    }

    std::unique_ptr<test::RecordingStream> publisher(uint32_t bufferTime, bool direct)
    {
        auto stream = std::make_unique<test::RecordingStream>(player.get(), connection, 0);
        stream->m_mode = NetStream::kPublishing;
        stream->m_streamId = 1;
        stream->m_directPublisher = direct ? 1 : 0;
        stream->applyBufferTime(bufferTime, true);
        stream->m_publishQueue.setStreamId(1);
        return stream;
    }

    test::VirtualClock clock;
    ScriptNetConnection* connection;
};

TEST_F(PublishingTest, AMessageGoesToItsChannelThePublishQueueOrNowhere)
{
    struct Case {
        const char* name;
        uint32_t bufferTime;
        bool direct;
        int channel;
        bool queued;
        uint32_t streamId;
        int onChannel;
        bool inQueue;
    };
    const Case cases[] = {
        {"queued audio without a buffer time goes to its channel", 0, false, 0, true, 1, 1, false},
        {"queued audio with a buffer time waits in the publish queue", 1'000, false, 0, true, 1, 0, true},
        {"unqueued audio with a buffer time goes to its channel", 1'000, false, 0, false, 1, 1, false},
        {"queued video with a buffer time waits in the publish queue", 1'000, false, 1, true, 1, 0, true},
        {"audio without a stream id is dropped by the channel", 0, false, 0, false, 0, 0, false},
        {"a direct publisher without subscribers drops it", 1'000, true, 0, true, 1, 0, false},
        {"a command goes to the data channel", 0, false, 2, false, 0, 1, false},
    };
    for (const Case& c : cases) {
        auto stream = publisher(c.bufferTime, c.direct);
        QKMessage* const message = c.channel == 0   ? test::streamMessage(8, 40, {0x2A, 1})
                                   : c.channel == 1 ? test::videoFrame(40, 1)
                                                    : test::streamMessage(20, 0, {0x02, 0, 1, 'x'});
        message->setStreamId(c.streamId);
        stream->sendMessage(message, c.channel, c.queued);
        EXPECT_EQ(stream->m_channels[size_t(c.channel)]->outgoingCount(), c.onChannel) << c.name;
        EXPECT_EQ(stream->m_publishQueue.lockedSpan() != 0, c.inQueue) << c.name;
    }
    auto stream = publisher(0, false);
    stream->sendMessage(nullptr, 0, true);
    stream->sendMessage(test::streamMessage(8, 0, {0x2A}), 3, false);
    for (const auto& channel : stream->m_channels)
        EXPECT_EQ(channel->outgoingCount(), 0) << "no message, or a channel past the data channel";
}

TEST_F(PublishingTest, TheChunkWriterPullsTheChannelsAndThePublishQueue)
{
    auto stream = publisher(1'000, false);
    const auto stamped = [](QKMessage* message) {
        message->setStreamId(1);
        return message;
    };
    stream->sendMessage(stamped(test::streamMessage(8, 100, {0x2A, 1})), 0, true);
    stream->sendMessage(stamped(test::videoFrame(120, 1)), 1, true);
    stream->sendMessage(stamped(test::streamMessage(8, 140, {0x2A, 2})), 0, false);
    stream->sendMessage(stamped(test::streamMessage(20, 0, {0x02, 0, 1, 'x'})), 2, false);

    struct Taken {
        void* owner;
        uint8_t type;
        uint32_t time;
        bool operator<(const Taken& other) const { return time < other.time; }
        bool operator==(const Taken&) const = default;
    };
    std::vector<Taken> taken;
    RtmpChunkWriter& writer = connection->transport()->writer();
    for (int pass = 0; pass < 20 && taken.size() < 4; ++pass) {
        void* owner = nullptr;
        if (QKMessage* const message = writer.takeNextMessage(&owner)) {
            taken.push_back({owner, message->type(), message->timestamp()});
            media::releaseQKMessage(message);
        }
    }
    std::sort(taken.begin(), taken.end());
    void* const queue = &stream->m_publishQueue;
    const std::vector<Taken> expected = {
        {stream->m_channels[2].get(), 20, 0},
        {queue, 8, 100},
        {queue, 9, 120},
        {stream->m_channels[0].get(), 8, 140},
    };
    EXPECT_EQ(taken, expected);
}

TEST_F(PublishingTest, VideoOnItsChannelClearsTheReadyMark)
{
    auto stream = publisher(0, false);
    RtmpChunkStream* const video = stream->m_channels[1]->channel();
    RtmpChunkStream* const audio = stream->m_channels[0]->channel();
    video->markIdle();
    audio->markIdle();
    QKMessage* const sound = test::streamMessage(8, 0, {0x2A});
    sound->setStreamId(1);
    stream->sendMessage(sound, 0, true);
    EXPECT_TRUE(audio->isIdle()) << "only the video channel's mark";
    QKMessage* const frame = test::videoFrame(0, 1);
    frame->setStreamId(1);
    stream->sendMessage(frame, 1, true);
    EXPECT_FALSE(video->isIdle());
}

TEST_F(PublishingTest, PublishTimeFollowsTheTimerAndASentFrameTicksTheMeter)
{
    auto stream = publisher(0, false);
    stream->m_timeOrigin = 4.5;
    clock.set(12'345);
    stream->updatePublishTime(false);
    EXPECT_DOUBLE_EQ(stream->m_time, 12.345 - 4.5);
    EXPECT_EQ(stream->m_fpsCount, 0u);
    stream->updatePublishTime(true);
    EXPECT_EQ(stream->m_fpsCount, 1u);
}

} // namespace
