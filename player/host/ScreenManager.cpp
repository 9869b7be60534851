#include "player/host/ScreenManager.h"

#include "player/host/ShellUtilities.h"

#include "platform/Screen.h"

namespace vello {

namespace {

// The main screen's bottom edge in points, asked anew each time.
double bottomEdge() { return platform::Screen::main().bounds().maxY(); }

// A rectangle of the interface (y down) on the upward axis, each side truncated.
render::SRECT upward(const platform::Rect& rect, double bottom)
{
    return {int32_t(float(rect.minX())), int32_t(float(rect.maxX())), int32_t(float(bottom - rect.maxY())),
            int32_t(float(bottom - rect.minY()))};
}

platform::Rect scaled(const platform::Rect& rect, double scale)
{
    return platform::makeRect(rect.minX() * scale, rect.minY() * scale, rect.size.width * scale,
                              rect.size.height * scale);
}

std::unique_ptr<ScreenInfo> recordOf(const platform::Screen& screen)
{
    const double scale = CTUtilities::scale();
    const double bottom = bottomEdge();
    auto record = std::make_unique<ScreenInfo>();
    record->bounds = upward(scaled(screen.bounds(), scale), bottom);
    record->visibleBounds = upward(scaled(screen.applicationFrame(), scale), bottom);
    return record;
}

bool intersects(const platform::Rect& a, const platform::Rect& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY()
           && a.size.width > 0 && a.size.height > 0 && b.size.width > 0 && b.size.height > 0;
}

} // namespace

std::unique_ptr<ScreenInfo> PlatformScreenManager::getMainScreen() { return recordOf(platform::Screen::main()); }

ScreenList PlatformScreenManager::getScreens()
{
    ScreenList screens;
    screens.push_back(recordOf(platform::Screen::main()));
    return screens;
}

ScreenList PlatformScreenManager::getScreensForRectangle(const render::SRECT& rect)
{
    const double bottom = bottomEdge();
    const platform::Rect asked = platform::makeRect(rect.xmin, bottom - rect.ymax, double(rect.xmax) - rect.xmin,
                                                    double(rect.ymax) - rect.ymin);
    ScreenList screens;
    const platform::Screen& main = platform::Screen::main();
    if (intersects(asked, main.bounds()))
        screens.push_back(recordOf(main));
    return screens;
}

} // namespace vello
