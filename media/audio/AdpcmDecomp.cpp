#include "media/audio/AdpcmDecomp.h"

#include <algorithm>
#include <array>

namespace media {

namespace {

// The IMA step table.
constexpr std::array<int32_t, 89> kSteps = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Index moves by magnitude, for codes of 2, 3, 4 and 5 bits.
constexpr int8_t kIndex2[] = {-1, 2};
constexpr int8_t kIndex3[] = {-1, -1, 2, 4};
constexpr int8_t kIndex4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int8_t kIndex5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
constexpr const int8_t* kIndexTables[] = {kIndex2, kIndex3, kIndex4, kIndex5};

// A skip decodes what is less than a packet through this many samples of scratch.
constexpr int kScratchSamples = 1024;

} // namespace

void CAdpcmDecomp::onSetSound(SSound* sound, bool restart)
{
    m_stereo = sound && sound->isStereo();
    m_predicted[0] = m_predicted[1] = 0;
    m_stepIndex[0] = m_stepIndex[1] = 0;
    m_codeBits = 0;
    m_frameCounter = 0;
    m_bitBuffer = 0;
    m_bitCount = 0;
    m_dataEnd = sound && sound->m_data ? sound->m_data + std::max(sound->m_dataLength, 0) : m_readPosition;
}

void CAdpcmDecomp::refill()
{
    while (m_bitCount <= 24 && m_readPosition < m_dataEnd) {
        m_bitBuffer = (m_bitBuffer << 8) | *m_readPosition++;
        m_bitCount += 8;
    }
}

uint32_t CAdpcmDecomp::readBits(int count)
{
    refill();
    const uint32_t mask = (1u << count) - 1;
    if (m_bitCount < count) {
        // Bits missing at the very end read as zero.
        const uint32_t value = (m_bitBuffer << (count - m_bitCount)) & mask;
        m_bitCount = 0;
        return value;
    }
    m_bitCount -= count;
    return (m_bitBuffer >> m_bitCount) & mask;
}

void CAdpcmDecomp::skipBits(uint64_t count)
{
    if (count > 32) {
        count -= static_cast<uint64_t>(m_bitCount);
        m_bitCount = 0;
        m_bitBuffer = 0;
        const auto bytes = static_cast<uint64_t>(m_dataEnd - m_readPosition);
        m_readPosition += std::min(count / 8, bytes);
        count %= 8;
    }
    while (count > 0) {
        const int step = static_cast<int>(std::min<uint64_t>(count, 16));
        readBits(step);
        count -= static_cast<uint64_t>(step);
    }
}

int16_t CAdpcmDecomp::decodeCode(int channel, uint32_t code)
{
    const uint32_t signBit = 1u << (m_codeBits - 1);
    int32_t step = kSteps[static_cast<size_t>(m_stepIndex[channel])];
    int32_t difference = 0;
    for (uint32_t bit = signBit >> 1; bit; bit >>= 1) {
        if (code & bit)
            difference += step;
        step >>= 1;
    }
    difference += step;
    const int32_t sample = std::clamp(m_predicted[channel] + ((code & signBit) ? -difference : difference), -32768, 32767);
    m_predicted[channel] = sample;
    const int8_t* moves = kIndexTables[m_codeBits - 2];
    m_stepIndex[channel] = std::clamp(m_stepIndex[channel] + moves[code & (signBit - 1)], 0, 88);
    return static_cast<int16_t>(sample);
}

void CAdpcmDecomp::decodeFrame(int16_t* out)
{
    const int channels = m_stereo ? 2 : 1;
    const bool header = m_frameCounter % kPacketFrames == 0;
    for (int channel = 0; channel < channels; ++channel) {
        int16_t sample;
        if (header) {
            sample = static_cast<int16_t>(readBits(16));
            m_predicted[channel] = sample;
            m_stepIndex[channel] = static_cast<int32_t>(readBits(6));
        } else {
            sample = decodeCode(channel, readBits(m_codeBits));
        }
        out[channel] = sample;
    }
    ++m_frameCounter;
}

void CAdpcmDecomp::decodeFrames(int16_t* out, int32_t frames)
{
    const int channels = m_stereo ? 2 : 1;
    for (int32_t i = 0; i < frames && !exhausted(); ++i)
        decodeFrame(out + static_cast<ptrdiff_t>(i) * channels);
}

void CAdpcmDecomp::skipFrames(int32_t frames)
{
    const int channels = m_stereo ? 2 : 1;
    // Whole packets by their size alone: a packet holds one header (a 16-bit sample and
    // a 6-bit index) and 4,095 codes per channel, whatever its phase. The frame counter
    // keeps its phase.
    const auto packets = static_cast<uint64_t>(frames / kPacketFrames);
    skipBits(packets * static_cast<uint64_t>(4095 * m_codeBits + 22) * static_cast<uint64_t>(channels));
    int16_t scratch[kScratchSamples];
    const int32_t chunk = kScratchSamples / channels;
    for (int32_t rest = frames % kPacketFrames; rest > 0 && !exhausted(); rest -= chunk)
        decodeFrames(scratch, std::min(rest, chunk));
}

int32_t CAdpcmDecomp::decompress(void* destination, int32_t frames)
{
    if (!m_sound || frames <= 0)
        return 0;
    if (m_codeBits == 0)
        m_codeBits = static_cast<int32_t>(readBits(2)) + 2;
    if (destination)
        decodeFrames(static_cast<int16_t*>(destination), frames);
    else
        skipFrames(frames);
    return frames;
}

} // namespace media
