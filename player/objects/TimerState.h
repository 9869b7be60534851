// What the player keeps for its timers between passes: the refresh-grid alignment, the
// display-change and quit flags, whether an interval pass runs and the deferred calls.
#pragma once

#include "player/core/ArrayList.h"

#include <cstdint>
#include <memory>

namespace vello {

// A stream's notice waiting for the next frame: the stream's client id.
struct StreamNotice {
    std::unique_ptr<StreamNotice> next;
    int32_t clientId = 0;
};

struct TimerState {
    static constexpr int32_t kMaxDeferredCalls = 2048;

    // Timers faster than the frame rate keep to the 60 Hz refresh grid.
    bool m_alignToRefresh = false;
    // Script changed what is displayed.
    bool m_displayChanged = false;
    // The movie asked to quit; the quit command ran.
    bool m_quitRequested = false;
    bool m_quitHandled = false;
    // The deferred calls waiting for the next frame (DoLaterNode), at most kMaxDeferredCalls.
    ArrayList m_doLaterNodes;
    // Set while an interval pass runs.
    bool m_intervalsRunning = false;
};

} // namespace vello
