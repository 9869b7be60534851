// The player's side of the entry protocol (its teardown after an out-of-memory abort)
// and the discarding of the actions queued for after the frame.
#include "player/host/CorePlayer.h"
#include "player/host/InertServices.h"

#include "player/host/PlayerStandIns.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

namespace vello {

void CorePlayer::adoptCollector(std::unique_ptr<Gelmo::GC> gc)
{
    TARMO_ASSERT(gc.get() == m_gc);
    m_ownedGC = std::move(gc);
}

bool CorePlayer::shouldDestroyAfterAbort() const
{
    const Gelmo::GCHeap* heap = Gelmo::GCHeap::instance();
    return heap && heap->status() == Gelmo::MemoryStatus::Aborted && !m_life.m_beingDestroyed
        && !Gelmo::HeapEntryRecord::current();
}

void CorePlayer::destroyAfterAbort()
{
    Gelmo::GC* const gc = m_gc;
    platform::vmpi_spin_lock_t& lock = Gelmo::GCHeap::globalLock();
    platform::OSSpinLockLock(&lock);
    Gelmo::runEntered(
        [this, gc] {
            Gelmo::GCAutoEnter enter(gc);
            m_life.m_beingDestroyed = true;
            // The collector outlives the player it served until this entry leaves it.
            std::unique_ptr<Gelmo::GC> collector = std::move(m_ownedGC);
            destroy();
            enter.leave();
        },
        gc, [&lock] { platform::OSSpinLockUnlock(&lock); });
}

void CorePlayer::destroy()
{
    // The player ends itself: a host whose player class ends otherwise overrides this.
    delete this;
}

void CorePlayer::destroy(CorePlayer* player)
{
    if (player)
        player->destroy();
}

void CorePlayer::clearActionLists()
{
    for (const std::unique_ptr<ActionList>& list : m_actionLists) {
        if (list)
            list->clear();
    }
}

bool CorePlayer::abortPendingActions(int)
{
    if (m_doActions && m_doActions->hasPendingActions())
        return false;
    clearActionLists();
    return true;
}

bool CorePlayer::doActionsPending() const
{
    return m_doActions && m_doActions->hasPendingActions();
}

bool CorePlayer::doActionsActive() const
{
    return m_doActions && m_doActions->isActive();
}

void CorePlayer::afterPlayStep()
{
    if (m_version.rootSwfVersion() >= 6)
        abortPendingActions(0);
}

} // namespace vello
