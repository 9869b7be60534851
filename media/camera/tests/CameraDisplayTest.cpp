// A camera instance feeding a placed video of a generated movie: the raw picture lands in
// the video's bitmap at the camera's size, and the display's removal stops capture.
#include "media/camera/CameraInstance.h"

#include "media/camera/PlatformCamera.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/display/VideoDecompressor.h"
#include "player/movie/tests/TimelineFixture.h"

#include "memory/RuntimeClocks.h"
#include "testsupport/HeapCanvas.h"
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace vello {
namespace {

const char* const kMovie = R"(movie version=8 width=200 height=100 rate=12
video screen frames=1 width=8 height=6 flags=0 codec=2
place screen depth=1 name=v
place screen depth=2 name=w
frame
)";

class OneCamera final : public platform::CameraCapture {
public:
    class Session final : public platform::CameraSession {
    public:
        bool start(platform::CameraPictureSize, int32_t, Deliver) override { return m_running = true; }
        void stop() override { m_running = false; }
        bool isRunning() const override { return m_running; }

    private:
        bool m_running = false;
    };
    std::vector<platform::CameraDeviceInfo> devices() override { return {{"Front", false, {{160, 120}}}}; }
    std::unique_ptr<platform::CameraSession> openSession(const std::string&) override
    {
        return std::make_unique<Session>();
    }
};

std::atomic<uint64_t>& handMicros()
{
    static std::atomic<uint64_t> now{0};
    return now;
}

class CameraDisplayTest : public test::TimelineFixture {
protected:
    CameraDisplayTest()
    {
        handMicros() = 5'000'000;
        Gelmo::setTimerSource([] { return handMicros().load(); });
        player().canvasMaker = [](int32_t width, int32_t height, int32_t format, uint32_t flags) -> render::Canvas* {
            return new test::HeapCanvas(width, height, format, flags);
        };
        movie = load(swfgen::movieFromDescription(kMovie, {}).build());
        EXPECT_EQ(movie->buildFrame(0), 0);
        movie->display->player = &player();
        for (SObject* child = rootOf(movie)->firstChild.value(); child; child = child->nextSibling.value())
            if (child->characterType == 10)
                videos.push_back(child);
        video = videos.empty() ? nullptr : videos.front();
        player().services().m_cameras.replace(&manager);
    }
    ~CameraDisplayTest() override
    {
        manager.destroyAll();
        player().services().m_cameras.replace(nullptr);
        Gelmo::setTimerSource(nullptr);
    }

    ScriptPlayer* movie = nullptr;
    SObject* video = nullptr;
    std::vector<SObject*> videos;
    OneCamera capture;
    PlatformCameraManager cameras{&capture};
    CameraInstanceManager manager{player(), &cameras};
};

TEST_F(CameraDisplayTest, OneDisplayGetsTheRawPictureAndItsRemovalStopsCapture)
{
    ASSERT_NE(video, nullptr);
    DisplayTimeline* timeline = video->timeline.value();
    ASSERT_NE(timeline, nullptr);
    ASSERT_EQ(timeline->rootObject, video);
    ScriptAtom found;
    manager.getCamera(found, nullptr);
    CameraInstance* instance = manager.findByObject(found);
    found.release();
    ASSERT_NE(instance, nullptr);
    void* slot = instance;
    instance->addVideoConsumer(timeline, &slot, false);
    EXPECT_FALSE(manager.serviceAll()) << "capture starts; no picture yet";
    ASSERT_TRUE(instance->capturing());

    media::CoreCamera* camera = instance->camera();
    PlatformCamera* platform = manager.platformCamera(camera);
    ASSERT_NE(platform, nullptr);
    const int32_t width = camera->width();
    const int32_t height = camera->height();
    std::vector<uint8_t> picture(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < picture.size(); i += 4) {
        picture[i] = 0x10;
        picture[i + 1] = 0x20;
        picture[i + 2] = 0x30;
        picture[i + 3] = 0xFF;
    }
    handMicros() += 100'000;
    platform->onFrame({picture.data(), width, height, width * 4});
    EXPECT_TRUE(manager.serviceAll()) << "the display was served";

    SBitmapCore* bitmap = videoBitmapOf(video);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->m_width, width);
    EXPECT_EQ(bitmap->m_height, height);
    bitmap->lockBits(false);
    ASSERT_NE(bitmap->m_bits, nullptr);
    const uint8_t* middle = bitmap->m_bits + size_t(height / 2) * size_t(bitmap->m_rowBytes) + size_t(width / 2) * 4;
    EXPECT_EQ(middle[0], 0x10);
    EXPECT_EQ(middle[1], 0x20);
    EXPECT_EQ(middle[2], 0x30);
    bitmap->unlockBits();

    EXPECT_FALSE(manager.serviceAll()) << "no new picture";
    instance->removeVideoConsumer(timeline);
    EXPECT_FALSE(instance->capturing());
    EXPECT_EQ(instance->activityLevel(), -1);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(CameraDisplayTest, LoopbackDecodesIntoTheFirstDisplayAndTheOthersShowTheSamePicture)
{
    ASSERT_EQ(videos.size(), 2u);
    ScriptAtom found;
    manager.getCamera(found, nullptr);
    CameraInstance* instance = manager.findByObject(found);
    found.release();
    ASSERT_NE(instance, nullptr);
    media::CoreCamera* camera = instance->camera();
    camera->setLoopback(true);
    void* slots[2] = {instance, instance};
    // Newest first: the second video is the first display served.
    instance->addVideoConsumer(videos[0]->timeline.value(), &slots[0], false);
    instance->addVideoConsumer(videos[1]->timeline.value(), &slots[1], false);
    manager.serviceAll();
    ASSERT_TRUE(instance->capturing());
    PlatformCamera* platform = manager.platformCamera(camera);
    const int32_t width = camera->width();
    const int32_t height = camera->height();
    std::vector<uint8_t> picture(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < picture.size(); i += 4) {
        const size_t x = (i / 4) % size_t(width);
        picture[i] = x < size_t(width) / 2 ? 0x20 : 0xE0;
        picture[i + 1] = 0x80;
        picture[i + 2] = 0x40;
        picture[i + 3] = 0xFF;
    }
    handMicros() += 100'000;
    platform->onFrame({picture.data(), width, height, width * 4});
    EXPECT_TRUE(manager.serviceAll());
    EXPECT_NE(instance->loopbackDecoder(), nullptr);

    SBitmapCore* shown[2] = {videoBitmapOf(videos[1]), videoBitmapOf(videos[0])};
    ASSERT_NE(shown[0], nullptr);
    ASSERT_NE(shown[1], nullptr);
    EXPECT_EQ(shown[1]->m_width, width);
    EXPECT_EQ(shown[1]->m_height, height);
    if (shown[1]->m_format == SBitmapCore::kVideo) {
        EXPECT_EQ(shown[1]->decompressor(), shown[0]->decompressor()) << "drawn from the first display's decoder";
    } else {
        shown[0]->lockBits(false);
        shown[1]->lockBits(false);
        ASSERT_NE(shown[0]->m_bits, nullptr);
        ASSERT_NE(shown[1]->m_bits, nullptr);
        for (int32_t y = 0; y < height; ++y)
            ASSERT_EQ(std::memcmp(shown[0]->m_bits + size_t(y) * size_t(shown[0]->m_rowBytes),
                                  shown[1]->m_bits + size_t(y) * size_t(shown[1]->m_rowBytes), size_t(width) * 4),
                      0)
                << "row " << y;
        // Decoded, not copied raw: close to the picture's left half, not equal to it.
        const uint8_t* left = shown[0]->m_bits + size_t(height / 2) * size_t(shown[0]->m_rowBytes) + 4;
        EXPECT_NEAR(left[1], 0x80, 24);
        shown[1]->unlockBits();
        shown[0]->unlockBits();
    }
    instance->clearConsumers();
}

} // namespace
} // namespace vello
