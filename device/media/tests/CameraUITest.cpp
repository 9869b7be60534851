// The camera interface over a scripted camera screen: "unavailable" at once without one,
// the sandbox check, a cancel that frees the camera, a picture's image stream, a video's
// URL and name, and "busy" while a screen is shown.
#include "device/media/tests/MediaTest.h"

#include "device/media/CameraUI.h"

#include "platform/MediaPickers.h"

#include <fstream>

namespace ovrik::test {
namespace {

class CameraUITest : public MediaTest {
protected:
    CameraUITest() { player.testCameraPicker = &camera; }
    ~CameraUITest() override { player.testCameraPicker = nullptr; }

    // A camera interface whose events are logged (errors with their text); the promise of
    // each "complete" is kept.
    CameraUIObject* cameraUI()
    {
        CameraUIObject* const made = make<CameraUIObject>(pg::cid::CameraUI);
        for (const char* type : {"complete", "cancel", "error"}) {
            RecordingFunction* const listener = function(type);
            recordings.recordings[listener].action = [this, type](Atom event) {
                std::string line = type;
                if (line == "error")
                    line += " " + textOf(toplevel->getPublicProperty(event, str("text"))) + " " +
                            std::to_string(int64_t(core.toNumber(toplevel->getPublicProperty(event, str("errorID")))));
                if (line == "complete") {
                    const Atom data = toplevel->getPublicProperty(event, str("data"));
                    promises.push_back(isObject(data) ? dynamic_cast<MediaPromiseObject*>(atomPtr<ScriptObject>(data))
                                                      : nullptr);
                    kept.push_back(promises.back());
                }
                events.push_back(line);
            };
            EXPECT_TRUE(add(made, type, listener));
        }
        return made;
    }
    std::string launch(CameraUIObject* object, const char* type)
    {
        return call([&] { object->internalLaunch(str(type)); });
    }
    bool settlesAs(const std::vector<std::string>& expected)
    {
        for (int n = 0; n < 5; ++n)
            pump();
        return events == expected;
    }

    platform::ScriptedPicker camera{{}, true};
    std::vector<MediaPromiseObject*> promises;
};

TEST_F(CameraUITest, WithoutACameraScreenALaunchFailsAtOnceAsUnavailable)
{
    platform::CancellingPicker window;
    player.testCameraPicker = &window;
    CameraUIObject* const object = cameraUI();
    auto* const cls = static_cast<CameraUIClass*>(toplevel->getPlayerClass(pg::cid::CameraUI));
    EXPECT_FALSE(cls->get_isSupported());
    EXPECT_EQ(launch(object, "image"), "ok");
    EXPECT_EQ(events, std::vector<std::string>{"error unavailable 2014"}) << "before launch returns";
    EXPECT_TRUE(settlesAs({"error unavailable 2014"}));
    player.testCameraPicker = &camera;
    EXPECT_TRUE(cls->get_isSupported());
}

TEST_F(CameraUITest, OnlyApplicationContentMakesACameraUI)
{
    ClassClosure* const cls = toplevel->getPlayerClass(pg::cid::CameraUI);
    auto* const local = new (gc()) PlayerCodeContext(
        libraryEnv, toplevel, contexts.make(vello::kSandboxLocalTrusted, 10, "local", movie->getHandle()));
    for (PlayerCodeContext* context : {movieContext, local}) {
        ExceptionRecord* const thrown =
            core.callInFrame(context, [&] { cls->createInstance(cls->ivtable(), cls->prototypePtr()); });
        ASSERT_NE(thrown, nullptr);
        EXPECT_EQ(errorIdOf(thrown), 3205);
    }
}

TEST_F(CameraUITest, ACancelEndsTheLaunchAndAllowsANewOne)
{
    CameraUIObject* const object = cameraUI();
    camera.append({platform::PickAnswer::Kind::Cancel, ""});
    camera.append({platform::PickAnswer::Kind::Cancel, ""});
    EXPECT_EQ(launch(object, "image"), "ok");
    EXPECT_TRUE(events.empty()) << "the screen answers on a later turn";
    EXPECT_TRUE(cameraUIBusy());
    // Another launch while the screen is shown, from any object, is busy.
    CameraUIObject* const other = cameraUI();
    EXPECT_EQ(launch(other, "video"), "ok");
    EXPECT_EQ(events, std::vector<std::string>{"error busy 2041"});
    ASSERT_TRUE(until("cancel"));
    EXPECT_FALSE(cameraUIBusy());
    EXPECT_EQ(launch(object, "video"), "ok");
    ASSERT_TRUE(until("cancel"));
    EXPECT_TRUE(settlesAs({"error busy 2041", "cancel", "cancel"}));
}

TEST_F(CameraUITest, APictureCompletesWithAnImageStreamAndAVideoWithItsFile)
{
    CameraUIObject* const object = cameraUI();
    const std::string picture = (m_root / "tmp" / "shot.png").string();
    std::ofstream(picture, std::ios::binary) << "pixels";
    camera.append({platform::PickAnswer::Kind::Picture, picture});
    camera.append({platform::PickAnswer::Kind::Video, "/videos/my clip.mp4"});
    EXPECT_EQ(launch(object, "image"), "ok");
    ASSERT_TRUE(until("complete"));
    EXPECT_EQ(launch(object, "video"), "ok");
    ASSERT_TRUE(testsupport::eventually([&] {
        pump();
        return events.size() == 2;
    }));
    ASSERT_EQ(promises.size(), 2u);
    ASSERT_NE(promises[0], nullptr);
    EXPECT_EQ(textOf(promises[0]->get_mediaType()), "image");
    EXPECT_EQ(promises[0]->getURI(), nullptr);
    InputMediaStreamObject* const stream = promises[0]->getMediaStreamObject();
    ASSERT_NE(stream, nullptr);
    events.clear();
    listen(stream, {"complete"});
    EXPECT_EQ(call([&] { stream->open(); }), "ok");
    ASSERT_TRUE(until("complete"));
    std::string read;
    EXPECT_EQ(call([&] {
                  while (stream->get_bytesAvailable() > 0)
                      read.push_back(char(stream->readUnsignedByte()));
              }),
              "ok");
    EXPECT_EQ(read, "pixels");
    ASSERT_NE(promises[1], nullptr);
    EXPECT_EQ(textOf(promises[1]->get_mediaType()), "video");
    EXPECT_EQ(textOf(promises[1]->getURI()), "file:///videos/my%20clip.mp4");
    EXPECT_EQ(textOf(promises[1]->get_relativePath()), "my clip.mp4");
    EXPECT_EQ(promises[1]->getMediaStreamObject(), nullptr);
}

} // namespace
} // namespace ovrik::test
