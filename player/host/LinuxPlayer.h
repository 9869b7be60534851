// The Linux host of the player: the test host, and the host that runs movies until the
// application shell's own player class exists.
//
// Headless, frames come from the platform frame timer, a run-loop timer on the main run
// loop (a pacer thread would wait in real time); with a backend that wants the pacing
// thread (a window) the frame pacer thread asks for them, each request running one
// tick on the main run loop through a cancellable perform-and-wait.
#pragma once

#include "player/core/Counted.h"
#include "player/host/CorePlayer.h"
#include "player/host/DeviceFontCache.h"
#include "player/host/PlayerWindow.h"

#include "render/software/Geometry.h"

#include "platform/Mutex.h"
#include "platform/Ref.h"

#include <atomic>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {
class GLContext;
}

namespace platform {
class RunLoop;
class Timer;
} // namespace platform

namespace vello {

class CTWindow;
class LinuxViewClient;
class PlayerTimerGlue;
class WindowInitOptions;

namespace coreplayer {
class View;
}

class CTAppDescriptor;

// The launch's working directory on this system: the folder that holds the bundle, as
// the phone's home folder (its processes start in "/", which its file manager answers as
// home) holds the application; the file manager's current directory when the bundle lies
// in no folder below the root. Relative paths of a run's own options keep resolving
// against the process's directory.
std::string launchWorkingDirectory();

// Whether `url` names the initial content: "app:" (in any letter case) and a path that,
// appended to the bundle folder, is the descriptor's initial content resolved against
// the working directory, compared ignoring letter case. Then `movie`; none without a
// descriptor or for any other URL.
std::optional<std::span<const uint8_t>> embeddedMovieForUrl(const char* url, CTAppDescriptor* descriptor,
                                                             const std::string& workingDirectory,
                                                             const std::string& bundlePath,
                                                             std::span<const uint8_t> movie);

// The application delegate's hand-over of posted messages to the main thread (it
// coalesces wake-ups).
class ASyncHandOver {
public:
    virtual ~ASyncHandOver() = default;
    virtual void notifyASyncMessages() = 0;
};

class LinuxPlayer : public CorePlayer {
public:
    // The render modes: the software rasteriser, OpenGL ES 2.
    static constexpr int32_t kSoftwareRenderMode = 1;
    static constexpr int32_t kGpuRenderMode = 3;
    // The budget of the one-shot message service before the movie plays: an hour.
    static constexpr double kOneShotServiceBudgetMs = 3'600'000;

    // The platform's capability bits, and the input modes (touch and gestures).
    static constexpr uint32_t kPlatformFlags = 15;
    static constexpr uint32_t kTouchModes = 3;
    static constexpr int32_t kMaxTouchPoints = 5;
    static constexpr int32_t kFingerTouch = 1;
    // How far below the current stack position script code may go.
    static constexpr uintptr_t kStackAllowance = 512 * 1024;

    // Made on the main thread, whose run loop ticks the player: the working directory
    // ".", medium quality, the timer glue, the render mode, the gesture input mode and
    // the wake-up of the main thread for posted messages.
    LinuxPlayer(CoreGlobals* globals, Gelmo::GC* gc, bool windowed);
    ~LinuxPlayer() override;

    // The globals' player makers: headless and windowed.
    static CorePlayer* createHeadless(CoreGlobals& globals, Gelmo::GC* gc);
    static CorePlayer* createWindowed(CoreGlobals& globals, Gelmo::GC* gc);

    uint32_t platformFlags() override { return kPlatformFlags; }
    // Sets the capability word to the host's modes and answers it.
    uint32_t supportedTouchModes() override;
    // Mode 0, or one that shares a bit with the supported modes.
    bool setInputMode(uint8_t mode) override;
    // Kinds 1 and 2 write the statistics line; others nothing.
    void reportStatistics(int32_t kind, int32_t period) override;
    // The application's idle timer is enabled again, then disabled to keep awake.
    void setSystemIdleMode(bool keepAwake) override;
    // The device answers as a phone, in a window too: an on-screen keyboard and no
    // physical one, no lock key on, no pointer cursor, five touch points, a screen
    // touched by fingers.
    bool hasVirtualKeyboard() override { return true; }
    // The modifier keys the application's backend holds down; no other key counts.
    bool isKeyDown(int32_t keyCode) override;
    bool supportsCursor() override { return false; }
    int32_t maxTouchPoints() override { return kMaxTouchPoints; }
    int32_t touchscreenKind() override { return kFingerTouch; }
    // Kills the timers, marks the player shut down and, unless the heap aborted (then the
    // player is destroyed), under the entry protocol: stops the movie, the timers, frees
    // the launch argument, the timer glue and the font cache, and runs the player's
    // shutdown.
    void shutdown() override;
    char* getLaunchArgument() override { return m_launchArgument; }
    // When the application launched, in milliseconds of the wall clock.
    int64_t launchTime() const { return m_launchTimeMs; }
    void setLaunchTime(int64_t milliseconds) { m_launchTimeMs = milliseconds; }
    // Whether the application's descriptor resolves its URLs against the root movie's.
    bool resolvesUrlsAgainstRootSwf() const { return m_resolveUrlsAgainstRootSwf; }
    void setResolvesUrlsAgainstRootSwf(bool resolves) { m_resolveUrlsAgainstRootSwf = resolves; }
    void freeLaunchArgument() override;
    // A copy of `argument` becomes the launch argument.
    void setLaunchArgument(const char* argument);
    void requestFrameOnMainThread(Gelmo::TThreadWait* consumed) override;
    void cancelFrameRequests(bool cancel) override;
    // What the running application's backend wants (no pacing thread while its clock
    // is virtual); without an application, a windowed player paces with the thread.
    bool usesFramePacerThread() override;
    // The glue's frame timer.
    bool startPlatformFrameTimer(int32_t periodMs, int32_t) override;
    void stopPlatformFrameTimer() override;
    // Hands the URL to the backend (`openUrlOutside`), which logs and refuses it.
    bool openNavigationUrl(const char* url) override;
    // The console message's name (`CTUtilities::stringForLocalizedId`).
    std::string localizedText(int id) override;
    // The host's part of the capabilities query string and its capabilities members, of
    // the running device.
    std::string hostDetailsText(int swfVersion) override;
    void addPlatformCapabilities(ScriptObject* capabilities, int swfVersion) override;
    uintptr_t stackLimit() override;

    // The main display list's view, with this host's client and its window; false
    // without a main display list. Where the application's delegate offers the shell's
    // window and controller, the view shows there through the initial native window;
    // otherwise in a window of its client's own. The stage view takes the root movie's
    // size once its header is in.
    bool attachStageView();
    // The same with the initial native window's options and the callback its close runs.
    bool attachStageView(const WindowInitOptions& options, coreplayer::Window::CloseCallback onClosed);
    coreplayer::View* stageView() const { return m_stageView.get(); }
    // The native window the stage view attached through, or null.
    CTWindow* initialWindow() const { return m_initialWindow.get(); }
    coreplayer::Window* initialPlatformWindow() const override;
    bool isStageViewFullScreen() const;
    LinuxViewClient* stageViewClient() const;
    // The main screen in pixels at the shell's scale; full screen, the stage view's
    // bounds. Each side truncated.
    void getScreenPixelSize(int32_t* width, int32_t* height) override;
    // The native text editor follows the focused field's bounds; the caret rectangle is
    // kept, the platform's text control having no caret of ours to place.
    void hostTextInputRect(RichEdit* field, const render::SRECT& bounds, const render::SRECT& caret) override;
    const render::SRECT& textInputCaret() const { return m_textInputCaret; }

    // Plays the movie whose bytes are given (the initial content, already in memory) from
    // `url`: it becomes the embedded movie, and the root movie's load, under the entry
    // protocol, has its stream serve it in one push when `url` names the initial content.
    // The movie plays once its first frame is in; the stage view takes the movie's size.
    void playMovie(const char* url, std::vector<uint8_t> bytes);
    // "app:/" and the file name of the active descriptor's initial content: the URL the
    // initial content loads from.
    static std::string initialContentUrl();
    // The movie this player carries for the initial content (the executable's own, or
    // the one the command names).
    void setEmbeddedMovie(std::vector<uint8_t> bytes);
    // The stage view's own movie loading: under the entry protocol the root movie from
    // `url`, the stage fitted to it and the network timer started. False when the heap
    // had aborted (the player is then destroyed), entry was barred or an abort unwound.
    bool loadMovie(const char* url);
    // Both timers stop and this player's sounds in the mix are stopped.
    void unloadMovie();
    // The stage view's content size, in pixels; the stage view takes the root movie's
    // size once its header is in (`movieSizeKnown`, `fitStageToMovie`).
    void setStageContentSize(int32_t width, int32_t height);
    void movieSizeKnown(int32_t width, int32_t height) { setStageContentSize(width, height); }
    void fitStageToMovie();
    // The stage view's content size as {0, width, 0, height}, each side truncated and
    // carried in 16 bits on the way.
    render::SRECT stageRect() const;
    render::SRECT stageViewRect() const { return stageRect(); }
    // The embedded movie when `url` is an "app:" URL of the application descriptor's
    // initial content (see `embeddedMovieForUrl`), served in place; else none.
    std::optional<std::span<const uint8_t>> embeddedContentForUrl(const char* url) override;

    bool frameTimerRunning() const;
    // Null once shutdown has released it.
    PlayerTimerGlue* timerGlue() const { return m_timerGlue.get(); }
    int32_t renderMode() const { return m_renderMode; }
    // The OpenGL ES 2 context of the GPU render mode; null in the software one.
    platform::GLContext* glContext() const { return m_glContext.get(); }
    // The device fonts the text code made, most recently used first.
    DeviceFontCache& fontCache() { return m_fontCache; }
    platform::Ref<platform::Font> findDeviceFont(const char* name, float size, int32_t traits) override
    {
        return m_fontCache.findCachedFont(name, size, traits);
    }
    void storeDeviceFont(const platform::Ref<platform::Font>& font, const char* name, float size,
                         int32_t traits) override
    {
        m_fontCache.cacheFont(font, name, size, traits);
    }
    cts::Font* findEngineFont(const platform::Font* font, float size, int32_t traits) override
    {
        return m_fontCache.cachedFontValue(font, size, traits);
    }
    void storeEngineFont(cts::Font* engineFont, const platform::Font* font, float size,
                         int32_t traits) override
    {
        m_fontCache.setCachedFontValue(engineFont, font, size, traits);
    }
    // The delegate that takes posted messages to the main thread once the movie plays
    // (not owned; null: the one-shot service goes on).
    void setASyncHandOver(ASyncHandOver* handOver) { m_messageWake->handOver.store(handOver); }
    // One frame: the tick, the notice that the stage has loaded (once, when there is a
    // stage view), the sockets and the mixer's service. Main thread.
    void runFrame();
    // The sockets' service pass: every open socket of the message queue is polled.
    void serviceSockets();
    // The host's answer to an FSCommand (`platformFSCommand` of HostCapabilities.h): 1
    // handled, 0 not. `flag` is not read.
    int platformFSCommand(const char* command, const char* arguments, bool flag);
    // The command goes to `platformFSCommand`; "FSCommand:quit" is recorded and ends the
    // main run loop. No command reaches a shell or another process.
    void hostCommand(const char* command, const char* argument, bool flag) override;
    // No hosting page asks its user here: content of another domain keeps no local
    // shared objects, and every domain's permission request is refused.
    bool allowsThirdPartyStorage(const SecurityContext*) override { return false; }
    DomainPermissionDecision& domainPermissionDecision(DomainPermissionDecision& result, const char*, uint8_t,
                                                       const char*, int32_t, const SecurityContext*) override
    {
        result.decision = DomainPermissionDecision::kRefused;
        return result;
    }
    bool quitCommandReceived() const { return m_quitCommand; }

    // The platform web view and its controller for the core and client, from the maker
    // the web view library installs; null without a maker, or when either cannot be made.
    CoreWebView* createWebView(ovrik::PlayerAvmCore* core, CoreWebViewClient* client) override;
    using WebViewMaker = CoreWebView* (*)(LinuxPlayer& player, ovrik::PlayerAvmCore* core, CoreWebViewClient* client);
    static void setWebViewMaker(WebViewMaker maker);

private:
    bool m_windowed;
    platform::RunLoop* m_runLoop;
    // Made and destroyed with the player; the host never takes it.
    platform::Mutex m_mutex{platform::Mutex::Kind::Recursive};
    char* m_launchArgument = nullptr;
    int64_t m_launchTimeMs = 0;
    bool m_resolveUrlsAgainstRootSwf = false;
    std::unique_ptr<PlayerTimerGlue> m_timerGlue;
    int32_t m_renderMode = kSoftwareRenderMode;
    platform::Ref<platform::GLContext> m_glContext;
    DeviceFontCache m_fontCache;
    // What the message queue's wake reads on the threads that post: whether a frame has
    // run (the movie plays) and the delegate's hand-over. Shared with the wake, which
    // the queue keeps.
    struct MessageWake {
        std::atomic<bool> playing{false};
        std::atomic<ASyncHandOver*> handOver{nullptr};
        // The queue a one-shot service drains; cleared when the player goes (main
        // thread, where the services run).
        ASyncManager* queue = nullptr;
    };
    std::shared_ptr<MessageWake> m_messageWake = std::make_shared<MessageWake>();
    bool m_quitCommand = false;
    std::unique_ptr<coreplayer::View> m_stageView;
    CountedPtr<CTWindow> m_initialWindow;
    bool m_stageLoadedNotified = false;
    std::vector<uint8_t> m_embeddedMovie;
    render::SRECT m_textInputCaret{};

    // The stage view and its window go before the display list does.
    void detachStageView();
    void startBandWorkersAhead();
    void notifyStageLoadedOnce();
    // Software rendering unless the configuration asks the GPU engine and an OpenGL ES 2
    // context can be made: the player then keeps it, current, and renders as the GPU
    // window mode.
    void selectRenderMode();
    // The queue's wake: before the movie plays a one-shot service of the queue on the
    // main run loop, after it the delegate's hand-over (until there is a delegate, the
    // one-shot still).
    void installMessageWake();
};

} // namespace vello
