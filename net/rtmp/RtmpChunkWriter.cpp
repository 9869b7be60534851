#include "net/rtmp/RtmpChunkWriter.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstring>

namespace vello {

namespace {

constexpr uint8_t kSetChunkSize = 1;
constexpr uint8_t kAbortMessage = 2;
constexpr uint8_t kAcknowledgement = 3;
constexpr uint8_t kUserControl = 4;
constexpr uint8_t kWindowAcknowledgementSize = 5;
constexpr uint8_t kSetPeerBandwidth = 6;
// Audio messages up to this size are worth one chunk each.
constexpr uint32_t kAudioChunkSize = 1024;

void writeBigEndian32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// Payload bytes past the message's capacity read as zero.
uint8_t payloadByte(const QKMessage& message, uint32_t at)
{
    return at < message.capacity() ? message.payload()[at] : 0;
}

uint32_t payloadBigEndian32(const QKMessage& message)
{
    return uint32_t(payloadByte(message, 0)) << 24 | uint32_t(payloadByte(message, 1)) << 16
        | uint32_t(payloadByte(message, 2)) << 8 | payloadByte(message, 3);
}

QKMessage* controlMessage(uint8_t type, const uint8_t* payload, uint32_t length)
{
    QKMessage* message = media::newQKMessage(length);
    message->setType(type);
    message->append(payload, length);
    return message;
}

} // namespace

RtmpChunkWriter::RtmpChunkWriter()
{
    m_flow.timeOfLastAcknowledgement = netTimeMs();
    auto control = std::make_unique<RtmpChunkStream>();
    control->setPull(&RtmpChunkWriter::pullControl, this);
    control->m_chunkStreamId = kControlChunkStream;
    addChannel(std::move(control), kControlWeight, nullptr);
}

RtmpChunkWriter::~RtmpChunkWriter()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_send = nullptr;
    // Owners must have closed their records by now; any left go with the writer, which
    // owns them.
    while (RtmpChunkStream* record = m_chunkStreams) {
        m_chunkStreams = record->m_next;
        destroyRecord(record);
    }
    for (QKMessage* message : m_protocolControl)
        media::releaseQKMessage(message);
    for (QKMessage* message : m_userControl)
        media::releaseQKMessage(message);
}

void RtmpChunkWriter::destroyRecord(RtmpChunkStream* record)
{
    std::unique_ptr<RtmpChunkStream> owned(record);
}

void RtmpChunkWriter::setSender(SendFunction send, void* argument)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_send = send;
    m_sendArgument = argument;
}

QKMessage* RtmpChunkWriter::write(bool* progress)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    *progress = false;
    if (m_flow.handshakePhase == 1) {
        sendHandshake(progress);
        return nullptr;
    }
    if (m_flow.handshakePhase == 2) {
        sendHandshakeEcho(progress);
        return nullptr;
    }
    return writeChunk(progress);
}

void RtmpChunkWriter::sendHandshake(bool* progress)
{
    uint8_t block[1 + kHandshakeBlock] = {};
    block[0] = m_flow.version;
    int32_t length = 1;
    if (m_flow.version > 2) {
        const uint32_t time = netTimeMs();
        writeBigEndian32(block + 1, time);
        // Bytes 4 to 7 stay zero; the odd filler bytes too (the server only echoes them).
        uint8_t x = uint8_t(time);
        for (int32_t at = 8; at < kHandshakeBlock; at += 2) {
            x = uint8_t(x * 117 + 1);
            block[1 + at] = x;
        }
        length += kHandshakeBlock;
    }
    int32_t sent = 0;
    if (m_send) {
        *progress = true;
        sent = m_send(m_sendArgument, block, length);
        m_flow.bytesSent += uint32_t(sent);
    }
    m_c1Sent = sent == length;
    m_flow.handshakePhase = 2;
}

void RtmpChunkWriter::prepareHandshakeEcho(const uint8_t* s1, uint32_t milliseconds)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_flow.c2.reset(static_cast<uint8_t*>(Gelmo::systemAlloc(kHandshakeBlock)));
    std::memcpy(m_flow.c2.get(), s1, kHandshakeBlock);
    writeBigEndian32(m_flow.c2.get() + 4, milliseconds);
    m_flow.c2Remainder = kHandshakeBlock;
}

void RtmpChunkWriter::sendHandshakeEcho(bool* progress)
{
    if (!m_flow.c2 || !m_send)
        return;
    *progress = true;
    const int32_t sent = m_send(m_sendArgument, m_flow.c2.get() + (kHandshakeBlock - m_flow.c2Remainder),
                                m_flow.c2Remainder);
    m_flow.bytesSent += uint32_t(sent);
    m_flow.c2Remainder -= sent;
    if (m_flow.c2Remainder > 0)
        return;
    m_flow.c2.reset();
    m_flow.handshakePhase = 3;
}

bool RtmpChunkWriter::throttled() const
{
    return m_flow.enabled && !m_flow.acknowledgementPending
        && int64_t(m_flow.bytesSent) > 10 * int64_t(m_flow.window) + m_flow.sendLimit;
}

QKMessage* RtmpChunkWriter::writeChunk(bool* progress)
{
    if (throttled())
        return nullptr;
    if (!m_current) {
        m_current = nextChannel();
        if (!m_current)
            return nullptr;
        prepareChunk();
    }
    RtmpChunkStream& stream = *m_current;
    if (m_chunkState == BasicHeader) {
        if (!sendPiece(m_basicHeader, progress))
            return nullptr;
        m_chunkState = MessageHeader;
        startPiece(rtmpChunkHeaderSize(m_format));
    }
    if (m_chunkState == MessageHeader) {
        if (!sendPiece(stream.storedHeader(), progress))
            return nullptr;
        m_chunkState = ExtendedTimestamp;
        startPiece(stream.hasExtendedTimestamp() ? 4 : 0);
    }
    if (m_chunkState == ExtendedTimestamp) {
        if (!sendPiece(stream.storedHeader() + 11, progress))
            return nullptr;
        m_chunkState = Payload;
        startPiece(std::min(int32_t(stream.m_message->dataSize()) - stream.m_bytesDone, m_chunkSize));
    }
    if (!sendPiece(stream.m_message->payload() + stream.m_bytesDone, progress))
        return nullptr;
    return finishPayload();
}

bool RtmpChunkWriter::sendPiece(const uint8_t* bytes, bool* progress)
{
    if (m_pieceRemainder <= 0)
        return true;
    if (!m_send)
        return false;
    *progress = true;
    const int32_t sent = std::clamp(m_send(m_sendArgument, bytes + m_pieceOffset, m_pieceRemainder), 0, m_pieceRemainder);
    m_flow.bytesSent += uint32_t(sent);
    m_pieceOffset += sent;
    m_pieceRemainder -= sent;
    return m_pieceRemainder == 0;
}

void RtmpChunkWriter::prepareChunk()
{
    RtmpChunkStream& stream = *m_current;
    const int32_t id = stream.m_chunkStreamId;
    m_format = stream.m_bytesDone == 0 ? chooseFormat(stream) : 3;
    if (id < 64) {
        m_basicHeader[0] = uint8_t(id);
        m_basicHeaderLength = 1;
    } else if (id < 320) {
        m_basicHeader[0] = 0;
        m_basicHeader[1] = uint8_t(id - 64);
        m_basicHeaderLength = 2;
    } else {
        m_basicHeader[0] = 1;
        m_basicHeader[1] = uint8_t((id - 64) % 256);
        m_basicHeader[2] = uint8_t((id - 64) / 256);
        m_basicHeaderLength = 3;
    }
    m_basicHeader[0] |= uint8_t(m_format << 6);
    m_chunkState = BasicHeader;
    startPiece(m_basicHeaderLength);
}

int RtmpChunkWriter::chooseFormat(RtmpChunkStream& stream)
{
    const QKMessage& message = *stream.m_message;
    const int32_t timestamp = stream.m_messageTimestamp;
    const int32_t previous = stream.m_runningTimestamp;
    const int64_t delta = int64_t(timestamp) - previous;
    if (uint32_t(stream.m_messageStreamId) == stream.headerStreamId() && previous != 0 && delta >= 0) {
        if (message.dataSize() == stream.messageLength() && int8_t(message.type()) == stream.messageType()) {
            if (stream.timestampValue() == uint32_t(delta))
                return 3;
            stream.setHeaderTimestamp(uint32_t(delta));
            return 2;
        }
        stream.setMessageType(message.type());
        stream.setMessageLength(message.dataSize());
        stream.setHeaderTimestamp(uint32_t(delta));
        return 1;
    }
    stream.setMessageType(message.type());
    stream.setHeaderStreamId(uint32_t(stream.m_messageStreamId));
    stream.setMessageLength(message.dataSize());
    stream.setHeaderTimestamp(uint32_t(timestamp));
    return 0;
}

QKMessage* RtmpChunkWriter::finishPayload()
{
    RtmpChunkStream& stream = *m_current;
    QKMessage* message = stream.m_message;
    stream.m_bytesDone += m_pieceOffset;
    m_current = nullptr;
    if (uint32_t(stream.m_bytesDone) < message->dataSize()) {
        const uint32_t audioChunk = std::min(message->dataSize(), kAudioChunkSize);
        if (message->mediaKind() == 0 && int64_t(audioChunk) > m_chunkSize)
            queueControl(kSetChunkSize, audioChunk);
        return nullptr;
    }
    stream.m_runningTimestamp = stream.m_messageTimestamp;
    stream.m_message = nullptr;
    stream.m_bytesDone = 0;
    if (stream.m_chunkStreamId == kControlChunkStream) {
        onControlMessageSent(message);
        return nullptr;
    }
    return message;
}

void RtmpChunkWriter::onControlMessageSent(QKMessage* message)
{
    if (message->type() == kSetChunkSize)
        m_chunkSize = int32_t(payloadBigEndian32(*message));
    else if (message->type() == kAcknowledgement)
        m_flow.acknowledgementPending = false;
    media::releaseQKMessage(message);
}

QKMessage* RtmpChunkWriter::takeNextMessage(void** owner)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    RtmpChunkStream* stream = nextChannel();
    if (!stream || stream->m_bytesDone > 0)
        return nullptr;
    QKMessage* message = stream->m_message;
    stream->m_message = nullptr;
    stream->m_runningTimestamp = stream->m_messageTimestamp;
    // stand-in: a stream channel's messages go by the sender of the stream's
    // peer-to-peer publisher once the stream layer has one; until then every channel
    // routes by its first pull argument, as the connection's command channel does.
    if (owner)
        *owner = stream->m_argument1;
    return message;
}

RtmpChunkStream* RtmpChunkWriter::addChannel(std::unique_ptr<RtmpChunkStream> owned, uint32_t weight,
                                             void* pullArgument2)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    RtmpChunkStream* record = owned.release();
    record->m_argument2 = pullArgument2;
    record->m_weight = weight;
    if (record->m_chunkStreamId == kControlChunkStream) {
        record->m_next = m_chunkStreams;
        m_chunkStreams = record;
    } else if (!m_chunkStreams || m_chunkStreams->m_chunkStreamId >= 4) {
        record->m_chunkStreamId = 3;
        record->m_next = m_chunkStreams;
        m_chunkStreams = record;
    } else {
        RtmpChunkStream* at = m_chunkStreams;
        while (at->m_next && at->m_next->m_chunkStreamId <= at->m_chunkStreamId + 1)
            at = at->m_next;
        record->m_chunkStreamId = at->m_chunkStreamId + 1;
        record->m_next = at->m_next;
        at->m_next = record;
    }
    resetSchedule();
    m_totalWeight += weight;
    return record;
}

void RtmpChunkWriter::closeChannel(RtmpChunkStream* record)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    record->m_closing = true;
}

RtmpChunkStream* RtmpChunkWriter::nextChannel()
{
    if (!m_chunkStreams)
        return nullptr;
    purgeClosedChannels();
    for (RtmpChunkStream* stream = m_chunkStreams; stream; stream = stream->m_next)
        stream->m_exhausted = false;
    for (;;) {
        RtmpChunkStream* best = nullptr;
        float bestRatio = 0;
        for (RtmpChunkStream* stream = m_chunkStreams; stream; stream = stream->m_next) {
            if (stream->m_exhausted)
                continue;
            const float share = float(stream->m_weight) / float(m_totalWeight);
            const float ratio = float(stream->m_sendCount) / share;
            if (!best || ratio < bestRatio) {
                best = stream;
                bestRatio = ratio;
            }
        }
        if (!best)
            return nullptr;
        if (!best->m_message) {
            best->m_message = best->pull();
            if (!best->m_message) {
                best->m_exhausted = true;
                continue;
            }
            best->m_bytesDone = 0;
            best->m_messageTimestamp -= m_timeBase;
        }
        recordChoice(*best);
        return best;
    }
}

void RtmpChunkWriter::recordChoice(RtmpChunkStream& chosen)
{
    ++chosen.m_sendCount;
    const int32_t older = m_history[m_historyPosition];
    for (RtmpChunkStream* stream = m_chunkStreams; stream; stream = stream->m_next) {
        if (stream->m_chunkStreamId == older) {
            --stream->m_sendCount;
            break;
        }
    }
    m_history[m_historyPosition] = chosen.m_chunkStreamId;
    m_historyPosition = (m_historyPosition + 1) % kHistoryLength;
}

void RtmpChunkWriter::purgeClosedChannels()
{
    bool removed = false;
    for (RtmpChunkStream** link = &m_chunkStreams; *link;) {
        RtmpChunkStream* record = *link;
        if (!record->m_closing) {
            link = &record->m_next;
            continue;
        }
        *link = record->m_next;
        if (record->m_message && record->m_bytesDone > 0)
            queueControl(kAbortMessage, uint32_t(record->m_chunkStreamId));
        m_totalWeight -= record->m_weight;
        if (m_current == record)
            m_current = nullptr;
        destroyRecord(record);
        removed = true;
    }
    if (removed)
        resetSchedule();
}

void RtmpChunkWriter::resetSchedule()
{
    for (RtmpChunkStream* stream = m_chunkStreams; stream; stream = stream->m_next)
        stream->m_sendCount = 0;
    std::fill(std::begin(m_history), std::end(m_history), 0);
    m_historyPosition = 0;
}

QKMessage* RtmpChunkWriter::pullControl(void* argument, void*, int32_t* streamId, int32_t* timestamp)
{
    auto& writer = *static_cast<RtmpChunkWriter*>(argument);
    Gelmo::CriticalSectionGuard guard(writer.m_lock);
    std::deque<QKMessage*>& queue = writer.m_protocolControl.empty() ? writer.m_userControl : writer.m_protocolControl;
    if (queue.empty())
        return nullptr;
    QKMessage* message = queue.front();
    queue.pop_front();
    *streamId = int32_t(message->streamId());
    *timestamp = int32_t(message->timestamp());
    return message;
}

void RtmpChunkWriter::queueControl(uint8_t type, uint32_t value)
{
    uint8_t payload[4];
    writeBigEndian32(payload, value);
    queueProtocolControl(controlMessage(type, payload, 4));
}

void RtmpChunkWriter::queueProtocolControl(QKMessage* message)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_protocolControl.push_back(message);
}

void RtmpChunkWriter::sendSetChunkSize(int32_t size)
{
    queueControl(kSetChunkSize, uint32_t(size));
}

void RtmpChunkWriter::sendWindowAckSize(int32_t size)
{
    queueControl(kWindowAcknowledgementSize, uint32_t(size));
}

void RtmpChunkWriter::sendUserControl(const uint8_t* payload, uint32_t length)
{
    QKMessage* message = controlMessage(kUserControl, payload, length);
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_userControl.push_back(message);
}

void RtmpChunkWriter::setPeerBandwidth(int32_t window, int32_t bandwidth, uint8_t limitType)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (window > 0)
        window = std::max(window, 1000);
    const int32_t before = m_flow.window;
    if (limitType == 0 || limitType == 1) {
        m_flow.window = limitType == 0 ? window : std::min(m_flow.window.load(), window);
        m_flow.peerBandwidthReceived = window;
        m_flow.lastLimitHard = limitType == 0;
    } else if (limitType == 2 && m_flow.lastLimitHard && window != m_flow.window) {
        m_flow.window = window;
    }
    if (m_flow.window != before) {
        m_flow.sendLimit += m_flow.window;
        sendWindowAckSize(m_flow.window);
    }
    if (bandwidth > 0) {
        const uint8_t payload[5] = {uint8_t(std::max(bandwidth, 1000) >> 24), uint8_t(std::max(bandwidth, 1000) >> 16),
                                    uint8_t(std::max(bandwidth, 1000) >> 8), uint8_t(std::max(bandwidth, 1000)),
                                    limitType};
        queueProtocolControl(controlMessage(kSetPeerBandwidth, payload, 5));
    }
}

void RtmpChunkWriter::onAcknowledgement(uint32_t sequence)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    const uint32_t now = netTimeMs();
    const uint32_t sentSince = m_flow.bytesSent - m_flow.bytesSentAtLastAcknowledgement;
    m_flow.bytesSentAtLastAcknowledgement = m_flow.bytesSent;
    if (m_flow.lastSequence > sequence) {
        // The server's counter wrapped.
        m_flow.sendLimit = 0;
        m_flow.bytesSent -= m_flow.lastSequence;
    }
    const uint32_t elapsed = now - m_flow.timeOfLastAcknowledgement;
    m_flow.lastSequence = sequence;
    m_flow.timeOfLastAcknowledgement = now;
    // In 64 bits: a long pause between acknowledgements must not wrap the allowance.
    const uint64_t allowance = uint64_t(uint32_t(m_flow.window)) * elapsed / 1000;
    const int64_t excess = sentSince > allowance ? int64_t(sentSince - allowance) : 0;
    const int64_t window = m_flow.window;
    const int64_t room = window - int64_t(int32_t(m_flow.bytesSent - sequence));
    const int64_t budget = room < 0 ? 0 : std::max(window - excess, room - window / 2 + 1);
    m_flow.sendLimit = budget + m_flow.bytesSent;
}

bool RtmpChunkWriter::onReaderEvent(int32_t event, uintptr_t value, uintptr_t extra)
{
    auto* message = reinterpret_cast<QKMessage*>(value);
    switch (event) {
    case 1: {
        Gelmo::CriticalSectionGuard guard(m_lock);
        message->setType(kAcknowledgement);
        m_protocolControl.push_back(message);
        m_flow.acknowledgementPending = true;
        return true;
    }
    case 2:
        onAcknowledgement(payloadBigEndian32(*message));
        return true;
    case 6:
        return int8_t(value) > 2;
    case 7:
        prepareHandshakeEcho(reinterpret_cast<const uint8_t*>(value), uint32_t(extra));
        return true;
    case 8:
        return true;
    case 9:
        setPeerBandwidth(int32_t(payloadBigEndian32(*message)), 0, payloadByte(*message, 4));
        return true;
    case 10: {
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_flow.serverWindow = int32_t(value);
        return true;
    }
    default:
        return false;
    }
}

void RtmpChunkWriter::clearQueues()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_current = nullptr;
    for (QKMessage* message : m_protocolControl)
        media::releaseQKMessage(message);
    for (QKMessage* message : m_userControl)
        media::releaseQKMessage(message);
    m_protocolControl.clear();
    m_userControl.clear();
    resetSchedule();
}

std::deque<QKMessage*> RtmpChunkWriter::queuedControlMessages() const
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    std::deque<QKMessage*> all = m_protocolControl;
    all.insert(all.end(), m_userControl.begin(), m_userControl.end());
    return all;
}

} // namespace vello
