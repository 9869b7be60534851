#include "player/host/PlayerIntakeHost.h"

#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"

namespace vello {

void PlayerIntakeHost::setMovieSize(int32_t, int32_t, int32_t)
{
    m_player.m_movieReady = true;
}

void PlayerIntakeHost::onFirstFrameShown()
{
    // Refused while the movie is not ready; the intake tries again on later data.
    m_player.startPlayingOnce();
    m_player.abortPendingActions(0);
}

void PlayerIntakeHost::updateStageLayout(int32_t reason)
{
    if (DisplayList* stage = m_player.mainDisplayList())
        stage->updateStageLayout(reason);
}

} // namespace vello
