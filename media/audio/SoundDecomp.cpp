#include "media/audio/SoundDecomp.h"

#include "media/audio/AdpcmDecomp.h"
#include "media/audio/Mp3Decomp.h"
#include "media/audio/NellyDecomp.h"
#include "media/audio/PCMDecomp.h"
#include "media/audio/ScriptDecomp.h"
#include "media/audio/SpeexDecomp.h"
#include "memory/SystemAlloc.h"

#include <algorithm>

namespace media {

using namespace Gelmo;

std::unique_ptr<CSoundDecomp> CSoundDecomp::create(uint32_t formatCode)
{
    switch (formatCode) {
    case kSoundPcmNative:
    case kSoundPcmLittle:
        return std::make_unique<CPCMDecomp>();
    case kSoundAdpcm:
        return std::make_unique<CAdpcmDecomp>();
    case kSoundMp3:
        return std::make_unique<CMp3Decomp>();
    case kSoundNelly16k:
    case kSoundNelly8k:
    case kSoundNelly:
        return std::make_unique<CNellyDecomp>();
    case kSoundSpeex:
        return std::make_unique<CSpeexDecomp>();
    case kSoundScript:
        return std::make_unique<CScriptDecomp>();
    default:
        return nullptr;
    }
}

void CSoundDecomp::setSound(SSound* sound, bool restart, bool countSamples)
{
    m_sound = sound;
    m_readPosition = sound ? sound->m_data : nullptr;
    onSetSound(sound, restart);
}

void CSoundDecomp::clearHistory()
{
    std::fill(std::begin(m_history), std::end(m_history), HistoryFrame{});
    m_historyCount = 0;
}

void* CSoundDecomp::operator new(size_t size)
{
    return systemAlloc(size, AllocFlags::Zero);
}

void CSoundDecomp::operator delete(void* block)
{
    systemFree(block);
}

} // namespace media
