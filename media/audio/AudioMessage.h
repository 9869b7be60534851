// One media message: an FLV-style header of 11 bytes (type, data size, timestamp with its
// extension byte, stream id; the numbers big-endian) and a payload. Audio travels in such
// messages between microphones, net streams and live players, the payload an FLV audio
// tag body: one header byte in the sound format-word layout, then the coded data.
//
// The payload lives in the plain allocator with 4 zero guard bytes after it; growing it
// may fail, which the caller is told rather than the heap aborting, since message sizes
// come from outside.
//
// The same record carries every RTMP message the network code sends or receives and
// every frame a net stream queues: two queue links for whichever list holds it, two
// option words of the stream layer (-1 when absent) and a flag byte whose bits 0 and 1
// are the stream layer's. The object itself comes from the plain allocator, zeroed.
#pragma once

#include "memory/SystemAlloc.h"

#include <array>
#include <cstdint>
#include <memory>

namespace media {

class QKMessage {
public:
    static constexpr size_t kHeaderBytes = 11;
    static constexpr size_t kGuardBytes = 4;
    // The largest data size the 24-bit header field holds.
    static constexpr uint32_t kMaxDataSize = 0xFF'FFFF;

    // An empty header and a zeroed payload of `payloadLength` bytes (none when that much
    // cannot be had).
    explicit QKMessage(uint32_t payloadLength);
    virtual ~QKMessage() = default;
    static void* operator new(size_t size);
    static void operator delete(void* block);
    QKMessage(const QKMessage&) = delete;
    QKMessage& operator=(const QKMessage&) = delete;

    // A copy of the header and the payload; null when the payload cannot be copied.
    virtual std::unique_ptr<QKMessage> clone() const;
    // The whole payload capacity and the header into `destination` (grown to this
    // capacity when smaller), or into a new message when it is null; its links, option
    // words and flags stay. Null when the payload cannot be had.
    virtual QKMessage* copyTo(QKMessage* destination) const;

    // Grows the payload to at least `size` bytes when needed and stores `size` as the
    // header's data size; false (nothing changed) when the payload cannot grow.
    bool setDataSize(uint32_t size);
    // Reallocates the payload to `length` bytes, keeping what fits; the header's data size
    // stays. False (nothing changed) when the block cannot be had.
    bool resize(uint32_t length);
    // The same for a caller that writes every byte past the old capacity itself: those
    // bytes are left as the allocator gives them (the guard bytes are still zero).
    bool resizeForFill(uint32_t length);
    // The low 24 bits big-endian, the high byte as the extension.
    void setTimestamp(uint32_t time);
    void setStreamId(uint32_t id);
    void setType(uint8_t type) { m_header[0] = type; }
    // Grows the payload to `size` when it is smaller and stores `size` as the data size.
    bool reserve(uint32_t size);
    // The bytes after the data, growing the payload to exactly the new data size.
    bool append(const uint8_t* bytes, uint32_t length);
    // 1 video (types 9 and 41), 0 audio (8 and 40), 3 for type 23, else 2 (data).
    int mediaKind() const;

    QKMessage* link1() const { return m_link1; }
    QKMessage* link2() const { return m_link2; }
    void setLink1(QKMessage* message) { m_link1 = message; }
    void setLink2(QKMessage* message) { m_link2 = message; }
    int32_t option1() const { return m_option1; }
    int32_t option2() const { return m_option2; }
    void setOption1(int32_t value) { m_option1 = value; }
    void setOption2(int32_t value) { m_option2 = value; }
    uint8_t flags() const { return m_flags; }
    void setFlags(uint8_t flags) { m_flags = flags; }

    uint8_t type() const { return m_header[0]; }
    uint32_t dataSize() const { return read24(1); }
    uint32_t timestamp() const { return read24(4) | uint32_t(m_header[7]) << 24; }
    uint32_t streamId() const { return read24(8); }
    const std::array<uint8_t, kHeaderBytes>& header() const { return m_header; }

    uint8_t* payload() { return m_payload.get(); }
    const uint8_t* payload() const { return m_payload.get(); }
    uint32_t payloadLength() const { return m_payloadLength; }
    uint32_t capacity() const { return m_payloadLength; }
    // The data the header announces that the payload really holds.
    uint32_t dataBytes() const { return dataSize() < m_payloadLength ? dataSize() : m_payloadLength; }

private:
    uint32_t read24(size_t at) const
    {
        return uint32_t(m_header[at]) << 16 | uint32_t(m_header[at + 1]) << 8 | m_header[at + 2];
    }
    void write24(size_t at, uint32_t value);

    QKMessage* m_link1 = nullptr;
    QKMessage* m_link2 = nullptr;
    int32_t m_option1 = -1;
    int32_t m_option2 = -1;
    uint32_t m_payloadLength = 0;
    std::array<uint8_t, kHeaderBytes> m_header = {};
    Gelmo::SystemBlock<uint8_t> m_payload;
    uint8_t m_flags = 0;
};

// A message of that payload capacity; `releaseQKMessage` ends it.
QKMessage* newQKMessage(uint32_t capacity);
// Null is accepted.
void releaseQKMessage(QKMessage* message);

} // namespace media
