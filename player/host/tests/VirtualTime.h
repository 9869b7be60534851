// The millisecond clock of the frame tests: a virtual microsecond count the test moves by
// hand, a pacer-thread body that idles while the test drives the passes itself, and the
// end of a test's player.
#pragma once

#include "player/host/CorePlayer.h"
#include "player/host/FramePacer.h"

#include "memory/GCRoot.h"
#include "memory/RuntimeClocks.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>

namespace vello::test {

inline uint64_t g_virtualMicroseconds = 0;

inline uint64_t virtualMicroseconds()
{
    return g_virtualMicroseconds;
}

inline double clockNow()
{
    return double(Gelmo::timerMilliseconds64());
}

inline void advanceClock(double milliseconds)
{
    g_virtualMicroseconds += uint64_t(std::llround(milliseconds * 1000.0));
}

// Starts the clock far from zero, where the pacer's initial times lie.
inline void startVirtualClock()
{
    g_virtualMicroseconds = 0;
    Gelmo::setTimerSource(&virtualMicroseconds);
    advanceClock(100'000);
}

inline void idleBody(FramePacer& pacer)
{
    while (!pacer.m_pacerQuit.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Shuts `player` down and destroys it; the root of its movie goes first, before the
// player's collector does.
inline void destroyTestPlayer(CorePlayer* player, std::unique_ptr<Gelmo::GCRoot>& movieRoot)
{
    movieRoot.reset();
    if (!player)
        return;
    player->m_rootMovie = nullptr;
    player->shutdown();
    CorePlayer::destroy(player);
}

} // namespace vello::test
