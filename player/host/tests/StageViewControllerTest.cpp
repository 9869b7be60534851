// The stage's pan above the keyboard: how far it moves, back to rest, and the one
// pending target while a pan animates.

#include "ShellTestSupport.h"

#include "player/host/StageView.h"
#include "player/host/StageViewController.h"

#include "platform/RunLoop.h"
#include "platform/Screen.h"
#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vello {
namespace {

void at(double seconds, std::function<void()> body)
{
    platform::Timer::schedule(platform::RunLoop::main(), seconds, false,
                              [body = std::move(body)](platform::Timer&) { body(); });
}

TEST(StageViewControllerTest, APanCentresTheFieldAsFarAsTheStageReachesAndOneTargetWaits)
{
    platform::HeadlessConfig config;
    config.screen.statusBarHeight = 0;
    std::vector<double> lifts;
    auto lift = [&](const CTStageViewController& controller) {
        lifts.push_back(-const_cast<CTStageViewController&>(controller).stageView().transform().ty);
    };
    test::runShell(
        "end 2\n",
        [&](test::ShellTestDelegate&) {
            auto controller = platform::makeRef<CTStageViewController>();
            ASSERT_EQ(controller->stageView().bounds().size.height, 480);
            const platform::Rect visible = platform::makeRect(0, 0, 320, 300);
            // (400 - 0) - (300 - 40) / 2 = 270, as far as 480 - 300 = 180.
            controller->scrollRectIntoView(platform::makeRect(0, 400, 100, 40), visible);
            lift(*controller);
            EXPECT_TRUE(controller->isTextFieldTransforming());
            at(0.3, [&, visible, controller] {
                EXPECT_FALSE(controller->isTextFieldTransforming());
                controller->scrollRectIntoView(platform::makeRect(0, 100, 100, 40), visible);
                lift(*controller);
            });
            at(0.6, [&, visible, controller] {
                controller->scrollRectIntoView(platform::makeRect(0, 400, 100, 40), visible);
                lift(*controller);
                controller->scrollRectIntoView(platform::makeRect(0, 250, 100, 40), visible);
                controller->scrollRectIntoView(platform::makeRect(0, 300, 100, 40), visible);
                lift(*controller);
            });
            at(0.9, [&, visible, controller] { lift(*controller); });
            at(1.5, [&, visible, controller] {
                lift(*controller);
                EXPECT_FALSE(controller->isTextFieldTransforming());
                controller->setStageWebViewScrolled(true);
                controller->scrollRectIntoView(platform::makeRect(0, 400, 100, 40), visible);
                lift(*controller);
            });
        },
        config);
    // 180, back to rest, 180 while the two requests wait, then only the last (170).
    EXPECT_EQ(lifts, (std::vector<double>{180, 0, 180, 180, 170, 170, 170}));
}

} // namespace
} // namespace vello
