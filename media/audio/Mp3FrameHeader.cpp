#include "media/audio/Mp3FrameHeader.h"

namespace media {

namespace {

// kbit/s by bitrate index (1 to 14).
constexpr int32_t kMpeg1Bitrates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // layer III
};
constexpr int32_t kMpeg2Bitrates[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}, // layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},      // layers II and III
};
constexpr int32_t kMpeg1Rates[3] = {44100, 48000, 32000};

} // namespace

bool parseMp3FrameHeader(const uint8_t header[4], Mp3FrameInfo& info)
{
    const int32_t keptRate = info.m_sampleRate;
    info = Mp3FrameInfo{};
    info.m_sampleRate = keptRate;

    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0)
        return false;
    const int layerField = (header[1] >> 1) & 3;
    if (layerField == 0)
        return false;
    const int layer = 4 - layerField;
    const bool bit4 = (header[1] & 0x10) != 0;
    const bool bit3 = (header[1] & 0x08) != 0;
    if (!bit4 && bit3)
        return false;
    const int version = bit3 ? 0 : (bit4 ? 1 : 2);
    const int bitrateIndex = header[2] >> 4;
    const int rateIndex = (header[2] >> 2) & 3;
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    const int32_t padding = (header[2] >> 1) & 1;

    const int32_t bitrate = 1000
        * (version == 0 ? kMpeg1Bitrates[layer - 1][bitrateIndex] : kMpeg2Bitrates[layer == 1 ? 0 : 1][bitrateIndex]);
    // Halved for MPEG-2, quartered for MPEG-2.5.
    const int32_t rate = kMpeg1Rates[rateIndex] >> version;

    int32_t bytes;
    int32_t samples;
    if (layer == 1) {
        bytes = (12 * bitrate / rate + padding) * 4;
        samples = 384;
    } else if (layer == 2 || version == 0) {
        bytes = 144 * bitrate / rate + padding;
        samples = 1152;
    } else {
        bytes = 72 * bitrate / rate + padding;
        samples = 576;
    }

    info.m_frameBits = bytes * 8;
    info.m_samplesPerFrame = samples;
    info.m_version = version;
    info.m_sampleRateIndex = rateIndex;
    info.m_sampleRate = rate;
    info.m_channels = (header[3] >> 6) == 3 ? 1 : 2;
    info.m_durationMs = 1000.0f * static_cast<float>(samples) / static_cast<float>(rate);
    return true;
}

} // namespace media
