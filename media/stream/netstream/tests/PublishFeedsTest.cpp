// The stream as a camera and a microphone see it: the attach and let-go through the
// producer's slot word, whether it can take a frame, the publish clock on their times,
// and their messages queued on the audio and video channels or the publish queue; and
// the frames of the headless scripted camera published through it.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/PeerStreamSupport.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include "media/camera/CameraInstance.h"
#include "media/camera/PlatformCamera.h"
#include "net/rtmp/PeerTransport.h"
#include "net/rtmp/RtmpChunkStream.h"
#include "platform/CameraCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vello;

namespace {

// A producer that keeps its consumers' slot words and clears them when it lets go.
template <class List, class Stream>
class Producer final : public List {
public:
    void addStreamConsumer(Stream* stream, void* slot) override { m_consumers.push_back({stream, slot}); }
    void removeStreamConsumer(Stream* stream) override
    {
        for (auto it = m_consumers.begin(); it != m_consumers.end(); ++it) {
            if (it->first == stream) {
                *static_cast<void**>(it->second) = nullptr;
                m_consumers.erase(it);
                return;
            }
        }
    }
    std::vector<std::pair<Stream*, void*>> m_consumers;
};
using Camera = Producer<VideoConsumerStreamList, VideoPublishStream>;
using Microphone = Producer<AudioConsumerStreamList, AudioPublishStream>;

class Flow final : public PeerSendFlow {
public:
    bool isWritable() const override { return m_writable; }
    double lossRatio() const override { return 0; }
    bool m_writable = true;
};

class PublishFeedsTest : public test::StreamFixture {
protected:
    PublishFeedsTest()
        : connection(makeConnection())
        , stream(player.get(), connection, &unconnected, true)
    {
        stream.m_streamId = 3;
        stream.m_mode = NetStream::kPublishing;
        stream.m_publishQueue.setStreamId(3);
    }

    test::VirtualClock clock;
    ScriptNetConnection* connection;
    test::ListArray unconnected;
    test::PeerStream stream;
};

TEST_F(PublishFeedsTest, ProducersAttachThroughTheirSlotAndGoWithTheConnection)
{
    Camera camera;
    Microphone microphone;
    stream.attachCamera(&camera);
    stream.attachMicrophone(&microphone);
    ASSERT_EQ(camera.m_consumers.size(), 1U);
    EXPECT_EQ(camera.m_consumers[0].first, static_cast<VideoPublishStream*>(&stream));
    EXPECT_EQ(microphone.m_consumers[0].first, static_cast<AudioPublishStream*>(&stream));
    // The camera lets the stream go after a snapshot: the stream hears it in its member.
    camera.removeStreamConsumer(&stream);
    EXPECT_EQ(stream.m_camera, nullptr);
    Camera other;
    stream.attachCamera(&camera);
    stream.attachCamera(&other);
    EXPECT_TRUE(camera.m_consumers.empty()) << "a second camera replaces the first";
    EXPECT_EQ(other.m_consumers.size(), 1U);
    stream.detachConnection();
    EXPECT_TRUE(other.m_consumers.empty());
    EXPECT_TRUE(microphone.m_consumers.empty());
    EXPECT_EQ(stream.m_microphone, nullptr);
}

TEST_F(PublishFeedsTest, WhatTheCameraAsksBeforeAFrame)
{
    RtmpChunkStream* const video = stream.m_channels[1]->channel();
    ASSERT_NE(video, nullptr);
    struct Case {
        const char* name;
        uint32_t bufferTime;
        bool ready;
        bool connected;
    };
    const Case cases[] = {
        {"the video channel is ready", 0, true, true},
        {"the video channel has not written its last frame", 0, false, false},
        {"the publish queue takes the frame", 1'000, false, true},
    };
    for (const Case& c : cases) {
        stream.applyBufferTime(c.bufferTime, true);
        if (c.ready)
            video->markIdle();
        else
            video->clearIdle();
        EXPECT_EQ(stream.connected(), c.connected) << c.name;
    }
    EXPECT_TRUE(stream.publishing());
    EXPECT_FALSE(stream.videoFlowBlocked());
    Flow flow;
    stream.m_channels[1]->setPeerSendFlow(&flow);
    flow.m_writable = false;
    EXPECT_TRUE(stream.videoFlowBlocked());
    flow.m_writable = true;
    EXPECT_FALSE(stream.videoFlowBlocked());
    stream.m_channels[1]->setPeerSendFlow(nullptr);

    EXPECT_FALSE(stream.directPublisherWithoutPeers()) << "a server stream";
    stream.m_directPublisher = 1;
    EXPECT_TRUE(stream.directPublisherWithoutPeers());
    stream.m_peers.push(&unconnected);
    EXPECT_FALSE(stream.directPublisherWithoutPeers());
    stream.m_peers.deleteAt(0);
    EXPECT_TRUE(stream.directPublisherWithoutPeers()) << "an undefined entry is no subscriber";
    stream.m_directPublisher = 0;
}

TEST_F(PublishFeedsTest, MessagesAreTimedOnThePublishClockAndQueued)
{
    // Never set, the clock answers the camera's own time.
    EXPECT_EQ(stream.mapTimestamp(1'234), 1'234U);
    // The microphone's audio attaches it; its empty message detaches it.
    stream.notePublishedAudio(5'000);
    clock.advance(300);
    EXPECT_EQ(stream.mapTimestamp(1), 5'300U);
    stream.notePublishedAudio(-1);
    EXPECT_EQ(stream.mapTimestamp(9'000), 5'300U);
    EXPECT_EQ(stream.mapTimestamp(9'040), 5'340U);

    stream.notePublishedAudio(2'000);
    std::unique_ptr<media::QKMessage> audio(test::streamMessage(8, 77, {0x2A, 1}));
    audio->setStreamId(3);
    stream.sendMessage(std::move(audio));
    std::unique_ptr<media::QKMessage> frame(test::videoFrame(2'010, 1));
    frame->setStreamId(3);
    stream.sendMessage(std::move(frame));
    int32_t id = 0;
    int32_t time = 0;
    media::QKMessage* const sound = stream.m_channels[0]->nextOutgoing(&id, &time);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->timestamp(), 2'000U) << "the audio is stamped on the clock";
    EXPECT_EQ(sound->streamId(), 3U);
    media::releaseQKMessage(sound);
    media::QKMessage* const picture = stream.m_channels[1]->nextOutgoing(&id, &time);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->timestamp(), 2'010U) << "the camera stamped its frame already";
    media::releaseQKMessage(picture);

    // With a buffer time both go through the publish queue.
    stream.applyBufferTime(1'000, true);
    stream.m_publishQueue.setStreamId(3);
    std::unique_ptr<media::QKMessage> queued(test::videoFrame(2'100, 1));
    queued->setStreamId(3);
    stream.sendMessage(std::move(queued));
    EXPECT_EQ(stream.m_channels[1]->outgoingCount(), 0);
    EXPECT_TRUE(stream.m_publishQueue.lockedSpan() != 0);

    // A frame sent ticks the meter and moves the stream time.
    stream.m_timeOrigin = 1.0;
    stream.noteVideoFrameSent();
    EXPECT_EQ(stream.m_fpsCount, 1U);
    EXPECT_DOUBLE_EQ(stream.m_time, double(clock.now()) / 1'000.0 - 1.0);
    EXPECT_EQ(stream.publishState(), NetStream::kPublishing);
}

TEST_F(PublishFeedsTest, TheScriptedCamerasFramesNeverGoBackInTime)
{
    platform::CameraScript script;
    script.devices = {{"Headless", false}};
    platform::ScriptedCameraCapture capture(script);
    PlatformCameraManager cameras{&capture};
    CameraInstanceManager manager{*player, &cameras};
    player->services().m_cameras.replace(&manager);
    ScriptAtom found;
    manager.getCamera(found, nullptr);
    CameraInstance* const instance = manager.findByObject(found);
    found.release();
    ASSERT_NE(instance, nullptr);
    stream.attachCamera(instance);
    RtmpChunkStream* const video = stream.m_channels[1]->channel();
    ASSERT_NE(video, nullptr);

    struct Case {
        const char* name;
        int32_t clock;
        uint32_t lastPublished;
        bool ready;
        uint32_t sentAt;
        int32_t dropped;
    };
    const Case cases[] = {
        {"a frame earlier than the last published time goes out with that time", 2'000, 90'000, true, 90'000, 0},
        {"a later one with its own time", 120'000, 90'000, true, 120'000, 0},
        {"a stream whose channel is still busy drops it", 150'000, 0, false, 0, 1},
    };
    manager.serviceAll();
    ASSERT_TRUE(instance->capturing());
    for (const Case& c : cases) {
        stream.m_publishClock.set(c.clock);
        stream.m_lastVideoTimestamp = c.lastPublished;
        VideoPublishStream& feed = stream;
        feed.m_droppedFrames = 0;
        if (c.ready)
            video->markIdle();
        else
            video->clearIdle();
        capture.advance(200'000'000);
        clock.advance(200);
        manager.serviceAll();
        int32_t id = 0;
        int32_t time = 0;
        media::QKMessage* const frame = stream.m_channels[1]->nextOutgoing(&id, &time);
        EXPECT_EQ(frame != nullptr, c.ready) << c.name;
        if (frame) {
            EXPECT_EQ(frame->type(), 9) << c.name;
            EXPECT_EQ(frame->streamId(), 3U) << c.name;
            EXPECT_GE(frame->timestamp(), c.sentAt) << c.name;
            EXPECT_LT(frame->timestamp(), c.sentAt + 400) << c.name;
            EXPECT_EQ(stream.m_lastVideoTimestamp, frame->timestamp()) << c.name;
            media::releaseQKMessage(frame);
        }
        EXPECT_EQ(feed.m_droppedFrames, c.dropped) << c.name;
        while (media::QKMessage* const more = stream.m_channels[1]->nextOutgoing(&id, &time))
            media::releaseQKMessage(more);
    }
    EXPECT_EQ(stream.m_fpsCount, 2U) << "each frame sent ticks the meter";
    stream.attachCamera(nullptr);
    manager.destroyAll();
    player->services().m_cameras.replace(nullptr);
}

} // namespace
