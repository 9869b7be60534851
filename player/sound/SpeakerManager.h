// The process's list of live audio players, in the platform globals: every `CoreSpeaker`
// adds itself when made and removes itself when destroyed, and the microphone asks whether
// any of them is playing (`allSilent`). It also holds where the players get their outputs.
#pragma once

#include "memory/CriticalSection.h"

namespace platform {
class SpeakerOutputFactory;
}

namespace vello {

class CoreSpeaker;

class CoreSpeakerManager {
public:
    CoreSpeakerManager() = default;
    virtual ~CoreSpeakerManager() = default;
    CoreSpeakerManager(const CoreSpeakerManager&) = delete;
    CoreSpeakerManager& operator=(const CoreSpeakerManager&) = delete;

    // Pushes at the head; unlinks (nothing when absent). Any thread.
    virtual void add(CoreSpeaker* speaker);
    virtual void remove(CoreSpeaker* speaker);
    // True when no listed speaker's last message carried audio; true for none.
    bool allSilent();

    CoreSpeaker* first() const { return m_speakers; }
    // Where the speakers' outputs come from; null: none can play.
    void setOutputs(platform::SpeakerOutputFactory* outputs) { m_outputs = outputs; }
    platform::SpeakerOutputFactory* outputs() const { return m_outputs; }

private:
    CoreSpeaker* m_speakers = nullptr;
    Gelmo::CriticalSection m_lock;
    platform::SpeakerOutputFactory* m_outputs = nullptr;
};

// The platform's manager: the core one as it is.
class CTSpeakerManager final : public CoreSpeakerManager {};

} // namespace vello
