#include "net/rtmp/RtmpChunkReader.h"

#include "memory/SystemAlloc.h"

#include <algorithm>

namespace vello {

namespace {

constexpr int32_t kControlChunkStream = 2;
// The smallest step a payload grows by when the bytes outrun it.
constexpr uint32_t kMinimumGrowth = 4096;

uint32_t readBigEndian32(const QKMessage& message)
{
    // The guard bytes behind every payload make four bytes readable even for a shorter
    // message.
    const uint8_t* bytes = message.payload();
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

} // namespace

RtmpChunkReader::RtmpChunkReader()
    : m_buffer(static_cast<uint8_t*>(Gelmo::systemAlloc(kHandshakeBlock)))
{
}

RtmpChunkReader::~RtmpChunkReader()
{
    m_receive = nullptr;
    m_eventFunction = nullptr;
    clearChunkStreams();
}

void RtmpChunkReader::clearChunkStreams()
{
    while (RtmpChunkStream* stream = m_chunkStreams) {
        m_chunkStreams = stream->m_next;
        delete stream;
    }
    m_current = nullptr;
}

uint64_t RtmpChunkReader::payloadBytesHeld() const
{
    uint64_t held = 0;
    for (const RtmpChunkStream* stream = m_chunkStreams; stream; stream = stream->m_next)
        held += stream->m_message ? stream->m_message->capacity() : 0;
    return held;
}

QKMessage* RtmpChunkReader::read(bool* more)
{
    *more = true;
    m_more = more;
    QKMessage* complete = nullptr;
    while (!m_broken) {
        if (!handshakeDone()) {
            if (!readHandshake())
                break;
            continue;
        }
        if (!readChunkState(complete) || complete)
            break;
    }
    m_more = nullptr;
    return m_broken ? nullptr : complete;
}

int32_t RtmpChunkReader::receive(uint8_t* destination, int32_t length)
{
    if (!m_receive || length <= 0)
        return 0;
    const int32_t got = m_receive(m_receiveArgument, destination, length, m_more);
    if (got < 0 || got > length) {
        m_broken = true;
        return 0;
    }
    m_received += uint32_t(got);
    return got;
}

bool RtmpChunkReader::receivePiece(uint8_t* destination)
{
    if (m_pieceRemainder < 0) {
        m_broken = true;
        return false;
    }
    if (m_pieceRemainder == 0)
        return true;
    const int32_t got = receive(destination + m_pieceOffset, m_pieceRemainder);
    m_pieceOffset += got;
    m_pieceRemainder -= got;
    return m_pieceRemainder == 0 && !m_broken;
}

void RtmpChunkReader::raise(int32_t event, uintptr_t value, uintptr_t extra)
{
    if (m_eventFunction)
        m_eventFunction(m_eventArgument, event, value, extra);
}

bool RtmpChunkReader::readHandshake()
{
    return m_version == 0 ? readVersion() : readHandshakeBlock();
}

bool RtmpChunkReader::readVersion()
{
    uint8_t version = 0;
    if (receive(&version, 1) != 1)
        return false;
    if (version > 3) {
        // Above 3, and the bytes that read as negative versions, are no RTMP we speak.
        m_broken = true;
        return false;
    }
    m_version = int8_t(version);
    raise(VersionReceived, version);
    if (version < 3) {
        m_acknowledging = false;
        raise(OldVersion, 0);
    }
    // A version of 0 leaves the field 0, so the next byte is read as a version again.
    return true;
}

bool RtmpChunkReader::readHandshakeBlock()
{
    if (m_countdown > kHandshakeBlock) {
        if (m_countdown == 2 * kHandshakeBlock)
            m_time = netTimeMs();
        const int32_t missing = m_countdown - kHandshakeBlock;
        m_countdown -= receive(m_buffer.get() + (2 * kHandshakeBlock - m_countdown), missing);
        if (m_countdown > kHandshakeBlock)
            return false;
        m_time = netTimeMs() - m_time;
        raise(S1Received, uintptr_t(m_buffer.get()), m_time);
        return true;
    }
    m_countdown -= receive(m_buffer.get() + (kHandshakeBlock - m_countdown), m_countdown);
    if (m_countdown > 0)
        return false;
    raise(S2Received, uintptr_t(m_buffer.get()));
    m_buffer.reset();
    startPiece(1);
    m_state = BasicHeader;
    return true;
}

bool RtmpChunkReader::readChunkState(QKMessage*& complete)
{
    switch (m_state) {
    case BasicHeader:
        return readBasicHeader();
    case BasicHeaderRest:
        return readBasicHeaderRest();
    case MessageHeader:
        return readMessageHeader();
    case ExtendedTimestamp:
        return readExtendedTimestamp();
    default:
        return readPayload(complete);
    }
}

bool RtmpChunkReader::readBasicHeader()
{
    if (m_pieceOffset == 0) {
        if (m_current) {
            m_broken = true;
            return false;
        }
        m_basicHeader[0] = m_basicHeader[1] = m_basicHeader[2] = 0;
    }
    if (!receivePiece(m_basicHeader))
        return false;
    const int32_t idBits = m_basicHeader[0] & 0x3F;
    startPiece(idBits == 0 ? 1 : idBits == 1 ? 2 : 0);
    m_state = BasicHeaderRest;
    return true;
}

bool RtmpChunkReader::readBasicHeaderRest()
{
    if (!receivePiece(m_basicHeader + 1))
        return false;
    const int32_t idBits = m_basicHeader[0] & 0x3F;
    const int32_t id = idBits > 1 ? idBits : 64 + m_basicHeader[1] + 256 * m_basicHeader[2];
    RtmpChunkStream& stream = chunkStreamFor(id);
    m_current = &stream;
    const int format = m_basicHeader[0] >> 6;
    if (format == 0)
        stream.m_runningTimestamp = 0;
    startPiece(rtmpChunkHeaderSize(format));
    m_state = MessageHeader;
    return true;
}

RtmpChunkStream& RtmpChunkReader::chunkStreamFor(int32_t id)
{
    for (RtmpChunkStream* stream = m_chunkStreams; stream; stream = stream->m_next) {
        if (stream->m_chunkStreamId == id)
            return *stream;
    }
    auto* stream = new RtmpChunkStream;
    stream->m_chunkStreamId = id;
    stream->m_next = m_chunkStreams;
    m_chunkStreams = stream;
    return *stream;
}

bool RtmpChunkReader::readMessageHeader()
{
    if (!receivePiece(m_current->storedHeader()))
        return false;
    // While the stored field is the marker, every chunk of the stream, continuation
    // chunks included, carries the four extended bytes.
    startPiece(m_current->hasExtendedTimestamp() ? 4 : 0);
    m_state = ExtendedTimestamp;
    return true;
}

bool RtmpChunkReader::readExtendedTimestamp()
{
    RtmpChunkStream& stream = *m_current;
    if (!receivePiece(stream.storedHeader() + 11))
        return false;
    if (!stream.m_message && !startMessage(stream))
        return false;
    startPiece(std::min(int32_t(stream.messageLength()) - stream.m_bytesDone, m_chunkSize));
    m_state = Payload;
    return true;
}

bool RtmpChunkReader::startMessage(RtmpChunkStream& stream)
{
    const uint32_t length = stream.messageLength();
    if (length > kMaxMessageLength) {
        m_broken = true;
        return false;
    }
    // The payload grows with the bytes that really arrive, so a header alone cannot
    // make the reader allocate what it declares.
    QKMessage* message = media::newQKMessage(0);
    // Timestamps count modulo 2^32.
    stream.m_runningTimestamp = int32_t(uint32_t(stream.m_runningTimestamp) + stream.timestampValue());
    stream.m_bytesDone = 0;
    message->setType(uint8_t(stream.messageType()));
    message->setTimestamp(uint32_t(stream.m_runningTimestamp));
    message->setStreamId(stream.headerStreamId() & 0xFF'FFFF);
    stream.m_message = message;
    return true;
}

bool RtmpChunkReader::readPayload(QKMessage*& complete)
{
    RtmpChunkStream& stream = *m_current;
    QKMessage& message = *stream.m_message;
    if (m_pieceRemainder < 0) {
        m_broken = true;
        return false;
    }
    while (m_pieceRemainder > 0) {
        const uint32_t at = uint32_t(stream.m_bytesDone + m_pieceOffset);
        if (message.capacity() == at) {
            // Doubling, so that tiny chunks still copy each byte a bounded number of
            // times; never past the declared length, nor far ahead of what arrived.
            const uint32_t end = std::max(stream.messageLength(), uint32_t(stream.m_bytesDone + m_pieceOffset + m_pieceRemainder));
            const uint32_t grown = std::max(2 * message.capacity(), at + std::min(uint32_t(m_pieceRemainder), kMinimumGrowth));
            if (!message.resizeForFill(std::min(end, grown))) {
                m_broken = true;
                return false;
            }
        }
        const int32_t room = int32_t(std::min(message.capacity() - at, uint32_t(m_pieceRemainder)));
        const int32_t got = receive(message.payload() + at, room);
        m_pieceOffset += got;
        m_pieceRemainder -= got;
        if (got < room || m_broken)
            return false;
    }
    stream.m_bytesDone += m_pieceOffset;
    m_current = nullptr;
    startPiece(1);
    m_state = BasicHeader;
    if (uint32_t(stream.m_bytesDone) != stream.messageLength())
        return true;
    stream.m_message = nullptr;
    // The data size is what arrived, even when a later header changed the length while
    // the message was under way.
    message.setDataSize(uint32_t(stream.m_bytesDone));
    if (stream.m_chunkStreamId == kControlChunkStream) {
        onControlMessage(&message);
        return true;
    }
    complete = &message;
    return true;
}

void RtmpChunkReader::onControlMessage(QKMessage* message)
{
    const uint32_t value = readBigEndian32(*message);
    switch (message->type()) {
    case 1:
        m_chunkSize = int32_t(value);
        break;
    case 2:
        for (RtmpChunkStream* stream = m_chunkStreams; stream; stream = stream->m_next) {
            if (stream->m_chunkStreamId == int32_t(value)) {
                media::releaseQKMessage(stream->m_message);
                stream->m_message = nullptr;
            }
        }
        break;
    case 3:
        raise(AcknowledgementReceived, uintptr_t(message));
        break;
    case 4:
        raise(UserControl, uintptr_t(message));
        break;
    case 5:
        m_window = int32_t(value);
        raise(WindowAcknowledgementSize, value);
        acknowledgeIfDue(1);
        break;
    case 6:
        raise(PeerBandwidth, uintptr_t(message));
        break;
    default:
        m_broken = true;
        break;
    }
    media::releaseQKMessage(message);
}

void RtmpChunkReader::acknowledgeIfDue(int shift)
{
    if (!m_acknowledging || m_received - m_acknowledged <= uint32_t(m_window) >> shift)
        return;
    if (m_received > 0xEFFF'FFFF) {
        // Restart the counters low, keeping the unacknowledged amount.
        m_received -= m_acknowledged;
        m_acknowledged = m_received;
    } else {
        m_acknowledged = m_received;
    }
    QKMessage* acknowledgement = media::newQKMessage(4);
    const uint8_t bytes[4] = {uint8_t(m_acknowledged >> 24), uint8_t(m_acknowledged >> 16),
                              uint8_t(m_acknowledged >> 8), uint8_t(m_acknowledged)};
    acknowledgement->append(bytes, 4);
    if (m_eventFunction)
        m_eventFunction(m_eventArgument, AcknowledgementDue, uintptr_t(acknowledgement), 0);
    else
        media::releaseQKMessage(acknowledgement);
}

} // namespace vello
