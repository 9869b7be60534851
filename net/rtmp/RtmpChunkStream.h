// The per-chunk-stream state the chunk reader and the chunk writer keep: the last
// message header of the chunk stream exactly as it stands on the wire, the message in
// progress and, on the writing side, the producer that supplies the next message with
// its share of the link.
//
// The stored header's 15 bytes: timestamp or delta (24 bits, big-endian), message
// length (24 bits, big-endian), type, message stream id (32 bits, little-endian),
// extended timestamp (32 bits, big-endian). A timestamp field of 0xFFFFFF means the
// extended timestamp holds the value.
#pragma once

#include "media/audio/AudioMessage.h"
#include "memory/CriticalSection.h"

#include <array>
#include <cstdint>

namespace vello {

using media::QKMessage;

// The clock of message timestamps and of the handshake's time fields.
uint32_t netTimeMs();

// Bytes of the message header that a chunk of each format (0 to 3) carries.
inline int32_t rtmpChunkHeaderSize(int format)
{
    static constexpr int32_t sizes[4] = {11, 7, 3, 0};
    return sizes[format & 3];
}

class RtmpChunkStream {
public:
    // Called as pull(argument 1, argument 2, &stream id, &timestamp): the next message
    // to send (the writer owns it from then on) or null.
    using PullFunction = QKMessage* (*)(void* argument1, void* argument2, int32_t* streamId, int32_t* timestamp);

    static constexpr size_t kStoredHeaderBytes = 15;
    static constexpr uint32_t kExtendedMarker = 0xFF'FFFF;

    RtmpChunkStream() = default;
    ~RtmpChunkStream();
    RtmpChunkStream(const RtmpChunkStream&) = delete;
    RtmpChunkStream& operator=(const RtmpChunkStream&) = delete;

    void setPull(PullFunction pull, void* argument1)
    {
        m_pull = pull;
        m_argument1 = argument1;
    }
    // The producer's next message; none marks the record idle.
    QKMessage* pull();

    // The producer reads and clears these while the writer sets them on its own thread.
    bool isIdle();
    void markIdle();
    void clearIdle();

    uint32_t headerTimestampField() const { return read24(0); }
    bool hasExtendedTimestamp() const { return headerTimestampField() == kExtendedMarker; }
    uint32_t extendedTimestamp() const
    {
        return uint32_t(m_storedHeader[11]) << 24 | uint32_t(m_storedHeader[12]) << 16
            | uint32_t(m_storedHeader[13]) << 8 | m_storedHeader[14];
    }
    // The 24-bit field, or the extended timestamp when the field says so.
    uint32_t timestampValue() const { return hasExtendedTimestamp() ? extendedTimestamp() : headerTimestampField(); }
    uint32_t messageLength() const { return read24(3); }
    int8_t messageType() const { return int8_t(m_storedHeader[6]); }
    uint32_t headerStreamId() const
    {
        return uint32_t(m_storedHeader[7]) | uint32_t(m_storedHeader[8]) << 8 | uint32_t(m_storedHeader[9]) << 16
            | uint32_t(m_storedHeader[10]) << 24;
    }

    void setMessageLength(uint32_t length) { write24(3, length); }
    void setMessageType(uint8_t type) { m_storedHeader[6] = type; }
    void setHeaderStreamId(uint32_t id);
    // Up to 0xFFFFFE in the 24-bit field with a zero extended timestamp; from 0xFFFFFF
    // on the field is the marker and the extended timestamp holds the value.
    void setHeaderTimestamp(uint32_t time);

    uint8_t* storedHeader() { return m_storedHeader.data(); }
    const std::array<uint8_t, kStoredHeaderBytes>& storedHeaderBytes() const { return m_storedHeader; }

    // Next record of the owner's list.
    RtmpChunkStream* m_next = nullptr;
    PullFunction m_pull = nullptr;
    void* m_argument1 = nullptr;
    void* m_argument2 = nullptr;
    // Writer side: share of the link, and how many of the last scheduling choices
    // picked this record.
    uint32_t m_weight = 1;
    int32_t m_sendCount = 0;
    // Writer side: a scheduling pass found the producer empty.
    bool m_exhausted = false;
    // Writer side: set by the owner to have the writer drop the record.
    bool m_closing = false;
    // The message being assembled (reader) or sent (writer); the record owns it.
    QKMessage* m_message = nullptr;
    // Writer side: what the pull function reported for the current message, the
    // timestamp already made relative to the writer's time base.
    int32_t m_messageStreamId = 0;
    int32_t m_messageTimestamp = 0;
    // Payload bytes of the current message received or sent so far.
    int32_t m_bytesDone = 0;
    int32_t m_chunkStreamId = 0;
    // Reader: absolute timestamp of the current message; writer: timestamp of the
    // previous complete message.
    int32_t m_runningTimestamp = 0;

private:
    uint32_t read24(size_t at) const
    {
        return uint32_t(m_storedHeader[at]) << 16 | uint32_t(m_storedHeader[at + 1]) << 8 | m_storedHeader[at + 2];
    }
    void write24(size_t at, uint32_t value);

    std::array<uint8_t, kStoredHeaderBytes> m_storedHeader = {};
    Gelmo::CriticalSection m_lock;
    bool m_idle = false;
};

} // namespace vello
