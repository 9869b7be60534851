// A native window of the player: its script-side window object and the display list of
// its view. The operating system tells it when it becomes active or inactive.
#pragma once

#include "player/host/CorePlayer.h"

namespace ovrik {
class ScriptObject;
} // namespace ovrik

namespace vello {

class DisplayList;

namespace coreplayer {

class Window {
public:
    explicit Window(CorePlayer* owner)
        : player(owner)
    {
    }
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Under the entry protocol: becomes the player's active window, tells its script
    // object, runs the platform's activation, and on deactivation puts the focus aside
    // (dropping it above SWF 10) and stops being the active window.
    virtual void setActive(bool active);
    // The platform's own activation of the window.
    virtual void activateWindow(bool) {}

    CorePlayer* player;
    // What the player records as its active window.
    HostRecord hostRecord;
    // The window's ActionScript 3 object.
    ovrik::ScriptObject* scriptWindow = nullptr;
    bool hasScriptWindow = false;
    // The display list of the window's view.
    DisplayList* displayList = nullptr;
    // A window that takes no input: its view ignores button releases.
    bool takesInput = true;
};

} // namespace coreplayer

} // namespace vello
