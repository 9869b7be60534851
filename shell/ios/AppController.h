// The application's delegate: the launch (the runtime started, which makes the player
// and its virtual machine; the entry into the virtual machine scheduled for the next
// turn of the run loop; the launch image shown), the entry itself (the launch arguments,
// the application start, activation), and every later message of the life cycle
// (resignation and activation, the memory warning, URLs and files to open, termination)
// turned into calls on the one player, each under the entry protocol. It also offers the
// player its fallback frame timer and the hand-over of posted messages to the main
// thread.
#pragma once

#include "shell/ios/TarmoRuntime.h"

#include "player/host/LinuxPlayer.h"
#include "player/host/ShellDelegate.h"

#include "platform/Application.h"
#include "platform/Ref.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Timer;
class Window;
} // namespace platform

namespace vello {
class CTGlobals;
class CTStandaloneViewController;
} // namespace vello

namespace runtime {

class CTAppController : public platform::ApplicationDelegate,
                        public RuntimeExitDelegate,
                        public vello::ShellDelegate,
                        public vello::ASyncHandOver {
public:
    // The second process argument that the system adds and the launch drops.
    static constexpr const char* kSystemEventsArgument = "-RegisterForSystemEvents";
    // The second process argument under which files handed over before the entry are
    // kept for the launch.
    static constexpr const char* kProcessSerialPrefix = "-psn_";

    explicit CTAppController(std::vector<std::string> processArguments);
    ~CTAppController() override;

    // --- Life cycle ---
    bool didFinishLaunching(platform::Application& application) override;
    void willResignActive(platform::Application& application) override;
    void didBecomeActive(platform::Application& application) override;
    void didEnterBackground(platform::Application& application) override { willResignActive(application); }
    void willEnterForeground(platform::Application& application) override { didBecomeActive(application); }
    void didReceiveMemoryWarning(platform::Application& application) override;
    bool handleOpenURL(platform::Application& application, const std::string& url) override;
    // Files the system hands over; answers true.
    bool openFiles(const std::vector<std::string>& files);
    void willTerminate(platform::Application& application) override;
    // The scheduled entry into the virtual machine; runs once.
    void enterAVM();

    // --- What other parts ask of the delegate ---
    platform::Window* window() const override { return m_contentWindow.get(); }
    platform::Window* contentWindow() const override { return m_contentWindow.get(); }
    vello::CTStandaloneViewController* controller() const override { return m_controller.get(); }
    bool inSystemInitiatedExitSequence() const override { return m_inSystemInitiatedExitSequence; }
    void setExitCode(int32_t code) override
    {
        m_exitCode = code;
        m_exitCodeRecorded = true;
    }
    bool exitCodeRecorded() const { return m_exitCodeRecorded; }
    void setInSystemInitiatedExitSequence(bool inSequence) override { m_inSystemInitiatedExitSequence = inSequence; }
    int32_t exitCode() const { return m_exitCode; }
    bool inResignation() const override { return m_inResignation; }
    bool haveEnteredAvm() const { return m_haveEnteredAvm; }
    bool lastInvokeEventCancelled() const { return m_lastInvokeEventCancelled; }
    const std::vector<std::string>& openQueue() const { return m_openQueue; }
    // The runtime's player, or null.
    vello::LinuxPlayer* player() const;

    // --- The fallback frame timer ---
    void startPlayerTimer(uint32_t milliseconds);
    void stopPlayerTimer();
    bool playerTimerRunning() const { return bool(m_playerTimer); }
    // One frame under the entry protocol, then the messages' and the sound's service.
    void playerTimerAction();

    // --- Posted messages: any thread posts the wake; one drain at most is pending ---
    void notifyASyncMessages() override;
    void processASyncMessages();
    bool asyncNotificationPending() const { return m_asyncNotificationPending.load(); }

    // The launch completes once the root movie is in; true when it has.
    bool completeLaunchWhenReady();
    // The shared application's delegate when it is one of these, else null.
    static CTAppController* current();
    void notifyStageViewShown() { stageViewShown(); }

protected:
    // What the run around the delegate does at these points.
    // The runtime started (its player may be null when it could not).
    virtual void runtimeStarted(vello::LinuxPlayer*) {}
    // The initial window shows the stage view; the root movie's load comes next.
    virtual void stageViewShown() {}
    // The application start has run; false when the descriptor could not be read.
    virtual void applicationStarted(bool) {}
    // Termination: before its work, and once the exit code is known.
    virtual void terminating() {}
    virtual void exitDecided(platform::Application& application, int32_t code) { application.terminate(code); }

private:
    // The budget of a drain outside a tick: the root movie's frame period / 0.33, whole
    // milliseconds.
    double drainBudget() const;

    std::vector<std::string> m_processArguments;
    TarmoRuntime* m_runtime = nullptr;
    platform::Ref<platform::Window> m_contentWindow;
    platform::Ref<vello::CTStandaloneViewController> m_controller;
    std::vector<std::string> m_openQueue;
    platform::Ref<platform::Timer> m_playerTimer;
    vello::CTGlobals* m_platformGlobals = nullptr;
    int64_t m_launchTime = 0;
    bool m_haveEnteredAvm = false;
    bool m_debuggerMode = false;
    bool m_debugBuiltin = false;
    bool m_lastInvokeEventCancelled = false;
    bool m_inSystemInitiatedExitSequence = false;
    int32_t m_exitCode = 0;
    bool m_exitCodeRecorded = false;
    bool m_autoExited = false;
    bool m_inResignation = false;
    std::atomic<bool> m_asyncNotificationPending{false};
    // What the run loop's posted items reach the delegate through: cleared when it goes,
    // so that an item still queued then does nothing.
    std::shared_ptr<CTAppController*> m_self;
};

} // namespace runtime
