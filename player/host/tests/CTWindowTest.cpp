// The phone's native window: its fixed answers, attaching the stage to the delegate's
// window, and the close that runs a turn later (at once while the system ends the
// application), once, with its events, and not at all once the window has gone.

#include "HookedSeams.h"
#include "ShellTestSupport.h"
#include "StagePlayerTest.h"

#include "player/host/CTWindow.h"
#include "player/host/LaunchImageController.h"
#include "player/host/LinuxViewClient.h"
#include "player/host/StageView.h"

#include "platform/RunLoop.h"
#include "platform/Screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

class CTWindowTest : public test::StagePlayerTest {
protected:
    void TearDown() override
    {
        if (m_player) {
            m_seams.uninstall(*m_player);
            endPlayer(m_player);
        }
    }

    // A player whose window events are recorded.
    LinuxPlayer& player()
    {
        if (!m_player) {
            m_player = makeStagePlayer();
            m_seams.install(*m_player);
            m_seams.hooks.windowCloseEvent = [this](ovrik::ScriptObject*, bool closing, bool cancelable) {
                events.push_back(std::string(closing ? "closing" : "close") + (cancelable ? " cancelable" : ""));
                return closing && cancelable && refuseClosing;
            };
        }
        return *m_player;
    }

    static void closed(coreplayer::Window& window) { static_cast<CTWindow&>(window).setTitle("closed"); }

    std::vector<std::string> events;
    bool refuseClosing = false;

private:
    LinuxPlayer* m_player = nullptr;
    test::HookedSeams m_seams;
};

TEST_F(CTWindowTest, TheOneWindowAnswersFixedValues)
{
    platform::Screen::setMain({{320, 480}, 1, 20});
    CTWindow window(&player(), nullptr, nullptr);
    window.setTitle("Title");
    EXPECT_EQ(window.getTitle(), "NULL");
    EXPECT_EQ(window.getMaxSize(), (platform::Size{320.0, 480.0}));
    EXPECT_EQ(window.getMinSize(), (platform::Size{0.0, 0.0}));
    EXPECT_EQ(window.getMaxSizePixels().width, 320);
    EXPECT_EQ(window.getMaxSizePixels().height, 480);
    EXPECT_EQ(test::rectText(window.getBounds()), "{0, 320, 0, 460}");
    window.setX(40);
    window.setWidth(10);
    EXPECT_EQ(test::rectText(window.getBounds()), "{0, 320, 0, 460}") << "the window cannot move or size";
    EXPECT_EQ(test::rectText(window.convertRect({1, 2, 3, 4})), "{1, 2, 3, 4}");
    EXPECT_TRUE(window.getWindowFlag());
    EXPECT_FALSE(window.isClosed());
    EXPECT_FALSE(window.isActive()) << "not attached to a system window";
    using Query = coreplayer::Window::Query;
    for (Query query : {Query::A, Query::B, Query::C, Query::L})
        EXPECT_EQ(window.windowQuery(query), 0);
    for (Query query : {Query::D, Query::G, Query::H, Query::K, Query::M})
        EXPECT_EQ(window.windowQuery(query), 1);
}

TEST_F(CTWindowTest, ACloseRunsOnceATurnLaterWithItsEvents)
{
    CountedPtr<CTWindow> window;
    std::vector<std::string> seen;
    test::runShell("end 1\n", [&](test::ShellTestDelegate&) {
        window = CTWindow::create(player(), nullptr, &closed);
        window->hasScriptWindow = true;
        window->close();
        window->close();
        EXPECT_TRUE(window->isClosing());
        EXPECT_FALSE(window->isClosed()) << "not while the asking code runs";
        platform::RunLoop::main().postNextTurn([&] {
            seen = events;
            window->activate();
            window->orderToFront();
        });
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"closing", "close"})) << "one deferred close";
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(events, seen) << "activation does nothing once closed";
    window.clear();
}

TEST_F(CTWindowTest, DuringTheSystemsExitSequenceACloseRunsAtOnce)
{
    test::runShell("end 1\n", [&](test::ShellTestDelegate& delegate) {
        delegate.exitSequence = true;
        CountedPtr<CTWindow> window = CTWindow::create(player(), nullptr, nullptr);
        window->hasScriptWindow = true;
        window->close();
        EXPECT_TRUE(window->isClosed());
        EXPECT_EQ(events, (std::vector<std::string>{"closing", "close"}));
    });
}

TEST_F(CTWindowTest, ACloseStillScheduledWhenTheWindowGoesDoesNothing)
{
    test::runShell("end 1\n", [&](test::ShellTestDelegate&) {
        CountedPtr<CTWindow> window = CTWindow::create(player(), nullptr, nullptr);
        window->hasScriptWindow = true;
        platform::Ref<WindowIdleClose> closer(window->idleCloser());
        window->close();
        window.clear();
        EXPECT_EQ(closer->window(), nullptr);
    });
    EXPECT_TRUE(events.empty());
}

TEST_F(CTWindowTest, ClosingAsksTheWindowObjectWhichMayRefuse)
{
    CTWindow window(&player(), nullptr, nullptr);
    EXPECT_TRUE(window.confirmClosing()) << "no window object";
    window.hasScriptWindow = true;
    EXPECT_TRUE(window.confirmClosing());
    refuseClosing = true;
    EXPECT_FALSE(window.confirmClosing());
    EXPECT_EQ(events, (std::vector<std::string>{"closing cancelable", "closing cancelable"}));
}

TEST_F(CTWindowTest, TheWindowAttachesTheStageBelowWhichTheLaunchImageWaits)
{
    platform::Ref<platform::View> launchView;
    test::runShell("end 1\n", [&](test::ShellTestDelegate& delegate) {
        auto launch = platform::makeRef<CTDefaultImageViewController>();
        delegate.contentWindow()->setRootViewController(launch);
        launchView = platform::Ref<platform::View>(launch->defaultImageView());
        ASSERT_TRUE(player().attachStageView());
        CTWindow* window = player().initialWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->systemWindow(), delegate.contentWindow());
        EXPECT_TRUE(window->isActive()) << "the key window";
        CTStandaloneViewController& controller = *delegate.controller();
        EXPECT_EQ(delegate.contentWindow()->rootViewController(), &controller);
        EXPECT_TRUE(controller.view().isHidden());
        StageView& stage = controller.standaloneView().stageView();
        EXPECT_EQ(stage.player(), &player());
        EXPECT_EQ(&player().stageViewClient()->stageView(), &stage);
        const auto& shown = delegate.contentWindow()->subviews();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].get(), launchView.get()) << "the launch image below the stage";
        stage.didLoad();
        platform::RunLoop::main().postNextTurn([&] {
            EXPECT_FALSE(controller.view().isHidden());
            EXPECT_EQ(launchView->superview(), nullptr) << "gone once the stage shows";
        });
    });
}

TEST_F(CTWindowTest, ShowingPutsTheDelegatesWindowOnScreenAsTheKeyWindow)
{
    test::runShell("end 1\n", [&](test::ShellTestDelegate& delegate) {
        // Before it has taken the delegate's window there is nothing to show.
        CountedPtr<CTWindow> bare = CTWindow::create(player(), nullptr, nullptr);
        bare->show();
        EXPECT_EQ(bare->systemWindow(), nullptr);

        ASSERT_TRUE(player().attachStageView());
        CTWindow* window = player().initialWindow();
        ASSERT_NE(window, nullptr);
        platform::Window* content = delegate.contentWindow();
        auto other = platform::makeRef<platform::Window>();
        other->makeKeyAndVisible();
        content->setHidden(true);
        EXPECT_FALSE(window->isActive());
        window->show();
        EXPECT_FALSE(content->isHidden());
        EXPECT_TRUE(window->isActive()) << "the key window again";
    });
}

} // namespace
} // namespace vello
