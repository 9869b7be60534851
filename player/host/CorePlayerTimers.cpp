// The player's side of its timers, its deferred calls and the stream notices.
#include "player/core/ASyncManager.h"
#include "player/core/IntervalMgr.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/DeferredCalls.h"

#include "memory/GC.h"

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
    if (m_doLaterNodes.size() >= kMaxDeferredCalls)
        return false;
    return m_doLaterNodes.add(node) >= 0;
}

void CorePlayer::cancelIntervalCompletions(const void* interval)
{
    for (int32_t i = 0; i < m_doLaterNodes.size(); ++i) {
        auto* node = static_cast<DoLaterNode*>(m_doLaterNodes.get(i));
        if (node->kind == DoLaterNode::kIntervalComplete && node->target == interval)
            node->cancelled = true;
    }
}

void CorePlayer::clearDeferredCalls()
{
    while (m_doLaterNodes.size() > 0)
        delete static_cast<DoLaterNode*>(m_doLaterNodes.removeAt(m_doLaterNodes.size() - 1));
}

bool CorePlayer::checkQuit()
{
    if (m_intervalsRunning)
        return false;
    if (m_quitRequested && !m_quitHandled) {
        m_quitHandled = true;
        // STAND-IN until the quit command lands: of all the content the player drops,
        // its timers.
        if (m_intervals)
            m_intervals->clear();
    }
    return m_quitRequested;
}

void CorePlayer::updateViewsAfterScript()
{
    if (m_updateViews)
        m_updateViews();
}

void CorePlayer::releaseMovie(ScriptPlayer* movie)
{
    if (m_intervals)
        m_intervals->clearForMovie(movie);
}

void CorePlayer::drainStreamNotices(StreamNotice*& list, void*, bool closing)
{
    ASyncManager* const queue = m_globals ? m_globals->asyncManager : nullptr;
    while (StreamNotice* notice = list) {
        list = notice->next;
        if (!closing && queue) {
            if (NetworkASync* client = queue->findClient(notice->clientId))
                client->noticeStream();
        }
        delete notice;
    }
}

} // namespace vello
