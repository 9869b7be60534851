// One run of the tarmo command: the files the options name read first (a bad one stops
// the run before anything is made), then the backend (a window when there is a video
// device and nothing asks for a headless run, else the headless backend's virtual clock
// from a fixed date), the heap, the player-global binding, the platform globals over the
// backend's sound output, and the application whose delegate makes the player, shows
// its stage view and plays the movie; and the summary line of how it went and why it
// stopped, on the error stream (the output stream carries only what the options ask
// for: the frame lines, the help and the version).
#pragma once

#include "shell/ios/TarmoOptions.h"

#include "platform/InputScript.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gelmo {
class GC;
}

namespace platform {
class AudioOutput;
class Backend;
class HeadlessBackend;
class Image;
class SdlBackend;
} // namespace platform

namespace vello {
class CoreGlobals;
class CorePlayer;
class CTGlobals;
class LinuxPlayer;
} // namespace vello

namespace runtime {

class CTAppController;
class TarmoRun;

// What a caller other than main may change about a run.
struct TarmoRunHooks {
    // Where the frame lines (and the help and version) go, and where the summary, the
    // refusals, the notices and the trace go.
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    // The player's class (a Linux player made headless or windowed as the backend is,
    // unless a test makes its own).
    vello::CorePlayer* (*makePlayer)(vello::CoreGlobals& globals, Gelmo::GC* gc) = nullptr;
    // Where the globals' mixer plays (the backend's output, unless a test gives its own,
    // which must outlive the run).
    platform::AudioOutput* soundOutput = nullptr;
    // Right after the player shows its stage view, before the movie starts.
    std::function<void(TarmoRun&)> playerMade;
    // Right after the movie has started (its first frame in, when the bytes hold it).
    std::function<void(TarmoRun&)> moviePlaying;
    // After each presented frame: its number, image (or null) and checksum.
    std::function<void(TarmoRun&, uint64_t frame, const platform::Image* image, uint32_t checksum)> framePresented;
    // Set by the command's main alone, which ends the process as soon as the run returns:
    // once the player has shut down and the backend has finished its files (the sound
    // sink's included), the player with its collector, the globals and the heap are left
    // to the process's exit rather than freed piece by piece.
    bool exitFollows = false;
    // The application bundle the run points the main bundle at: by default the folder
    // the build writes beside the program (kBundleFolder), when it is there.
    std::string bundlePath;
};

// What the summary line says.
struct TarmoSummary {
    uint64_t frames = 0;
    // The backend's clock over the run: virtual headless, real in a window.
    double clockSeconds = 0;
    bool realClock = false;
    double wallSeconds = 0;
    std::string stopReason;
};

class TarmoRun {
public:
    // The virtual clock's date at its start: 1 January 2026 00:00 UTC, in microseconds.
    static constexpr int64_t kStartDateMicroseconds = 1'767'225'600'000'000;
    // How long the root timeline may stand on one frame once the script is done.
    static constexpr uint64_t kStillNanoseconds = 10'000'000'000;
    // The name the movie the executable carries plays under.
    static constexpr const char* kGameName = "game.swf";
    // The bundle folder beside the program.
    static constexpr const char* kBundleFolder = "Tarmo.app";

    TarmoRun(TarmoOptions options, TarmoRunHooks hooks = {});
    ~TarmoRun();
    TarmoRun(const TarmoRun&) = delete;
    TarmoRun& operator=(const TarmoRun&) = delete;

    // Reads the movie and the input script and checks where frames and sound go; the
    // reason ("--movie: 'F': not a SWF movie", "--input: line N: ...") when one of them
    // is refused.
    std::optional<std::string> prepare();
    // Plays the prepared run to its stop and prints the summary: 0, or 1 when the movie
    // could not start (no player, or its compiled code is not in this program).
    int play();

    // The command: parse, prepare, play; the exit code (2 for what was refused).
    static int main(std::span<const std::string_view> arguments, TarmoRunHooks hooks = {});

    const TarmoOptions& options() const { return m_options; }
    const TarmoSummary& summary() const { return m_summary; }
    // While playing.
    vello::CTGlobals* globals() const { return m_globals; }
    vello::LinuxPlayer* player() const { return m_player; }
    // The headless backend, or null when the run has a window.
    platform::HeadlessBackend* backend() const { return m_backend.get(); }
    // The window backend, or null when the run is headless.
    platform::SdlBackend* window() const { return m_window.get(); }
    uint64_t framesPresented() const;

    // Ends the run after the current turn, for this reason, with this exit code.
    void stop(std::string reason, int exitCode = 0);

private:
    class Delegate;
    class StopRule;

    // The window when one may and can be opened (saying why not when it was not asked
    // for), else the headless backend.
    void makeBackend();
    platform::Backend& activeBackend() const;
    void framePresented(uint64_t frame, const platform::Image* image, uint32_t checksum);
    std::string summaryLine() const;
    // Once, after the run: the script's `dump at` lines that named frames the run never
    // reached, which were therefore never written.
    void tellDumpsPastTheEnd() const;
    // After the player's shutdown: the runtime torn down (the heap too when the run made
    // it) and the backends freed, or, when the process exits next, only what finishes
    // files.
    void tearDown();
    // The main bundle, as the hooks or the build name it.
    void pointBundle();
    void leaveToExit();
    // Once the movie has named a compiled module this program does not carry, or has
    // brought its ActionScript as bytecode: the line that says so, and the stop.
    void refuseCodeNotCarried();
    // How the movie is named in what the run prints.
    std::string movieName() const;

    TarmoOptions m_options;
    TarmoRunHooks m_hooks;
    std::vector<uint8_t> m_movie;
    platform::InputScript m_script;
    // The script's `dump at` frames, kept when the script goes to the backend.
    std::vector<uint64_t> m_dumpAt;
    bool m_prepared = false;

    std::unique_ptr<platform::HeadlessBackend> m_backend;
    std::unique_ptr<platform::SdlBackend> m_window;
    // The player object's, while playing.
    vello::CTGlobals* m_globals = nullptr;
    bool m_ownsHeap = false;
    std::unique_ptr<StopRule> m_stopRule;
    vello::LinuxPlayer* m_player = nullptr;
    // The application's delegate while the application runs.
    CTAppController* m_delegate = nullptr;
    bool m_playerFailed = false;
    int m_exitCode = 0;
    TarmoSummary m_summary;
};

} // namespace runtime
