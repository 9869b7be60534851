// Attaching a microphone and a camera through the stream's native entry: the producer
// found among the player's live ones, kept, replaced or let go; the empty audio message
// that marks a change of microphone on a server connection; the publish clock left to
// run free; the camera's snapshot setting; and the feeds of the headless scripted camera
// and of a microphone reaching the stream's channels once attached.
#include "media/stream/netstream/tests/CommandFixture.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include "media/camera/CameraInstance.h"
#include "media/camera/PlatformCamera.h"
#include "net/rtmp/RtmpChunkStream.h"
#include "platform/CameraCapture.h"
#include "platform/MicrophoneList.h"
#include "player/sound/MicrophoneManager.h"

#include <map>
#include <optional>

using namespace vello;

namespace {

class AttachCommandsTest : public test::CommandFixture {
protected:
    AttachCommandsTest()
    {
        player->sound().m_microphoneManager = &devices;
        player->services().m_microphones.replace(&microphones);
        player->services().m_cameras.replace(&cameras);
    }
    ~AttachCommandsTest() override
    {
        for (auto& stream : streams) {
            stream->attachCamera(nullptr);
            stream->attachMicrophone(nullptr);
        }
        cameras.destroyAll();
        player->services().m_cameras.replace(nullptr);
        microphones.clear();
        player->services().m_microphones.replace(nullptr);
        player->sound().m_microphoneManager = nullptr;
    }

    ScriptAtom microphone(int32_t index)
    {
        ScriptAtom found;
        microphones.getMicrophone(found, index);
        return found;
    }
    ScriptAtom camera(const char* id)
    {
        ScriptAtom found;
        cameras.getCamera(found, id);
        return found;
    }
    // What each name of a case stands for as the attach call's first argument.
    ScriptAtom argument(const std::string& name)
    {
        if (name == "mic A")
            return microphone(0);
        if (name == "mic B")
            return microphone(1);
        if (name == "camera A")
            return camera("0");
        if (name == "camera B")
            return camera("1");
        if (name == "a plain object")
            return word(newObject());
        return number(7);
    }

    test::VirtualClock clock;
    platform::NamedMicrophoneList list{{"Built-in", "USB"}};
    CTMicrophoneManager devices{nullptr, &list};
    CoreMicrophoneManager microphones{*player};
    static platform::CameraScript twoCameras()
    {
        platform::CameraScript script;
        script.devices = {{"Headless", false}, {"Second", false}};
        return script;
    }

    platform::CameraScript script = twoCameras();
    platform::ScriptedCameraCapture capture{script};
    PlatformCameraManager platformCameras{&capture};
    CameraInstanceManager cameras{*player, &platformCameras};
};

TEST_F(AttachCommandsTest, AttachAudioKeepsReplacesOrLetsGoOfTheMicrophone)
{
    ScriptObject* const server = connectionObject("rtmp://127.0.0.1/live");
    ScriptObject* const local = connectionObject();
    struct Case {
        const char* name;
        bool server;
        // The first arguments of the attach calls in order; "" calls without one.
        std::vector<std::string> attached;
        const char* expected;
        int markers;
    };
    const Case cases[] = {
        {"a first microphone", true, {"mic A"}, "mic A", 0},
        {"the same microphone again", true, {"mic A", "mic A"}, "mic A", 0},
        {"another microphone replaces it behind a marker", true, {"mic A", "mic B"}, "mic B", 1},
        {"no argument lets it go behind a marker", true, {"mic A", ""}, "", 1},
        {"a number lets it go behind a marker", true, {"mic A", "7"}, "", 1},
        {"an object that is no microphone changes nothing", true, {"mic A", "a plain object"}, "mic A", 0},
        {"nothing to let go sends no marker", true, {""}, "", 0},
        {"a connection made to null sends no marker", false, {"mic A", "mic B", ""}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingStream& stream = boundStream(c.server ? server : local, false, 5);
        stream.m_mode = NetStream::kPublishing;
        const ScriptAtom self = word(stream.m_clientObject);
        std::map<std::string, MicrophoneInstance*> named;
        for (const std::string& name : c.attached) {
            ScriptAtom given = name.empty() ? ScriptAtom() : argument(name);
            if (name.starts_with("mic")) {
                named[name] = microphones.findInstance(given);
                ASSERT_NE(named[name], nullptr) << name;
            }
            // The microphone's audio had attached the publish clock.
            stream.m_publishClock.set(4'000);
            if (name.empty())
                call(self, 1, {});
            else
                call(self, 1, {given});
        }
        AudioConsumerStreamList* const expected = *c.expected ? named[c.expected] : nullptr;
        EXPECT_EQ(stream.m_microphone, expected);
        std::vector<std::vector<std::string>> markers(size_t(c.markers), std::vector<std::string>{"8"});
        EXPECT_EQ(sent(stream, 0), markers);
        // The clock runs free again: it follows the times it is asked about.
        const int32_t first = stream.m_publishClock.timeAt(100);
        EXPECT_EQ(stream.m_publishClock.timeAt(140) - first, 40);
        // Only the attached microphone's audio reaches the stream.
        for (const auto& [name, instance] : named) {
            auto message = std::make_unique<media::QKMessage>(1);
            message->setDataSize(1);
            message->payload()[0] = 0x52;
            message->setType(8);
            instance->deliver(std::move(message), 200);
            int32_t id = 0, time = 0;
            media::QKMessage* const audio = stream.m_channels[0]->nextOutgoing(&id, &time);
            EXPECT_EQ(audio != nullptr, name == c.expected) << name;
            if (audio) {
                EXPECT_EQ(audio->dataSize(), 1u);
                media::releaseQKMessage(audio);
            }
        }
        stream.attachMicrophone(nullptr);
    }
}

TEST_F(AttachCommandsTest, TheMarkerCarriesTheStreamsIdAndNetworkTime)
{
    test::RecordingStream& stream = boundStream(connectionObject("rtmp://127.0.0.1/live"), false, 9);
    stream.m_mode = NetStream::kPublishing;
    const ScriptAtom self = word(stream.m_clientObject);
    call(self, 1, {microphone(0)});
    clock.advance(1'500);
    call(self, 1, {});
    int32_t id = 0, time = 0;
    media::QKMessage* const marker = stream.m_channels[0]->nextOutgoing(&id, &time);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->type(), 8);
    EXPECT_EQ(marker->dataSize(), 0u);
    EXPECT_EQ(marker->streamId(), 9u);
    EXPECT_EQ(marker->timestamp(), stream.netTimeMs());
    media::releaseQKMessage(marker);
}

TEST_F(AttachCommandsTest, AttachVideoKeepsReplacesOrLetsGoOfTheCameraWithItsSnapshotSetting)
{
    ScriptObject* const server = connectionObject("rtmp://127.0.0.1/live");
    struct Call {
        std::string camera;
        // The snapshot argument; none when absent.
        std::optional<double> snapshot;
    };
    struct Case {
        const char* name;
        bool newerEngine;
        std::vector<Call> calls;
        const char* expected;
        int32_t state;
        int32_t delay;
    };
    const Case cases[] = {
        {"a first camera", false, {{"camera A", {}}}, "camera A", 0, 0},
        {"a snapshot 250 ms after the frame", false, {{"camera A", 250}}, "camera A", 1, 250},
        {"the same camera again keeps the setting", false, {{"camera A", 250}, {"camera A", {}}}, "camera A", 1, 250},
        {"another camera replaces it with its own setting", false, {{"camera A", 250}, {"camera B", 0}}, "camera B", 1,
         0},
        {"no argument lets it go", false, {{"camera A", 250}, {"", {}}}, "", 0, 0},
        {"an object that is no camera changes nothing", false, {{"camera A", 250}, {"a plain object", {}}},
         "camera A", 1, 250},
        {"an older-engine stream keeps -1 as a setting", false, {{"camera A", -1}}, "camera A", 1, -1},
        {"a newer-engine stream takes -1 as no snapshot", true, {{"camera A", -1}}, "camera A", 0, -1},
        {"a setting of 2^32 + 5 wraps", false, {{"camera A", 4'294'967'301.0}}, "camera A", 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingStream& stream = boundStream(server, c.newerEngine, 5);
        const ScriptAtom self = word(stream.m_clientObject);
        std::map<std::string, CameraInstance*> named;
        for (const Call& step : c.calls) {
            std::vector<ScriptAtom> arguments;
            if (!step.camera.empty()) {
                arguments.push_back(argument(step.camera));
                if (step.camera.starts_with("camera")) {
                    named[step.camera] = cameras.findByObject(arguments.back());
                    ASSERT_NE(named[step.camera], nullptr) << step.camera;
                }
            }
            if (step.snapshot)
                arguments.push_back(number(*step.snapshot));
            call(self, 2, std::move(arguments));
        }
        VideoConsumerStreamList* const expected = *c.expected ? named[c.expected] : nullptr;
        EXPECT_EQ(stream.m_camera, expected);
        for (const auto& [name, instance] : named)
            EXPECT_EQ(instance->hasConsumers(), name == c.expected) << name;
        const VideoPublishStream& feed = stream;
        EXPECT_EQ(feed.m_videoInfoState, c.state);
        EXPECT_EQ(feed.m_videoInfoDelay, c.delay);
        stream.attachCamera(nullptr);
    }
}

TEST_F(AttachCommandsTest, TheAttachedScriptedCameraPublishesItsFrames)
{
    test::RecordingStream& stream = boundStream(connectionObject("rtmp://127.0.0.1/live"), false, 5);
    stream.m_mode = NetStream::kPublishing;
    stream.m_publishQueue.setStreamId(5);
    const ScriptAtom self = word(stream.m_clientObject);
    call(self, 2, {camera("0")});
    ASSERT_NE(stream.m_camera, nullptr);
    cameras.serviceAll();
    RtmpChunkStream* const video = stream.m_channels[1]->channel();
    ASSERT_NE(video, nullptr);
    video->markIdle();
    capture.advance(200'000'000);
    clock.advance(200);
    cameras.serviceAll();
    int32_t id = 0, time = 0;
    media::QKMessage* const frame = stream.m_channels[1]->nextOutgoing(&id, &time);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->type(), 9);
    EXPECT_EQ(frame->streamId(), 5u);
    media::releaseQKMessage(frame);
    while (media::QKMessage* const more = stream.m_channels[1]->nextOutgoing(&id, &time))
        media::releaseQKMessage(more);
    // Let go, the camera publishes to it no more.
    call(self, 2, {});
    EXPECT_EQ(stream.m_camera, nullptr);
    capture.advance(200'000'000);
    clock.advance(200);
    cameras.serviceAll();
    EXPECT_EQ(stream.m_channels[1]->nextOutgoing(&id, &time), nullptr);
}

} // namespace
