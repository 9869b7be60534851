// Camera: the objects getCamera makes over the older engine's camera instances, their
// settings through the shared camera, a detached camera's index and names, the defaults
// of an object made with new, and the displays' lookup of a Camera object's producer.
#include "MediaApiTest.h"

#include "api/events/ScriptValueBridge.h"
#include "api/media/CameraObject.h"
#include "media/camera/CameraInstance.h"
#include "media/camera/CameraNative.h"
#include "media/camera/PlatformCamera.h"

namespace ovrik::test {
namespace {

// Devices as the test lists them; a session only remembers that it runs.
class TestCapture final : public platform::CameraCapture {
public:
    class Session final : public platform::CameraSession {
    public:
        bool start(platform::CameraPictureSize, int32_t, Deliver) override { return m_running = true; }
        void stop() override { m_running = false; }
        bool isRunning() const override { return m_running; }

    private:
        bool m_running = false;
    };
    std::vector<platform::CameraDeviceInfo> devices() override { return list; }
    std::unique_ptr<platform::CameraSession> openSession(const std::string&) override
    {
        return std::make_unique<Session>();
    }
    std::vector<platform::CameraDeviceInfo> list{{"Front", false, {{320, 240}, {640, 480}}},
                                                 {"Back", true, {{320, 240}}}};
};

class CameraTest : public MediaApiTest {
protected:
    CameraTest()
    {
        vello::installCameraNatives();
        player.services().m_cameras.replace(&manager);
    }
    ~CameraTest() override
    {
        manager.destroyAll();
        player.services().m_cameras.replace(nullptr);
    }

    ClassClosure* cameraClass()
    {
        ClassClosure* cls = nullptr;
        EXPECT_EQ(asMovie([&] { cls = toplevel->getPlayerClass(pg::cid::Camera); }), nullptr);
        return cls;
    }
    CameraObject* getCamera(std::vector<Atom> args = {})
    {
        Atom made = nullObjectAtom;
        EXPECT_EQ(asMovie([&] { made = callMethod(pg::mid::Camera_static_getCamera, cameraClass(), args); }), nullptr);
        return isObject(made) ? dynamic_cast<CameraObject*>(atomPtr<ScriptObject>(made)) : nullptr;
    }
    Atom run(uint32_t method, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = callMethod(method, receiver, args); }), nullptr) << "method " << method;
        return result;
    }
    double number(Atom value) { return AvmCore::toNumber(value); }
    std::string text(Atom value)
    {
        if (!isString(value))
            return "(null)";
        const Utf8StringHolder holder(atomPtr<String>(value));
        return holder.c_str();
    }

    TestCapture capture;
    vello::PlatformCameraManager cameras{&capture};
    vello::CameraInstanceManager manager{player, &cameras};
};

TEST_F(CameraTest, TwoObjectsOfOneCameraShareItsSettingsAndTheNewestGetsTheEvents)
{
    CameraObject* first = getCamera();
    CameraObject* second = getCamera();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->cameraObject(), second->cameraObject());
    run(pg::mid::Camera_setMode, first, {makeIntAtom(640), makeIntAtom(480), makeIntAtom(10)});
    EXPECT_EQ(number(run(pg::mid::Camera_get_width, second)), 640);
    EXPECT_EQ(number(run(pg::mid::Camera_get_height, second)), 480);
    EXPECT_EQ(number(run(pg::mid::Camera_get_fps, second)), 10);
    run(pg::mid::Camera_setQuality, second, {makeIntAtom(30000), makeIntAtom(80)});
    EXPECT_EQ(number(run(pg::mid::Camera_get_bandwidth, first)), 30000);
    EXPECT_EQ(number(run(pg::mid::Camera_get_quality, first)), 80);
    run(pg::mid::Camera_setMotionLevel, first, {makeIntAtom(30), makeIntAtom(700)});
    run(pg::mid::Camera_setMotionLevel, first, {makeIntAtom(40)});
    EXPECT_EQ(number(run(pg::mid::Camera_get_motionLevel, second)), 40);
    EXPECT_EQ(number(run(pg::mid::Camera_get_motionTimeout, second)), 2000) << "the declared default";
    run(pg::mid::Camera_setKeyFrameInterval, first, {makeIntAtom(5)});
    EXPECT_EQ(number(run(pg::mid::Camera_get_keyFrameInterval, second)), 5);
    run(pg::mid::Camera_setLoopback, first, {trueAtom});
    EXPECT_EQ(run(pg::mid::Camera_get_loopback, second), trueAtom);
    run(pg::mid::Camera_setCursor, first, {trueAtom});
    EXPECT_EQ(run(pg::mid::Camera_get_muted, first), falseAtom);
    EXPECT_EQ(text(run(pg::mid::Camera_get_name, first)), "Front");
    EXPECT_EQ(number(run(pg::mid::Camera_get_index, first)), 0);
    EXPECT_EQ(number(run(pg::mid::Camera_get_activityLevel, first)), -1) << "not capturing";

    vello::CameraInstance* instance = nullptr;
    EXPECT_EQ(asMovie([&] { instance = first->resolveInstance(); }), nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->scriptObject(), static_cast<vello::CameraScriptLink*>(second)) << "the newest object";
    EXPECT_EQ(getCamera({stringAtom(str("5"))}), nullptr) << "an unknown id";
    CameraObject* back = getCamera({stringAtom(str("1"))});
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(text(run(pg::mid::Camera_get_name, back)), "Back");
}

TEST_F(CameraTest, ADetachedCameraReadsMinusOneAndIsLeftOutOfTheNames)
{
    CameraObject* back = getCamera({stringAtom(str("1"))});
    ASSERT_NE(back, nullptr);
    capture.list.pop_back();
    run(pg::mid::Camera_static__scanHardware, cameraClass());
    EXPECT_EQ(number(run(pg::mid::Camera_get_index, back)), -1);
    EXPECT_EQ(text(run(pg::mid::Camera_get_name, back)), "Back") << "still usable";
    Atom names = run(pg::mid::Camera_static_get_names, cameraClass());
    ASSERT_TRUE(isObject(names));
    auto* array = dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(names));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->getLength(), 1u);
    EXPECT_EQ(text(array->getUintProperty(0)), "Front");
}

TEST_F(CameraTest, AnObjectMadeWithNewIsTiedToNothing)
{
    auto* loose = dynamic_cast<CameraObject*>(construct(pg::cid::Camera));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(number(run(pg::mid::Camera_get_width, loose)), 0);
    EXPECT_EQ(number(run(pg::mid::Camera_get_activityLevel, loose)), 0);
    EXPECT_EQ(run(pg::mid::Camera_get_loopback, loose), falseAtom);
    EXPECT_EQ(run(pg::mid::Camera_get_muted, loose), falseAtom);
    EXPECT_TRUE(isNull(run(pg::mid::Camera_get_name, loose)));
    run(pg::mid::Camera_setQuality, loose, {makeIntAtom(30000), makeIntAtom(80)});
    EXPECT_EQ(cameras.findById("0")->settings().bandwidth, 16384) << "the setter reached no camera";
}

TEST_F(CameraTest, TheDisplaysFindTheInstanceBehindEitherEnginesObject)
{
    // The factory's manager goes unused: the lookups answer from the player's (the test's).
    vello::CameraInstanceManager* made = makePlayerCameras(player);
    CameraObject* camera = getCamera();
    ASSERT_NE(camera, nullptr);
    vello::VideoSourceSeams& sources = player.videoSourceSeams().get();
    vello::CameraInstance* instance = nullptr;
    auto* loose = dynamic_cast<CameraObject*>(construct(pg::cid::Camera));
    EXPECT_EQ(asMovie([&] {
                  instance = camera->resolveInstance();
                  EXPECT_EQ(sources.cameraVideo(camera), instance);
                  EXPECT_EQ(sources.cameraVideo(loose), nullptr);
              }),
              nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(sources.olderCameraVideo(camera->cameraObject()), instance);
    EXPECT_EQ(sources.olderCameraVideo(player.newScriptObject()), nullptr);
    destroyPlayerCameras(made);
    EXPECT_EQ(player.videoSourceSeams().get().cameraVideo(camera), nullptr) << "the player's own answers again";
}

TEST_F(CameraTest, ACameraCrossesToTheOlderEngineAsItsInstancesObject)
{
    // What a stream's attachCamera is handed: the older engine finds the instance by it.
    CameraObject* camera = getCamera();
    ASSERT_NE(camera, nullptr);
    vello::ScriptAtom crossed;
    vello::CameraInstance* instance = nullptr;
    EXPECT_EQ(asMovie([&] {
                  convertAtomToScriptAtom(&crossed, toplevel, camera->atom(), nullptr);
                  instance = camera->resolveInstance();
              }),
              nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(manager.findByObject(crossed), instance);
}

} // namespace
} // namespace ovrik::test
