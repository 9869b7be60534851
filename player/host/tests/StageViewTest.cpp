// The stage view: its layer fitted to the content and the bounds, the loaded-stage
// notice, the full-screen frame, the software frame copied into its layer, and a player
// that is not the view's; a movie played headless shows its frames at its own size,
// scaled to the screen.
#include "StagePlayerTest.h"

#include "player/host/ShellUtilities.h"

#include "player/host/DisplayContext.h"
#include "player/host/LinuxViewClient.h"
#include "player/host/StageView.h"
#include "player/host/View.h"
#include "testsupport/MovieFile.h"

#include "render/software/RRaster.h"

#include "memory/RuntimeClocks.h"
#include "memory/WorkerPool.h"
#include "platform/Clock.h"
#include "platform/HeadlessBackend.h"
#include "platform/Image.h"
#include "platform/NotificationCenter.h"
#include "platform/Screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vello {
namespace {

using platform::makeRect;

class StageViewTest : public test::StagePlayerTest {};

// Where the headless run starts on the virtual clock.
constexpr uint64_t kStartNanoseconds = 100'000'000'000;

TEST_F(StageViewTest, TheLayerTakesTheContentSizeAtTheCentreScaledToTheBounds)
{
    platform::Screen::setMain({{320, 480}, 2, 20});
    CTUtilities::setScaleForTesting(2.0);
    struct Case {
        const char* name;
        platform::Size bounds;
        platform::Size content;
        bool autoScales;
        platform::Point position;
        platform::Transform3D transform;
    };
    const Case cases[] = {
        {"twice the content", {960, 640}, {480, 320}, true, {480, 320}, platform::Transform3D::scale(2, 2, 1)},
        {"a portrait stage", {400, 600}, {320, 480}, true, {200, 300}, platform::Transform3D::scale(1.25, 1.25, 1)},
        {"each axis on its own", {300, 300}, {100, 200}, true, {150, 150}, platform::Transform3D::scale(3, 1.5, 1)},
        {"not scaled", {960, 640}, {480, 320}, false, {480, 320}, platform::Transform3D::identity()},
    };
    for (const Case& c : cases) {
        auto view = platform::makeRef<StageView>(makeRect(10, 20, c.bounds.width, c.bounds.height));
        EXPECT_TRUE(view->autoScalesContent()) << c.name;
        EXPECT_EQ(view->contentScaleFactor(), 2) << c.name;
        EXPECT_TRUE(view->layer().isOpaque()) << c.name;
        EXPECT_EQ(view->layer().delegate(), view.get()) << c.name;
        view->setAutoScalesContent(c.autoScales);
        view->setContentSize(c.content);
        EXPECT_EQ(view->layer().bounds(), makeRect(0, 0, c.content.width, c.content.height)) << c.name;
        EXPECT_EQ(view->layer().position(), c.position) << c.name;
        EXPECT_EQ(view->layer().transform(), c.transform) << c.name;
        EXPECT_EQ(view->frame(), makeRect(10, 20, c.bounds.width, c.bounds.height)) << c.name;
        EXPECT_EQ(view->bounds().origin, (platform::Point{0, 0})) << c.name;
    }
}

TEST_F(StageViewTest, AFrameChangeRefitsTheLayerAndABoundsChangeDoesNot)
{
    platform::Screen::setMain({});
    auto view = platform::makeRef<StageView>(makeRect(0, 0, 960, 640));
    view->setContentSize({480, 320});
    view->setBounds(makeRect(0, 0, 480, 480));
    EXPECT_EQ(view->layer().bounds(), makeRect(0, 0, 480, 320));
    EXPECT_EQ(view->layer().position(), (platform::Point{480, 320}));
    EXPECT_EQ(view->layer().transform(), platform::Transform3D::scale(2, 2, 1));
    EXPECT_EQ(view->scaleFactor(), (platform::Size{1, 1.5})) << "the factor follows the bounds";

    view->setFrame(makeRect(0, 0, 240, 160));
    EXPECT_EQ(view->layer().position(), (platform::Point{120, 80}));
    EXPECT_EQ(view->layer().transform(), platform::Transform3D::scale(0.5, 0.5, 1));

    // A holder's new size reaches the layer through the autoresized frame.
    auto holder = platform::makeRef<test::SettingsHolder>(makeRect(0, 0, 240, 160));
    view->setAutoresizingMask(platform::View::FlexibleWidth | platform::View::FlexibleHeight);
    holder->addSubview(platform::Ref<platform::View>(view.get()));
    holder->setFrame(makeRect(0, 0, 480, 320));
    EXPECT_EQ(view->layer().transform(), platform::Transform3D::scale(1, 1, 1));
    view->removeFromSuperview();
}

TEST_F(StageViewTest, DidLoadRefitsTheLayerThenPostsTheNoticeWithTheView)
{
    platform::Screen::setMain({});
    auto view = platform::makeRef<StageView>(makeRect(0, 0, 960, 640));
    view->setContentSize({480, 320});
    view->setBounds(makeRect(0, 0, 480, 320));
    std::vector<std::string> seen;
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        StageView::kDidLoadNotification, nullptr, [&](const platform::Notification& notice) {
            seen.push_back(notice.object == view.get() ? "the view" : "another object");
            EXPECT_EQ(view->layer().transform(), platform::Transform3D::scale(1, 1, 1)) << "refitted first";
        });
    view->didLoad();
    EXPECT_EQ(seen, (std::vector<std::string>{"the view"}));
    EXPECT_EQ(view->layer().position(), (platform::Point{240, 160}));
}

// Attaching the stage view starts the band workers' threads ahead when a paint of the
// whole screen splits, those a paint's claim takes, and none when it stays whole.
TEST_F(StageViewTest, AttachingTheViewStartsTheBandWorkersAheadOnAScreenThatSplits)
{
    struct Case {
        const char* name;
        platform::Size screen;
    };
    const Case cases[] = {{"a 320 x 480 screen", {320, 480}}, {"a 20 x 20 screen", {20, 20}}};
    for (const Case& c : cases) {
        platform::Screen::setMain({c.screen, 1, 0});
        LinuxPlayer* player = makeStagePlayer();
        ASSERT_NE(player, nullptr) << c.name;
        Gelmo::BackgroundThreadManager* pool = player->workerPool();
        ASSERT_NE(pool, nullptr) << c.name;
        const int32_t asked = render::RRaster::wholeCanvasBandWorkers(int32_t(c.screen.width), int32_t(c.screen.height));
        const int expected = std::min(asked, std::max(pool->workerCount() - 1, 0));
        ASSERT_TRUE(player->attachStageView()) << c.name;
        for (int waited = 0; waited < 10'000 && pool->startedThreadCount() < expected; ++waited)
            Gelmo::threadSleep(1);
        EXPECT_EQ(pool->startedThreadCount(), expected) << c.name;
        endPlayer(player);
    }
}

TEST_F(StageViewTest, FullScreenTheHolderGetsTheSourceAspectCentred)
{
    // A 320 × 480 screen whose status bar takes the top 20 points.
    platform::Screen::setMain({{320, 480}, 1, 20});
    LinuxPlayer* player = makeStagePlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->attachStageView());
    StageView& view = player->stageViewClient()->stageView();
    auto holder = platform::makeRef<test::SettingsHolder>(makeRect(0, 0, 320, 480));
    holder->addSubview(platform::Ref<platform::View>(&view));
    view.setContentSize({320, 480});

    struct Case {
        const char* name;
        bool fullScreen;
        render::SRECT source;
        platform::Rect frame;
    };
    const Case cases[] = {
        // 320 / 400 < 480 / 300: 240 high, 120 lower.
        {"a wide source", true, {0, 400, 0, 300}, makeRect(0, 140, 320, 240)},
        // 320 / 100 > 480 / 300: 160 wide, 80 to the right.
        {"a narrow source", true, {50, 150, 0, 300}, makeRect(80, 20, 160, 460)},
        {"no source", true, StageState::kEmptyStageRect, makeRect(0, 20, 320, 460)},
        {"not full screen", false, {0, 400, 0, 300}, makeRect(0, 20, 320, 460)},
    };
    for (const Case& c : cases) {
        holder->setFullScreen(c.fullScreen);
        player->stage().m_fullScreenSourceRect = c.source;
        view.updateFullScreenRect();
        EXPECT_EQ(holder->frame(), c.frame) << c.name;
        EXPECT_EQ(view.bounds().size, c.frame.size) << c.name << ": the stage view fills its holder";
        EXPECT_EQ(view.layer().transform(),
                  platform::Transform3D::scale(c.frame.size.width / 320, c.frame.size.height / 480, 1))
            << c.name;
    }
    player->stage().m_fullScreenSourceRect = StageState::kEmptyStageRect;
    view.removeFromSuperview();
    endPlayer(player);
}

TEST_F(StageViewTest, TheLayerCopiesTheCanvasOnlyInTheSoftwareModes)
{
    platform::Screen::setMain({{32, 16}, 1, 0});
    LinuxPlayer* player = makeStagePlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->attachStageView());
    StageView& view = player->stageViewClient()->stageView();
    view.setContentSize({32, 16});
    coreplayer::View& playerView = *player->stageView();
    ASSERT_TRUE(playerView.draw(false));
    ASSERT_NE(view.displayContext(), nullptr);

    struct Case {
        int32_t renderMode;
        bool copied;
    };
    for (const Case c : {Case{3, false}, Case{2, false}, Case{1, true}, Case{0, true}}) {
        player->stage().m_renderMode = c.renderMode;
        view.layer().setContents({});
        view.displayLayer(view.layer());
        ASSERT_EQ(bool(view.layer().contents()), c.copied) << "render mode " << c.renderMode;
        if (c.copied) {
            EXPECT_EQ(view.layer().contents()->width(), 32u);
            EXPECT_EQ(view.layer().contents()->height(), 16u);
        }
    }
    // Handing a context over marks the layer for display.
    ASSERT_TRUE(view.layer().displayIfNeeded());
    view.setDisplayContext(playerView.displayContext());
    EXPECT_TRUE(view.layer().needsDisplay());
    // A context the player's view dropped is not read.
    playerView.dropDisplayContext();
    view.layer().setContents({});
    view.displayLayer(view.layer());
    EXPECT_FALSE(view.layer().contents());
    endPlayer(player);
}

TEST_F(StageViewTest, TheViewControlsThePlayerWithoutOwningIt)
{
    platform::Screen::setMain({});
    LinuxPlayer* player = makeStagePlayer();
    ASSERT_NE(player, nullptr);
    {
        auto view = platform::makeRef<StageView>(makeRect(0, 0, 320, 480));
        view->setPlayer(player);
        view->pause();
        EXPECT_TRUE(player->pacing().m_paused);
        view->resume();
        EXPECT_FALSE(player->pacing().m_paused);
    }
    // The view is gone; the player plays on and is deleted by its maker.
    ASSERT_TRUE(player->attachStageView());
    platform::Ref<StageView> kept(&player->stageViewClient()->stageView());
    EXPECT_EQ(kept->player(), player);
    endPlayer(player);
    EXPECT_EQ(kept->player(), nullptr) << "a stage view that outlives its client forgets the player";
    EXPECT_EQ(kept->displayContext(), nullptr);
}

TEST_F(StageViewTest, AMovieShowsAtItsSizeScaledToTheScreenAndLoadsOnce)
{
    CTGlobals& globals = makeGlobals();
    globals.factories.player = &LinuxPlayer::createHeadless;
    std::vector<std::string> frameSizes;
    std::vector<const void*> notices;
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        StageView::kDidLoadNotification, nullptr,
        [&](const platform::Notification& notice) { notices.push_back(notice.object); });

    platform::HeadlessConfig config;
    config.screen.size = {400, 600};
    config.screen.scale = 2;
    // An application that asks for high resolution draws at the screen's scale.
    CTUtilities::setScaleForTesting(2.0);
    config.log = [](const std::string&) {};
    config.framePresented = [&](uint64_t, const platform::Image* image, uint32_t) {
        frameSizes.push_back(image ? std::to_string(image->width()) + " x " + std::to_string(image->height())
                                   : "no image");
    };
    platform::InputScript script;
    script.endNanoseconds = kStartNanoseconds + 500'000'000;
    platform::HeadlessBackend backend(config, std::move(script));
    LinuxPlayer* player = nullptr;
    const int code = platform::applicationMain(0, nullptr, backend, nullptr, [&](platform::Application&) {
        return std::make_unique<test::StageDelegate>([&] {
            platform::processVirtualClock()->advanceTo(kStartNanoseconds);
            Gelmo::setTimerSource(nullptr);
            player = static_cast<LinuxPlayer*>(globals.createPlayer(nullptr));
            ASSERT_NE(player, nullptr);
            ASSERT_TRUE(player->attachStageView());
            player->playMovie(vello::LinuxPlayer::initialContentUrl().c_str(), swftest::readFile(TARMO_STAGE_MOVIE));
        });
    });
    EXPECT_EQ(code, 0);
    Gelmo::setTimerSource(nullptr);
    ASSERT_NE(player, nullptr);

    // Twelve frames at 24 a second in half a second, each the movie's size in pixels.
    ASSERT_GE(frameSizes.size(), 10u);
    EXPECT_EQ(frameSizes, std::vector<std::string>(frameSizes.size(), "640 x 960"));
    StageView& view = player->stageViewClient()->stageView();
    EXPECT_EQ(view.contentSize(), (platform::Size{320, 480}));
    EXPECT_EQ(view.layer().bounds(), makeRect(0, 0, 320, 480));
    EXPECT_EQ(view.layer().position(), (platform::Point{200, 300}));
    EXPECT_EQ(view.layer().transform(), platform::Transform3D::scale(1.25, 1.25, 1));
    EXPECT_EQ(notices, (std::vector<const void*>{&view}));
    token.remove();
    player->shutdown();
    CorePlayer::destroy(player);
}

} // namespace
} // namespace vello
