// Deferred calls: while the host's actions manager holds the player where script calls
// must not run at once (`CorePlayer::hostActionsPending`), calls into the older engine
// and the completions of interval timers are recorded as nodes on the player's list
// (`CorePlayer::addDeferredCall`), which the host runs later. On this host the actions
// manager never defers, so the list stays empty in practice.
#pragma once

#include "player/core/ScriptAtom.h"
#include "player/host/PlayerSupport.h"

#include <cstdint>

namespace vello {

class ScriptObject;

// A deferred call into the older engine.
class DoCallFunctionNode final : public DoLaterNode {
public:
    explicit DoCallFunctionNode(Gelmo::GC* gc)
        : DoLaterNode(gc, kCall)
    {
    }
    // Releases the arguments, frees their array and resets the function.
    ~DoCallFunctionNode() override;

    // The calling movie's script object.
    ScriptObject* caller = nullptr;
    ScriptAtom function;
    int32_t argc = 0;
    uint8_t callerFlag = 0;
    // From the collector or the plain allocator, or none.
    ScriptAtom* args = nullptr;
    ScriptObject* thisObject = nullptr;
    void* callerReference = nullptr;
};

// The deferred completion of an interval's firing; the interval is the target.
class DoIntervalCompleteNode final : public DoLaterNode {
public:
    DoIntervalCompleteNode(Gelmo::GC* gc, void* interval)
        : DoLaterNode(gc, kIntervalComplete, interval)
    {
    }
};

} // namespace vello
