// The Linux host's stage view on the headless backend: frames from the platform frame
// timer on the virtual clock reach the frame sink, the first display update is skipped,
// and a scripted tap reaches the view as the phone's stage view delivers it.
#include "GlobalsTestSupport.h"
#include "HookedSeams.h"

#include "player/display/Surface.h"
#include "player/movie/ScriptPlayer.h"
#include "player/display/DisplayList.h"
#include "player/display/SubDisp.h"
#include "player/display/ThreadLists.h"
#include "player/host/DisplayContext.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/LinuxViewClient.h"
#include "player/host/PlayerEntry.h"
#include "player/host/View.h"

#include "platform/Application.h"
#include "platform/HeadlessBackend.h"
#include "platform/InputScript.h"
#include "platform/Screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

class LinuxViewTest : public test::GlobalsTest {
protected:
    // A headless player whose main display list shows on this host's stage view, playing
    // a root movie at 30 frames a second.
    LinuxPlayer* makeStagePlayer()
    {
        CTGlobals& globals = makeGlobals();
        globals.factories.player = &LinuxPlayer::createHeadless;
        auto* player = static_cast<LinuxPlayer*>(globals.createPlayer(nullptr));
        if (!player)
            return nullptr;
        runPlayerEntry(player, [&] {
            player->m_displayList.make({[](CorePlayer& p) { return DisplayList::create(nullptr, p.gc()); },
                                        [](DisplayList* list) { delete list; }},
                                       *player);
            player->m_displayLists.make(
                {[](CorePlayer& p) {
                     return new (p.gc(), Gelmo::GCAllocFlags::ContainsPointers) DisplayListManager(p.gc());
                 },
                 [](DisplayListManager* manager) { delete manager; }},
                *player);
            DisplayList* const stage = player->mainDisplayList();
            stage->player = player;
            player->m_displayLists->add(stage);
            m_movie = new (player->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                ScriptPlayer(nullptr);
            m_movieRoot = std::make_unique<Gelmo::GCRoot>(player->gc(), &m_movie, sizeof m_movie);
            m_movie->framePeriod = 1000.0 / 30.0;
            player->m_rootMovie = m_movie;
            player->pacing().m_movieReady = true;
        });
        return player;
    }

    void endPlayer(LinuxPlayer* player)
    {
        player->m_rootMovie = nullptr;
        m_movieRoot.reset();
        player->shutdown();
        CorePlayer::destroy(player);
    }

    ScriptPlayer* m_movie = nullptr;
    std::unique_ptr<Gelmo::GCRoot> m_movieRoot;
};

// Starts the stage player once the application has launched.
class StageDelegate final : public platform::ApplicationDelegate {
public:
    explicit StageDelegate(std::function<void()> launch)
        : m_launch(std::move(launch))
    {
    }
    bool didFinishLaunching(platform::Application&) override
    {
        m_launch();
        return true;
    }

private:
    std::function<void()> m_launch;
};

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
    config.log = [&](const std::string& line) { log.push_back(line); };
    platform::InputScriptResult script = platform::parseInputScript("0.2 down 0 50 40\n"
                                                                    "0.25 up 0 50 40\n"
                                                                    "end 0.5\n");
    ASSERT_FALSE(script.error);
    platform::HeadlessBackend backend(std::move(config), std::move(script.script));
    char name[] = "test";
    char* argv[] = {name, nullptr};
    const int code = platform::applicationMain(1, argv, backend, nullptr, [&](platform::Application&) {
        return std::make_unique<StageDelegate>([&] {
            player = makeStagePlayer();
            ASSERT_NE(player, nullptr);
            seams.install(*player);
            EXPECT_FALSE(player->usesFramePacerThread());
            ASSERT_TRUE(player->attachStageView());
            ASSERT_TRUE(player->framePacing().startPlayingOnce());
        });
    });
    EXPECT_EQ(code, 0);
    seams.hooks = {};
    ASSERT_NE(player, nullptr);

    // The stage is the screen in pixels.
    coreplayer::View* view = player->stageView();
    ASSERT_NE(view, nullptr);
    const render::SRECT stage = view->stageRect();
    EXPECT_EQ(stage.xmax - stage.xmin, 320);
    EXPECT_EQ(stage.ymax - stage.ymin, 240);
    const auto* context = dynamic_cast<const SoftwareDisplayContext*>(view->displayContext());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->softwareCanvas()->width(), 320);
    EXPECT_EQ(context->softwareCanvas()->format(), LinuxViewClient::kPixelFormat);

    // About 15 frames in half a second; every display update reached the sink, the first
    // left the whole stage to be drawn and every later one drew what was there.
    size_t frames = 0;
    for (const std::string& line : log)
        frames += line.rfind("frame ", 0) == 0;
    ASSERT_GE(dirtyAtUpdate.size(), 10u);
    EXPECT_EQ(frames, dirtyAtUpdate.size());
    EXPECT_GT(dirtyAtUpdate.front(), 0);
    for (size_t i = 1; i < dirtyAtUpdate.size(); ++i)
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
    EXPECT_TRUE(client.skipDisplayUpdate());
    EXPECT_FALSE(client.skipDisplayUpdate());
    EXPECT_FALSE(client.isFullScreen());
    // A software context whatever kind is asked.
    std::unique_ptr<DisplayContext> context(
        client.createDisplayContext(coreplayer::DisplayContextKind::kHardware, 3, {32, 16}, {320, 480}));
    ASSERT_NE(dynamic_cast<SoftwareDisplayContext*>(context.get()), nullptr);
    EXPECT_EQ(context->getCanvas()->width(), 32);
    EXPECT_EQ(client.createDisplayContext(coreplayer::DisplayContextKind::kSoftware, 0, {0, 16}, {320, 480}),
              nullptr);
    std::unique_ptr<render::Canvas> canvas(client.createCanvas(8, 8, 8, render::Canvas::kCpuAddressable));
    EXPECT_NE(canvas, nullptr);
    render::SRECT surface;
    client.getSurfaceRect(&surface, 0);
    EXPECT_EQ(surface.xmax - surface.xmin, 320);
    EXPECT_EQ(surface.ymax - surface.ymin, 480);
    endPlayer(player);
}

} // namespace
} // namespace vello
