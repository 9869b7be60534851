#include "api/desktop/process/SpawningTaskHandler.h"

#include "platform/Process.h"
#include "platform/Socket.h"

#include <mutex>

namespace ovrik {

namespace {

bool canSpawn(TaskHandler*, const char* launchPath)
{
    return platform::isExecutableFile(launchPath);
}

platform::StopSignal stopSignal(bool force)
{
    return force ? platform::StopSignal::Terminate : platform::StopSignal::Interrupt;
}

int32_t runSpawned(TaskHandler*, const char* workingDirectory, int descriptors[3], int32_t count,
                   const char* const* vector, TaskRun& run)
{
    int error = 0;
    const platform::ProcessId child =
        platform::spawnProcess(vector[0], vector, size_t(count), descriptors, workingDirectory, error);
    // The child has its own copies; ours would keep the end of its output from arriving.
    for (int i = 0; i < 3; ++i) {
        if (descriptors[i] >= 0)
            platform::descriptorClose(descriptors[i]);
        descriptors[i] = -1;
    }
    if (child < 0)
        return kSpawnFailedStatus;

    bool cancelled = false;
    bool forced = false;
    {
        platform::MutexLocker hold(run.lock);
        run.handle = child;
        cancelled = run.cancelled;
        forced = run.forced;
    }
    // A stop that came before the child was known is delivered now.
    if (cancelled)
        platform::signalProcess(child, stopSignal(forced));

    // The child stays unreaped until no stop can signal it any more, so its identity is
    // never another process's when a stop sends it a signal.
    platform::waitProcessEnd(child);
    {
        platform::MutexLocker hold(run.lock);
        run.handle = -1;
    }
    platform::ProcessEnd end;
    if (!platform::reapProcess(child, end))
        return kSpawnFailedStatus;
    return end.signalled ? end.signal : end.code;
}

void stopSpawned(TaskHandler*, TaskRun& run, bool force)
{
    platform::MutexLocker hold(run.lock);
    if (run.handle > 0)
        platform::signalProcess(platform::ProcessId(run.handle), stopSignal(force));
}

} // namespace

TaskHandler& spawningTaskHandler()
{
    static TaskHandler handler{&canSpawn, &runSpawned, &stopSpawned};
    return handler;
}

void registerSpawningTaskHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { registerTaskHandler(spawningTaskHandler()); });
}

} // namespace ovrik
