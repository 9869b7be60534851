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

std::optional<double> soundDataFrames(const SSound& sound)
{
    const double length = sound.m_data ? sound.m_dataLength : 0;
    switch (sound.formatCode()) {
    case kSoundPcmNative:
    case kSoundPcmLittle:
        return std::floor(length / sound.bytesPerFrame());
    case kSoundAdpcm:
        if (length < 1)
            return std::nullopt;
        return length * 8 / ((sound.m_data[0] >> 6) + 2) / sound.channels();
    case kSoundNelly16k:
    case kSoundNelly8k:
    case kSoundNelly:
        return length * 4;
    case kSoundMp3:
        return mp3Frames(sound);
    default:
        return std::nullopt;
    }
}

void computeSoundLength(SSound& sound)
{
    const std::optional<double> frames = soundDataFrames(sound);
    sound.m_computedFrames = frames.value_or(0);
    if (frames && *frames < sound.m_sampleCount)
        sound.m_sampleCount = int32_t(std::lrint(*frames));
}

} // namespace media
