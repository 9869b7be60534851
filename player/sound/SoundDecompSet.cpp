#include "player/sound/SoundDecompSet.h"

#include "player/sound/SoundHost.h"

#include <algorithm>

namespace vello {

using namespace media;

SoundDecompSet::Family SoundDecompSet::familyOf(uint32_t formatCode)
{
    switch (formatCode) {
    case kSoundPcmNative:
    case kSoundPcmLittle:
        return kPcm;
    case kSoundAdpcm:
        return kAdpcm;
    case kSoundMp3:
        return kMp3;
    case kSoundNelly16k:
    case kSoundNelly8k:
    case kSoundNelly:
        return kNelly;
    case kSoundSpeex:
        return kSpeex;
    default:
        return kNoFamily;
    }
}

CSoundDecomp* SoundDecompSet::get(uint32_t formatCode, bool create)
{
    const Family family = familyOf(formatCode);
    if (family == kNoFamily)
        return nullptr;
    std::unique_ptr<CSoundDecomp>& slot = m_slots[family];
    if (!slot && create && m_player)
        slot = m_player->createSoundDecomp(formatCode);
    return slot.get();
}

bool SoundDecompSet::contains(const CSoundDecomp* decomp) const
{
    return decomp && std::any_of(std::begin(m_slots), std::end(m_slots),
                                 [decomp](const std::unique_ptr<CSoundDecomp>& slot) { return slot.get() == decomp; });
}

} // namespace vello
