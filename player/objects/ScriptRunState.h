// What the player keeps of the script code that runs: the action and action-context
// depths with their limit, the script-problem flag, the script clock and its limit, the
// current action context, the active movie, whether a clip constructor runs, and the
// small flags the older engine's objects raise.
#pragma once

#include <cstdint>
#include <memory>

namespace vello {

struct ActionContext;
class ScriptPlayer;

// A script buffer freed at shutdown.
struct DeadScriptElt {
    void* buffer = nullptr;
    std::unique_ptr<DeadScriptElt> next;
};

struct ScriptRunState {
    static constexpr uint16_t kMaxActionDepth = 256;
    static constexpr int32_t kScriptTimeLimitMs = 15000;
    // The debugger's problem code for a call nesting that reached the limit.
    static constexpr int kProblemRecursionLimit = 3;

    uint16_t actionDepth() const { return m_actionDepth; }
    // The script time limit.
    int32_t scriptTimeLimit() const { return m_scriptTimeLimit; }
    void setScriptTimeLimit(int32_t milliseconds) { m_scriptTimeLimit = milliseconds; }
    ActionContext* actionContext() const { return m_actionContext; }
    void setActionContext(ActionContext* context) { m_actionContext = context; }
    bool eventFlagsDirty() const { return m_eventFlagsDirty; }
    void setEventFlagsDirty(bool dirty) { m_eventFlagsDirty = dirty; }
    bool prototypeChainTooLong() const { return m_prototypeChainTooLong; }
    void setPrototypeChainTooLong() { m_prototypeChainTooLong = true; }

    // The nesting of actions and of action contexts, and the limit of both.
    uint16_t m_actionDepth = 0;
    uint16_t actionContextDepth = 0;
    uint16_t m_maxActionDepth = kMaxActionDepth;
    // The player's script-problem flag: scripts abort while it is set.
    bool m_recursionLimitHit = false;
    // When the outermost script started, and how long scripts may run.
    int32_t m_scriptStartTime = 0;
    int32_t m_scriptTimeLimit = kScriptTimeLimitMs;
    ActionContext* m_actionContext = nullptr;
    // A clip constructor runs.
    bool m_constructing = false;
    // The nesting of the refresh of bound text fields (the frame advance's).
    int32_t m_boundTextRefreshDepth = 0;
    // Set: clips that lock their "_root" are passed over by the target-path walk.
    bool m_lockRoot = false;
    bool m_eventFlagsDirty = false;
    bool m_prototypeChainTooLong = false;
    // Some object has been given an event-handler member ("onEnterFrame" ...).
    bool m_eventHandlerSeen = false;
    // While set, member stores neither mark members nor tell the debugger.
    bool m_quiet = false;
    std::unique_ptr<DeadScriptElt> m_deadScripts;
};

} // namespace vello
