#include "net/rtmp/RtmpChunkStream.h"

#include "memory/RuntimeClocks.h"

namespace vello {

uint32_t netTimeMs()
{
    return Gelmo::timerMilliseconds();
}

RtmpChunkStream::~RtmpChunkStream()
{
    media::releaseQKMessage(m_message);
}

QKMessage* RtmpChunkStream::pull()
{
    QKMessage* message = m_pull ? m_pull(m_argument1, m_argument2, &m_messageStreamId, &m_messageTimestamp) : nullptr;
    if (!message)
        markIdle();
    return message;
}

bool RtmpChunkStream::isIdle()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_idle;
}

void RtmpChunkStream::markIdle()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_idle = true;
}

void RtmpChunkStream::clearIdle()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_idle = false;
}

void RtmpChunkStream::setHeaderStreamId(uint32_t id)
{
    for (size_t i = 0; i < 4; ++i)
        m_storedHeader[7 + i] = uint8_t(id >> (8 * i));
}

void RtmpChunkStream::setHeaderTimestamp(uint32_t time)
{
    const uint32_t extended = time >= kExtendedMarker ? time : 0;
    write24(0, time >= kExtendedMarker ? kExtendedMarker : time);
    for (size_t i = 0; i < 4; ++i)
        m_storedHeader[11 + i] = uint8_t(extended >> (24 - 8 * i));
}

void RtmpChunkStream::write24(size_t at, uint32_t value)
{
    m_storedHeader[at] = uint8_t(value >> 16);
    m_storedHeader[at + 1] = uint8_t(value >> 8);
    m_storedHeader[at + 2] = uint8_t(value);
}

} // namespace vello
