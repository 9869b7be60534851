// The screens: the one main screen in pixels on the upward axis, and the screens a
// rectangle touches.

#include "player/host/ScreenManager.h"
#include "player/host/ShellUtilities.h"

#include "platform/Screen.h"

#include <gtest/gtest.h>

#include <string>

namespace vello {
namespace {

std::string text(const render::SRECT& rect)
{
    return "{" + std::to_string(rect.xmin) + ", " + std::to_string(rect.xmax) + ", " + std::to_string(rect.ymin) +
           ", " + std::to_string(rect.ymax) + "}";
}

class ScreenManagerTest : public ::testing::Test {
protected:
    ~ScreenManagerTest() override
    {
        // The runtime's teardown deletes the managers.
        runtime::Deleteable::deleteAll();
        CTUtilities::setScaleForTesting(std::nullopt);
        platform::Screen::setMain({});
    }
};

TEST_F(ScreenManagerTest, TheMainScreenIsInPixelsOnTheUpwardAxis)
{
    struct Case {
        double scale;
        const char* bounds;
        const char* visible;
    };
    const Case cases[] = {
        {1, "{0, 320, 0, 480}", "{0, 320, 0, 460}"},
        {2, "{0, 640, -480, 480}", "{0, 640, -480, 440}"},
    };
    for (const Case& c : cases) {
        platform::Screen::setMain({{320, 480}, c.scale, 20});
        CTUtilities::setScaleForTesting(c.scale);
        ScreenManager& manager = *new PlatformScreenManager;
        const std::unique_ptr<ScreenInfo> screen = manager.getMainScreen();
        ASSERT_TRUE(screen);
        EXPECT_EQ(text(screen->bounds), c.bounds) << "scale " << c.scale;
        EXPECT_EQ(text(screen->visibleBounds), c.visible) << "scale " << c.scale;
        EXPECT_EQ(screen->colourDepth, 32);
        const ScreenList screens = manager.getScreens();
        ASSERT_EQ(screens.size(), 1u);
        EXPECT_EQ(text(screens[0]->bounds), c.bounds);
    }
}

TEST_F(ScreenManagerTest, ARectangleFindsTheScreensItTouches)
{
    platform::Screen::setMain({{320, 480}, 1, 20});
    ScreenManager& manager = *new PlatformScreenManager;
    const ScreenList inside = manager.getScreensForRectangle({0, 10, 0, 10});
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(text(inside[0]->bounds), "{0, 320, 0, 480}");
    EXPECT_TRUE(manager.getScreensForRectangle({1000, 1010, 0, 10}).empty());
}

} // namespace
} // namespace vello
