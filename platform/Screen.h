// The screen and the device, as the backend describes them.
#pragma once

#include "platform/Geometry.h"

#include <string>

namespace platform {

struct ScreenConfig {
    Size size{320, 480};     // points, portrait
    double scale = 1;        // pixels per point
    double statusBarHeight = 20;
};

class Screen {
public:
    // The screen of the running backend (a default one before any is installed).
    static Screen& main();
    static void setMain(const ScreenConfig& config);

    Rect bounds() const { return {{0, 0}, m_config.size}; }
    double scale() const { return m_config.scale; }
    double statusBarHeight() const { return m_config.statusBarHeight; }
    // The bounds less the status bar, which sits at the top edge of the interface's
    // orientation, unless the application hides it.
    Rect applicationFrame() const;
    // The status bar's rectangle in screen points (empty when hidden).
    Rect statusBarFrame() const;

private:
    ScreenConfig m_config;
};

} // namespace platform
