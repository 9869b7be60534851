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

int32_t SSound::sampleRate() const
{
    switch (formatCode()) {
    case kSoundNelly8k:
        return 8000;
    case kSoundNelly16k:
    case kSoundSpeex:
        return 16000;
    default:
        return declaredRate();
    }
}

int32_t SSound::prepareBlock(uint32_t format, int32_t dataLength, bool reset, int32_t speexFramesPerPacket,
                             int32_t speexRateKHz)
{
    if (reset) {
        const void* context = m_securityContext;
        *this = SSound{};
        m_complete = true;
        m_securityContext = context;
        m_format = format;
    }
    SSound block;
    block.m_format = format;
    const int32_t shift = 3 - int32_t((format >> 2) & 3);
    int32_t samples = 1024;
    switch (format & kSoundFormatMask) {
    case kSoundPcmNative:
    case kSoundPcmLittle:
        samples = dataLength > 0 ? dataLength / block.bytesPerFrame() : 1024 >> shift;
        break;
    case kSoundAdpcm:
        samples = 2048 >> shift;
        break;
    case kSoundMp3:
    case 160: // AAC, whose blocks say their own length
        samples = m_sampleCount;
        break;
    case kSoundNelly16k:
    case kSoundNelly8k:
    case kSoundNelly:
        if (dataLength > 0) {
            samples = dataLength / 64 * 256;
        } else if ((format & kSoundFormatMask) == kSoundNelly16k) {
            samples = 768;
        } else if ((format & kSoundFormatMask) == kSoundNelly8k) {
            samples = 256;
        } else {
            const int32_t rate = block.declaredRate();
            samples = rate <= 11000 ? 256 : rate <= 20000 ? 512 : rate > 40000 ? 2048 : 1024;
        }
        break;
    case kSoundSpeex:
        samples = speexFramesPerPacket * (speexRateKHz <= 8 ? 160 : 320);
        break;
    default:
        break;
    }
    m_sampleCount = samples;
    return samples;
}

void computeSoundLength(SSound& sound)
{
    const std::optional<double> frames = soundDataFrames(sound);
    sound.m_computedFrames = frames.value_or(0);
    if (frames && *frames < sound.m_sampleCount)
        sound.m_sampleCount = int32_t(std::lrint(*frames));
}

} // namespace media
