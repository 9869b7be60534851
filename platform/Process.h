// Child processes: a program started from its path and an argument vector (never through
// a shell, never looked up on a search path), the wait for its end, the signals that ask
// it to stop, and writes to a pipe a child may have closed.
//
// The child gets exactly three descriptors, the ones given for its standard input,
// output and error; every other descriptor of the runtime stays behind.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// What a child is known by between its start and its wait.
using ProcessId = int32_t;

// This process's own id.
ProcessId currentProcessId();

// A regular file the user may execute.
bool isExecutableFile(const char* path);

// Starts the program at `path` with `arguments` (the `count` entries of the vector the
// program sees, usually the path first) and this process's environment. The child's
// descriptors 0, 1 and 2 are `descriptors[0..2]`; `workingDirectory` (null: this
// process's) is its current directory. Answers the child, or -1 with the system's error
// number in `error`.
ProcessId spawnProcess(const char* path, const char* const* arguments, size_t count, const int descriptors[3],
                       const char* workingDirectory, int& error);

// How a child ended.
struct ProcessEnd {
    // Exited by itself with `code`, or ended by the signal `signal`.
    bool signalled = false;
    int32_t code = 0;
    int32_t signal = 0;
};

// Waits until the child has ended, leaving it unreaped: its identity cannot be given to
// another process until `reapProcess`, so a signal sent in between still reaches it.
// False when the child is not one of this process's.
bool waitProcessEnd(ProcessId child);
// Waits for the child's end and releases it. False when it is not one of this process's.
bool reapProcess(ProcessId child, ProcessEnd& end);

// The stop requests a child may be sent.
enum class StopSignal : uint8_t {
    // SIGTERM: end now.
    Terminate,
    // SIGINT: the interruption a terminal's Ctrl-C sends.
    Interrupt,
};
// The system's number of the signal.
int32_t signalNumber(StopSignal signal);
// False when the child could not be signalled.
bool signalProcess(ProcessId child, StopSignal signal);

// Writes every byte to a pipe, retrying partial writes. A reader that has gone answers
// false instead of raising SIGPIPE: the signal is blocked for the calling thread around
// the write and one it raised is taken back.
bool pipeWriteAll(int descriptor, const void* bytes, size_t length);

} // namespace platform
