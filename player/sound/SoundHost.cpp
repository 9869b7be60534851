#include "player/sound/SoundHost.h"

#include "player/objects/ScriptAtom.h"
#include "player/sound/SoundChannel.h"

#include "media/audio/SoundDecomp.h"

namespace vello {

std::unique_ptr<media::CSoundDecomp> SoundHost::platformSoundDecomp(uint32_t /*formatCode*/)
{
    return nullptr;
}

void SoundHost::readSetting(const char* /*name*/, ScriptAtom& out) { out.setUndefined(); }

std::unique_ptr<media::CSoundDecomp> SoundHost::createSoundDecomp(uint32_t formatCode)
{
    if (std::unique_ptr<media::CSoundDecomp> decomp = platformSoundDecomp(formatCode))
        return decomp;
    return media::CSoundDecomp::create(formatCode);
}

// ---- The player's parked channels.

void SoundHost::addCompletedSound(CSoundChannel* channel)
{
    Gelmo::CriticalSectionGuard guard(m_sound.m_completedLock);
    channel->setNext(m_sound.m_completedSounds);
    m_sound.m_completedSounds = channel;
}

CSoundChannel* SoundHost::takeCompletedChannel()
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

} // namespace vello
