// A native window of the player: the options it was made with, its view, its script-side
// window object and the display list of its view. The operating system tells it when it
// becomes active or inactive; a platform's window class answers the rest, most of it
// with fixed values where the platform has one window that cannot be moved or sized.
// Counted: whoever holds the window (the player for its initial window, the script's
// window object) keeps it alive.
#pragma once

#include "player/host/CorePlayer.h"
#include "player/host/RootedRef.h"
#include "player/host/ViewClient.h"
#include "player/host/WindowInitOptions.h"

#include "platform/Geometry.h"
#include "render/software/Geometry.h"

#include <memory>
#include <string>

namespace ovrik {
class ScriptObject;
class Toplevel;
} // namespace ovrik

namespace vello {

class DisplayList;
class Menu;

namespace coreplayer {

class View;

class Window : public WindowInitOptions {
public:
    // Called once the window has closed.
    using CloseCallback = void (*)(Window& window);
    // The window questions whose roles a phone never shows; each has a fixed answer.
    enum class Query : uint8_t { A, B, C, D, E, F, G, H, I, J, K, L, M };
    // The window notices a phone does nothing with.
    enum class Hook : uint8_t { A, B, C, D, E, F, G };

    explicit Window(CorePlayer* owner, View* view = nullptr, CloseCallback onClosed = nullptr);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    virtual int32_t windowQuery(Query) { return 0; }
    virtual void windowHook(Hook) {}

    // Asks the window to close; it closes on a later turn or at once, as the platform can.
    // Puts the window on screen, as the key window where the platform has one.
    virtual void show() {}
    virtual void close() {}
    virtual bool isClosed() { return false; }
    virtual void activate() {}
    virtual bool isActive() { return false; }
    virtual void orderToFront() {}
    virtual std::string getTitle() { return {}; }
    virtual void setTitle(const std::string&) {}
    virtual platform::Size getMinSize() { return {}; }
    virtual void setMinSize(platform::Size) {}
    virtual platform::Size getMaxSize() { return {}; }
    virtual void setMaxSize(platform::Size) {}
    virtual PixelSize getMaxSizePixels() { return {}; }
    // In points, {xmin, xmax, ymin, ymax}.
    virtual render::SRECT getBounds() { return {}; }
    virtual void setBounds(const render::SRECT&) {}
    // Each moves or sizes the bounds as `getBounds` gives them through `setBounds`.
    void setX(int32_t x);
    void setY(int32_t y);
    void setWidth(int32_t width);
    void setHeight(int32_t height);
    // Attaches the window to the platform's window with these options.
    virtual void initWindow(const WindowInitOptions&) {}
    virtual render::SRECT convertRect(const render::SRECT& rect) { return rect; }
    // An empty Vector.<NativeWindow> of the toplevel; null where there is no such class.
    virtual ovrik::ScriptObject* newWindowList(ovrik::Toplevel*) { return nullptr; }
    virtual void loadContent(const char*) {}

    bool getWindowFlag() const { return m_windowFlag; }
    void setWindowFlag(bool flag) { m_windowFlag = flag; }
    Menu* getMenu() const;
    void setMenu(Menu* menu);

    // Under the entry protocol: becomes the player's active window, tells its script
    // object, runs the platform's activation, and on deactivation puts the focus aside
    // (dropping it above SWF 10) and stops being the active window.
    virtual void setActive(bool active);
    // The platform's own part of an activation change.
    virtual void onActivationChanged(bool) {}

    View* view() const { return m_view; }
    CloseCallback closeCallback() const { return m_closeCallback; }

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
    // Whether activation changes reach the window object.
    bool activationEvents = true;

private:
    // Not owned: the player owns its views.
    View* m_view;
    CloseCallback m_closeCallback;
    RootedRef<Menu> m_menu;
    bool m_windowFlag = true;
};

} // namespace coreplayer

} // namespace vello
