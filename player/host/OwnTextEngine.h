// The text engine's services of a player without globals to keep them (the tests' and
// benchmarks' players): the record over a busy guard of the player's own, made on first
// use and destroyed with the player.
#pragma once

#include "memory/Condition.h"
#include "memory/CriticalSection.h"
#include "text/layout/CoreServices.h"

namespace vello {

struct OwnTextEngine {
    OwnTextEngine() = default;
    ~OwnTextEngine() { cts::CoreServices::destroy(services); }
    OwnTextEngine(const OwnTextEngine&) = delete;
    OwnTextEngine& operator=(const OwnTextEngine&) = delete;

    cts::EngineLock lock() { return cts::EngineLock{&section, &condition, &busy}; }

    Gelmo::PlatformCriticalSection section;
    Gelmo::PlatformCondition condition;
    bool busy = false;
    cts::CoreServices* services = nullptr;
};

} // namespace vello
