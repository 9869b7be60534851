#include "player/sound/SpeakerManager.h"

#include "player/sound/CoreSpeaker.h"

namespace vello {

void CoreSpeakerManager::add(CoreSpeaker* speaker)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    speaker->m_managerNext = m_speakers;
    m_speakers = speaker;
}

void CoreSpeakerManager::remove(CoreSpeaker* speaker)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    for (CoreSpeaker** link = &m_speakers; *link; link = &(*link)->m_managerNext) {
        if (*link == speaker) {
            *link = speaker->m_managerNext;
            speaker->m_managerNext = nullptr;
            return;
        }
    }
}

bool CoreSpeakerManager::allSilent()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    for (CoreSpeaker* speaker = m_speakers; speaker; speaker = speaker->m_managerNext) {
        Gelmo::CriticalSectionGuard speakerGuard(speaker->lock());
        if (!speaker->lastWasEmpty())
            return false;
    }
    return true;
}

} // namespace vello
