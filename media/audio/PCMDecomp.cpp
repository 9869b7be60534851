#include "media/audio/PCMDecomp.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace media {

// Code 0 is the host's own byte order and code 48 little-endian: on the hosts we build
// for they are the same bytes.
static_assert(std::endian::native == std::endian::little, "uncompressed sounds assume a little-endian host");

void CPCMDecomp::onSetSound(SSound* sound, bool restart)
{
    m_bytesPerFrame = sound ? sound->bytesPerFrame() : 1;
    m_position = 0;
    m_frameLimit = sound ? sound->m_sampleCount : 0;
}

int32_t CPCMDecomp::decompress(void* destination, int32_t frames)
{
    if (!m_sound || frames <= 0)
        return 0;
    int64_t count = frames;
    if (m_frameLimit != 0)
        count = std::clamp<int64_t>(m_frameLimit - m_position, 0, count);
    if (destination) {
        if (!m_sound->m_data)
            return 0;
        const int64_t offset = m_position * m_bytesPerFrame;
        const int64_t bytes = std::min<int64_t>(m_sound->m_dataLength - offset, count * m_bytesPerFrame);
        if (bytes > 0)
            std::memcpy(destination, m_sound->m_data + offset, static_cast<size_t>(bytes));
    }
    m_position += count;
    return static_cast<int32_t>(count);
}

} // namespace media
