#include "player/host/CorePlayer.h"

#include "player/host/CoreGlobals.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"

namespace vello {

void CorePlayer::releasePlayerSounds()
{
    if (m_globals && m_globals->soundMix)
        m_globals->soundMix->stopPlayerChannels(this);
    releaseParkedSounds();
}

void CorePlayer::releaseParkedSounds()
{
    while (CSoundChannel* taken = takeCompletedChannel()) {
        // The list's reference, dropped at the end of the step.
        const CountedPtr<CSoundChannel> channel = CountedPtr<CSoundChannel>::adopt(taken);
        channel->m_scriptChannel = nullptr;
    }
}

void CorePlayer::serviceCompletedSounds()
{
    m_frameTick.dispatchSoundCompletions();
}

} // namespace vello
