// The scripted cameras of headless runs: their devices, the sessions' pictures on the
// virtual clock, the moving bar and a still picture.
#include "platform/CameraCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

CameraScript twoCameras()
{
    CameraScript script;
    script.devices = {{"Front", false}, {"Rear", true}};
    return script;
}

TEST(ScriptedCameraCapture, DevicesOfferThePresetSizesAndOpenByName)
{
    ScriptedCameraCapture capture(twoCameras());
    const auto devices = capture.devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "Front");
    EXPECT_FALSE(devices[0].back);
    EXPECT_TRUE(devices[1].back);
    const std::vector<CameraPictureSize> presets{{194, 144}, {480, 360}, {640, 480}, {1280, 720}};
    EXPECT_EQ(devices[1].sizes, presets);
    EXPECT_NE(capture.openSession("Rear"), nullptr);
    EXPECT_EQ(capture.openSession("Side"), nullptr);
}

TEST(ScriptedCameraCapture, PicturesComeAtTheSessionRateWithTheBarMovingAColumn)
{
    ScriptedCameraCapture capture(twoCameras());
    auto session = capture.openSession("Front");
    ASSERT_NE(session, nullptr);
    std::vector<int32_t> barColumns;
    EXPECT_FALSE(session->start({8, 2}, 0, [](const CameraPicture&) {}));
    ASSERT_TRUE(session->start({8, 2}, 15, [&](const CameraPicture& picture) {
        ASSERT_EQ(picture.width, 8);
        ASSERT_EQ(picture.height, 2);
        ASSERT_EQ(picture.rowBytes, 32);
        int32_t first = -1;
        for (int32_t x = 0; x < 8; ++x) {
            if (picture.pixels[x * 4] == 255 && (x == 0 ? picture.pixels[7 * 4] == 0 : picture.pixels[(x - 1) * 4] == 0))
                first = x;
            EXPECT_EQ(picture.pixels[x * 4 + 3], 255);
        }
        barColumns.push_back(first);
    }));
    EXPECT_FALSE(session->start({8, 2}, 15, [](const CameraPicture&) {}));
    capture.advance(50'000'000); // under one period of 66.7 ms
    EXPECT_TRUE(barColumns.empty());
    capture.advance(950'000'000); // one second in all
    EXPECT_EQ(barColumns.size(), 15u);
    ASSERT_GE(barColumns.size(), 3u);
    EXPECT_EQ(barColumns[0], 0);
    EXPECT_EQ(barColumns[1], 1);
    EXPECT_EQ(barColumns[2], 2);
    session->stop();
    capture.advance(1'000'000'000);
    EXPECT_EQ(barColumns.size(), 15u);
    EXPECT_FALSE(session->isRunning());
}

TEST(ScriptedCameraCapture, AStillPictureIsDeliveredAsBgraAtItsOwnSize)
{
    CameraScript script = twoCameras();
    const uint8_t xrgb[] = {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x00}; // blue, green, red, skipped
    script.picture = Image::copyOf(xrgb, 2, 1, 8, PixelLayout::Xrgb32);
    ScriptedCameraCapture capture(std::move(script));
    auto session = capture.openSession("Front");
    std::vector<uint8_t> got;
    ASSERT_TRUE(session->start({194, 144}, 1000, [&](const CameraPicture& picture) {
        EXPECT_EQ(picture.width, 2);
        EXPECT_EQ(picture.height, 1);
        got.assign(picture.pixels, picture.pixels + 8);
    }));
    capture.advance(1'000'000);
    EXPECT_EQ(got, (std::vector<uint8_t>{0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255}));
}

} // namespace
} // namespace platform

#include "platform/HeadlessBackend.h"
#include "platform/Png.h"

#include <filesystem>

namespace platform {
namespace {

TEST(ScriptedCameraCapture, TheHeadlessBackendHasCamerasOnlyWhenItsScriptNamesThem)
{
    HeadlessBackend none({}, {});
    EXPECT_EQ(none.cameraCapture(), nullptr);

    const InputScriptResult parsed = parseInputScript("camera Desk Cam\ncamera pattern\nend 1\n");
    ASSERT_FALSE(parsed.error) << *parsed.error;
    HeadlessBackend backend({}, parsed.script);
    ASSERT_NE(backend.cameraCapture(), nullptr);
    const auto devices = backend.cameraCapture()->devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Desk Cam");
}

TEST(ScriptedCameraCapture, ACameraPictureLineReadsItsPngOrSaysWhyNot)
{
    InputScriptResult parsed = parseInputScript("camera Cam\ncamera picture missing.png\nend 1\n");
    ASSERT_FALSE(parsed.error);
    const auto problem = loadCameraPicture(parsed.script, ::testing::TempDir() + "no_such_dir");
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("camera picture: cannot read"), std::string::npos) << *problem;
    EXPECT_FALSE(parsed.script.camera.picture);

    const std::string directory = ::testing::TempDir() + "camera_picture";
    std::filesystem::create_directories(directory);
    const uint8_t xrgb[] = {1, 2, 3, 0, 4, 5, 6, 0};
    ASSERT_TRUE(writePng(*Image::copyOf(xrgb, 2, 1, 8, PixelLayout::Xrgb32), directory + "/a shot.png"));
    InputScriptResult found = parseInputScript("camera Cam\ncamera picture a shot.png\nend 1\n");
    ASSERT_FALSE(found.error);
    EXPECT_EQ(loadCameraPicture(found.script, directory), std::nullopt);
    ASSERT_TRUE(found.script.camera.picture);
    EXPECT_EQ(found.script.camera.picture->width(), 2u);
    EXPECT_EQ(found.script.camera.picture->rgbaAt(1, 0)[0], 6);

    InputScriptResult plain = parseInputScript("camera Cam\nend 1\n");
    EXPECT_EQ(loadCameraPicture(plain.script, ""), std::nullopt);
}

} // namespace
} // namespace platform
