// What the player keeps of its frame pacing: the frame timer and its schedule, the
// pacer's shared block and thread, the tick's clock reading, the wake-up requests and the
// counts of what plays, and the pause.
#pragma once

#include "player/host/FramePacer.h"

#include "memory/TSafeThread.h"

#include <cstdint>
#include <memory>

namespace vello {

class CorePlayer;

struct PacingState {
    // The pacer's block belongs to `player`.
    explicit PacingState(CorePlayer* player)
        : m_pacer(std::make_shared<FramePacer>(player))
    {
    }
    PacingState(const PacingState&) = delete;
    PacingState& operator=(const PacingState&) = delete;

    FramePacer* framePacer() const { return m_pacer.get(); }
    Gelmo::TSafeThread* pacerThread() const { return m_pacerThread.get(); }

    // The second value handed to the platform frame timer (hosts may ignore it).
    static constexpr int32_t kPlatformTimerHint = 400;
    int32_t m_modalSuspendCount = 0;
    // The running frame timer's period, whole milliseconds, at least 1.
    int32_t m_frameTimerPeriodMs = 1;
    // The root movie's header is known, so its frame period can be used.
    bool m_movieReady = false;
    // Platform timers started and not stopped (0 or 1).
    int32_t m_platformTimerCount = 0;
    // A wake-up time a sound channel asked for; -1: none.
    double m_requestedWakeTime = -1.0;
    bool m_hasStreamDeadline = false;
    int32_t m_playingVideoCount = 0;
    int32_t m_playingSoundCount = 0;
    int32_t m_videoRestartRaised = 0;
    // The ideal time of the next frame (when it is due and the tick time are the pacer's).
    double m_scheduledFrameTime = 0;
    int32_t m_framesToAdvance = 0;
    int32_t m_frameStartTime = 0;
    int32_t m_framePeriodMs = 0;
    bool m_frameClockStarted = false;
    // The pacer's members, shared with its thread; the thread object is the player's.
    std::shared_ptr<FramePacer> m_pacer;
    std::unique_ptr<Gelmo::TSafeThread> m_pacerThread;
    bool m_inTick = false;
    double m_cameraFrameTime = 0;
    // The clock reading of the tick's services (ms of the 64-bit clock).
    double m_tickTime = 0;
    bool m_paused = false;
    bool m_limitFrameRate = false;
    // The pacer thread's body; tests put another here.
    FramePacer::Body m_pacerBody = &FramePacer::framePacerThreadEntry;
};

} // namespace vello
