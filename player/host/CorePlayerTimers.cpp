// The player's side of its timers, its deferred calls and the stream notices.
#include "player/host/ASyncManager.h"
#include "player/host/IntervalMgr.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/DeferredCalls.h"
#include "player/script2/ScriptServices.h"

#include "player/objects/ScriptObject.h"

#include "memory/GC.h"

#include <vector>

namespace vello {

void CorePlayer::releaseAtomArray(ScriptAtom*& atoms, size_t count, Gelmo::GC* gc)
{
    if (!atoms)
        return;
    for (size_t k = 0; k < count; ++k)
        atoms[k].release();
    if (gc && gc->ownsPage(atoms))
        gc->free(atoms);
    else
        freeAtomArray(atoms);
    atoms = nullptr;
}

DoCallFunctionNode::~DoCallFunctionNode()
{
    CorePlayer::releaseAtomArray(args, size_t(argc), gc());
    function.release();
    name.release();
    caller.release();
    thisObject.release();
}

bool CorePlayer::addDeferredCall(DoLaterNode* node)
{
    if (m_timers.m_doLaterNodes.size() >= TimerState::kMaxDeferredCalls)
        return false;
    return m_timers.m_doLaterNodes.add(node) >= 0;
}

void CorePlayer::cancelIntervalCompletions(const void* interval)
{
    for (int32_t i = 0; i < m_timers.m_doLaterNodes.size(); ++i) {
        auto* node = static_cast<DoLaterNode*>(m_timers.m_doLaterNodes.get(i));
        if (node->kind == DoLaterNode::kIntervalComplete && node->target == interval)
            node->cancelled = true;
    }
}

void CorePlayer::clearDeferredCalls()
{
    // The list holds its nodes as plain words: each removed node goes here.
    while (m_timers.m_doLaterNodes.size() > 0)
        delete static_cast<DoLaterNode*>(m_timers.m_doLaterNodes.removeAt(m_timers.m_doLaterNodes.size() - 1));
}

void replayDeferredCalls(CorePlayer& player)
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

bool CorePlayer::checkQuit()
{
    if (m_timers.m_intervalsRunning)
        return false;
    if (m_timers.m_quitRequested && !m_timers.m_quitHandled) {
        m_timers.m_quitHandled = true;
        // STAND-IN for the quit command: of all the content the player drops, its
        // timers.
        if (m_intervals)
            m_intervals->clear();
    }
    return m_timers.m_quitRequested;
}

void CorePlayer::updateViewsAfterScript()
{
    updateViewDisplays();
}

void CorePlayer::drainStreamNotices(std::unique_ptr<StreamNotice>& list, void*, bool closing)
{
    ASyncManager* const queue = m_globals ? m_globals->asyncManager : nullptr;
    while (std::unique_ptr<StreamNotice> notice = std::move(list)) {
        list = std::move(notice->next);
        if (!closing && queue) {
            if (NetworkASync* client = queue->findClient(notice->clientId))
                client->noticeStream();
        }
    }
}

} // namespace vello
