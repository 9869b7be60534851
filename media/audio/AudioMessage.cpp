#include "media/audio/AudioMessage.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {

// A payload block with its zero guard bytes; null when it cannot be had.
Gelmo::SystemBlock<uint8_t> allocPayload(uint32_t length)
{
    return Gelmo::SystemBlock<uint8_t>(static_cast<uint8_t*>(Gelmo::systemAlloc(
        size_t(length) + QKMessage::kGuardBytes, Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail)));
}

} // namespace

QKMessage::QKMessage(uint32_t payloadLength)
    : m_payload(allocPayload(payloadLength))
{
    if (m_payload)
        m_payloadLength = payloadLength;
}

void* QKMessage::operator new(size_t size)
{
    return Gelmo::systemAlloc(size, Gelmo::AllocFlags::Zero);
}

void QKMessage::operator delete(void* block)
{
    Gelmo::systemFree(block);
}

QKMessage* QKMessage::copyTo(QKMessage* destination) const
{
    QKMessage* target = destination ? destination : newQKMessage(m_payloadLength);
    if ((target->m_payloadLength < m_payloadLength && !target->resize(m_payloadLength))
        || (!destination && target->m_payloadLength != m_payloadLength)) {
        if (!destination)
            releaseQKMessage(target);
        return nullptr;
    }
    if (m_payloadLength)
        std::memcpy(target->m_payload.get(), m_payload.get(), m_payloadLength);
    target->m_header = m_header;
    return target;
}

bool QKMessage::reserve(uint32_t size)
{
    if (size > kMaxDataSize || (m_payloadLength < size && !resize(size)))
        return false;
    write24(1, size);
    return true;
}

bool QKMessage::append(const uint8_t* bytes, uint32_t length)
{
    const uint32_t start = dataSize();
    if (uint64_t(start) + length > kMaxDataSize || !reserve(start + length))
        return false;
    if (length)
        std::memcpy(m_payload.get() + start, bytes, length);
    return true;
}

int QKMessage::mediaKind() const
{
    switch (type()) {
    case 9:
    case 41:
        return 1;
    case 8:
    case 40:
        return 0;
    case 23:
        return 3;
    default:
        return 2;
    }
}

QKMessage* newQKMessage(uint32_t capacity)
{
    return new QKMessage(capacity);
}

void releaseQKMessage(QKMessage* message)
{
    delete message;
}

std::unique_ptr<QKMessage> QKMessage::clone() const
{
    auto copy = std::make_unique<QKMessage>(m_payloadLength);
    if (copy->m_payloadLength != m_payloadLength)
        return nullptr;
    copy->m_header = m_header;
    if (m_payloadLength)
        std::memcpy(copy->m_payload.get(), m_payload.get(), m_payloadLength);
    return copy;
}

bool QKMessage::setDataSize(uint32_t size)
{
    if (size > kMaxDataSize || (size > m_payloadLength && !resize(size)))
        return false;
    write24(1, size);
    return true;
}

bool QKMessage::resizeForFill(uint32_t length)
{
    Gelmo::SystemBlock<uint8_t> block(
        static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(length) + kGuardBytes, Gelmo::AllocFlags::CanFail)));
    if (!block)
        return false;
    std::memset(block.get() + length, 0, kGuardBytes);
    if (m_payload)
        std::memcpy(block.get(), m_payload.get(), std::min(length, m_payloadLength));
    m_payload = std::move(block);
    m_payloadLength = length;
    return true;
}

bool QKMessage::resize(uint32_t length)
{
    Gelmo::SystemBlock<uint8_t> block = allocPayload(length);
    if (!block)
        return false;
    if (m_payload)
        std::memcpy(block.get(), m_payload.get(), std::min(length, m_payloadLength));
    m_payload = std::move(block);
    m_payloadLength = length;
    return true;
}

void QKMessage::setTimestamp(uint32_t time)
{
    write24(4, time & 0xFF'FFFF);
    m_header[7] = uint8_t(time >> 24);
}

void QKMessage::setStreamId(uint32_t id)
{
    write24(8, id);
}

void QKMessage::write24(size_t at, uint32_t value)
{
    m_header[at] = uint8_t(value >> 16);
    m_header[at + 1] = uint8_t(value >> 8);
    m_header[at + 2] = uint8_t(value);
}

} // namespace media
