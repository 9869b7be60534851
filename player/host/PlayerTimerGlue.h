// The glue between the player's frames and the main run loop: it runs one frame when
// asked on the main thread and owns the player's two run-loop timers, a frame timer and
// a 0.25-second network timer. Once its timers are killed no timer call runs a frame or
// a network pass again, although the network timer can still be scheduled.
//
// Frames reach `doPlay` from the pacing thread's frame request, or headless from the
// frame timer the player starts as its platform timer (the clock is virtual there).
#pragma once

#include "platform/Ref.h"

namespace platform {
class RunLoop;
class Timer;
} // namespace platform

namespace vello {

class LinuxPlayer;

class PlayerTimerGlue {
public:
    static constexpr double kNetworkIntervalSeconds = 0.25;

    PlayerTimerGlue(LinuxPlayer& player, platform::RunLoop& loop);
    // Both timers stop.
    ~PlayerTimerGlue();
    PlayerTimerGlue(const PlayerTimerGlue&) = delete;
    PlayerTimerGlue& operator=(const PlayerTimerGlue&) = delete;

    // A repeating frame timer of `ms` milliseconds (at least 1) in place of the running
    // one; true.
    bool startPlayTimerWithMilliseconds(double ms);
    void stopPlayTimer();
    // A repeating network timer; true. Its only caller starts it once per player.
    bool startNetworkTimer();
    void stopNetworkTimer();
    // Final: both timers stop and later timer calls do nothing.
    void killTimers();

    bool playTimerRunning() const { return static_cast<bool>(m_playTimer); }
    bool networkTimerRunning() const { return static_cast<bool>(m_networkTimer); }
    bool timersKilled() const { return m_killed; }

    // One frame of the player, unless the timers were killed.
    void doPlay();
    // One socket pass under the entry protocol, while the network timer runs.
    void doNetwork();

private:
    LinuxPlayer& m_player;
    platform::RunLoop& m_loop;
    platform::Ref<platform::Timer> m_playTimer;
    platform::Ref<platform::Timer> m_networkTimer;
    bool m_killed = false;
};

} // namespace vello
