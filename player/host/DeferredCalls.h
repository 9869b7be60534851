// Deferred calls: while the host's actions manager holds the player where script calls
// must not run at once (`CorePlayer::hostActionsPending`), calls into the older engine
// and the completions of interval timers are recorded as nodes on the player's list
// (`CorePlayer::addDeferredCall`), which the host runs later. On this host the actions
// manager never defers, so the list stays empty in practice.
#pragma once

#include "player/objects/ScriptAtom.h"
#include "player/host/PlayerSupport.h"

#include <cstdint>

namespace vello {

class CorePlayer;
class ScriptObject;

// A deferred call into the older engine. The object words are counted: a zero-count
// reap looks at the stack, not at the player's lists, so an uncounted pointer here
// could outlive its object while the node waits.
class DoCallFunctionNode final : public DoLaterNode {
public:
    explicit DoCallFunctionNode(Gelmo::GC* gc)
        : DoLaterNode(gc, kCall)
    {
    }
    // Releases the arguments, frees their array and resets the atoms.
    ~DoCallFunctionNode() override;

    // The script object of the calling movie's clip.
    ScriptAtom caller;
    ScriptAtom function;
    // The member called on thisObject; empty calls thisObject (or function) itself.
    ScriptAtom name;
    int32_t argc = 0;
    uint8_t callerFlag = 0;
    bool construct = false;
    int32_t lookupFlags = 0;
    // From the collector or the plain allocator, or none; the first argument first.
    ScriptAtom* args = nullptr;
    ScriptAtom thisObject;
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

// Makes the calls the list recorded, oldest first, once the host no longer defers
// them; interval completions stay for the interval timers. A call that queues a
// function body ends the pending actions, as an immediate call does.
void replayDeferredCalls(CorePlayer& player);

} // namespace vello
