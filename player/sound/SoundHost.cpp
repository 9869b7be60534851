#include "player/sound/SoundHost.h"

#include "player/objects/ScriptAtom.h"
#include "player/sound/SoundChannel.h"

#include "media/audio/SoundDecomp.h"

#include <cmath>

namespace vello {

std::unique_ptr<media::CSoundDecomp> SoundHost::platformSoundDecomp(uint32_t /*formatCode*/)
{
    return nullptr;
}

void SoundHost::readSetting(const char* /*name*/, ScriptAtom& out) { out.setUndefined(); }

int32_t SoundHost::readIntegerSetting(const char* name)
{
    ScriptAtom value;
    readSetting(name, value);
    const double number = value.tag() == ScriptAtom::kInteger ? value.intValue() : toNumber(value);
    value.release();
    // Unset or not a number: 0, as a setting read as an integer gives.
    return std::isfinite(number) ? int32_t(int64_t(number)) : 0;
}

bool SoundHost::readBooleanSetting(const char* name)
{
    ScriptAtom value;
    readSetting(name, value);
    const bool result = toBoolean(value);
    value.release();
    return result;
}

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

void SoundHost::forgetCompletedSoundObject(const ScriptSoundObject* object)
{
    Gelmo::CriticalSectionGuard guard(m_sound.m_completedLock);
    for (CSoundChannel* channel = m_sound.m_completedSounds; channel; channel = channel->next()) {
        if (channel->m_soundObject == object)
            channel->m_soundObject = nullptr;
    }
}

} // namespace vello
