// The 4-byte header of one MPEG audio frame (layers I to III; MPEG-1, MPEG-2 and
// MPEG-2.5): its length, samples, rate and channels, for finding, counting and skipping
// frames without decoding them.
#pragma once

#include <cstdint>

namespace media {

struct Mp3FrameInfo {
    // Always whole bytes.
    int32_t m_frameBits = 0;
    int32_t m_samplesPerFrame = 0;
    // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5.
    int32_t m_version = 0;
    int32_t m_sampleRateIndex = 0;
    int32_t m_sampleRate = 0;
    int32_t m_channels = 0;
    float m_durationMs = 0;

    int32_t frameBytes() const { return m_frameBits / 8; }
};

// True for a usable header. Every field but the sample rate is cleared first; the rate is
// written only for a usable header. Free format (bitrate index 0) is refused: its frames
// cannot be measured from the header.
bool parseMp3FrameHeader(const uint8_t header[4], Mp3FrameInfo& info);

} // namespace media
