// When the player ticks: the frame timer and the frame schedule, the plan of the next
// wake-up, pause and resume, modal suspension and the playing counts. The pacer's own
// loop is in FramePacer.cpp.
#include "player/host/IntervalMgr.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/movie/ScriptPlayer.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"

#include "player/sound/PlatformSoundMix.h"

#include <algorithm>
#include <cmath>

namespace vello {

namespace {

constexpr double kHiddenActivityWindow = 500.0;
constexpr double kHiddenSoundWait = 100.0;
constexpr double kHiddenStreamWait = 200.0;
constexpr double kHiddenIdleWait = 500.0;
// A video restarts the timer when frames are slower than this.
constexpr int32_t kVideoRestartPeriodMs = 20;
// The diagnostics log of the player's life events.
constexpr int kLifeEventsLog = 2;

double clockNow()
{
    return double(Gelmo::timerMilliseconds64());
}

} // namespace

bool FramePacing::hasSendingLocalConnections() const
{
    const LocalConnectionService* const shared = m_player.m_services.m_localConnections.get();
    return shared && shared->hasQueuedMessages();
}

bool FramePacing::hasListeningLocalConnections() const
{
    const LocalConnectionService* const shared = m_player.m_services.m_localConnections.get();
    return shared && shared->hasConnections();
}

double FramePacing::rootFramePeriod() const
{
    return m_player.m_rootMovie ? m_player.m_rootMovie->framePeriod : 0.0;
}

bool FramePacing::startFrameTimer(int32_t periodMs)
{
    m_player.m_pacing.m_frameTimerPeriodMs = std::max(periodMs, 1);
    FramePacer& pacer = *m_player.m_pacing.m_pacer;
    pacer.m_framePeriod.store(rootFramePeriod(), std::memory_order_release);
    if (m_player.usesFramePacerThread() && m_player.m_pacing.m_pacerThread) {
        pacer.m_warmUpFrames.store(FramePacer::kWarmUpFrames, std::memory_order_release);
        pacer.m_requestingFrames.store(true, std::memory_order_release);
        m_player.startFramePacer(m_player.m_pacing.m_pacerBody);
        const double now = clockNow();
        m_player.m_pacing.m_scheduledFrameTime = now;
        pacer.m_nextFrameTime.store(
            m_player.m_timers.m_alignToRefresh ? FramePacer::refreshBoundaryAtOrBefore(now) : now,
            std::memory_order_release);
        planNextFrame();
        pacer.m_frameConsumed.signal();
        pacer.m_pacerWake.signal();
        return true;
    }
    bool started = true;
    if (m_player.m_pacing.m_platformTimerCount < 1) {
        started =
            m_player.startPlatformFrameTimer(m_player.m_pacing.m_frameTimerPeriodMs, PacingState::kPlatformTimerHint);
        if (started)
            ++m_player.m_pacing.m_platformTimerCount;
    }
    const double now = clockNow();
    m_player.m_pacing.m_scheduledFrameTime = now;
    pacer.m_nextFrameTime.store(now, std::memory_order_release);
    return started;
}

bool FramePacing::startFrameTimerAtMovieRate()
{
    if (!m_player.m_pacing.m_movieReady)
        return false;
    // Ties to even, as the default rounding mode rounds.
    const int32_t period = int32_t(std::nearbyint(rootFramePeriod()));
    return startFrameTimer(std::max(period, 1));
}

void FramePacing::stopFrameTimer()
{
    if (m_player.usesFramePacerThread() && m_player.m_pacing.m_pacerThread) {
        // The thread idles in long waits and asks for nothing.
        m_player.m_pacing.m_pacer->m_requestingFrames.store(false, std::memory_order_release);
        m_player.m_pacing.m_pacer->m_frameConsumed.signal();
        return;
    }
    if (m_player.m_pacing.m_platformTimerCount > 0) {
        m_player.stopPlatformFrameTimer();
        --m_player.m_pacing.m_platformTimerCount;
    }
}

bool FramePacing::startPlayingOnce()
{
    if (m_player.m_life.m_moviePlaying)
        return true;
    if (!startFrameTimerAtMovieRate())
        return false;
    m_player.m_life.m_moviePlaying = true;
    const double now = clockNow();
    m_player.m_pacing.m_pacer->m_tickTime.store(now, std::memory_order_release);
    m_player.m_pacing.m_scheduledFrameTime = now;
    m_player.m_pacing.m_pacer->m_nextFrameTime.store(now, std::memory_order_release);
    // Frame timing reads the millisecond timer (the same clock, modulo 2^31).
    const auto start = int32_t(Gelmo::timerMilliseconds());
    m_player.m_pacing.m_frameStartTime = start;
    m_player.m_timing.m_previousFrameStart = start;
    m_player.m_timing.m_renderLevel = 8;
    m_player.m_timing.m_renderInterval = 0;
    m_player.m_timing.m_statistics.skippedUpdates = 0;
    m_player.m_timing.m_nextAdaptation = start + PlayerTiming::kAdaptationPeriodMs;
    // The first frame is due one period from now.
    m_player.m_pacing.m_framesToAdvance = 1;
    advanceFrameSchedule();
    m_player.m_pacing.m_framesToAdvance = 0;
    return true;
}

void FramePacing::advanceFrameSchedule()
{
    double period = rootFramePeriod();
    if (m_player.m_timers.m_alignToRefresh)
        period = std::max(period, FramePacer::kRefreshPeriod);
    double scheduled = m_player.m_pacing.m_scheduledFrameTime + double(m_player.m_pacing.m_framesToAdvance) * period;
    m_player.m_pacing.m_scheduledFrameTime = scheduled;
    // More than two periods off either way: no burst of missed frames, and a schedule
    // far ahead (after a rate change) comes back.
    const double tick = m_player.m_pacing.m_pacer->m_tickTime.load(std::memory_order_acquire);
    if (tick > scheduled + 2 * period || tick < scheduled - 2 * period) {
        scheduled = tick;
        m_player.m_pacing.m_scheduledFrameTime = tick;
    }
    if (!m_player.m_timers.m_alignToRefresh)
        m_player.m_pacing.m_pacer->m_nextFrameTime.store(scheduled, std::memory_order_release);
    else if (scheduled >= tick)
        m_player.m_pacing.m_pacer->m_nextFrameTime.store(FramePacer::refreshBoundaryAtOrBefore(scheduled),
                                                         std::memory_order_release);
}

double FramePacing::netStreamDueTime() const
{
    NetConnectionService* const connections = m_player.m_services.m_rtmpConnections.get();
    if (!connections)
        return Gelmo::kNoDeadline;
    // The connections answer 4,294,967,295 when no stream qualifies.
    const double due = connections->earliestStreamDeadline();
    return due >= 4294967295.0 ? Gelmo::kNoDeadline : due;
}

int32_t FramePacing::playingNetStreamCount() const
{
    NetConnectionService* const connections = m_player.m_services.m_rtmpConnections.get();
    return connections ? connections->countActiveStreams() : 0;
}

void FramePacing::planNextFrame()
{
    FramePacer& pacer = *m_player.m_pacing.m_pacer;
    if (m_player.m_life.m_shutDown) {
        pacer.m_wakeTime.store(Gelmo::kNoDeadline, std::memory_order_release);
        return;
    }
    const bool visible = m_player.isPlayerVisible();
    pacer.m_playerVisible.store(visible, std::memory_order_release);
    if (!visible) {
        // No deadline: the pacer throttles.
        pacer.m_wakeTime.store(Gelmo::kNoDeadline, std::memory_order_release);
        return;
    }
    double wake = Gelmo::kNoDeadline;
    {
        Gelmo::CriticalSectionGuard guard(pacer.m_pacingLock);
        const double due = netStreamDueTime();
        m_player.m_pacing.m_hasStreamDeadline = due != Gelmo::kNoDeadline;
        wake = std::min(wake, due);
    }
    const double now = clockNow();
    const double requested = m_player.m_pacing.m_requestedWakeTime;
    if (requested > 0) {
        wake = std::min(wake, requested);
        // Taken by the first plan at or after its time.
        if (requested <= now)
            m_player.m_pacing.m_requestedWakeTime = -1.0;
    }
    if (m_player.m_services.m_intervals)
        wake = std::min(wake, m_player.m_services.m_intervals->nextDueTime());
    if (hasSendingLocalConnections()
        || (hasListeningLocalConnections()
            && now - pacer.m_lastLocalConnectionActivity.load(std::memory_order_acquire) < FramePacer::kRefreshPeriod))
        wake = std::min(wake, FramePacer::nextRefreshBoundary(now));
    // A deadline not after the current tick: the next refresh.
    if (wake <= pacer.m_tickTime.load(std::memory_order_acquire))
        wake = FramePacer::nextRefreshBoundary(now);
    pacer.m_wakeTime.store(wake, std::memory_order_release);
    if (wake < pacer.m_nextFrameTime.load(std::memory_order_acquire))
        pacer.m_pacerWake.signal();
}

double FramePacing::throttleHiddenWait(double now, double wait)
{
    const FramePacer& pacer = *m_player.m_pacing.m_pacer;
    if (now - pacer.m_lastAudioActivity.load(std::memory_order_acquire) < kHiddenActivityWindow
        || now - pacer.m_lastCameraActivity.load(std::memory_order_acquire) < kHiddenActivityWindow)
        return wait;
    const CoreGlobals* globals = m_player.globals();
    if (globals && globals->soundMix && globals->soundMix->hasPlayerChannels(&m_player))
        return std::max(wait, kHiddenSoundWait);
    Gelmo::CriticalSectionGuard guard(m_player.m_pacing.m_pacer->m_pacingLock);
    return std::max(wait, playingNetStreamCount() > 0 ? kHiddenStreamWait : kHiddenIdleWait);
}

void CorePlayer::signalWakeUp()
{
    m_pacing.m_pacer->signalWakeUp();
}

void FramePacing::requestWakeAt(double time)
{
    double& requested = m_player.m_pacing.m_requestedWakeTime;
    requested = requested < 0 ? time : std::min(requested, time);
}

void FramePacing::noteAudioActivity()
{
    std::atomic<double>& last = m_player.m_pacing.m_pacer->m_lastAudioActivity;
    last.store(std::max(last.load(std::memory_order_acquire), clockNow()), std::memory_order_release);
}

void FramePacing::purgeCaches()
{
    // STAND-IN for the display list's cached surfaces, which are not rendered yet: the
    // bitmap cache alone.
    m_player.m_render.m_bitmapStoreCache.purge();
}

void FramePacing::runPendingPurge()
{
    if (!m_player.m_life.m_memoryPurgePending)
        return;
    purgeCaches();
    m_player.m_life.m_memoryPurgePending = false;
    if (m_player.m_globals)
        m_player.m_globals->handleMemoryPressure();
}

void FramePacing::pausePlayerSounds()
{
    m_player.sound().m_soundsPaused.store(1, std::memory_order_relaxed);
    if (m_player.m_globals && m_player.m_globals->soundMix)
        m_player.m_globals->soundMix->pausePlayer(&m_player);
}

void FramePacing::resumePlayerSounds()
{
    m_player.sound().m_soundsPaused.store(0, std::memory_order_relaxed);
    if (m_player.m_globals && m_player.m_globals->soundMix)
        m_player.m_globals->soundMix->resumePlayer(&m_player);
}

void CorePlayer::pause()
{
    framePacing().runPendingPurge();
    framePacing().pausePlayerSounds();
    framePacing().stopFrameTimer();
    if (m_globals)
        m_globals->logToFile(kLifeEventsLog, "Player paused [%s]\r\n", framePacing().movieNameForLog().c_str());
    m_pacing.m_paused = true;
}

void CorePlayer::resume()
{
    if (!m_pacing.m_paused)
        return;
    m_pacing.m_paused = false;
    framePacing().startFrameTimerAtMovieRate();
    framePacing().resumePlayerSounds();
    if (m_globals)
        m_globals->logToFile(kLifeEventsLog, "Player resumed [%s]\r\n", framePacing().movieNameForLog().c_str());
}

void FramePacing::setScriptTimerPaused(bool paused)
{
    if (auto* core = dynamic_cast<ovrik::PlayerAvmCore*>(m_player.m_avmCore)) {
        if (paused)
            core->pauseScriptTimer();
        else
            core->resumeScriptTimer();
    }
}

void FramePacing::beginModalSuspend()
{
    if (m_player.m_pacing.m_modalSuspendCount == 0 && m_player.m_avmCore) {
        setScriptTimerPaused(true);
        stopFrameTimer();
    }
    ++m_player.m_pacing.m_modalSuspendCount;
}

void FramePacing::endModalSuspend()
{
    --m_player.m_pacing.m_modalSuspendCount;
    if (m_player.m_pacing.m_modalSuspendCount == 0 && m_player.m_avmCore) {
        startFrameTimerAtMovieRate();
        setScriptTimerPaused(false);
    }
}

void FramePacing::videoPlayingChanged(bool playing)
{
    adjustPlayingCount(playing, &m_player.m_pacing.m_playingVideoCount);
    // Each restart begins a new warm-up.
    const auto restart = [this] {
        stopFrameTimer();
        startFrameTimerAtMovieRate();
    };
    if (m_player.m_pacing.m_playingVideoCount > 0) {
        if (int32_t(rootFramePeriod()) > kVideoRestartPeriodMs) {
            m_player.m_pacing.m_videoRestartRaised = 1;
            restart();
        }
    } else if (m_player.m_pacing.m_playingVideoCount == 0 && m_player.m_pacing.m_videoRestartRaised != 0) {
        m_player.m_pacing.m_videoRestartRaised = 0;
        restart();
    }
}

void FramePacing::soundPlayingChanged(bool playing)
{
    adjustPlayingCount(playing, &m_player.m_pacing.m_playingSoundCount);
}

void FramePacing::adjustPlayingCount(bool increase, int32_t* counter)
{
    *counter += increase ? 1 : -1;
}

std::string FramePacing::movieNameForLog() const
{
    const std::string* url = m_player.m_rootMovie ? &m_player.m_rootMovie->url : nullptr;
    const size_t slash = url ? url->rfind('/') : std::string::npos;
    if (slash == std::string::npos)
        return "Unknown";
    return url->substr(slash + 1);
}

void FramePacing::stopPlaying()
{
    runPendingPurge();
    stopFrameTimer();
    m_player.m_life.m_moviePlaying = false;
    // Dropped unless the statistics log is on.
    writeStatisticsLine();
}

} // namespace vello
