// The player's native window on a phone, where there is one real window: the
// application's content window. `initWindow` attaches the player's stage view (inside
// the delegate's stand-alone controller) to that window and gives the player's view its
// client; the window cannot be moved, sized, minimised or titled, so most operations
// answer fixed values. A close runs on a later turn of the run loop through the window's
// `WindowIdleClose` (at once while the system ends the application), outside whatever
// script asked for it.
#pragma once

#include "player/host/PlayerWindow.h"

#include "platform/Ref.h"
#include "platform/Window.h"

namespace vello {

class CTWindow;

// Runs a window's deferred close. Not the window's owner: the window detaches it when it
// goes, so a close still scheduled then does nothing.
class WindowIdleClose final : public platform::Object {
public:
    explicit WindowIdleClose(CTWindow* window)
        : m_window(window)
    {
    }
    CTWindow* window() const { return m_window; }
    void setWindow(CTWindow* window) { m_window = window; }
    // Under the entry protocol: "closing" to the window object, then the window's
    // `onClosed`. After an out-of-memory abort the player is destroyed instead.
    void close();

private:
    CTWindow* m_window;
};

class CTWindow final : public coreplayer::Window {
public:
    // The one window's fixed maximum size, in points, whatever the device.
    static constexpr platform::Size kMaxSize{320.0, 480.0};

    CTWindow(CorePlayer* owner, coreplayer::View* view, CloseCallback onClosed);
    ~CTWindow() override;

    // A counted window for the player's view: what the native window's initialisation
    // makes for the initial window. Its holder keeps it.
    static CountedPtr<CTWindow> create(CorePlayer& owner, coreplayer::View* view, CloseCallback onClosed);

    int32_t windowQuery(Query query) override;
    void close() override;
    bool isClosed() override { return m_closed; }
    bool isClosing() const { return m_closing; }
    // The delegate's window made key and visible; nothing before `initWindow` took it.
    void show() override;
    void activate() override;
    bool isActive() override;
    void orderToFront() override;
    std::string getTitle() override { return "NULL"; }
    void setTitle(const std::string&) override {}
    platform::Size getMinSize() override { return {0.0, 0.0}; }
    void setMinSize(platform::Size) override {}
    platform::Size getMaxSize() override { return kMaxSize; }
    void setMaxSize(platform::Size) override {}
    coreplayer::PixelSize getMaxSizePixels() override;
    // The main screen's application frame, with its origin at (0, 0), truncated.
    render::SRECT getBounds() override;
    void setBounds(const render::SRECT&) override {}
    // Copies the options, takes the delegate's window and controller, puts the player on
    // the controller's stage view with this host's view client, hides the stage until it
    // has loaded and keeps the launch image below it meanwhile.
    void initWindow(const WindowInitOptions& options) override;
    ovrik::ScriptObject* newWindowList(ovrik::Toplevel* toplevel) override;
    void loadContent(const char* url) override;

    void setActivationSuppressed(bool suppressed) { m_activationSuppressed = suppressed; }
    // A cancelable "closing" to the window object; whether the close may go ahead.
    bool confirmClosing();
    // The window has closed: "close" to the window object, the close callback and a full
    // collection.
    void onClosed();
    void activateUnlessSuppressed();
    void deactivateUnlessSuppressed();

    platform::Window* systemWindow() const { return m_systemWindow.get(); }
    WindowIdleClose* idleCloser() const { return m_idleCloser.get(); }

private:
    platform::Ref<platform::Window> m_systemWindow;
    bool m_closed = false;
    bool m_closing = false;
    platform::Ref<WindowIdleClose> m_idleCloser;
    bool m_activationSuppressed = false;
};

} // namespace vello
