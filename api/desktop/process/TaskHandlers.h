// Task handlers: what runs a native process, looked up by its launch path in one
// process-wide list. The runtime registers none by itself, so no file is a valid
// executable and every launch fails with "No task handler"; the tarmo option that allows
// processes registers the handler that spawns programs, and tests register their own.
#pragma once

#include "platform/Mutex.h"

#include <cstdint>

namespace ovrik {

class FileObject;

// What one run of a handler shares with the handler's stop entry: the task marks the run
// cancelled under the lock before it asks the handler to stop it, and the handler keeps
// there, under the same lock, what it needs to stop the run from another thread.
struct TaskRun {
    platform::Mutex lock;
    bool cancelled = false;
    // The cancellation asked to terminate, not to interrupt.
    bool forced = false;
    // The handler's own record of what it runs (the spawning handler's child); -1: none.
    int64_t handle = -1;
};

struct TaskHandler {
    // Whether the handler runs the program at this UTF-8 launch path.
    bool (*canHandle)(TaskHandler* handler, const char* launchPath);
    // Runs the program on the task's thread until it ends, over the task's sides of its
    // standard input, output and error (in that order). The task closes the descriptors
    // the handler leaves; a handler that closes one itself sets it to -1. `vector` has
    // `count` entries, the launch path first, with no null entry after them. The answer
    // is the task's termination status.
    int32_t (*run)(TaskHandler* handler, const char* workingDirectory, int descriptors[3], int32_t count,
                   const char* const* vector, TaskRun& run);
    // Optional: asks a run under way to end (`force`: terminate, else interrupt), from
    // another thread, after the task marked it cancelled.
    void (*stop)(TaskHandler* handler, TaskRun& run, bool force);
};

struct TaskHandlerNode {
    TaskHandlerNode* next = nullptr;
    TaskHandler* handler = nullptr;
};

// The first handler of the list that runs the program at `launchPath`, or null. Reads
// the list without a lock: registrations only ever add at the head.
TaskHandler* findTaskHandler(const char* launchPath);
// Adds the handler at the head of the list; it stays registered for the program's life.
void registerTaskHandler(TaskHandler& handler);

// Whether a handler runs the file at the file's canonical path (the File's own error
// when it has no path).
bool isValidExecutableFile(FileObject* file);

} // namespace ovrik
