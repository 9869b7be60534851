// A player's small cache of decompressors, one per family (PCM, ADPCM, MP3, Nellymoser,
// Speex), for users that decode many short pieces of one stream, such as a net stream.
// A slot once filled is never replaced, so every code of a family shares it. Builds into
// the player: it creates through SoundHost::createSoundDecomp.
#pragma once

#include "media/audio/SoundDecomp.h"

#include <cstdint>
#include <memory>

namespace vello {

class SoundHost;

class SoundDecompSet {
public:
    explicit SoundDecompSet(SoundHost* player)
        : m_player(player)
    {
    }

    // The family's decompressor; when there is none yet and create is set, a new one made
    // by the player. Null for a code of no family.
    media::CSoundDecomp* get(uint32_t formatCode, bool create);
    bool contains(const media::CSoundDecomp* decomp) const;

private:
    enum Family { kPcm, kAdpcm, kMp3, kNelly, kSpeex, kFamilies, kNoFamily = kFamilies };
    static Family familyOf(uint32_t formatCode);

    SoundHost* m_player;
    std::unique_ptr<media::CSoundDecomp> m_slots[kFamilies];
};

} // namespace vello
