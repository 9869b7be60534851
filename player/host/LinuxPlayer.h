// The Linux host of the player: the test host, and the host that runs movies until the
// application shell's own player class exists.
//
// Headless, frames come from the platform frame timer, a run-loop timer on the main run
// loop (a pacer thread would wait in real time); with a backend that wants the pacing
// thread (a window) the frame pacer thread asks for them, each request running one
// tick on the main run loop through a cancellable perform-and-wait.
#pragma once

#include "player/host/CorePlayer.h"

#include "platform/Ref.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {
class RunLoop;
class Timer;
} // namespace platform

namespace vello {

class LinuxViewClient;

namespace coreplayer {
class View;
}

class CTAppDescriptor;

// Whether `url` names the initial content: "app:" (in any letter case) and a path that,
// appended to the bundle folder, is the descriptor's initial content resolved against
// the working directory, compared ignoring letter case. Then `movie`; none without a
// descriptor or for any other URL.
std::optional<std::span<const uint8_t>> embeddedMovieForUrl(const char* url, CTAppDescriptor* descriptor,
                                                             const std::string& workingDirectory,
                                                             const std::string& bundlePath,
                                                             std::span<const uint8_t> movie);

class LinuxPlayer : public CorePlayer {
public:
    // The platform's capability bits, and the input modes (touch and gestures).
    static constexpr uint32_t kPlatformFlags = 15;
    static constexpr uint32_t kTouchModes = 3;
    static constexpr int32_t kMaxTouchPoints = 5;
    // How far below the current stack position script code may go.
    static constexpr uintptr_t kStackAllowance = 512 * 1024;

    // Made on the main thread, whose run loop ticks the player.
    LinuxPlayer(CoreGlobals* globals, Gelmo::GC* gc, bool windowed);
    ~LinuxPlayer() override;

    // The globals' player makers: headless and windowed.
    static CorePlayer* createHeadless(CoreGlobals& globals, Gelmo::GC* gc);
    static CorePlayer* createWindowed(CoreGlobals& globals, Gelmo::GC* gc);

    uint32_t platformFlags() override { return kPlatformFlags; }
    // Sets the capability word to the host's modes and answers it.
    uint32_t supportedTouchModes() override;
    // The device answers as a phone, in a window too: an on-screen keyboard and no
    // physical one, no lock key on, no pointer cursor, five touch points.
    bool hasVirtualKeyboard() override { return true; }
    bool supportsCursor() override { return false; }
    int32_t maxTouchPoints() override { return kMaxTouchPoints; }
    // Kills the frame timer, marks the player shut down and, unless the heap aborted
    // (then the player is destroyed), stops the movie and the timer, frees the launch
    // argument and runs the player's shutdown under the entry protocol.
    void shutdown() override;
    char* getLaunchArgument() override { return m_launchArgument; }
    void freeLaunchArgument() override;
    // A copy of `argument` becomes the launch argument.
    void setLaunchArgument(const char* argument);
    void requestFrameOnMainThread(Gelmo::TThreadWait* consumed) override;
    void cancelFrameRequests(bool cancel) override;
    // What the running application's backend wants (no pacing thread while its clock
    // is virtual); without an application, a windowed player paces with the thread.
    bool usesFramePacerThread() override;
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
    // without a main display list. The stage view takes the root movie's size once its
    // header is in.
    bool attachStageView();
    coreplayer::View* stageView() const { return m_stageView.get(); }
    LinuxViewClient* stageViewClient() const;
    // The main screen in pixels at the shell's scale; full screen, the stage view's
    // bounds. Each side truncated.
    void getScreenPixelSize(int32_t* width, int32_t* height) override;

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
    // The embedded movie when `url` is an "app:" URL of the application descriptor's
    // initial content (see `embeddedMovieForUrl`), served in place; else none.
    std::optional<std::span<const uint8_t>> embeddedContentForUrl(const char* url) override;

    bool frameTimerRunning() const { return static_cast<bool>(m_frameTimer); }
    // The host's answer to an FSCommand (`platformFSCommand` of HostCapabilities.h): 1
    // handled, 0 not. `flag` is not read.
    int platformFSCommand(const char* command, const char* arguments, bool flag);
    // The command goes to `platformFSCommand`; "FSCommand:quit" is recorded and ends the
    // main run loop. No command reaches a shell or another process.
    void hostCommand(const char* command, const char* argument, bool flag) override;
    bool quitCommandReceived() const { return m_quitCommand; }

private:
    bool m_windowed;
    platform::RunLoop* m_runLoop;
    char* m_launchArgument = nullptr;
    platform::Ref<platform::Timer> m_frameTimer;
    bool m_quitCommand = false;
    std::unique_ptr<coreplayer::View> m_stageView;
    bool m_stageLoadedNotified = false;
    std::vector<uint8_t> m_embeddedMovie;

    // The stage view and its window go before the display list does.
    void detachStageView();
    // The stage view's content size becomes the root movie's frame in pixels, once the
    // movie's header is in.
    void fitStageToMovie();
    void startBandWorkersAhead();
    // One frame; the first with a stage view tells it that the stage has loaded.
    void runFrame();
    void notifyStageLoadedOnce();
};

} // namespace vello
