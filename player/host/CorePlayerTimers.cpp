// The player's side of its timers, its deferred calls and the stream notices.
#include "player/host/ASyncManager.h"
#include "player/host/AtomArrays.h"
#include "player/host/IntervalMgr.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/display/DisplayList.h"
#include "player/display/ThreadLists.h"
#include "player/script2/DeferredCalls.h"
#include "player/script2/ScriptServices.h"
#include "player/script3/BroadcastRegistries.h"
#include "player/script3/PlayerAvmCore.h"

#include "player/objects/ScriptObject.h"

#include "memory/GC.h"

#include <memory>
#include <vector>

namespace vello {

DoCallFunctionNode::~DoCallFunctionNode()
{
    AtomArrays::releaseAtomArray(args, size_t(argc), gc());
    function.release();
    name.release();
    caller.release();
    thisObject.release();
}

void PlayerTimers::cancelIntervalCompletions(const void* interval)
{
    for (int32_t i = 0; i < m_player.m_timers.m_doLaterNodes.size(); ++i) {
        auto* node = static_cast<DoLaterNode*>(m_player.m_timers.m_doLaterNodes.get(i));
        if (node->kind == DoLaterNode::kIntervalComplete && node->target == interval)
            node->cancelled = true;
    }
}

void PlayerTimers::clearDeferredCalls()
{
    // The list holds its nodes as plain words: a node taken off it is owned again, and goes.
    auto& nodes = m_player.m_timers.m_doLaterNodes;
    while (nodes.size() > 0)
        const std::unique_ptr<DoLaterNode> node(static_cast<DoLaterNode*>(nodes.removeAt(nodes.size() - 1)));
}

bool PlayerTimers::checkQuit()
{
    if (m_player.m_timers.m_intervalsRunning)
        return false;
    if (m_player.m_timers.m_quitRequested && !m_player.m_timers.m_quitHandled) {
        m_player.m_timers.m_quitHandled = true;
        // STAND-IN for the quit command: of all the content the player drops, its
        // timers.
        if (m_player.m_services.m_intervals)
            m_player.m_services.m_intervals->clear();
    }
    return m_player.m_timers.m_quitRequested;
}

void PlayerTimers::updateViewsAfterScript()
{
    m_player.updateViewDisplays();
}

void PlayerTimers::drainStreamNotices(std::unique_ptr<StreamNotice>& list, void*, bool closing)
{
    ASyncManager* const queue = m_player.existingMessageManager();
    while (std::unique_ptr<StreamNotice> notice = std::move(list)) {
        list = std::move(notice->next);
        if (!closing && queue) {
            if (NetworkASync* client = queue->findClient(notice->clientId))
                client->noticeStream();
        }
    }
}

// --- Unloading a movie ---

void PlayerTimers::releaseMovie(ScriptPlayer* movie)
{
    if (m_player.m_services.m_intervals)
        m_player.m_services.m_intervals->clearForMovie(movie);
    if (m_player.m_displayLists) {
        DisplayListManager::Cursor lists(*m_player.m_displayLists.get());
        while (DisplayList* list = lists.next())
            DisplayList::dropMovieListeners(list, &m_player, movie);
    }
    // The connections that would hold a movie's objects are not built yet.
    if (auto* core = dynamic_cast<ovrik::PlayerAvmCore*>(m_player.m_avmCore)) {
        removeUnloadedListeners(&m_player, core->activateListeners(), movie);
        removeUnloadedListeners(&m_player, core->deactivateListeners(), movie);
    }
}

} // namespace vello
