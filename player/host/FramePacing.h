// When the player ticks and what each display update measures: the frame timer and the
// frame schedule, the plan of the next wake-up, modal suspension and the playing counts
// (CorePlayerPacing.cpp), and the running averages, the adaptive render rate and the
// statistics line (FrameTiming.cpp). A service of the player, reached through
// `CorePlayer::framePacing()`; its state is the player's PacingState and PlayerTiming.
#pragma once

#include "memory/RuntimeClocks.h"

#include <cstdint>
#include <string>

namespace vello {

class CorePlayer;

class FramePacing {
public:
    explicit FramePacing(CorePlayer& player)
        : m_player(player)
    {
    }
    FramePacing(const FramePacing&) = delete;
    FramePacing& operator=(const FramePacing&) = delete;

    // Starts (or restarts) frame pacing at a period: the pacer thread when the host
    // uses one, else the platform timer. Each start resets the schedule to now.
    bool startFrameTimer(int32_t periodMs);
    // At the root movie's rate; false while the movie is not ready.
    bool startFrameTimerAtMovieRate();
    void stopFrameTimer();
    // The first time the root movie can play: the timer starts and the first frame is
    // due one period later. False while it cannot.
    bool startPlayingOnce();
    // Moves the schedule on by `m_framesToAdvance` periods; a schedule more than two
    // periods off the tick time starts again from it.
    void advanceFrameSchedule();
    // Main thread: the earliest deadline of the other services becomes the pacer's
    // wake time; a pacer waiting for a later frame re-plans.
    void planNextFrame();
    double throttleHiddenWait(double now, double wait);
    // A tick no later than `time`.
    void requestWakeAt(double time);
    // A tick as soon as the pacer plans the next one.
    void requestWakeNow() { requestWakeAt(double(Gelmo::timerMilliseconds64())); }
    void noteAudioActivity();
    // Brackets a modal dialog that blocks the main thread; they nest.
    void beginModalSuspend();
    void endModalSuspend();
    void videoPlayingChanged(bool playing);
    void soundPlayingChanged(bool playing);
    static void adjustPlayingCount(bool increase, int32_t* counter);
    // The root movie's URL after its last "/", or "Unknown".
    std::string movieNameForLog() const;
    // Stops playing (a pending purge runs first).
    void stopPlaying();
    // The display caches and the bitmap cache dropped.
    void purgeCaches();
    // A purge the out-of-memory reaction left pending, with the memory-pressure pass.
    void runPendingPurge();
    // The root movie's frame period in milliseconds; 0 without a root movie.
    double rootFramePeriod() const;
    // Holds or releases the script time-out clock of the player's core.
    void setScriptTimerPaused(bool paused);
    // The earliest due time of the player's net streams (none without one), and the
    // count of its playing net streams.
    double netStreamDueTime() const;
    int32_t playingNetStreamCount() const;
    // Whether the shared local-connection manager has queued messages, or listening
    // connections; the per-user one does not shorten the wait.
    bool hasSendingLocalConnections() const;
    bool hasListeningLocalConnections() const;
    // The player's channels stop advancing (its sounds-paused flag) and the mixer's
    // output closes when they are all it plays; the resume clears the flag and opens
    // the output again for them, fading in.
    void pausePlayerSounds();
    void resumePlayerSounds();

    // Frame timing: running averages, the adaptive render rate and the statistics line.
    // The display update hands the dirty regions to the views (or skips, within the
    // render interval) and takes the averages and statistics.
    void updateDisplay();
    void adaptRenderRate();
    void writeStatisticsLine();
    // The statistics line's render mode: "gpu" while the main display list draws
    // through a render interface, else "cpu".
    const char* statisticsRenderMode() const;

private:
    CorePlayer& m_player;
};

} // namespace vello
