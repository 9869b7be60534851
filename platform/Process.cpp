#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// Releases the spawn records however the start ends.
struct SpawnRecords {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool haveActions = false;
    bool haveAttributes = false;

    ~SpawnRecords()
    {
        if (haveActions)
            posix_spawn_file_actions_destroy(&actions);
        if (haveAttributes)
            posix_spawnattr_destroy(&attributes);
    }
};

// Copies of descriptors 0-2 above them, so that placing one of the three onto 0, 1 or 2
// never overwrites another before it was placed.
struct RaisedDescriptors {
    int descriptors[3] = {-1, -1, -1};
    int copies[3] = {-1, -1, -1};

    ~RaisedDescriptors()
    {
        for (const int copy : copies) {
            if (copy >= 0)
                ::close(copy);
        }
    }

    bool raise(const int given[3], int& error)
    {
        for (int i = 0; i < 3; ++i) {
            descriptors[i] = given[i];
            if (given[i] >= 0 && given[i] <= 2) {
                copies[i] = ::fcntl(given[i], F_DUPFD_CLOEXEC, 3);
                if (copies[i] < 0) {
                    error = errno;
                    return false;
                }
                descriptors[i] = copies[i];
            }
        }
        return true;
    }
};

// The attributes every child starts with: no blocked signals (the calling thread may
// block some), and the default action of the signals a runtime may catch or ignore.
int setChildSignals(posix_spawnattr_t& attributes)
{
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    if (const int error = posix_spawnattr_setsigmask(&attributes, &none))
        return error;
    if (const int error = posix_spawnattr_setsigdefault(&attributes, &defaults))
        return error;
    return posix_spawnattr_setflags(&attributes, short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

int placeDescriptors(posix_spawn_file_actions_t& actions, const int descriptors[3], const char* workingDirectory)
{
    if (workingDirectory) {
        if (const int error = posix_spawn_file_actions_addchdir_np(&actions, workingDirectory))
            return error;
    }
    for (int i = 0; i < 3; ++i) {
        if (const int error = posix_spawn_file_actions_adddup2(&actions, descriptors[i], i))
            return error;
    }
    return posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

} // namespace

ProcessId currentProcessId()
{
    return ProcessId(getpid());
}

bool isExecutableFile(const char* path)
{
    struct stat status {};
    if (!path || ::stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    return ::access(path, X_OK) == 0;
}

ProcessId spawnProcess(const char* path, const char* const* arguments, size_t count, const int descriptors[3],
                       const char* workingDirectory, int& error)
{
    error = 0;
    RaisedDescriptors raised;
    if (!raised.raise(descriptors, error))
        return -1;

    // The system takes a vector that ends in a null entry; ours is counted.
    std::vector<char*> vector(count + 1, nullptr);
    for (size_t i = 0; i < count; ++i)
        vector[i] = const_cast<char*>(arguments[i]);

    SpawnRecords records;
    pid_t child = -1;
    if ((error = posix_spawn_file_actions_init(&records.actions)) == 0) {
        records.haveActions = true;
        error = placeDescriptors(records.actions, raised.descriptors, workingDirectory);
    }
    if (error == 0 && (error = posix_spawnattr_init(&records.attributes)) == 0) {
        records.haveAttributes = true;
        error = setChildSignals(records.attributes);
    }
    if (error == 0)
        error = ::posix_spawn(&child, path, &records.actions, &records.attributes, vector.data(), environ);
    return error == 0 ? ProcessId(child) : -1;
}

bool waitProcessEnd(ProcessId child)
{
    siginfo_t info {};
    for (;;) {
        if (::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool reapProcess(ProcessId child, ProcessEnd& end)
{
    int status = 0;
    for (;;) {
        if (::waitpid(pid_t(child), &status, 0) == pid_t(child))
            break;
        if (errno != EINTR)
            return false;
    }
    end = {};
    if (WIFSIGNALED(status)) {
        end.signalled = true;
        end.signal = WTERMSIG(status);
    } else {
        end.code = WEXITSTATUS(status);
    }
    return true;
}

int32_t signalNumber(StopSignal signal)
{
    return signal == StopSignal::Terminate ? SIGTERM : SIGINT;
}

bool signalProcess(ProcessId child, StopSignal signal)
{
    return child > 0 && ::kill(pid_t(child), signalNumber(signal)) == 0;
}

bool pipeWriteAll(int descriptor, const void* bytes, size_t length)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // A SIGPIPE already pending for the thread is not this write's to take back.
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);

    const auto* next = static_cast<const unsigned char*>(bytes);
    size_t left = length;
    bool written = true;
    bool readerGone = false;
    while (left > 0) {
        const ssize_t moved = ::write(descriptor, next, left);
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            readerGone = errno == EPIPE;
            written = false;
            break;
        }
        next += moved;
        left -= size_t(moved);
    }

    if (readerGone && !pendingBefore) {
        const timespec now {};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

} // namespace platform
