#include "player/host/CorePlayer.h"

#include "player/host/CoreGlobals.h"
#include "player/host/SettingsManager.h"
#include "player/objects/ScriptAtom.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"

namespace vello {

void ParkedSounds::releasePlayerSounds()
{
    if (m_player.m_globals && m_player.m_globals->soundMix)
        m_player.m_globals->soundMix->stopPlayerChannels(&m_player);
    releaseParkedSounds();
}

void ParkedSounds::releaseParkedSounds()
{
    while (CSoundChannel* taken = m_player.takeCompletedChannel()) {
        // The list's reference, dropped at the end of the step.
        const CountedPtr<CSoundChannel> channel = CountedPtr<CSoundChannel>::adopt(taken);
        channel->m_scriptChannel = nullptr;
    }
}

void CorePlayer::readSetting(const char* name, ScriptAtom& out)
{
    if (SettingsManager* settings = m_settings.get())
        settings->getValue(name, out);
    else
        out.setUndefined();
}

void ParkedSounds::serviceCompletedSounds()
{
    m_player.frameTick().dispatchSoundCompletions();
}

} // namespace vello
