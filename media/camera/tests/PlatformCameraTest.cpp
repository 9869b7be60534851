// The platform cameras and their manager over test capture devices: modes from the
// device's sizes, the copy into the frame buffer, the orientation flags, one camera
// capturing at a time, and the rescan.
#include "media/camera/PlatformCamera.h"

#include "platform/Thread.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

namespace vello {
namespace {

// Devices as the test lists them; a session remembers its start and lets the test push
// pictures through its callback.
class TestCapture final : public platform::CameraCapture {
public:
    class Session final : public platform::CameraSession {
    public:
        Session(TestCapture& capture, std::string name)
            : m_capture(capture)
            , m_name(std::move(name))
        {
        }
        ~Session() override { stop(); }
        bool start(platform::CameraPictureSize size, int32_t fps, Deliver deliver) override
        {
            m_capture.started[m_name] = {size, fps};
            m_capture.deliver[m_name] = std::move(deliver);
            m_running = true;
            return true;
        }
        void stop() override
        {
            if (m_running)
                m_capture.deliver.erase(m_name);
            m_running = false;
        }
        bool isRunning() const override { return m_running; }

    private:
        TestCapture& m_capture;
        std::string m_name;
        bool m_running = false;
    };

    std::vector<platform::CameraDeviceInfo> devices() override { return list; }
    std::unique_ptr<platform::CameraSession> openSession(const std::string& name) override
    {
        for (const auto& device : list) {
            if (device.name == name)
                return std::make_unique<Session>(*this, name);
        }
        return nullptr;
    }
    bool running(const std::string& name) const { return deliver.count(name) != 0; }
    void push(const std::string& name, const std::vector<uint8_t>& pixels, int32_t width, int32_t height)
    {
        deliver.at(name)({pixels.data(), width, height, width * 4});
    }

    std::vector<platform::CameraDeviceInfo> list;
    std::map<std::string, std::pair<platform::CameraPictureSize, int32_t>> started;
    std::map<std::string, platform::CameraSession::Deliver> deliver;
};

const std::vector<platform::CameraPictureSize> kPresets{{194, 144}, {480, 360}, {640, 480}, {1280, 720}};

// A picture whose pixel (x, y) holds x and y in its first two bytes.
std::vector<uint8_t> numbered(int32_t width, int32_t height)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x >> 8);
            p[3] = 255;
        }
    }
    return pixels;
}

struct Pixel {
    int x;
    int y;
};

Pixel at(media::CoreCamera& camera, int x, int y)
{
    const uint8_t* p = camera.frameBuffer() + (size_t(y) * size_t(camera.width()) + size_t(x)) * 4;
    return {p[0] | (p[2] << 8), p[1]};
}

class PlatformCameraTest : public test::ProcessHeapTest {
protected:
    PlatformCameraTest()
    {
        capture.list = {{"Front", false, kPresets}, {"Rear", true, kPresets}};
    }
    TestCapture capture;
};

std::vector<std::pair<int, int>> modeSizes(const media::CoreCamera& camera)
{
    std::vector<std::pair<int, int>> sizes;
    for (const media::CameraMode* mode = camera.modes(); mode; mode = mode->next)
        sizes.emplace_back(mode->width, mode->height);
    return sizes;
}

TEST_F(PlatformCameraTest, ModesComeFromTheDeviceSizesSmallestFirstWithTheRequestRate)
{
    capture.list = {{"", false, {{480, 360}, {194, 144}}}};
    PlatformCameraManager manager(&capture);
    media::CoreCamera* camera = manager.findById("0");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(modeSizes(*camera), (std::vector<std::pair<int, int>>{{194, 144}, {480, 360}}));
    EXPECT_EQ(manager.cameras()[0]->getName(), "Default Camera");
    EXPECT_EQ(manager.findById("1"), nullptr);

    // On a fresh camera 5000 fps makes modes of 1000; a later request sets its own rate.
    PlatformCameraManager empty(&capture);
    PlatformCamera bare(empty, std::make_unique<media::CoreCamera>("0"), {"Cam", false, kPresets});
    media::CameraMode request;
    request.fps = 5000;
    bare.buildModes(request);
    ASSERT_NE(bare.camera().modes(), nullptr);
    for (const media::CameraMode* mode = bare.camera().modes(); mode; mode = mode->next)
        EXPECT_EQ(mode->fps, 1000);
    bare.buildModes(request);
    for (const media::CameraMode* mode = bare.camera().modes(); mode; mode = mode->next)
        EXPECT_EQ(mode->fps, 5000);
    EXPECT_EQ(modeSizes(bare.camera()).size(), 4u);
}

TEST_F(PlatformCameraTest, CopyCentresCropsAndPadsWithBlack)
{
    PlatformCameraManager manager(&capture);
    media::CoreCamera& camera = *manager.findById("0");
    camera.setMode(160, 120, 15, true);
    camera.addUse(1);
    ASSERT_TRUE(capture.running("Front"));
    EXPECT_EQ(capture.started["Front"].first, (platform::CameraPictureSize{194, 144}));
    EXPECT_EQ(capture.started["Front"].second, 15);
    PlatformCamera& platform = *manager.cameras()[0];

    capture.push("Front", numbered(640, 480), 640, 480);
    platform.copyFrame();
    EXPECT_EQ(camera.bytesPerPixel(), 4);
    EXPECT_EQ(at(camera, 0, 0).x, 240);
    EXPECT_EQ(at(camera, 0, 0).y, 180);
    EXPECT_EQ(at(camera, 159, 119).x, 399);
    EXPECT_EQ(at(camera, 159, 119).y, 299 % 256); // rows are numbered in one byte

    camera.addUse(-1);
    camera.setMode(194, 144, 15, true);
    camera.addUse(1);
    ASSERT_EQ(camera.width(), 194);
    capture.push("Front", numbered(192, 144), 192, 144);
    platform.copyFrame();
    const uint8_t* row = camera.frameBuffer();
    EXPECT_EQ(row[0] | row[1] | row[2] | row[3], 0); // the padding column on the left
    EXPECT_EQ(at(camera, 1, 0).x, 0);
    EXPECT_EQ(at(camera, 192, 143).x, 191);
    EXPECT_EQ(at(camera, 192, 143).y, 143);
    const uint8_t* last = camera.frameBuffer() + 193 * 4;
    EXPECT_EQ(last[0] | last[1] | last[2] | last[3], 0); // the right column as it was

    // Into a bitmap: the buffer's last row first.
    std::vector<uint8_t> bitmap(size_t(194) * 144 * 4);
    platform.copyToBitmap(bitmap.data(), 194 * 4);
    EXPECT_EQ(bitmap[4 + 1], 143);
}

TEST_F(PlatformCameraTest, RowsFlipAndMirrorByOrientationAndPosition)
{
    struct Case {
        const char* device;
        int orientation;
        bool flip;
        bool mirror;
    };
    const Case cases[] = {
        {"Front", 1, false, false}, {"Rear", 1, true, false}, {"Rear", 2, false, true},
        {"Rear", 4, false, true},   {"Front", 2, true, true}, {"Front", 4, true, true},
    };
    for (const Case& c : cases) {
        PlatformCameraManager manager(&capture);
        manager.scan("0");
        PlatformCamera& platform = *manager.cameras()[std::string(c.device) == "Rear" ? 1 : 0];
        platform.setOrientation(c.orientation);
        media::CoreCamera& camera = platform.camera();
        camera.setMode(4, 2, 15, true);
        camera.addUse(1);
        ASSERT_TRUE(platform.isRunning()) << c.device;
        EXPECT_EQ(platform.flipRows(), c.flip) << c.device << c.orientation;
        EXPECT_EQ(platform.mirrorRows(), c.mirror) << c.device << c.orientation;
        // The mode is 194 × 144 fitted to 4 × 2; a 4 × 2 picture fills it exactly.
        ASSERT_EQ(camera.width(), 4);
        ASSERT_EQ(camera.height(), 2);
        capture.push(c.device, numbered(4, 2), 4, 2);
        platform.copyFrame();
        const Pixel first = at(camera, 0, 0);
        EXPECT_EQ(first.x, c.mirror ? 3 : 0) << c.device << c.orientation;
        EXPECT_EQ(first.y, c.flip ? 1 : 0) << c.device << c.orientation;
    }
}

TEST_F(PlatformCameraTest, ASecondCameraSuspendsTheFirstAndItsStopResumesIt)
{
    PlatformCameraManager manager(&capture);
    media::CoreCamera& front = *manager.findById("0");
    media::CoreCamera& rear = *manager.findById("1");
    PlatformCamera& frontPlatform = *manager.cameras()[0];
    front.addUse(1);
    EXPECT_TRUE(capture.running("Front"));
    rear.addUse(1);
    EXPECT_TRUE(frontPlatform.isSuspended());
    EXPECT_FALSE(capture.running("Front"));
    EXPECT_TRUE(capture.running("Rear"));
    rear.addUse(-1);
    EXPECT_FALSE(capture.running("Rear"));
    EXPECT_FALSE(frontPlatform.isSuspended());
    EXPECT_TRUE(capture.running("Front"));
}

TEST_F(PlatformCameraTest, RescanKeepsCamerasByNameAndHandsBackTheVanished)
{
    PlatformCameraManager manager(&capture);
    media::CoreCamera* rear = manager.findById("1");
    media::CoreCamera* front = manager.findById("0");
    ASSERT_TRUE(rear && front);
    rear->setQuality(1000, 70);

    capture.list = {{"Side", false, kPresets}, {"Rear", false, kPresets}};
    std::vector<std::unique_ptr<PlatformCamera>> gone;
    manager.rescan(gone);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(&gone[0]->camera(), front);
    EXPECT_EQ(manager.findById("1"), rear);
    EXPECT_EQ(rear->settings().quality, 70);
    ASSERT_NE(manager.findById("0"), nullptr);
    EXPECT_EQ(manager.cameras().front()->getName(), "Rear"); // newest device first

    manager.keepDetached(std::move(gone[0]));
    EXPECT_EQ(front->id(), "-1");
    EXPECT_EQ(manager.cameras().back()->getName(), "Front");
    // Never matched again, even when its device returns.
    capture.list = {{"Front", false, kPresets}};
    std::vector<std::unique_ptr<PlatformCamera>> again;
    manager.rescan(again);
    EXPECT_NE(manager.findById("0"), front);
    EXPECT_EQ(front->id(), "-1");
}

TEST_F(PlatformCameraTest, NoCaptureListsNoCamera)
{
    PlatformCameraManager manager(nullptr);
    EXPECT_EQ(manager.findById("0"), nullptr);
    EXPECT_TRUE(manager.cameras().empty());
}

// A stop waits for a running delivery while the camera is locked: a delivery on another
// thread must not need that lock, or the two wait for each other for good. One advance
// of a minute delivers a thousand pictures on the pump's thread, and the camera stops
// once the first has arrived.
TEST_F(PlatformCameraTest, StopsWhileAnotherThreadDelivers)
{
    platform::ScriptedCameraCapture scripted({{{"Cam", false}}, {}, {}});
    PlatformCameraManager manager(&scripted);
    media::CoreCamera& camera = *manager.findById("0");
    PlatformCamera& platform = *manager.cameras()[0];
    camera.setMode(194, 144, 30, true);

    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 2000 && !finished.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!finished.load()) {
            std::fprintf(stderr, "the stop and the delivery wait for each other\n");
            std::abort();
        }
    });
    for (int round = 0; round < 3; ++round) {
        camera.addUse(1);
        ASSERT_TRUE(platform.isRunning());
        std::thread pump([&] { scripted.advance(60'000'000'000ull); });
        // A copied picture is opaque; the buffer starts zeroed.
        bool arrived = false;
        for (int i = 0; i < 100000 && !arrived; ++i) {
            platform.copyFrame();
            const uint8_t* const frame = camera.frameBuffer();
            arrived = std::any_of(frame, frame + size_t(camera.width()) * size_t(camera.height()) * 4,
                                  [](uint8_t b) { return b == 255; });
            if (!arrived)
                platform::yieldThread();
        }
        EXPECT_TRUE(arrived);
        camera.addUse(-1);
        EXPECT_FALSE(platform.isRunning());
        pump.join();
    }
    finished.store(true);
    watchdog.join();
}

} // namespace
} // namespace vello
