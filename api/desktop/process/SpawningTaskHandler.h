// The task handler that runs programs of this machine: a regular file the user may
// execute is started as a child process over the task's three descriptors, and its end
// is the task's end. Only the tarmo option that allows processes, and tests, register it.
//
// The command and its arguments reach the system as the vector the script gave, never
// through a shell and never looked up on a search path.
#pragma once

#include "api/desktop/process/TaskHandlers.h"

namespace ovrik {

// What a run answers when its program could not be started (a shell's answer for a
// command it could not run).
constexpr int32_t kSpawnFailedStatus = 127;

TaskHandler& spawningTaskHandler();
// Registers the handler once, however often it is asked.
void registerSpawningTaskHandler();

} // namespace ovrik
