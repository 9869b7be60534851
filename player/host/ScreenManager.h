// The screens the desktop interface's `Screen` class asks about. On a phone there is one,
// the device's main screen; rectangles use an axis that points up from the main screen's
// bottom edge, and the records are in pixels (points times the shell's scale) while the
// bottom edge itself stays in points.
#pragma once

#include "player/host/Deleteable.h"

#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vello {

struct ScreenInfo {
    static constexpr int32_t kColourDepth = 32;

    render::SRECT bounds{};
    // The screen less the status bar.
    render::SRECT visibleBounds{};
    int32_t colourDepth = kColourDepth;
};

// One record per screen; the caller owns it.
using ScreenList = std::vector<std::unique_ptr<ScreenInfo>>;

class ScreenManager : public runtime::Deleteable {
public:
    virtual ScreenList getScreens() = 0;
    virtual std::unique_ptr<ScreenInfo> getMainScreen() = 0;
    // The screens the rectangle (in points, upward axis) touches.
    virtual ScreenList getScreensForRectangle(const render::SRECT& rect) = 0;
};

class PlatformScreenManager final : public ScreenManager {
public:
    ScreenList getScreens() override;
    std::unique_ptr<ScreenInfo> getMainScreen() override;
    ScreenList getScreensForRectangle(const render::SRECT& rect) override;
};

} // namespace vello
