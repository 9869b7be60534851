// The tarmo command playing the game headless, on the release build, pinned to one core
// (`taskset` around bench/run_pairs.py): the processor count follows the affinity mask,
// so the pinned command renders on its own thread, with no band workers.
//
// The first-frame pair: `tarmo --frames 1 --checksums` from its spawn until the line of
// its first presented frame arrives on the pipe, against a hello-world program of the
// same build from its spawn to its exit, both timed by hand from the same moment, each
// file first read back from the disk (ProgramFiles.h). Target:
// at most 4x (about 30 ms here: the loader, the libraries, the player, the virtual
// machine core reading the built-in, player-global and game blocks, and the movie's
// first frame).
//
// The play row: 600 headless frames of the game in process (one run of the command's
// own runner, to its summary), published as the real-time factor the movie's own rate
// gives them (24 frames a second: 25 seconds of movie), as a decoder's is. Target: at
// least 20 (480 frames a wall second).
//
// The whole-game row: the game played from its preloader to its success screen by the
// scenario driver (the tests' scenario B: the brush cleans each tooth as it decays, for
// the 180 seconds of play, then the panel's tap restarts it for three more seconds;
// about 4,800 frames, 200 seconds of movie), in process, its real-time factor published
// the same way. The driver checksums every frame and reads the display tree after it, so
// the figure errs against us. Target: at least 20.
//
// The restart rows: the tests' soak (the result panel tapped every two seconds, each tap
// on an ending restarting the game: a game every six seconds) played to its 1,000th
// restart, with what it has after its 10th as the baseline, each read after a full
// collection: the collector's live bytes, the plain allocator's and the size classes'
// bytes in use, and the wall time per frame of the ten games before each reading.
// Targets: at most 1.01 for the bytes, at most 1.1 for the frame's cost (what is kept
// per restart, and walked each frame, stays flat).
#include "shell/ios/TarmoRun.h"
#include "shell/ios/tests/GameScenarios.h"

#include "player/host/LinuxPlayer.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/SizeClassMalloc.h"

#include "bench/Loop.h"
#include "bench/shell-ios/ProgramFiles.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the child; whether it exited with status 0.
bool reaped(pid_t child)
{
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds from the spawn of `argv` until its standard output shows `line` at the start of
// a line (null: until it exits); negative when it failed.
double secondsUntil(char* const argv[], const char* line)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    const bool spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    double seconds = -1;
    std::string text;
    char buffer[4096];
    bool seen = !line;
    while (spawned && !seen) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
        seen = text.rfind(line, 0) == 0 || text.find(std::string("\n") + line) != std::string::npos;
        if (seen)
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    // The rest of the output, and the exit, are not timed.
    while (spawned && read(pipeEnds[0], buffer, sizeof buffer) > 0) {
    }
    close(pipeEnds[0]);
    if (!spawned || !reaped(child))
        return -1;
    if (!line)
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return seen ? seconds : -1;
}

void timeSpawns(benchmark::State& state, char* const argv[], const char* line)
{
    // Read back from the disk by one untimed start (bench/shell-ios/ProgramFiles.h).
    tarmo::bench::dropFromPageCache(argv[0]);
    if (secondsUntil(argv, line) < 0) {
        state.SkipWithError("the program failed or never printed the line");
        return;
    }
    for (auto _ : state) {
        const double seconds = secondsUntil(argv, line);
        if (seconds < 0) {
            state.SkipWithError("the program failed or never printed the line");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_GameFirstFrame(benchmark::State& state)
{
    char program[] = TARMO_PROGRAM;
    char frames[] = "--frames";
    char one[] = "1";
    char checksums[] = "--checksums";
    char* const argv[] = {program, frames, one, checksums, nullptr};
    timeSpawns(state, argv, "frame 1 ");
}
BENCHMARK(BM_GameFirstFrame)->UseManualTime();

void BM_HelloWorldToExit(benchmark::State& state)
{
    char program[] = HELLO_WORLD_PROGRAM;
    char* const argv[] = {program, nullptr};
    timeSpawns(state, argv, nullptr);
}
BENCHMARK(BM_HelloWorldToExit)->UseManualTime();

void BM_Game600HeadlessFrames(benchmark::State& state)
{
    constexpr uint64_t kFrames = 600;
    constexpr double kMovieSeconds = double(kFrames) / 24;
    std::FILE* sink = std::fopen("/dev/null", "w");
    double wall = 0;
    bool failed = false;
    tarmo::bench::loop(state, [&] {
        runtime::TarmoOptions options;
        // On a display the command would open a window and play in real time.
        options.headless = true;
        options.frames = kFrames;
        runtime::TarmoRunHooks hooks;
        hooks.out = sink;
        hooks.err = sink;
        const Clock::time_point start = Clock::now();
        runtime::TarmoRun run(options, hooks);
        failed |= run.prepare() || run.play() != 0 || run.summary().frames != kFrames;
        wall += std::chrono::duration<double>(Clock::now() - start).count();
    });
    std::fclose(sink);
    if (failed) {
        state.SkipWithError("a run did not play its frames");
        return;
    }
    if (state.iterations() > 0 && wall > 0)
        state.counters["real_time_factor"] = kMovieSeconds * double(state.iterations()) / wall;
}
BENCHMARK(BM_Game600HeadlessFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholeGameHeadless(benchmark::State& state)
{
    double wall = 0;
    double movie = 0;
    bool failed = false;
    tarmo::bench::loop(state, [&] {
        const Clock::time_point start = Clock::now();
        // The movie the benchmark carries, as the command plays it.
        gametest::GameDriver driver(gametest::cleaningScenario());
        failed |= !driver.play({}) || driver.looks().empty();
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        if (!driver.looks().empty())
            movie += double(driver.looks().back().milliseconds) / 1000;
    });
    if (failed) {
        state.SkipWithError("a run did not play the game to its ending");
        return;
    }
    if (state.iterations() > 0 && wall > 0)
        state.counters["real_time_factor"] = movie / wall;
}
BENCHMARK(BM_WholeGameHeadless)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the soak has after a restart: bytes after a full collection, and the wall time
// per frame since the restart ten games before.
struct RestartReading {
    double liveBytes = 0;
    double plainBytes = 0;
    double frameSeconds = 0;
};

void BM_GameRestarts(benchmark::State& state)
{
    // Its ratios are of bytes and frame times; under callgrind it would run for hours.
    if (tarmo::bench::underValgrind()) {
        state.SkipWithError("no instruction count: the ratios are of bytes and frame times");
        return;
    }
    constexpr int kBaseline = 10;
    constexpr int kRestarts = 1000;
    constexpr int kWindow = 10;
    RestartReading early;
    RestartReading late;
    bool failed = false;
    tarmo::bench::loop(state, [&] {
        Clock::time_point windowStart = Clock::now();
        uint64_t windowFrame = 0;
        auto plan = gametest::restartingScenario(kRestarts, [&](gametest::GameDriver& driver, int restart) {
            const uint64_t frame = driver.frame();
            if (restart == kBaseline - kWindow + 1 || restart == kRestarts - kWindow) {
                windowStart = Clock::now();
                windowFrame = frame;
            }
            if (restart != kBaseline && restart != kRestarts)
                return;
            RestartReading& reading = restart == kBaseline ? early : late;
            reading.frameSeconds = std::chrono::duration<double>(Clock::now() - windowStart).count()
                / double(frame - windowFrame);
            Gelmo::GC* gc = driver.run().player()->gc();
            {
                Gelmo::GCAutoEnter enter(gc);
                gc->collect();
            }
            reading.liveBytes = double(gc->bytesInUse());
            reading.plainBytes =
                double(Gelmo::GCHeap::systemBytes() + Gelmo::SizeClassMalloc::global()->smallBytesInUse());
        });
        gametest::GameDriver driver(std::move(plan));
        driver.keepLooks(false);
        failed |= !driver.play({});
    });
    if (failed || early.liveBytes == 0 || early.frameSeconds == 0) {
        state.SkipWithError("the soak did not reach its last restart");
        return;
    }
    state.counters["live_1000_over_10"] = late.liveBytes / early.liveBytes;
    state.counters["plain_1000_over_10"] = late.plainBytes / early.plainBytes;
    state.counters["frame_cost_1000_over_10"] = late.frameSeconds / early.frameSeconds;
}
BENCHMARK(BM_GameRestarts)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
