// The tarmo command line: what a run plays, for how long, and where its frames, their
// checksums, its sound and its trace go. An option's value follows it as the next word or
// after an equals sign (`--frames 3`, `--frames=3`). The command line is outside data: a
// bad option or number is refused with the option's name, before anything runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace runtime {

struct TarmoOptions {
    // The largest number `--frames` and `--png-every` take.
    static constexpr uint64_t kMaxCount = 1'000'000'000;

    // Asked for, or implied by `--png` or `--checksums` (a window's frames follow the
    // real clock, so they are not repeatable). The run is headless too with `--input`
    // or `--wav`, and where no window can be opened.
    bool headless = false;
    // Stop after this many presented frames.
    std::optional<uint64_t> frames;
    // Where presented frames go as PNG files (frame_NNNNN.png): those the input script's
    // dump lines name and every `pngEvery`th; every frame when neither names any.
    std::string pngDirectory;
    std::optional<uint64_t> pngEvery;
    // An input script to play.
    std::string inputPath;
    // Each frame's log line on standard output.
    bool checksums = false;
    // A movie file played instead of the one the executable carries.
    std::string moviePath;
    // The sound, written as a WAV file.
    std::string wavPath;
    // The window's run may record from the machine's microphone (off: every microphone
    // fails to open). A headless run's microphone is its input script's.
    bool allowMicrophone = false;
    // The window's run may open the machine's video devices (off: it lists no camera;
    // so does a build without TARMO_CAMERA_V4L2). A headless run's cameras are its
    // input script's.
    bool allowCamera = false;
    // A movie may run programs of this machine as native processes (off: no file is a
    // valid executable and every start fails with "No task handler").
    bool allowProcesses = false;
    // The application's "renderMode" key in place of its bundle's: exactly "gpu" asks
    // for the GPU path.
    std::optional<std::string> renderMode;
    // The globals' trace on, to standard error.
    bool trace = false;
    bool help = false;
    bool version = false;
};

struct TarmoOptionsResult {
    TarmoOptions options;
    // Why the command line was refused, naming the option.
    std::optional<std::string> error;
};

// The options after the program name.
TarmoOptionsResult parseTarmoOptions(std::span<const std::string_view> arguments);

// The text `--help` prints.
std::string tarmoUsage();
// The lines `--version` prints: the program's name and version, and the player version
// it reports to movies.
std::string tarmoVersion();

} // namespace runtime
