// Where a player is in its life: its construction's phases and shutdown, the playback
// flags the out-of-memory reaction reads and writes, the activity the host reports, the
// unloads deferred or suppressed during a teardown, and the ticks it ran.
#pragma once

#include <cstdint>

namespace vello {

struct LifeState {
    // The creator must destroy this player: its construction stopped after the first
    // phase because the heap had aborted.
    bool destroyPending() const { return m_destroyPending; }
    // The entry phase ran to its end.
    bool entryPhaseComplete() const { return m_entryPhaseComplete; }
    // Shutdown has released the record (the destructor then does not run it again).
    bool shutdownComplete() const { return m_released; }
    bool beingDestroyed() const { return m_beingDestroyed; }
    uint32_t ticksRun() const { return m_ticksRun; }

    double m_creationTime = 0;
    bool m_oomRegistered = false;
    bool m_destroyPending = false;
    bool m_entryPhaseComplete = false;
    bool m_released = false;
    bool m_beingDestroyed = false;
    // The process exits right after shutdown: the owned collector is not deleted.
    bool m_collectorLeftToExit = false;
    // Playback state the out-of-memory reaction reads and writes.
    bool m_moviePlaying = false;
    bool m_shutDown = false;
    bool m_playbackAborted = false;
    bool m_memoryPurgePending = false;
    bool m_abortReported = false;
    // Set while the reset destroys the display lists' content.
    bool m_tearingDown = false;
    bool m_unloadDeferred = false;
    bool m_suppressUnload = false;
    // The player's activity, and the host's as it last reported it.
    bool m_active = true;
    bool m_hostActive = false;
    int32_t m_suspendCount = 0;
    bool m_deviceRequestActive = false;
    int32_t m_blockCount = 0;
    uint32_t m_ticksRun = 0;
};

} // namespace vello
