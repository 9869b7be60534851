// The stand-alone controller's turns: requests before the stage shows, during a turn and
// to the current orientation; the system's turns, which the stage may refuse; full screen
// during a turn; and the descriptor's say before the stage shows.

#include "HookedSeams.h"
#include "ShellTestSupport.h"
#include "StagePlayerTest.h"

#include "player/host/StageView.h"
#include "player/host/StandaloneViewController.h"

#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

class StandaloneViewControllerTest : public test::StagePlayerTest {
protected:
    // A stage player attached through the delegate's window, launched in portrait, with
    // its turn notices recorded.
    CTStandaloneViewController& attach(test::ShellTestDelegate& delegate)
    {
        delegate.storeLaunchOrientation(1);
        m_player = makeStagePlayer();
        EXPECT_NE(m_player, nullptr);
        EXPECT_TRUE(m_player->attachStageView());
        auto& center = platform::NotificationCenter::defaultCenter();
        m_tokens.push_back(center.addObserver(CTStandaloneViewController::kWillRotateNotification, nullptr,
                                              [this](const platform::Notification&) {
                                                  record.push_back(test::stamped("will rotate"));
                                              }));
        m_tokens.push_back(center.addObserver(CTStandaloneViewController::kDidRotateNotification, nullptr,
                                              [this](const platform::Notification&) {
                                                  record.push_back(test::stamped("did rotate"));
                                              }));
        return *delegate.controller();
    }

    void TearDown() override
    {
        m_tokens.clear();
        if (m_player)
            endPlayer(m_player);
    }

    static void at(double seconds, std::function<void()> body)
    {
        platform::Timer::schedule(platform::RunLoop::main(), seconds, false,
                                  [body = std::move(body)](platform::Timer&) { body(); });
    }

    LinuxPlayer* m_player = nullptr;
    std::vector<std::string> record;

private:
    std::vector<platform::ObserverToken> m_tokens;
};

TEST_F(StandaloneViewControllerTest, RequestsWaitForTheStageAndForTheRunningTurn)
{
    test::runShell("end 2\n", [&](test::ShellTestDelegate& delegate) {
        CTStandaloneViewController& controller = attach(delegate);
        EXPECT_TRUE(controller.view().isHidden()) << "hidden until the stage has loaded";
        controller.setOrientation(3);
        EXPECT_EQ(controller.pendingOrientation(), 3);
        EXPECT_EQ(controller.orientation(), 1) << "recorded only before the stage shows";
        controller.standaloneView().stageView().didLoad();
        platform::RunLoop::main().postNextTurn([&] {
            EXPECT_FALSE(controller.view().isHidden());
            EXPECT_TRUE(controller.isReorienting()) << "the stage's showing applies the pending turn";
            controller.setOrientation(2);
            EXPECT_EQ(controller.pendingOrientation(), 2) << "recorded during a turn";
        });
        at(0.5, [&] {
            EXPECT_EQ(controller.orientation(), 3);
            EXPECT_FALSE(controller.isReorienting());
            controller.setOrientation(0);
            controller.setOrientation(3);
            EXPECT_EQ(controller.pendingOrientation(), 3);
            EXPECT_FALSE(controller.isReorienting()) << "0 and the current orientation are recorded only";
            // A half turn, from 90 to 270 degrees.
            controller.setOrientation(4);
            EXPECT_DOUBLE_EQ(controller.context()->rotationTime(), 0.6);
        });
    });
    EXPECT_EQ(record, (std::vector<std::string>{"will rotate@0", "did rotate@300", "will rotate@500",
                                                "did rotate@1100"}));
}

TEST_F(StandaloneViewControllerTest, TheSystemsTurnAsksTheStageAndFullScreenWaitsForItsEnd)
{
    test::HookedSeams seams;
    CTStandaloneViewController* shown = nullptr;
    bool fullScreenDuringTurn = true;
    bool fullScreenAfterTurn = false;
    test::runShell("0.1 rotate 3\nend 1\n", [&](test::ShellTestDelegate& delegate) {
        CTStandaloneViewController& controller = attach(delegate);
        shown = &controller;
        seams.install(*m_player);
        seams.hooks.orientationChanging = [&](DisplayList&, int32_t before, int32_t after) {
            record.push_back(test::stamped("changing " + std::to_string(before) + ">" + std::to_string(after)));
            return true;
        };
        seams.hooks.orientationChanged = [&](DisplayList&, int32_t before, int32_t after) {
            record.push_back(test::stamped("change " + std::to_string(before) + ">" + std::to_string(after)));
        };
        controller.setAutoOrients(true);
        controller.standaloneView().stageView().didLoad();
        at(0.2, [&] {
            controller.setFullScreen(true);
            fullScreenDuringTurn = controller.isFullScreen();
        });
        at(0.5, [&] { fullScreenAfterTurn = controller.isFullScreen(); });
    });
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(fullScreenDuringTurn);
    EXPECT_TRUE(fullScreenAfterTurn) << "toggled once the turn ended";
    EXPECT_EQ(shown->orientation(), 3);
    EXPECT_EQ(record, (std::vector<std::string>{"changing 1>3@100", "change 1>3@400", "did rotate@400"}));
    seams.uninstall(*m_player);
}

TEST_F(StandaloneViewControllerTest, TheStageMayRefuseATurnOnceItShows)
{
    test::HookedSeams seams;
    CTStandaloneViewController* shown = nullptr;
    test::runShell("0.1 rotate 3\n0.2 rotate 2\nend 1\n", [&](test::ShellTestDelegate& delegate) {
        CTStandaloneViewController& controller = attach(delegate);
        shown = &controller;
        seams.install(*m_player);
        seams.hooks.orientationChanging = [](DisplayList&, int32_t, int32_t after) { return after != 3; };
        controller.standaloneView().stageView().didLoad();
        at(0.15, [&] {
            EXPECT_EQ(controller.orientation(), 1) << "refused by the stage";
            controller.setAutoOrients(true);
        });
    });
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->autoOrients() && shown->orientation() == 3);
    EXPECT_EQ(shown->orientation(), 2);
    seams.uninstall(*m_player);
}

TEST_F(StandaloneViewControllerTest, WithoutADefaultOrientationEveryTurnIsAllowedBeforeTheStageShows)
{
    auto controller = platform::makeRef<CTStandaloneViewController>();
    for (int orientation = 1; orientation <= 4; ++orientation)
        EXPECT_TRUE(controller->shouldAutorotateToOrientation(orientation)) << orientation;
}

TEST_F(StandaloneViewControllerTest, ALandscapeDescriptorAllowsItsOwnLandscapeOnAPhone)
{
    writeBundleFile("Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                  "<key>UIInterfaceOrientation</key>"
                                  "<string>UIInterfaceOrientationLandscapeRight</string></dict></plist>\n");
    auto controller = platform::makeRef<CTStandaloneViewController>();
    const bool expected[] = {false, false, true, false};
    for (int orientation = 1; orientation <= 4; ++orientation)
        EXPECT_EQ(controller->shouldAutorotateToOrientation(orientation), expected[orientation - 1]) << orientation;
    controller->setAutoOrients(true);
    EXPECT_TRUE(controller->shouldAutorotateToOrientation(4)) << "an orienting application takes both landscapes";
    EXPECT_FALSE(controller->shouldAutorotateToOrientation(1));
}

TEST(ViewRotationContextTest, BoundsAndTransformFollowTheTurn)
{
    struct Case {
        int before;
        int after;
        platform::Rect afterBar;
        platform::Rect bounds;
        platform::Point topLeftGoesTo;
    };
    // A 320 x 460 view under a 20-point bar, which runs down the left side in
    // landscape 3 and along the bottom upside down.
    const platform::Rect portrait = platform::makeRect(0, 0, 320, 460);
    const platform::Rect bar = platform::makeRect(0, 0, 320, 20);
    const Case cases[] = {
        {1, 3, platform::makeRect(0, 0, 20, 480), platform::makeRect(0, 0, 480, 300), {220, -170}},
        {1, 2, platform::makeRect(0, 460, 320, 20), portrait, {160, 210}},
        {1, 1, bar, portrait, {-160, -230}},
    };
    for (const Case& c : cases) {
        auto view = platform::makeRef<platform::View>(portrait);
        CTViewRotationContext context(*view, c.before, c.after, bar, c.afterBar);
        EXPECT_EQ(context.newBounds().origin, c.bounds.origin) << c.before << " > " << c.after;
        EXPECT_NEAR(context.newBounds().size.width, c.bounds.size.width, 1e-9) << c.before << " > " << c.after;
        EXPECT_NEAR(context.newBounds().size.height, c.bounds.size.height, 1e-9) << c.before << " > " << c.after;
        const platform::Point corner = context.newTransform().apply({-160, -230});
        EXPECT_NEAR(corner.x, c.topLeftGoesTo.x, 1e-9) << c.before << " > " << c.after;
        EXPECT_NEAR(corner.y, c.topLeftGoesTo.y, 1e-9) << c.before << " > " << c.after;
        EXPECT_EQ(context.rotationTime(), 0) << "no application, no status bar animation";
    }
}

} // namespace
} // namespace vello
