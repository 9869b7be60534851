#include "media/audio/NellyDecomp.h"

#include <algorithm>
#include <cstring>

namespace media {

CNellyDecomp::CNellyDecomp()
    : m_buffer(static_cast<int16_t*>(Gelmo::systemAlloc(kNellyBlockSamples * sizeof(int16_t), Gelmo::AllocFlags::Zero)))
{
    nellyCreateDecoder(&m_decoder);
}

CNellyDecomp::~CNellyDecomp()
{
    nellyDestroyDecoder(&m_decoder);
}

void CNellyDecomp::onSetSound(SSound*, bool)
{
    m_dataOffset = 0;
}

void CNellyDecomp::decodeNextBlock()
{
    int16_t* buffer = m_buffer.get();
    std::memset(buffer, 0, kNellyBlockSamples * sizeof(int16_t));
    const SSound* sound = m_sound;
    if (sound && sound->m_data && m_dataOffset + kNellyBlockBytes <= sound->m_dataLength) {
        NellyPacket packet;
        packet.samples = buffer;
        // The decoder only reads the block.
        packet.data = const_cast<uint8_t*>(sound->m_data + m_dataOffset);
        packet.dataSize = kNellyBlockBytes;
        if (nellyDecode(m_decoder, &packet) != kNellyOk)
            std::memset(buffer, 0, kNellyBlockSamples * sizeof(int16_t));
    }
    m_dataOffset = std::min<int64_t>(m_dataOffset + kNellyBlockBytes, kPastAnyData);
    m_position = 0;
}

int32_t CNellyDecomp::decompress(void* destination, int32_t frames)
{
    auto* out = static_cast<int16_t*>(destination);
    int32_t remaining = std::max(frames, 0);
    while (remaining > 0) {
        if (m_position >= kNellyBlockSamples) {
            if (!out && remaining > kNellyBlockSamples) {
                // Far from the skip's end blocks are passed over undecoded.
                const int32_t blocks = (remaining - 1) / kNellyBlockSamples;
                m_dataOffset = std::min<int64_t>(m_dataOffset + int64_t(blocks) * kNellyBlockBytes, kPastAnyData);
                remaining -= blocks * kNellyBlockSamples;
                continue;
            }
            decodeNextBlock();
        }
        const int32_t take = std::min(remaining, kNellyBlockSamples - m_position);
        if (out) {
            std::memcpy(out, m_buffer.get() + m_position, size_t(take) * sizeof(int16_t));
            out += take;
        }
        m_position += take;
        remaining -= take;
    }
    return std::max(frames, 0);
}

} // namespace media
