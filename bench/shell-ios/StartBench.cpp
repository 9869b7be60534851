// The start pair: `tarmo --frames 1` from exec to exit (it makes a player, its virtual
// machine core reads the built-in, player-global and game libraries, and the game plays
// to its first presented frame), against a hello-world program
// of the same build from exec to exit. Each iteration spawns the program and waits for
// it; the harness interleaves the two, so load on the machine falls on both alike. Both
// files are first read back from the disk (ProgramFiles.h), so neither is timed as the
// linker left it in the page cache.
// Target: at most 2.25x (a process-level cost: the loader, the libraries' relocations,
// the threads and pages the start makes). The window's library is not among them: SDL2
// is loaded only when a window is to be opened, and with no display none is. Band
// workers are: unpinned, the first frame's pass is large enough to split over them.
//
// The instructions are the children's, user space, counted by a processor counter
// inherited across the spawn where the kernel lets the program open one. Otherwise none
// is published: callgrind would count only this parent, which does the same work on
// both sides.
#include "bench/Loop.h"
#include "bench/shell-ios/ProgramFiles.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/perf_event.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

extern char** environ;

namespace {

// The user-space instructions of the children this process starts while it is open.
class ChildInstructions {
public:
    ChildInstructions() : m_fd(tarmo::bench::detail::openInstructionCounter(true)) {}
    ~ChildInstructions()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    ChildInstructions(const ChildInstructions&) = delete;
    ChildInstructions& operator=(const ChildInstructions&) = delete;

    void enable() const
    {
        if (m_fd >= 0)
            ioctl(m_fd, PERF_EVENT_IOC_ENABLE, 0);
    }
    void disable() const
    {
        if (m_fd >= 0)
            ioctl(m_fd, PERF_EVENT_IOC_DISABLE, 0);
    }
    // The count, children that exited included; false without a counter.
    bool read(uint64_t& count) const { return m_fd >= 0 && ::read(m_fd, &count, sizeof count) == sizeof count; }

private:
    int m_fd = -1;
};

// Starts the program with its output thrown away and waits for it; false unless it
// exited with status 0.
bool runToExit(const char* path, posix_spawn_file_actions_t& actions, bool oneFrame)
{
    char frames[] = "--frames";
    char one[] = "1";
    char* const plain[] = {const_cast<char*>(path), nullptr};
    char* const firstFrame[] = {const_cast<char*>(path), frames, one, nullptr};
    char* const* argv = oneFrame ? firstFrame : plain;
    pid_t child = 0;
    if (posix_spawn(&child, path, &actions, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void startToExit(benchmark::State& state, const char* path, bool oneFrame)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Read back from the disk by one untimed start (bench/shell-ios/ProgramFiles.h).
    tarmo::bench::dropFromPageCache(path);
    bool failed = !runToExit(path, actions, oneFrame);
    ChildInstructions instructions;
    instructions.enable();
    for (auto _ : state) {
        if (failed || !runToExit(path, actions, oneFrame)) {
            failed = true;
            break;
        }
    }
    instructions.disable();
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        state.SkipWithError("the program did not exit with status 0");
        return;
    }
    uint64_t count = 0;
    if (instructions.read(count) && state.iterations() > 0)
        state.counters["instructions"] = double(count) / double(state.iterations());
}

void BM_StartTarmo(benchmark::State& state)
{
    startToExit(state, TARMO_PROGRAM, true);
}
BENCHMARK(BM_StartTarmo)->UseRealTime();

void BM_StartHelloWorld(benchmark::State& state)
{
    startToExit(state, HELLO_WORLD_PROGRAM, false);
}
BENCHMARK(BM_StartHelloWorld)->UseRealTime();

} // namespace
