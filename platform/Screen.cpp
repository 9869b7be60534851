#include "platform/Screen.h"

#include "platform/Application.h"

namespace platform {

Screen& Screen::main()
{
    static Screen screen;
    return screen;
}

void Screen::setMain(const ScreenConfig& config) { main().m_config = config; }

Rect Screen::statusBarFrame() const
{
    const Application* application = Application::shared();
    if (application && application->isStatusBarHidden())
        return {};
    const double bar = m_config.statusBarHeight;
    const Size size = m_config.size;
    switch (application ? application->statusBarOrientation() : 1) {
    case 2:
        return makeRect(0, size.height - bar, size.width, bar);
    case 3:
        return makeRect(0, 0, bar, size.height);
    case 4:
        return makeRect(size.width - bar, 0, bar, size.height);
    default:
        return makeRect(0, 0, size.width, bar);
    }
}

Rect Screen::applicationFrame() const
{
    const Rect bar = statusBarFrame();
    Rect frame = bounds();
    if (bar.size.width <= 0 || bar.size.height <= 0)
        return frame;
    if (bar.size.width == frame.size.width) {
        frame.size.height -= bar.size.height;
        if (bar.minY() == 0)
            frame.origin.y = bar.size.height;
    } else {
        frame.size.width -= bar.size.width;
        if (bar.minX() == 0)
            frame.origin.x = bar.size.width;
    }
    return frame;
}

} // namespace platform
