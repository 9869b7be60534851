// The launch image's controller: it follows the device's first real turn only, refuses
// every turn once the stage has loaded, and hands its image view over once.

#include "ShellTestSupport.h"

#include "player/host/LaunchImageController.h"

#include "platform/Application.h"
#include "platform/Device.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

TEST(LaunchImageControllerTest, OnlyTheFirstRealTurnCountsAndNoneOnceTheStageHasLoaded)
{
    test::runShell("end 1\n", [](test::ShellTestDelegate& delegate) {
        auto controller = platform::makeRef<CTDefaultImageViewController>();
        controller->view();
        ASSERT_TRUE(controller->listeningForRotation());
        platform::Application& application = *platform::Application::shared();
        const int bar = application.statusBarOrientation();
        for (int face : {5, 6, 0}) {
            platform::Device::current().setOrientation(face);
            EXPECT_TRUE(controller->listeningForRotation()) << "face " << face;
            EXPECT_EQ(application.statusBarOrientation(), bar) << "face " << face;
            EXPECT_EQ(delegate.orientationAtLaunchEnd(), 0) << "face " << face;
        }
        platform::Device::current().setOrientation(3);
        EXPECT_FALSE(controller->listeningForRotation());
        EXPECT_EQ(application.statusBarOrientation(), 3);
        EXPECT_EQ(delegate.orientationAtLaunchEnd(), 3);
        platform::Device::current().setOrientation(1);
        EXPECT_EQ(delegate.orientationAtLaunchEnd(), 3) << "the first turn only";

        EXPECT_TRUE(controller->shouldAutorotateToOrientation(4)) << "no default orientation";
        EXPECT_EQ(controller->imageOrientation(), 4);
        controller->stageLoaded();
        for (int orientation = 1; orientation <= 4; ++orientation)
            EXPECT_FALSE(controller->shouldAutorotateToOrientation(orientation)) << orientation;
    });
}

TEST(LaunchImageControllerTest, TheImageViewIsHandedOverOnce)
{
    auto controller = platform::makeRef<CTDefaultImageViewController>();
    auto holder = platform::makeRef<platform::View>(platform::makeRect(0, 0, 320, 480));
    holder->addSubview(platform::Ref<platform::View>(&controller->view()));
    platform::Ref<platform::View> first = controller->detachImageView();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_FALSE(controller->detachImageView());
    controller->stageLoaded();
    EXPECT_FALSE(controller->defaultImageView());
}

} // namespace
} // namespace vello
