#include "player/host/PlayerTimerGlue.h"

#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerEntry.h"

#include "platform/RunLoop.h"
#include "platform/Timer.h"

#include <algorithm>

namespace vello {

PlayerTimerGlue::PlayerTimerGlue(LinuxPlayer& player, platform::RunLoop& loop)
    : m_player(player)
    , m_loop(loop)
{
}

PlayerTimerGlue::~PlayerTimerGlue()
{
    stopPlayTimer();
    stopNetworkTimer();
}

bool PlayerTimerGlue::startPlayTimerWithMilliseconds(double ms)
{
    stopPlayTimer();
    m_playTimer = platform::Timer::schedule(m_loop, std::max(ms, 1.0) / 1000.0, true,
                                            [this](platform::Timer&) { doPlay(); });
    return true;
}

void PlayerTimerGlue::stopPlayTimer()
{
    if (m_playTimer) {
        m_playTimer->invalidate();
        m_playTimer = nullptr;
    }
}

bool PlayerTimerGlue::startNetworkTimer()
{
    m_networkTimer = platform::Timer::schedule(m_loop, kNetworkIntervalSeconds, true,
                                               [this](platform::Timer&) { doNetwork(); });
    return true;
}

void PlayerTimerGlue::stopNetworkTimer()
{
    if (m_networkTimer) {
        m_networkTimer->invalidate();
        m_networkTimer = nullptr;
    }
}

void PlayerTimerGlue::killTimers()
{
    m_killed = true;
    stopNetworkTimer();
    stopPlayTimer();
}

void PlayerTimerGlue::doPlay()
{
    if (m_killed)
        return;
    if (m_player.shouldDestroyAfterAbort()) {
        // This glue goes with the player.
        m_player.destroyAfterAbort();
        return;
    }
    // The frame's tick takes the entry protocol itself; what follows it is the host's.
    m_player.runFrame();
}

void PlayerTimerGlue::doNetwork()
{
    if (!m_networkTimer || m_killed)
        return;
    // The entry tears the player down instead after an out-of-memory abort.
    runPlayerEntry(&m_player, [this] { m_player.serviceSockets(); });
}

} // namespace vello
