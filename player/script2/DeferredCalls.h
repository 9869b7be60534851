// Deferred calls: while the host's actions manager holds the player where script calls
// must not run at once (the player's `hostActionsPending`), calls into the older engine
// and the completions of interval timers are recorded as nodes on the player's list
// (`Script2Host::addDeferredCall`), which the host runs later. On this host the actions
// manager never defers, so the list stays empty in practice.
#pragma once

#include "player/objects/ScriptAtom.h"

#include "memory/GCRoot.h"
#include "memory/SizeClassMalloc.h"

#include <cstddef>
#include <cstdint>

namespace vello {

class Script2Host;
class ScriptObject;

// A deferred call queued by the player. The node lives in the size-class allocator
// and is a root of the collector over its whole block while it lives, so whatever the
// call will need stays alive until it runs.
class DoLaterNode : public Gelmo::GCRoot, public Gelmo::SizeClassAllocated {
public:
    static constexpr int32_t kCall = 0;
    static constexpr int32_t kIntervalComplete = 1;

    explicit DoLaterNode(Gelmo::GC* gc, int32_t nodeKind = kCall, void* nodeTarget = nullptr)
        : Gelmo::GCRoot(gc)
        , kind(nodeKind)
        , target(nodeTarget)
    {
    }
    ~DoLaterNode() override;


    int32_t kind;
    // Set when the node must not run.
    bool cancelled = false;
    // The object the node concerns.
    void* target;
};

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
void replayDeferredCalls(Script2Host& player);

} // namespace vello
