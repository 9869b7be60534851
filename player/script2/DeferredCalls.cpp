// The deferred-call list of the older engine's services and its replay.
#include "player/script2/DeferredCalls.h"

#include "player/objects/ScriptObject.h"
#include "player/script2/Script2Host.h"
#include "player/script2/ScriptServices.h"

#include <memory>
#include <vector>

namespace vello {

DoLaterNode::~DoLaterNode()
{
    unregister();
}

bool Script2Host::addDeferredCall(DoLaterNode* node)
{
    if (m_timers.m_doLaterNodes.size() >= TimerState::kMaxDeferredCalls)
        return false;
    return m_timers.m_doLaterNodes.add(node) >= 0;
}

void replayDeferredCalls(Script2Host& player)
{
    if (player.scriptGlobals().scriptServices().deferCalls)
        return;
    // Taken off the list first: a replayed call may record new work.
    std::vector<std::unique_ptr<DoCallFunctionNode>> calls;
    for (int32_t i = 0; i < player.timers().m_doLaterNodes.size();) {
        auto* const node = static_cast<DoLaterNode*>(player.timers().m_doLaterNodes.get(i));
        if (node->kind == DoLaterNode::kCall)
            calls.emplace_back(static_cast<DoCallFunctionNode*>(player.timers().m_doLaterNodes.removeAt(i)));
        else
            ++i;
    }
    ActionScriptStack& stack = player.stack();
    for (std::unique_ptr<DoCallFunctionNode>& call : calls) {
        // While scripts are aborted a call takes nothing and gives nothing back: the
        // arguments, which stay the node's, are not even put on the stack.
        if (!call->cancelled && !player.scriptRun().m_recursionLimitHit) {
            // Borrowed by the stack: the node keeps its counts until it goes.
            for (int32_t i = call->argc; i-- > 0;)
                stack.push(call->args[i]);
            ScriptObject* const receiver = call->thisObject.kind() == ScriptAtom::kObject ? call->thisObject.object() : nullptr;
            ScriptObject* const caller = call->caller.kind() == ScriptAtom::kObject ? call->caller.object() : nullptr;
            ScriptObject* const function = call->function.kind() == ScriptAtom::kObject ? call->function.object() : nullptr;
            if (player.scriptCalls().callMethod(receiver, caller ? caller->getDisplayObject() : nullptr, call->name, call->argc,
                                  call->construct, function, call->lookupFlags, false))
                player.abortPendingActions(1);
            stack.pop().release();
        }
        // Each node goes once its call is made, before the next call runs.
        call.reset();
    }
}

} // namespace vello
