// The Linux host's view client: on the headless backend frames from the platform frame
// timer on the virtual clock reach the frame sink, the first display update is skipped,
// and a scripted tap reaches the view as the phone's stage view delivers it; the client's
// rectangle, full-screen, orientation and password answers.
#include "HookedSeams.h"
#include "StagePlayerTest.h"

#include "player/host/ShellUtilities.h"

#include "player/display/Surface.h"
#include "player/host/DisplayContext.h"
#include "player/host/LinuxViewClient.h"
#include "player/host/StageOrientation.h"
#include "player/host/View.h"

#include "platform/Device.h"
#include "platform/HeadlessBackend.h"
#include "platform/InputScript.h"
#include "platform/Screen.h"
#include "platform/Touch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

class LinuxViewTest : public test::StagePlayerTest {};

TEST_F(LinuxViewTest, FramesReachTheFrameSinkAndATapIsAPressAReleaseAndAMoveAway)
{
    LinuxPlayer* player = nullptr;
    std::vector<std::string> mouse;
    std::vector<int32_t> dirtyAtUpdate;
    // The stage player answers through these fakes from its making.
    test::HookedSeams seams;
    seams.hooks.handleMouseEvent = [&](DisplayList&, int32_t code, int32_t x, int32_t y, int32_t) {
        mouse.push_back(std::to_string(code) + " " + std::to_string(x) + "," + std::to_string(y));
        return true;
    };
    // Right after each display update: what the stage still holds to be drawn.
    seams.hooks.recordFrameStatistics = [&] {
        dirtyAtUpdate.push_back(player->mainDisplayList()->stageSurface->dirtyCount);
    };

    std::vector<std::string> log;
    platform::HeadlessConfig config;
    config.screen.size = {160, 120};
    config.screen.scale = 2;
    // An application that asks for high resolution draws at the screen's scale.
    CTUtilities::setScaleForTesting(2.0);
    config.log = [&](const std::string& line) { log.push_back(line); };
    platform::InputScriptResult script = platform::parseInputScript("0.2 down 0 50 40\n"
                                                                    "0.25 up 0 50 40\n"
                                                                    "end 0.5\n");
    ASSERT_FALSE(script.error);
    platform::HeadlessBackend backend(std::move(config), std::move(script.script));
    char name[] = "test";
    char* argv[] = {name, nullptr};
    const int code = platform::applicationMain(1, argv, backend, nullptr, [&](platform::Application&) {
        return std::make_unique<test::StageDelegate>([&] {
            player = makeStagePlayer();
            ASSERT_NE(player, nullptr);
            seams.install(*player);
            EXPECT_FALSE(player->usesFramePacerThread());
            ASSERT_TRUE(player->attachStageView());
            // The movie has no header: the stage is given the screen's size.
            player->stageViewClient()->stageView().setContentSize({160, 120});
            ASSERT_TRUE(player->framePacing().startPlayingOnce());
        });
    });
    EXPECT_EQ(code, 0);
    seams.hooks = {};
    ASSERT_NE(player, nullptr);

    // The stage is its content size in pixels, here the screen's.
    coreplayer::View* view = player->stageView();
    ASSERT_NE(view, nullptr);
    const render::SRECT stage = view->stageRect();
    EXPECT_EQ(stage.xmax - stage.xmin, 320);
    EXPECT_EQ(stage.ymax - stage.ymin, 240);
    const auto* context = dynamic_cast<const SoftwareDisplayContext*>(view->displayContext());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->softwareCanvas()->width(), 320);
    EXPECT_EQ(context->softwareCanvas()->format(), LinuxViewClient::kPixelFormat);

    // About 15 frames in half a second; every display update reached the sink and the
    // render pass drew everything the stage held, the first whole stage included.
    size_t frames = 0;
    for (const std::string& line : log)
        frames += line.rfind("frame ", 0) == 0;
    ASSERT_GE(dirtyAtUpdate.size(), 10u);
    EXPECT_EQ(frames, dirtyAtUpdate.size());
    for (size_t i = 0; i < dirtyAtUpdate.size(); ++i)
        EXPECT_EQ(dirtyAtUpdate[i], 0) << "update " << i;

    // Screen points (50, 40) are stage pixels (100, 80).
    EXPECT_EQ(mouse, (std::vector<std::string>{"3 100,80", "4 100,80", "1 134217727,134217727"}));
    endPlayer(player);
}

TEST_F(LinuxViewTest, TheClientAnswersAsThisHost)
{
    platform::Screen::setMain({});
    LinuxPlayer* player = makeStagePlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->attachStageView());
    LinuxViewClient& client = *player->stageViewClient();
    EXPECT_FALSE(client.showsCursor());
    EXPECT_FALSE(client.hasSoftKeyboard());
    EXPECT_TRUE(client.canDraw());
    EXPECT_TRUE(client.present());
    EXPECT_STREQ(client.imeGetConversionMode(), "UNKNOWN");
    EXPECT_FALSE(client.imeIsEnabled()) << "no input method stands behind the client";
    EXPECT_TRUE(client.skipDisplayUpdate());
    EXPECT_FALSE(client.skipDisplayUpdate());
    EXPECT_FALSE(client.isFullScreen());
    EXPECT_TRUE(client.isFullScreenInteractive() == false && client.m_fullScreenInteractive)
        << "interactive from the start, which tells only once full screen";
    // A software context whatever kind is asked.
    std::unique_ptr<DisplayContext> context(
        client.createDisplayContext(coreplayer::DisplayContextKind::kHardware, 3, {32, 16}, {320, 480}));
    ASSERT_NE(dynamic_cast<SoftwareDisplayContext*>(context.get()), nullptr);
    EXPECT_EQ(context->getCanvas()->width(), 32);
    EXPECT_EQ(client.createDisplayContext(coreplayer::DisplayContextKind::kSoftware, 0, {0, 16}, {320, 480}),
              nullptr);
    std::unique_ptr<render::Canvas> canvas(client.createCanvas(8, 8, 8, render::Canvas::kCpuAddressable));
    EXPECT_NE(canvas, nullptr);
    client.stageView().setContentSize({320, 480});
    render::SRECT surface;
    client.getSurfaceRect(&surface, 0);
    EXPECT_EQ(surface.xmax - surface.xmin, 320);
    EXPECT_EQ(surface.ymax - surface.ymin, 480);
    endPlayer(player);
}

TEST_F(LinuxViewTest, TheClientRectangleIsTheContentInPixelsOrTheFullScreenSource)
{
    platform::Screen::setMain({{320, 480}, 2, 20});
    CTUtilities::setScaleForTesting(2.0);
    LinuxPlayer* player = makeStagePlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->attachStageView());
    LinuxViewClient& client = *player->stageViewClient();
    auto holder = platform::makeRef<test::SettingsHolder>(platform::makeRect(0, 0, 320, 480));
    holder->addSubview(platform::Ref<platform::View>(&client.stageView()));
    const render::SRECT sourceRect{0, 400, 0, 300};

    struct Case {
        const char* name;
        platform::Size content;
        bool fullScreen;
        render::SRECT source;
        render::SRECT expected;
    };
    const Case cases[] = {
        {"content in points times the scale", {320, 480}, false, StageState::kEmptyStageRect, {0, 640, 0, 960}},
        {"fractions are cut off", {100.7, 50.3}, false, StageState::kEmptyStageRect, {0, 201, 0, 100}},
        {"the source is for full screen only", {320, 480}, false, sourceRect, {0, 640, 0, 960}},
        {"full screen without a source", {320, 480}, true, StageState::kEmptyStageRect, {0, 640, 0, 960}},
        {"full screen with a source: its size", {320, 480}, true, {50, 450, 10, 310}, {0, 400, 0, 300}},
        {"no content, no surface", {0, 0}, false, StageState::kEmptyStageRect, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        client.stageView().setContentSize(c.content);
        client.setFullScreen(c.fullScreen, true);
        player->stage().m_fullScreenSourceRect = c.source;
        render::SRECT stage;
        client.getStageRect(&stage);
        render::SRECT surface;
        client.getSurfaceRect(&surface, 0);
        EXPECT_EQ(test::rectText(stage), test::rectText(c.expected)) << c.name;
        EXPECT_EQ(test::rectText(surface), test::rectText(c.expected)) << c.name;
    }

    // A stage without size draws nothing and makes no display context.
    client.setFullScreen(false, true);
    client.stageView().setContentSize({0, 480});
    coreplayer::View& view = *player->stageView();
    EXPECT_TRUE(view.draw(true));
    EXPECT_EQ(view.displayContext(), nullptr);
    client.stageView().setContentSize({320, 480});
    EXPECT_TRUE(view.draw(false));
    ASSERT_NE(view.displayContext(), nullptr);
    EXPECT_EQ(client.stageView().displayContext(), view.displayContext()) << "the stage view is handed the context";
    EXPECT_EQ(view.displayContext()->getCanvas()->width(), 640);
    EXPECT_EQ(view.displayContext()->getCanvas()->height(), 960);

    client.stageView().removeFromSuperview();
    endPlayer(player);
}

TEST_F(LinuxViewTest, RepeatedFullScreenRequestsOnlyChangeTheInteraction)
{
    platform::Screen::setMain({});
    LinuxPlayer* player = makeStagePlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->attachStageView());
    LinuxViewClient& client = *player->stageViewClient();
    auto holder = platform::makeRef<test::SettingsHolder>(platform::makeRect(0, 0, 320, 480));
    holder->addSubview(platform::Ref<platform::View>(&client.stageView()));

    struct Step {
        bool on;
        bool interactive;
        int requests;
        bool interactiveAnswer;
    };
    const Step steps[] = {
        {true, true, 1, true},
        {true, false, 1, false},
        {true, true, 1, true},
        {false, true, 2, false},
        {false, false, 2, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        client.setFullScreen(steps[i].on, steps[i].interactive);
        EXPECT_EQ(holder->fullScreenRequests, steps[i].requests) << "step " << i;
        EXPECT_EQ(client.isFullScreen(), steps[i].on) << "step " << i;
        EXPECT_EQ(client.isFullScreenInteractive(), steps[i].interactiveAnswer) << "step " << i;
    }

    // The aspect ratio reaches the stage view as an orientation.
    client.setAspectRatio(aspectRatioOrientation("landscape"));
    EXPECT_EQ(client.getOrientation(), 3);
    client.setAspectRatio(aspectRatioOrientation("portrait"));
    EXPECT_EQ(client.getOrientation(), 1);

    client.stageView().removeFromSuperview();
    endPlayer(player);
}

TEST_F(LinuxViewTest, OrientationsMapToTheStagesNames)
{
    struct Case {
        int32_t code;
        const char* interfaceName;
        const char* deviceName;
    };
    // Interface 3 and 4 are landscape right and left; device 3 and 4 landscape left and
    // right; a device lying flat is "default".
    const Case cases[] = {
        {0, "unknown", "unknown"},       {1, "default", "default"},         {2, "upsideDown", "upsideDown"},
        {3, "rotatedRight", "rotatedLeft"}, {4, "rotatedLeft", "rotatedRight"}, {5, "default", "default"},
        {6, "default", "default"},       {-1, "default", "default"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(interfaceOrientationName(c.code), c.interfaceName) << c.code;
        EXPECT_STREQ(deviceOrientationName(c.code), c.deviceName) << c.code;
    }

    struct Name {
        const char* name;
        int32_t interfaceOrientation;
        int32_t aspectRatio;
    };
    const Name names[] = {
        {"default", 1, 1},   {"rotatedLeft", 4, 1}, {"rotatedRight", 3, 1}, {"upsideDown", 2, 1},
        {"portrait", 0, 1},  {"landscape", 0, 3},   {"unknown", 0, 1},      {"x", 0, 1},
    };
    for (const Name& n : names) {
        EXPECT_EQ(interfaceOrientationFromName(n.name), n.interfaceOrientation) << n.name;
        EXPECT_EQ(aspectRatioOrientation(n.name), n.aspectRatio) << n.name;
    }
}

TEST_F(LinuxViewTest, TheClientAnswersTheDeviceOrientationsRenderingAndPasswords)
{
    platform::Screen::setMain({});
    LinuxPlayer* player = makeStagePlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->attachStageView());
    LinuxViewClient& client = *player->stageViewClient();

    const int before = platform::Device::current().orientation();
    platform::Device::current().setOrientation(3);
    EXPECT_EQ(client.getDeviceOrientation(), 3);
    EXPECT_STREQ(deviceOrientationName(client.getDeviceOrientation()), "rotatedLeft");
    platform::Device::current().setOrientation(before);

    std::vector<int32_t> supported;
    EXPECT_TRUE(client.getSupportedOrientations(&supported));
    std::vector<std::string> supportedNames;
    for (const int32_t code : supported)
        supportedNames.emplace_back(interfaceOrientationName(code));
    EXPECT_EQ(supportedNames, (std::vector<std::string>{"default", "rotatedLeft", "rotatedRight", "upsideDown"}));

    const bool hardware[] = {false, false, true, true, false};
    for (int32_t mode = 0; mode < int32_t(std::size(hardware)); ++mode) {
        player->stage().m_renderMode = mode;
        EXPECT_EQ(client.isHardwareRendering(), hardware[mode]) << "render mode " << mode;
    }
    player->stage().m_renderMode = 0;

    // Records of three 16-bit words, the character code first; a count of 0 or less
    // writes nothing.
    struct Mask {
        int32_t count;
        int32_t masked;
    };
    for (const Mask m : {Mask{5, 5}, Mask{0, 0}, Mask{-2, 0}, Mask{2, 2}}) {
        std::vector<uint16_t> records(6 * LinuxViewClient::kCharacterRecordWords, 0x41);
        client.passwordMask(records.data(), m.count);
        for (size_t i = 0; i < records.size(); ++i) {
            const bool code = i % LinuxViewClient::kCharacterRecordWords == 0;
            const bool masked = code && int32_t(i / LinuxViewClient::kCharacterRecordWords) < m.masked;
            EXPECT_EQ(records[i], masked ? 0x25CF : 0x41) << "count " << m.count << ", word " << i;
        }
    }
    endPlayer(player);
}

TEST_F(LinuxViewTest, ATouchReachesTheStageWithTheLayersScalingTakenOff)
{
    platform::Screen::setMain({{160, 120}, 2, 0});
    CTUtilities::setScaleForTesting(2.0);
    LinuxPlayer* player = makeStagePlayer();
    ASSERT_NE(player, nullptr);
    std::vector<std::string> mouse;
    test::HookedSeams seams;
    seams.hooks.handleMouseEvent = [&](DisplayList&, int32_t code, int32_t x, int32_t y, int32_t) {
        mouse.push_back(std::to_string(code) + " " + std::to_string(x) + "," + std::to_string(y));
        return true;
    };
    seams.install(*player);
    ASSERT_TRUE(player->attachStageView());
    LinuxViewClient& client = *player->stageViewClient();
    StageView& view = client.stageView();

    struct Case {
        const char* name;
        platform::Size content;
        bool autoScales;
        const char* press;
    };
    // A touch at (50, 40) points on a 160 × 120 point view at scale 2.
    const Case cases[] = {
        {"the stage fills the screen", {160, 120}, true, "3 100,80"},
        {"half as wide a stage", {80, 120}, true, "3 50,80"},
        {"a stage of four times the pixels", {320, 240}, true, "3 200,160"},
        {"not scaled", {80, 120}, false, "3 100,80"},
        // Without a size there is no stage to land on: the mouse has left it.
        {"no size yet", {0, 0}, true, "5 -1,-1"},
    };
    for (const Case& c : cases) {
        view.setAutoScalesContent(c.autoScales);
        view.setContentSize(c.content);
        mouse.clear();
        auto touch = platform::makeRef<platform::Touch>(0, platform::Ref<platform::View>(&view),
                                                        platform::Ref<platform::Window>(&client.window()),
                                                        platform::Point{50, 40}, 0.0);
        const platform::TouchSet touches({touch});
        const platform::Event event(0, touches);
        view.touchesBegan(touches, event);
        view.touchesEnded(touches, event);
        ASSERT_FALSE(mouse.empty()) << c.name;
        EXPECT_EQ(mouse.front(), c.press) << c.name;
    }
    seams.uninstall(*player);
    endPlayer(player);
}

} // namespace
} // namespace vello
