#include "player/host/CorePlayer.h"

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
