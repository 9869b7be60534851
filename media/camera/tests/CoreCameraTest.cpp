#include "media/camera/CoreCamera.h"

#include "memory/RuntimeClocks.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace media {
namespace {

// A platform side offering given sizes, built the way the headless devices build them:
// the first request links each size at the head with the request's rate (above 1000 as
// 1000, negative as 15); later requests set the rate on every mode.
class TestPlatform : public CameraPlatform {
public:
    TestPlatform(CoreCamera& camera, std::vector<std::pair<int, int>> sizes)
        : m_camera(camera)
        , m_sizes(std::move(sizes))
    {
    }
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void buildModes(const CameraMode& request) override
    {
        lastRequest = request;
        if (m_camera.modes()) {
            if (keepRates)
                return;
            for (CameraMode* mode = m_camera.modes(); mode; mode = mode->next)
                mode->fps = request.fps;
            return;
        }
        const int fps = request.fps > 1000 ? 1000 : request.fps < 0 ? 15 : request.fps;
        for (auto [w, h] : m_sizes)
            m_camera.addMode(w, h, fps);
    }
    int cpuLoad() override { return load; }
    void prepare() override {}

    int starts = 0;
    int stops = 0;
    int load = 1;
    bool keepRates = false;
    CameraMode lastRequest;

private:
    CoreCamera& m_camera;
    std::vector<std::pair<int, int>> m_sizes;
};

// The four preset sizes, added largest first so that the list reads smallest first.
const std::vector<std::pair<int, int>> kPresets = {{1280, 720}, {640, 480}, {480, 360}, {194, 144}};

class HandClock {
public:
    HandClock()
    {
        micros() = 1'000'000;
        Gelmo::setTimerSource([] { return micros().load(); });
    }
    ~HandClock() { Gelmo::setTimerSource(nullptr); }
    void advanceMs(uint64_t ms) { micros() += ms * 1000; }
    static std::atomic<uint64_t>& micros()
    {
        static std::atomic<uint64_t> now{0};
        return now;
    }
};

using CoreCameraTest = vello::test::ProcessHeapTest;

struct Fixture {
    explicit Fixture(std::vector<std::pair<int, int>> sizes = kPresets)
        : platform(camera, std::move(sizes))
    {
        camera.applyDefaults(&platform);
    }
    CoreCamera camera{"0"};
    TestPlatform platform;
};

TEST_F(CoreCameraTest, DefaultsPickTheLowPresetAndTheRequestedSize)
{
    Fixture f;
    const CoreCamera& c = f.camera;
    EXPECT_EQ(c.width(), 160);
    EXPECT_EQ(c.height(), 120);
    EXPECT_EQ(c.requestedFps(), 15.0);
    EXPECT_EQ(c.settings().bandwidth, 16384);
    EXPECT_EQ(c.settings().quality, 0);
    EXPECT_EQ(c.settings().motionLevel, 50);
    EXPECT_EQ(c.settings().motionTimeout, 2000);
    EXPECT_EQ(c.settings().keyFrameInterval, 15);
    EXPECT_FALSE(c.loopback());
    EXPECT_EQ(c.bytesPerPixel(), 3);
    EXPECT_EQ(c.snapshotTagByte(), 2);
    ASSERT_NE(c.currentMode(), nullptr);
    EXPECT_EQ(c.currentMode()->width, 194);
    EXPECT_EQ(c.currentMode()->height, 144);
    EXPECT_FALSE(c.started());
    EXPECT_GE(f.platform.stops, 1);
}

TEST_F(CoreCameraTest, SettersClamp)
{
    Fixture f;
    CoreCamera& c = f.camera;
    c.setQuality(0, 0);
    EXPECT_EQ(c.settings().bandwidth, 16384);
    EXPECT_EQ(c.settings().quality, 0);
    c.setQuality(0, 50);
    EXPECT_EQ(c.settings().bandwidth, 0);
    EXPECT_EQ(c.settings().quality, 50);
    c.setQuality(-5, 200);
    EXPECT_EQ(c.settings().bandwidth, 0);
    EXPECT_EQ(c.settings().quality, 100);

    c.setMotionLevel(150, -1);
    EXPECT_EQ(c.settings().motionLevel, 100);
    EXPECT_EQ(c.settings().motionTimeout, 2000);
    for (int timeout : {-7, 2147483647}) {
        c.setMotionLevel(10, timeout);
        EXPECT_EQ(c.settings().motionTimeout, 0) << timeout;
    }
    c.setMotionLevel(-3, 500);
    EXPECT_EQ(c.settings().motionLevel, 0);
    EXPECT_EQ(c.settings().motionTimeout, 500);

    c.setKeyFrameInterval(0);
    EXPECT_EQ(c.settings().keyFrameInterval, 1);
    c.setKeyFrameInterval(100);
    EXPECT_EQ(c.settings().keyFrameInterval, 48);
}

TEST_F(CoreCameraTest, SetModeClampsTheRequest)
{
    Fixture f;
    CoreCamera& c = f.camera;
    const int generation = c.modeGeneration();
    c.setMode(20000, 0, -3, true);
    EXPECT_EQ(f.platform.lastRequest.width, 10000);
    EXPECT_EQ(f.platform.lastRequest.height, 1);
    EXPECT_EQ(f.platform.lastRequest.fps, 0);
    EXPECT_TRUE(f.platform.lastRequest.preferArea);
    EXPECT_EQ(c.requestedFps(), 0.0);
    EXPECT_EQ(c.modeGeneration(), generation + 1);
    // A request of no frames a second gives modes of rate 0, and starts no session.
    c.addUse(1);
    EXPECT_FALSE(c.started());
    EXPECT_EQ(f.platform.starts, 0);
}

TEST_F(CoreCameraTest, AreaScoresAndThePickForAnAreaRequest)
{
    CameraMode request;
    request.width = 320;
    request.height = 240;
    request.fps = 15;
    request.preferArea = true;
    const std::pair<CameraMode, float> table[] = {
        {CameraMode{nullptr, 194, 144, 15}, 97.0f},  // fits to 192 × 144: 36 %
        {CameraMode{nullptr, 480, 360, 15}, 150.0f}, // 225 %
        {CameraMode{nullptr, 640, 480, 15}, 325.0f}, // 400 %
        {CameraMode{nullptr, 1280, 720, 15}, 825.0f}, // fits to 960 × 720: 900 %
    };
    for (const auto& [mode, expected] : table)
        EXPECT_FLOAT_EQ(mode.score(request, 0), expected) << mode.width;
    EXPECT_EQ(table[0].first.aspectFit(request).width, 192);
    EXPECT_EQ(table[3].first.aspectFit(request).width, 960);

    // 74.5 % of the requested area, under the area criterion.
    CameraMode narrow;
    narrow.width = 1000;
    narrow.height = 1;
    CameraMode small{nullptr, 745, 1, 15};
    EXPECT_FLOAT_EQ(small.score(narrow, 1), 58.5f);

    Fixture f;
    f.camera.setMode(320, 240, 15, true);
    ASSERT_NE(f.camera.currentMode(), nullptr);
    EXPECT_EQ(f.camera.currentMode()->width, 194);
    EXPECT_EQ(f.camera.currentMode()->height, 144);
    EXPECT_EQ(f.camera.width(), 192);
    EXPECT_EQ(f.camera.height(), 144);
}

TEST_F(CoreCameraTest, RateScoresAndTiesGoToTheEarlierMode)
{
    CameraMode request;
    request.fps = 30;
    EXPECT_FLOAT_EQ((CameraMode{nullptr, 1, 1, 15}).score(request, 0), 50.0f);
    EXPECT_FLOAT_EQ((CameraMode{nullptr, 1, 1, 60}).score(request, 0), 0.0f);
    request.fps = 0;
    EXPECT_FLOAT_EQ((CameraMode{nullptr, 1, 1, 0}).score(request, 0), 100.0f);

    // Two modes of one size and rates both above the request's: every score ties, and
    // the earlier (the one added last) is chosen whichever criterion picks.
    for (bool preferArea : {true, false}) {
        Fixture f({{320, 240}, {320, 240}});
        f.camera.modes()->fps = 30;
        f.camera.modes()->next->fps = 20;
        f.platform.keepRates = true;
        f.camera.setMode(320, 240, 15, preferArea);
        ASSERT_NE(f.camera.currentMode(), nullptr);
        EXPECT_EQ(f.camera.currentMode()->fps, 30) << preferArea;
        EXPECT_EQ(f.camera.requestedFps(), 15.0);
    }
}

TEST_F(CoreCameraTest, UseCountStartsAndStopsCaptureWithAZeroedBuffer)
{
    Fixture f;
    CoreCamera& c = f.camera;
    c.addUse(1);
    EXPECT_TRUE(c.started());
    EXPECT_EQ(f.platform.starts, 1);
    ASSERT_NE(c.frameBuffer(), nullptr);
    const uint8_t* pixels = c.frameBuffer();
    size_t nonZero = 0;
    for (size_t i = 0; i < size_t(c.width()) * size_t(c.height()) * 4; ++i)
        nonZero += pixels[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    c.addUse(1);
    c.addUse(-1);
    EXPECT_TRUE(c.started());
    EXPECT_EQ(f.platform.starts, 1);
    c.addUse(-1);
    EXPECT_FALSE(c.started());
    EXPECT_EQ(c.frameBuffer(), nullptr);
    EXPECT_EQ(c.useCount(), 0);
}

TEST_F(CoreCameraTest, PacingAdmitsAboutEveryIntervalAndAdaptsToTheLoad)
{
    HandClock clock;
    Fixture f;
    CoreCamera& c = f.camera;
    EXPECT_FALSE(c.frameArrived(false)); // no frame buffer before capture starts
    c.setMode(160, 120, 10, true);
    c.addUse(1);
    // The admitted pictures' times, as the camera keeps them.
    std::vector<uint64_t> admittedAt;
    for (int i = 0; i < 100; ++i) {
        const uint32_t before = c.lastFrameTime();
        if (c.frameArrived(false))
            admittedAt.push_back(c.lastFrameTime());
        else
            EXPECT_EQ(c.lastFrameTime(), before);
        clock.advanceMs(33);
    }
    ASSERT_GE(admittedAt.size(), 2u);
    for (size_t i = 1; i < admittedAt.size(); ++i) {
        const uint64_t gap = admittedAt[i] - admittedAt[i - 1];
        // A full interval falls on the fourth arrival; the average lets the third in
        // after a long one.
        EXPECT_TRUE(gap == 99 || gap == 132) << gap;
    }
    EXPECT_NEAR(double(admittedAt.size()), 3300.0 / 100.0, 4.0);

    f.platform.load = 90;
    c.frameArrived(true);
    EXPECT_EQ(c.currentFps(), 9.5);
    f.platform.load = 75;
    c.frameArrived(true);
    EXPECT_EQ(c.currentFps(), 9.5);
    f.platform.load = 10;
    c.frameArrived(true);
    c.frameArrived(true);
    EXPECT_EQ(c.currentFps(), 10.0);
}

TEST_F(CoreCameraTest, ModeChangeWhileTheFrameIsBusyKeepsTheModeAndAdvancesTheGeneration)
{
    Fixture f;
    CoreCamera& c = f.camera;
    c.addUse(1);
    const int generation = c.modeGeneration();
    {
        FrameGuard busy(c);
        ASSERT_TRUE(busy.acquired());
        EXPECT_FALSE(c.frameArrived(false));
        c.setMode(1280, 720, 30, true);
    }
    EXPECT_EQ(c.modeGeneration(), generation + 1);
    EXPECT_FALSE(c.started());
    EXPECT_EQ(c.currentMode()->width, 194);
    EXPECT_EQ(c.width(), 160);
    EXPECT_EQ(c.requestedFps(), 15.0);
}

} // namespace
} // namespace media
