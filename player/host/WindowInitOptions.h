// The options a native window is made with: its kind, its frame and four Booleans. A
// counted record, so that the script's option object and the platform window it set up
// can share one.
#pragma once

#include "player/core/Counted.h"

#include <cstdint>

namespace vello {

class WindowInitOptions : public Counted {
public:
    // The window kinds; a modal window reads back as a lightweight one.
    static constexpr int32_t kNormal = 0;
    static constexpr int32_t kLightweight = 1;
    static constexpr int32_t kUtility = 2;
    static constexpr int32_t kModal = 3;
    // The frames.
    static constexpr int32_t kChromeStandard = 0;
    static constexpr int32_t kChromeAlternate = 1;
    static constexpr int32_t kChromeUtility = 2;
    static constexpr int32_t kChromeNone = 3;

    WindowInitOptions() = default;

    int32_t type = kNormal;
    int32_t systemChrome = kChromeStandard;
    bool transparent = false;
    bool minimizable = true;
    bool maximizable = true;
    bool resizable = true;
};

} // namespace vello
