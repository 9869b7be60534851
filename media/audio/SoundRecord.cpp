#include "media/audio/SoundRecord.h"

#include "media/audio/Mp3FrameHeader.h"

#include <cmath>

namespace media {

bool isSupportedSoundFormat(uint32_t format)
{
    switch (format & kSoundFormatMask) {
    case kSoundPcmNative:
    case kSoundAdpcm:
    case kSoundMp3:
    case kSoundPcmLittle:
    case kSoundNelly16k:
    case kSoundNelly8k:
    case kSoundNelly:
    case 160: // SWF format 10, which only containers carry
    case kSoundSpeex:
        return true;
    default:
        return false;
    }
}

namespace {

double mp3Frames(const SSound& sound)
{
    double frames = 0;
    const int32_t length = sound.m_data ? sound.m_dataLength : 0;
    int32_t at = 0;
    while (at + 4 <= length) {
        Mp3FrameInfo info;
        if (!parseMp3FrameHeader(sound.m_data + at, info) || info.frameBytes() <= 0 || info.m_sampleRate <= 0) {
            ++at;
            continue;
        }
        frames += double(info.m_samplesPerFrame) * sound.declaredRate() / info.m_sampleRate;
        at += info.frameBytes();
    }
    return frames;
}

} // namespace

void computeSoundLength(SSound& sound)
{
    sound.m_computedFrames = 0;
    const double length = sound.m_data ? sound.m_dataLength : 0;
    switch (sound.formatCode()) {
    case kSoundPcmNative:
    case kSoundPcmLittle:
        sound.m_computedFrames = std::floor(length / sound.bytesPerFrame());
        break;
    case kSoundAdpcm:
        if (length < 1)
            return;
        sound.m_computedFrames = length * 8 / ((sound.m_data[0] >> 6) + 2) / sound.channels();
        break;
    case kSoundNelly16k:
    case kSoundNelly8k:
    case kSoundNelly:
        sound.m_computedFrames = length * 4;
        break;
    case kSoundMp3:
        sound.m_computedFrames = mp3Frames(sound);
        break;
    default:
        return;
    }
    if (sound.m_computedFrames < sound.m_sampleCount)
        sound.m_sampleCount = int32_t(std::lrint(sound.m_computedFrames));
}

} // namespace media
