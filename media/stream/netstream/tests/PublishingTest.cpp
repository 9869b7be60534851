// The stream's sender: where one message goes by channel, the queued flag, the buffer
// time and the direct-publisher flag; the video channel's ready mark; the publisher's
// stream time on a virtual timer.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

struct Sent {
    uint8_t type;
    uint32_t streamId;
    std::vector<uint8_t> bytes;
    bool operator==(const Sent&) const = default;
};

std::vector<Sent> takeSent(RtmpMessageQueue& channel)
{
    std::vector<Sent> sent;
    int32_t streamId = 0;
    int32_t time = 0;
    while (QKMessage* const message = channel.nextOutgoing(&streamId, &time)) {
        sent.push_back({message->type(), message->streamId(),
                        std::vector<uint8_t>(message->payload(), message->payload() + message->dataSize())});
        media::releaseQKMessage(message);
    }
    return sent;
}

std::vector<uint8_t> amfKey(const std::string& text)
{
    std::vector<uint8_t> bytes;
    bytes.push_back(uint8_t(text.size() >> 8));
    bytes.push_back(uint8_t(text.size()));
    for (const char letter : text)
        bytes.push_back(uint8_t(letter));
    return bytes;
}

std::vector<uint8_t> amfString(const std::string& text)
{
    std::vector<uint8_t> bytes = amfKey(text);
    bytes.insert(bytes.begin(), uint8_t(0x02));
    return bytes;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(PublishingTest, StatusMessagesCarryLevelCodeAndAnOptionalDescription)
{
    struct Case {
        const char* level;
        const char* code;
        const char* description;
    };
    const Case cases[] = {
        {"status", "NetStream.Pause.Notify", "Pausing live"},
        {"error", "NetConnection.Call.BadValue", nullptr},
    };
    for (const Case& c : cases) {
        auto stream = publisher(0, false);
        stream->sendStatus(c.level, c.code, c.description);
        std::vector<uint8_t> info = joined({{0x03}, amfKey("level"), amfString(c.level), amfKey("code"),
                                            amfString(c.code)});
        if (c.description)
            info = joined({info, amfKey("description"), amfString(c.description)});
        const std::vector<uint8_t> expected = joined(
            {amfString("onStatus"), {0x00, 0, 0, 0, 0, 0, 0, 0, 0}, {0x05}, info, {0x00, 0x00, 0x09}});
        EXPECT_EQ(takeSent(*stream->m_channels[2]), (std::vector<Sent>{{20, 1, expected}})) << c.code;
    }
}

TEST_F(PublishingTest, PlayBeginSendsTheSampleAccessThenStreamBegin)
{
    struct Case {
        uint8_t audio;
        uint8_t video;
        int32_t streamId;
    };
    for (const Case c : {Case{1, 0, 1}, Case{0, 1, 0x01020304}}) {
        auto stream = publisher(0, false);
        stream->m_streamId = c.streamId;
        stream->m_audioSampleAccess = c.audio;
        stream->m_videoSampleAccess = c.video;
        stream->sendPlayBegin();
        const std::vector<Sent> expected = {
            {18, uint32_t(c.streamId) & 0xFF'FFFF,
             joined({amfString("|RtmpSampleAccess"), {0x01, c.audio}, {0x01, c.video}})},
        };
        EXPECT_EQ(takeSent(*stream->m_channels[2]), expected) << c.streamId;
        // Stream Begin travels on message stream 0, which a stream's channel hands out
        // only where the stream sends unbound (to a peer); here it waits.
        EXPECT_EQ(stream->m_channels[2]->outgoingCount(4), 1) << c.streamId;
    }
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
