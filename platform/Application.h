// The application object, its delegate, and the program entry that runs them.
#pragma once

#include "platform/Backend.h"
#include "platform/Responder.h"
#include "platform/RunLoop.h"
#include "platform/Touch.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Posted on the default centre when the application stops being active (it goes to the
// background), before its delegate hears of it.
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackground";
// Posted on the default notification center at each memory warning, after the delegate
// heard it.
inline constexpr const char* kMemoryWarningNotification = "ApplicationDidReceiveMemoryWarning";

class Application;
class Window;

// The application's life-cycle messages; every one is optional.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    // The main window (the delegate keeps it), or null.
    virtual Window* window() const { return nullptr; }

    virtual bool didFinishLaunching(Application&) { return true; }
    virtual void willResignActive(Application&) {}
    virtual void didBecomeActive(Application&) {}
    virtual void didEnterBackground(Application&) {}
    virtual void willEnterForeground(Application&) {}
    virtual void didReceiveMemoryWarning(Application&) {}
    virtual bool handleOpenURL(Application&, const std::string& /*url*/) { return false; }
    virtual void willTerminate(Application&) {}
};

class Application : public Responder, public BackendClient {
public:
    // The application of the running program, or null.
    static Application* shared();

    // Becomes the shared application; the backend must outlive it.
    explicit Application(Backend& backend);

    Backend& backend() const { return m_backend; }

    // Not retained: its owner clears it before the delegate dies.
    ApplicationDelegate* delegate() const { return m_delegate; }
    void setDelegate(ApplicationDelegate* delegate) { m_delegate = delegate; }

    bool isStatusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden) { m_statusBarHidden = hidden; }
    int statusBarOrientation() const { return m_statusBarOrientation; }
    void setStatusBarOrientation(int orientation) { m_statusBarOrientation = orientation; }
    Rect statusBarFrame() const;
    double statusBarOrientationAnimationDuration() const { return m_backend.statusBarAnimationDuration(); }

    bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
    void setIdleTimerDisabled(bool disabled) { m_idleTimerDisabled = disabled; }
    // Hands the URL to the backend, which may refuse (false).
    bool openURL(const std::string& url) { return m_backend.openURL(url); }

    // Ends the run after the current turn; `applicationMain` answers the code.
    void terminate(int code);
    int exitCode() const { return m_exitCode; }

    Window* keyWindow() const { return m_keyWindow; }
    const std::vector<Window*>& windows() const { return m_windows; }
    void setKeyWindow(Window* window) { m_keyWindow = window; }
    void windowCreated(Window* window);
    void windowDestroyed(Window* window);

    // Draws the marked layers of the visible windows (the run loop's display hook);
    // nothing once the termination has run.
    void displayVisibleWindows();

    // Input from the backend.
    void touchesArrived(TouchPhase phase, std::span<const TouchInput> touches, double timestamp) override;
    // To the key window's first responder, else to the key window.
    void keyArrived(const KeyInput& key, bool down, double timestamp) override;
    // To the first responder when it is a text control of the key window; the keyboard's
    // notices go to the default centre, with its end frame along the screen's bottom.
    void textEditArrived(const TextEdit& edit) override;
    void lifeCycleEvent(LifeCycleEvent event) override;
    void deviceRotated(int orientation) override;
    void runEnded() override;

protected:
    ~Application() override;

private:
    Ref<Touch> beginTouch(const TouchInput& input, double timestamp);
    void deliver(TouchPhase phase, const std::vector<Ref<Touch>>& touches, double timestamp);
    void rotateInterface(int orientation);

    Backend& m_backend;
    ApplicationDelegate* m_delegate = nullptr;
    bool m_statusBarHidden = false;
    int m_statusBarOrientation = 1;
    bool m_idleTimerDisabled = false;
    int m_exitCode = 0;
    bool m_terminating = false;
    // The delegate's termination has run.
    bool m_terminated = false;
    std::vector<Window*> m_windows; // not retained: each leaves the list as it dies
    Window* m_keyWindow = nullptr;
    std::vector<Ref<Touch>> m_touches; // fingers down, in the order they went down
};

using MakeApplication = std::function<Ref<Application>(Backend&)>;
// Builds the main interface in code: answers the delegate (which keeps its window) and
// sets it on the application.
using LoadMainInterface = std::function<std::unique_ptr<ApplicationDelegate>(Application&)>;

// The program entry: puts the process on the backend's clock and its run loop on the
// backend's event source, makes the application (a plain one for a null maker), its
// delegate and window, sends `didFinishLaunching` before the first turn, and runs the
// loop until `terminate` or the backend's end; answers the exit code.
int applicationMain(int argc, char** argv, Backend& backend, const MakeApplication& makeApplication,
                    const LoadMainInterface& loadMainInterface);

} // namespace platform
