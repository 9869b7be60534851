#include "player/host/CorePlayer.h"

#include "player/host/CoreGlobals.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"

#include "media/audio/SoundDecomp.h"

namespace vello {

std::unique_ptr<media::CSoundDecomp> CorePlayer::platformSoundDecomp(uint32_t /*formatCode*/)
{
    return nullptr;
}

std::unique_ptr<media::CSoundDecomp> CorePlayer::createSoundDecomp(uint32_t formatCode)
{
    if (std::unique_ptr<media::CSoundDecomp> decomp = platformSoundDecomp(formatCode))
        return decomp;
    return media::CSoundDecomp::create(formatCode);
}

} // namespace vello

// ---- The player's parked channels.

namespace vello {

void CorePlayer::addCompletedSound(CSoundChannel* channel)
{
    Gelmo::CriticalSectionGuard guard(m_sound.m_completedLock);
    channel->setNext(m_sound.m_completedSounds);
    m_sound.m_completedSounds = channel;
}

CSoundChannel* CorePlayer::takeCompletedChannel()
{
    // The section registers itself with this thread's heap entry at the outermost enter,
    // so an out-of-memory abort that unwinds through here gives it back.
    Gelmo::CriticalSectionGuard guard(m_sound.m_completedLock);
    CSoundChannel* channel = m_sound.m_completedSounds;
    if (channel) {
        m_sound.m_completedSounds = channel->next();
        channel->setNext(nullptr);
    }
    return channel;
}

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
    dispatchSoundCompletions();
}

} // namespace vello
