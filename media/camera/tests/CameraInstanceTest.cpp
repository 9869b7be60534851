// Camera instances over test cameras, a test player and a hand-moved clock: the lookup by
// id and by default with its security-domain match, the default device's choice and its
// stored name, the device names, a rescan that keeps a used camera detached, capture
// following the consumers, the activity levels of motion measures and the activity
// event's timing; and the older engine's family 2102 called through the native table.
#include "media/camera/CameraInstance.h"

#include "media/camera/CameraNative.h"
#include "media/camera/PlatformCamera.h"
#include "media/camera/VideoPublishStream.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"

#include "memory/RuntimeClocks.h"
#include "testsupport/CollectorFixture.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

class HandClock {
public:
    HandClock()
    {
        micros() = 5'000'000;
        Gelmo::setTimerSource([] { return micros().load(); });
    }
    ~HandClock() { Gelmo::setTimerSource(nullptr); }
    HandClock(const HandClock&) = delete;
    HandClock& operator=(const HandClock&) = delete;
    void advanceMs(uint64_t ms) { micros() += ms * 1000; }
    static std::atomic<uint64_t>& micros()
    {
        static std::atomic<uint64_t> now{0};
        return now;
    }
};

// Devices as the test lists them; a session only remembers that it runs.
class TestCapture final : public platform::CameraCapture {
public:
    class Session final : public platform::CameraSession {
    public:
        bool start(platform::CameraPictureSize, int32_t, Deliver deliver) override
        {
            m_deliver = std::move(deliver);
            return m_running = true;
        }
        void stop() override { m_running = false; }
        bool isRunning() const override { return m_running; }

    private:
        Deliver m_deliver;
        bool m_running = false;
    };

    std::vector<platform::CameraDeviceInfo> devices() override { return list; }
    std::unique_ptr<platform::CameraSession> openSession(const std::string&) override
    {
        return std::make_unique<Session>();
    }

    std::vector<platform::CameraDeviceInfo> list;
};

// A player whose settings are a map and whose privacy answer the test sets.
class CameraPlayer final : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    void readSetting(const char* name, ScriptAtom& out) override
    {
        const auto found = settings.find(name);
        if (found == settings.end())
            out.setUndefined();
        else
            out.setCString(*this, found->second.c_str(), 10);
    }
    void storeSetting(const char* name, const char* value) override { settings[name] = value; }
    int32_t privacyDecision(ScriptObject*, int32_t) override { return privacy; }

    std::map<std::string, std::string> settings;
    int32_t privacy = 0;
};

class TestScriptLink final : public CameraScriptLink {
public:
    bool hasActivityListener() override { return listening; }
    void dispatchActivity(bool activating) override { activity.push_back(activating); }

    bool listening = true;
    std::vector<bool> activity;
};

class TestStream final : public VideoPublishStream {
public:
    TestStream(uint32_t id, bool connected)
        : m_id(id)
        , m_connected(connected)
    {
    }
    bool publishing() const override { return true; }
    bool connected() const override { return m_connected; }
    uint32_t streamId() const override { return m_id; }
    bool videoFlowBlocked() const override { return blocked; }
    bool directPublisherWithoutPeers() const override { return false; }
    void noteVideoFrameSkipped() override {}
    uint32_t mapTimestamp(uint32_t timestamp) override { return timestamp + 1000; }
    void sendMessage(std::unique_ptr<media::QKMessage> message) override
    {
        sent.push_back({message->streamId(), message->timestamp(), message->payloadLength(), message->header()[0]});
    }
    void noteVideoFrameSent() override { ++framesSent; }

    struct Sent {
        uint32_t streamId;
        uint32_t timestamp;
        uint32_t length;
        uint8_t type;
    };
    std::vector<Sent> sent;
    int framesSent = 0;
    bool blocked = false;
    void* slot = this;

private:
    uint32_t m_id;
    bool m_connected;
};

// What an older object's "onActivity" was called with.
std::vector<std::string> g_onActivity;

void recordActivity(Script2Host& player, ScriptObject*, uintptr_t)
{
    NativeCallInfo* const call = player.scriptCalls().nativeCall();
    if (!call || call->m_argc < 1)
        g_onActivity.push_back("(no argument)");
    else
        g_onActivity.push_back(static_cast<CorePlayer&>(player).toBoolean(call->m_argv[0]) ? "true" : "false");
}

std::string textOf(const ScriptAtom& value)
{
    if (value.kind() != ScriptAtom::kString && value.kind() != ScriptAtom::kName)
        return "(not a string)";
    char* const text = value.toUTF8CString();
    std::string result = text ? text : "";
    freeCString(text);
    return result;
}

class CameraInstanceTest : public ovrik::test::CollectorTest {
protected:
    CameraInstanceTest()
    {
        capture.list = {{"Front", false, {{320, 240}}}, {"Back", true, {{640, 480}}}};
        player->services().m_cameras.replace(&manager);
        installCameraNatives();
    }
    ~CameraInstanceTest() override
    {
        manager.destroyAll();
        player->services().m_cameras.replace(nullptr);
    }

    ScriptObject* lookup(const char* id)
    {
        ScriptAtom found;
        manager.getCamera(found, id);
        ScriptObject* const object = found.kind() == ScriptAtom::kObject ? found.object() : nullptr;
        found.release();
        return object;
    }
    CameraInstance* instanceOf(ScriptObject* object)
    {
        return manager.findByObject(ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject));
    }
    ScriptThread* newTimeline()
    {
        return new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread(player.get());
    }
    // A call of family 2102 through the native table.
    ScriptAtom callNative(uint32_t index, ScriptObject* self, std::vector<ScriptAtom> args = {})
    {
        NativeCallInfo call;
        call.m_player = player.get();
        call.m_argc = int32_t(args.size());
        call.m_argv = args.data();
        call.m_index = index;
        if (self)
            call.m_this = ScriptAtom::fromWord(uintptr_t(self) | ScriptAtom::kObject);
        for (size_t i = 0; i < NativeDispatchTable::kEntryCount; ++i)
            if (NativeDispatchTable::entry(i).id == kCameraNativeFamily)
                NativeDispatchTable::dispatcher(i)(&call);
        ScriptAtom result = call.m_result;
        return result;
    }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*player, value);
        return atom;
    }

    HandClock clock;
    TestCapture capture;
    PlatformCameraManager cameras{&capture};
    std::unique_ptr<CameraPlayer> player = std::make_unique<CameraPlayer>(gc());
    CameraInstanceManager manager{*player, &cameras};
};

TEST_F(CameraInstanceTest, LookupsShareTheDefaultInstanceAndSplitByIdAndDomain)
{
    ScriptObject* first = lookup(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(lookup(nullptr), first) << "the default request finds its instance";
    EXPECT_EQ(first->type(), CameraInstance::kObjectKind);
    ScriptObject* byId = lookup("0");
    ASSERT_NE(byId, nullptr);
    EXPECT_NE(byId, first) << "an id is no default request";
    EXPECT_EQ(instanceOf(byId)->camera(), instanceOf(first)->camera());
    EXPECT_EQ(lookup("0"), byId);
    EXPECT_EQ(lookup("7"), nullptr);

    SecurityContext* other = test::newTestContext(*player, "http://other.example/movie.swf", 10);
    player->security().setCurrentContext(other);
    ScriptObject* foreign = lookup(nullptr);
    player->security().setCurrentContext(nullptr);
    ASSERT_NE(foreign, nullptr);
    EXPECT_NE(foreign, first) << "another security domain gets its own instance";
    EXPECT_EQ(lookup(nullptr), first);

    EXPECT_EQ(manager.findByObject(ScriptAtom()), nullptr);
    ScriptObject* stranger = player->newScriptObject();
    stranger->ownNativeRecord()->m_nativeData = reinterpret_cast<uintptr_t>(instanceOf(first)) + 1;
    EXPECT_EQ(instanceOf(stranger), nullptr) << "native data naming no instance of the list";
}

TEST_F(CameraInstanceTest, TheDefaultPassesOverVfwAndAtiAndIsStoredByName)
{
    struct Case {
        std::vector<std::string> names;
        std::string stored;
        std::string id;
        std::string storedAfter;
    };
    const Case cases[] = {
        {{"VfW Capture", "RadeATIon", "Webcam"}, "", "2", "Webcam"},
        {{"VFW", "ati"}, "", "0", ""},
        {{"Webcam", "VfW Capture"}, "VfW Capture", "1", "VfW Capture"},
        {{"Webcam", "Other"}, "Gone", "0", "Gone"},
    };
    for (const Case& c : cases) {
        TestCapture devices;
        for (const std::string& name : c.names)
            devices.list.push_back({name, false, {{320, 240}}});
        PlatformCameraManager list{&devices};
        CameraInstanceManager own{*player, &list};
        player->settings.clear();
        if (!c.stored.empty())
            player->settings["defaultcamera"] = c.stored;
        EXPECT_EQ(own.defaultCameraId(), c.id) << c.names[0];
        EXPECT_EQ(player->settings["defaultcamera"], c.storedAfter) << c.names[0];
    }
}

TEST_F(CameraInstanceTest, ADetachedCameraKeepsItsInstanceAndIsNamedMinusOne)
{
    ScriptObject* used = lookup("1");
    ASSERT_NE(used, nullptr);
    capture.list = {{"Front", false, {{320, 240}}}};
    manager.scanHardware();
    EXPECT_EQ(instanceOf(used)->camera()->id(), "-1");

    ScriptAtom names = callNative(201, nullptr);
    ASSERT_EQ(names.kind(), ScriptAtom::kObject);
    ScriptAtom name;
    names.object()->getElementAt(0, name);
    EXPECT_EQ(textOf(name), "Front");
    name.release();
    EXPECT_NE(names.object()->findMemberByName("-1"), nullptr) << "the detached camera under its id";
    names.release();
    EXPECT_EQ(textOf(callNative(114, used)), "-1");
}

TEST_F(CameraInstanceTest, MeasuresBecomeActivityLevels)
{
    struct Case {
        int32_t measure;
        int32_t level;
    };
    for (const Case& c : {Case {40, 100}, Case {70, 50}, Case {100, 0}, Case {-1, 100}, Case {0, 100}})
        EXPECT_EQ(CameraInstance::activityLevelForMeasure(c.measure), c.level) << c.measure;
}

TEST_F(CameraInstanceTest, ActivityRisesOnceAndFallsAfterTheTimeout)
{
    CameraInstance* instance = instanceOf(lookup(nullptr));
    ASSERT_NE(instance, nullptr);
    TestScriptLink link;
    instance->setScriptObject(&link);
    instance->camera()->setMotionLevel(50, 2000);
    instance->setActive(true);
    instance->setActive(true);
    EXPECT_EQ(link.activity, (std::vector<bool>{true}));
    clock.advanceMs(1999);
    instance->setActive(false);
    EXPECT_EQ(link.activity.size(), 1u) << "not yet quiet for the timeout";
    clock.advanceMs(1);
    instance->setActive(false);
    instance->setActive(false);
    EXPECT_EQ(link.activity, (std::vector<bool>{true, false}));

    player->privacy = 1;
    instance->setActive(true);
    EXPECT_TRUE(instance->active()) << "the state follows even when the event is withheld";
    EXPECT_EQ(link.activity.size(), 2u);

    // Capturing and active when the player goes: capture stops without an event.
    player->privacy = 0;
    ScriptThread* timeline = newTimeline();
    instance->addVideoConsumer(timeline, &timeline, false);
    manager.serviceAll();
    ASSERT_TRUE(instance->capturing());
    clock.advanceMs(5000);
    manager.destroyAll();
    EXPECT_EQ(link.activity.size(), 2u);
}

TEST_F(CameraInstanceTest, WithoutAnActionScript3ObjectTheOlderObjectHearsOnActivity)
{
    ScriptObject* object = lookup(nullptr);
    CameraInstance* instance = instanceOf(object);
    ASSERT_NE(instance, nullptr);
    ScriptObject* handler = player->newScriptObject();
    handler->setCallHandler(&recordActivity);
    object->setMemberByName("onActivity", ScriptAtom::fromWord(uintptr_t(handler) | ScriptAtom::kObject), 0);
    g_onActivity.clear();
    instance->setActive(true);
    clock.advanceMs(2000);
    instance->setActive(false);
    EXPECT_EQ(g_onActivity, (std::vector<std::string>{"true", "false"}));
}

TEST_F(CameraInstanceTest, CaptureFollowsTheDisplaysAndStopsAtTheNextPassAfterTheLast)
{
    CameraInstance* instance = instanceOf(lookup(nullptr));
    ASSERT_NE(instance, nullptr);
    media::CoreCamera* camera = instance->camera();
    EXPECT_FALSE(manager.serviceAll());
    EXPECT_EQ(camera->useCount(), 0);

    ScriptThread* timeline = newTimeline();
    void* slot = nullptr;
    instance->addVideoConsumer(timeline, &slot, false);
    manager.serviceAll();
    EXPECT_TRUE(instance->capturing());
    EXPECT_EQ(camera->useCount(), 1);
    ASSERT_NE(instance->encodeContext(), nullptr);
    EXPECT_EQ(instance->encodeContext()->m_width, camera->width());
    EXPECT_EQ(instance->encodeContext()->m_settings, &camera->settings());

    player->privacy = 1;
    manager.serviceAll();
    EXPECT_FALSE(instance->capturing()) << "a denied camera captures nothing";
    player->privacy = 0;
    manager.serviceAll();
    EXPECT_TRUE(instance->capturing());

    EXPECT_EQ(camera->owner(), player.get()) << "a capture started again wakes the player";
    instance->removeVideoConsumer(timeline);
    EXPECT_FALSE(instance->capturing());
    EXPECT_EQ(camera->owner(), nullptr);
    EXPECT_EQ(camera->useCount(), 0);
    EXPECT_EQ(instance->activityLevel(), -1);
    EXPECT_EQ(instance->encodeContext(), nullptr);
}

TEST_F(CameraInstanceTest, TheOlderFamilyRoundsItsArgumentsAndDefaultsTheTimeout)
{
    ScriptObject* object = lookup(nullptr);
    ASSERT_NE(object, nullptr);
    media::CoreCamera* camera = instanceOf(object)->camera();
    callNative(1, object, {number(20000.5), number(-0.5)});
    EXPECT_EQ(camera->settings().bandwidth, 20001);
    callNative(2, object, {number(7.4)});
    EXPECT_EQ(camera->settings().keyFrameInterval, 7);
    callNative(3, object, {number(30), number(500)});
    callNative(3, object, {number(60)});
    EXPECT_EQ(camera->settings().motionLevel, 60);
    EXPECT_EQ(camera->settings().motionTimeout, 2000) << "one argument passes -1";
    callNative(4, object, {});
    EXPECT_FALSE(camera->loopback()) << "too few arguments do nothing";
    ScriptAtom on;
    on.setBoolean(true);
    callNative(4, object, {on});
    EXPECT_TRUE(camera->loopback());

    EXPECT_EQ(player->toNumber(callNative(103, object)), 60);
    EXPECT_EQ(player->toNumber(callNative(110, object)), -1) << "not capturing";
    EXPECT_FALSE(player->toBoolean(callNative(111, object))) << "muted";
    EXPECT_EQ(textOf(callNative(113, object)), "Front");
    EXPECT_EQ(textOf(callNative(114, object)), "0");
    EXPECT_TRUE(callNative(105, player->newScriptObject()).isUndefined()) << "no instance behind this";

    ScriptAtom got = callNative(200, nullptr);
    EXPECT_EQ(got.object(), object);
    got.release();
    ScriptAtom undefinedId;
    got = callNative(200, nullptr, {undefinedId});
    EXPECT_EQ(got.object(), object) << "an undefined id is the default request";
    got.release();
}

TEST_F(CameraInstanceTest, TheOlderSetModeRoundsTheHeightAndPrefersTheAreaByDefault)
{
    capture.list = {{"Odd", false, {{320, 241}, {160, 120}}}};
    ScriptObject* object = lookup(nullptr);
    ASSERT_NE(object, nullptr);
    media::CoreCamera* camera = instanceOf(object)->camera();
    callNative(0, object, {number(320), number(240.6)});
    EXPECT_EQ(camera->height(), 120) << "too few arguments do nothing";
    callNative(0, object, {number(320), number(240.6), number(15)});
    EXPECT_EQ(camera->width(), 320);
    EXPECT_EQ(camera->height(), 241);
    EXPECT_TRUE(camera->preferArea());
    ScriptAtom no;
    no.setBoolean(false);
    callNative(0, object, {number(160), number(120), number(15), no});
    EXPECT_FALSE(camera->preferArea());
}

TEST_F(CameraInstanceTest, PublishingStreamsGetTheFrameThenTheSnapshotByteAndAreLetGo)
{
    CameraInstance* instance = instanceOf(lookup(nullptr));
    ASSERT_NE(instance, nullptr);
    TestStream delayed(5, true);
    delayed.m_videoInfoState = VideoPublishStream::kVideoInfoWanted;
    delayed.m_videoInfoDelay = 500;
    TestStream immediate(6, true);
    immediate.m_videoInfoState = VideoPublishStream::kVideoInfoWanted;
    TestStream unconnected(7, false);
    TestStream blocked(8, true);
    blocked.blocked = true;
    for (TestStream* stream : {&delayed, &immediate, &unconnected, &blocked})
        instance->addStreamConsumer(stream, &stream->slot);
    manager.serviceAll();
    ASSERT_TRUE(instance->capturing());
    PlatformCamera* platform = manager.platformCamera(instance->camera());
    ASSERT_NE(platform, nullptr);
    const std::vector<uint8_t> picture(size_t(320) * 240 * 4, 0x80);
    clock.advanceMs(100);
    platform->onFrame({picture.data(), 320, 240, 320 * 4});
    manager.serviceAll();

    ASSERT_EQ(delayed.sent.size(), 2u);
    EXPECT_EQ(delayed.sent[0].streamId, 5u);
    EXPECT_EQ(delayed.sent[0].type, 9);
    EXPECT_GE(delayed.sent[0].timestamp, 1000u) << "on the stream's clock";
    EXPECT_EQ(delayed.sent[1].length, 1u);
    EXPECT_EQ(delayed.sent[1].type, 9);
    EXPECT_EQ(delayed.sent[1].timestamp, delayed.sent[0].timestamp + 500);
    EXPECT_EQ(delayed.framesSent, 1);
    ASSERT_EQ(immediate.sent.size(), 1u) << "a delay below 1: the frame alone";
    for (TestStream* stream : {&delayed, &immediate}) {
        EXPECT_EQ(stream->m_videoInfoState, 0);
        EXPECT_EQ(stream->slot, nullptr) << "let go of after its snapshot";
    }
    EXPECT_EQ(unconnected.m_droppedFrames, 1);
    EXPECT_TRUE(blocked.sent.empty());
    EXPECT_EQ(blocked.m_droppedFrames, 0);
    EXPECT_NE(blocked.slot, nullptr);

    clock.advanceMs(100);
    platform->onFrame({picture.data(), 320, 240, 320 * 4});
    manager.serviceAll();
    EXPECT_EQ(delayed.sent.size(), 2u) << "no longer attached";
    instance->clearConsumers();
    EXPECT_FALSE(instance->capturing());
}

} // namespace
} // namespace vello
