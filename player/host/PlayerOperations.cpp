// The player's operation groups, made over the player's own records.
#include "player/host/PlayerOperations.h"

#include "player/host/CorePlayer.h"

namespace vello {

PlayerOperations::PlayerOperations(CorePlayer& player)
    : m_parkedSounds(player)
    , m_checks(player)
    , m_frameTick(player)
    , m_movieReset(player)
    , m_playerTimers(player)
    , m_framePacing(player)
    , m_movieLoading(player)
    , m_stageQuality(player)
    , m_textScratch(player.m_render, &player)
    , m_debuggerNotices(player)
    , m_statistics(player.m_timing, player.m_pacing, player.m_heap, player)
    , m_urlRequests(player)
    , m_urlStreamQueue(player)
{
}

} // namespace vello
