#include "media/audio/Mp3Decoder.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstring>

namespace media {

using namespace Gelmo;

namespace {

bool windowInside(const mad_stream& stream, const void* blockStart, int32_t blockLength)
{
    if (!stream.buffer || !blockStart || blockLength < 0)
        return false;
    const auto start = reinterpret_cast<uintptr_t>(blockStart);
    return reinterpret_cast<uintptr_t>(stream.buffer) >= start
        && reinterpret_cast<uintptr_t>(stream.bufend) <= start + static_cast<uintptr_t>(blockLength);
}

void shift(const unsigned char*& pointer, uintptr_t distance)
{
    if (pointer)
        pointer = reinterpret_cast<const unsigned char*>(reinterpret_cast<uintptr_t>(pointer) + distance);
}

} // namespace

Mp3Decoder::~Mp3Decoder()
{
    finish();
}

void Mp3Decoder::restart()
{
    finish();
    {
        CriticalSectionGuard hold(m_lock);
        mad_stream_init(&m_stream);
    }
    mad_frame_init(&m_frame);
    mad_synth_init(&m_synth);
    m_live = true;
    freeBlocks();
    m_state = 0;
    m_pcmPosition = 0;
    m_pcmLength = 0;
    m_leftoverLength = 0;
}

void Mp3Decoder::finish()
{
    if (!m_live)
        return;
    mad_synth_finish(&m_synth);
    mad_frame_finish(&m_frame);
    {
        CriticalSectionGuard hold(m_lock);
        mad_stream_finish(&m_stream);
        // A finished decoder reads nothing: holdsData must say so.
        m_stream = mad_stream{};
    }
    m_live = false;
    freeBlocks();
}

void Mp3Decoder::freeBlocks()
{
    systemFree(m_joined);
    m_joined = nullptr;
    systemFree(m_leftover);
    m_leftover = nullptr;
    m_leftoverLength = 0;
    m_guardStart = nullptr;
}

void Mp3Decoder::handOver(const uint8_t* bytes, size_t length, bool endOfData)
{
    mad_stream_buffer(&m_stream, bytes, length);
    // libmad as built here starts every buffer synchronised. Cleared, leading garbage is
    // searched past and a buffer's first frame is taken only when a sync word follows it.
    // The end of the data stays synchronised, so that its last frame is taken at all.
    m_stream.sync = endOfData ? 1 : 0;
    m_guardStart = endOfData ? bytes + length - MAD_BUFFER_GUARD : nullptr;
}

int32_t Mp3Decoder::feed(int32_t length, const uint8_t* bytes)
{
    if (length < 1 || !bytes) {
        systemFree(m_leftover);
        m_leftover = nullptr;
        m_leftoverLength = 0;
        return 0;
    }
    if (!m_live)
        return 0;
    if (m_leftoverLength == 0) {
        CriticalSectionGuard hold(m_lock);
        handOver(bytes, static_cast<size_t>(length), false);
    } else {
        const auto kept = static_cast<size_t>(m_leftoverLength);
        const size_t total = kept + static_cast<size_t>(length);
        auto* joined = static_cast<uint8_t*>(systemAlloc(total, AllocFlags::CanFail));
        if (!joined)
            return 0;
        std::memcpy(joined, m_leftover, kept);
        std::memcpy(joined + kept, bytes, static_cast<size_t>(length));
        CriticalSectionGuard hold(m_lock);
        handOver(joined, total, false);
        systemFree(m_joined);
        m_joined = joined;
    }
    m_leftoverLength = 0;
    return length;
}

int32_t Mp3Decoder::feedEnd()
{
    if (!m_live)
        return 0;
    const auto kept = static_cast<size_t>(m_leftoverLength);
    auto* joined = static_cast<uint8_t*>(systemAlloc(kept + MAD_BUFFER_GUARD, AllocFlags::Zero | AllocFlags::CanFail));
    if (!joined)
        return 0;
    if (kept)
        std::memcpy(joined, m_leftover, kept);
    {
        CriticalSectionGuard hold(m_lock);
        handOver(joined, kept + MAD_BUFFER_GUARD, true);
        systemFree(m_joined);
        m_joined = joined;
    }
    m_leftoverLength = 0;
    return static_cast<int32_t>(kept);
}

Mp3Decoder::Status Mp3Decoder::keepLeftover(const uint8_t* end)
{
    const uint8_t* start = m_stream.this_frame;
    systemFree(m_leftover);
    m_leftover = nullptr;
    m_leftoverLength = 0;
    if (!start || start >= end)
        return kNeedInput;
    const auto length = static_cast<size_t>(end - start);
    m_leftover = static_cast<uint8_t*>(systemAlloc(length, AllocFlags::CanFail));
    if (!m_leftover)
        return kNoMemory;
    std::memcpy(m_leftover, start, length);
    m_leftoverLength = static_cast<int32_t>(length);
    return kNeedInput;
}

Mp3Decoder::Status Mp3Decoder::decodeHeader(mad_header& header)
{
    for (;;) {
        if (m_guardStart && m_stream.next_frame >= m_guardStart)
            return kNeedInput;
        if (mad_header_decode(&header, &m_stream) == 0) {
            if (header.emphasis != MAD_EMPHASIS_RESERVED)
                return kDelivered;
            m_stream.error = MAD_ERROR_BADEMPHASIS;
            m_stream.next_frame = m_stream.this_frame + 1;
        }
        switch (m_stream.error) {
        case MAD_ERROR_BUFLEN:
            return keepLeftover(m_guardStart ? m_guardStart : m_stream.bufend);
        case MAD_ERROR_BUFPTR:
            return kNeedInput;
        default:
            if (!m_guardStart)
                return kFailed;
            // At the end of the data whatever is not a frame is stepped over byte by
            // byte, staying synchronised so the guard is never taken for a frame.
            m_stream.sync = 1;
            break;
        }
    }
}

void Mp3Decoder::deliver(void* output, int32_t capacityBytes, Output& result)
{
    const bool stereo = m_synth.pcm.channels == 2;
    const int32_t frameBytes = stereo ? 4 : 2;
    const int32_t count = std::min(std::max(capacityBytes, 0) / frameBytes, m_pcmLength - m_pcmPosition);
    // The output need not be aligned: a caller's buffer may hold an odd byte count.
    auto* out = static_cast<uint8_t*>(output);
    const mad_fixed_t* left = m_synth.pcm.samples[0] + m_pcmPosition;
    const mad_fixed_t* right = m_synth.pcm.samples[1] + m_pcmPosition;
    for (int32_t i = 0; i < count; ++i) {
        const int16_t pair[2] = {toPcm16(left[i]), stereo ? toPcm16(right[i]) : int16_t(0)};
        std::memcpy(out, pair, static_cast<size_t>(frameBytes));
        out += frameBytes;
    }
    m_pcmPosition += count;
    result.m_producedBytes = count * frameBytes;
    if (m_pcmPosition >= m_pcmLength)
        m_pcmPosition = m_pcmLength = 0;
}

Mp3Decoder::Status Mp3Decoder::decode(void* output, int32_t capacityBytes, Output& result)
{
    result = Output{};
    if (m_state == 0) {
        m_state = 1;
        return kNeedInput;
    }
    if (m_state != 1 || !m_live)
        return kFailed;
    if (m_pcmPosition < m_pcmLength) {
        deliver(output, capacityBytes, result);
        return kDelivered;
    }

    mad_header header;
    mad_header_init(&header);
    if (const Status status = decodeHeader(header); status != kDelivered)
        return status;
    result.m_sampleRate = static_cast<int32_t>(header.samplerate);
    result.m_channels = header.mode == MAD_MODE_SINGLE_CHANNEL ? 1 : 2;

    m_frame.header = header;
    if (mad_frame_decode(&m_frame, &m_stream) == -1 && !MAD_RECOVERABLE(m_stream.error)) {
        // Silence rather than an error: the caller keeps playing.
        if (output && capacityBytes > 0)
            std::memset(output, 0, static_cast<size_t>(capacityBytes));
        return kDelivered;
    }
    mad_synth_frame(&m_synth, &m_frame);
    m_pcmLength = m_synth.pcm.length;
    m_pcmPosition = 0;
    if (m_pcmLength == 0)
        return kNoMemory;
    deliver(output, capacityBytes, result);
    return kDelivered;
}

bool Mp3Decoder::holdsData(const void* blockStart, int32_t blockLength)
{
    CriticalSectionGuard hold(m_lock);
    return windowInside(m_stream, blockStart, blockLength);
}

void Mp3Decoder::relocate(const void* oldStart, int32_t oldLength, const void* newStart)
{
    CriticalSectionGuard hold(m_lock);
    if (!windowInside(m_stream, oldStart, oldLength))
        return;
    const uintptr_t distance = reinterpret_cast<uintptr_t>(newStart) - reinterpret_cast<uintptr_t>(oldStart);
    shift(m_stream.buffer, distance);
    shift(m_stream.bufend, distance);
    shift(m_stream.this_frame, distance);
    shift(m_stream.next_frame, distance);
    shift(m_stream.ptr.byte, distance);
}

void* Mp3Decoder::operator new(size_t size)
{
    return systemAlloc(size, AllocFlags::Zero);
}

void Mp3Decoder::operator delete(void* block)
{
    systemFree(block);
}

} // namespace media
