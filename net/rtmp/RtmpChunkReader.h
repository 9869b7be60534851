// The input side of an RTMP connection: consumes the server's handshake (the version
// byte, S1 and S2, none of them checked), then reassembles chunks into whole messages,
// one record per chunk stream id. Protocol control messages (chunk stream 2) stay
// inside: they set the chunk size, abort a message, or reach the owner as events. The
// reader counts its input and builds the acknowledgements the server's window asks for.
//
// It owns no socket: a receive function copies buffered input, an event sink hears the
// handshake's progress and the control messages. One thread only: the one that drains
// the input. Malformed input marks the reader broken, for good, and never throws.
#pragma once

#include "net/rtmp/RtmpChunkStream.h"

#include <cstdint>

namespace vello {

class RtmpChunkReader {
public:
    // Copies up to `length` buffered bytes to `destination`: the count (0 when nothing
    // is buffered); `more` says whether the source still holds bytes.
    using ReceiveFunction = int32_t (*)(void* argument, uint8_t* destination, int32_t length, bool* more);
    // event, value, extra: see `Event`. A message passed as value is the reader's again
    // when the sink returns, except for `AcknowledgementDue`'s, which the sink owns.
    using EventFunction = void (*)(void* argument, int32_t event, uintptr_t value, uintptr_t extra);

    enum Event : int32_t {
        AcknowledgementDue = 1, // value: a 4-byte message holding the sequence number
        AcknowledgementReceived = 2, // value: the message
        OldVersion = 3, // a version byte of 0, 1 or 2
        UserControl = 5, // value: the message
        VersionReceived = 6, // value: the version
        S1Received = 7, // value: the 1,536 bytes; extra: the milliseconds S1 took
        S2Received = 8, // value: the 1,536 bytes
        PeerBandwidth = 9, // value: the message
        WindowAcknowledgementSize = 10, // value: the new window
    };

    static constexpr int32_t kHandshakeBlock = 1536;
    // Longer declared messages break the reader.
    static constexpr uint32_t kMaxMessageLength = 0xA0'0000;
    static constexpr int32_t kInitialWindow = 250'000;

    RtmpChunkReader();
    ~RtmpChunkReader();
    RtmpChunkReader(const RtmpChunkReader&) = delete;
    RtmpChunkReader& operator=(const RtmpChunkReader&) = delete;

    void setReceiver(ReceiveFunction receive, void* argument)
    {
        m_receive = receive;
        m_receiveArgument = argument;
    }
    void setEventSink(EventFunction sink, void* argument)
    {
        m_eventFunction = sink;
        m_eventArgument = argument;
    }

    // The first complete message that did not arrive on chunk stream 2 (the caller owns
    // it), or null when the input ran out or the reader is broken. `more` ends as the
    // receive function last set it.
    QKMessage* read(bool* more);
    // Handles one protocol control message and ends it; also for whole control messages
    // that arrive without chunking.
    void onControlMessage(QKMessage* message);
    // An acknowledgement through the sink once more than window >> shift input bytes
    // are unacknowledged.
    void acknowledgeIfDue(int shift);
    void clearChunkStreams();

    bool isBroken() const { return m_broken; }
    // Payload bytes allocated for the messages still under way.
    uint64_t payloadBytesHeld() const;
    int32_t chunkSize() const { return m_chunkSize; }
    int32_t window() const { return m_window; }
    uint32_t receivedBytes() const { return m_received; }
    uint32_t acknowledgedBytes() const { return m_acknowledged; }
    // Past the handshake input: S2 is in, or the version was an old one, which the sink
    // refuses (the chunks after it are read as they come until the owner stops).
    bool handshakeDone() const { return m_version != 0 && (m_version <= 2 || m_countdown == 0); }

private:
    enum State : int32_t { BasicHeader = 1, BasicHeaderRest = 2, MessageHeader = 3, ExtendedTimestamp = 4, Payload = 5 };

    bool readHandshake();
    bool readVersion();
    bool readHandshakeBlock();
    // One chunk state; false when its piece is incomplete or the reader broke. A
    // message the caller gets lands in `complete`.
    bool readChunkState(QKMessage*& complete);
    bool readBasicHeader();
    bool readBasicHeaderRest();
    bool readMessageHeader();
    bool readExtendedTimestamp();
    bool readPayload(QKMessage*& complete);
    bool startMessage(RtmpChunkStream& stream);
    RtmpChunkStream& chunkStreamFor(int32_t id);

    void startPiece(int32_t length)
    {
        m_pieceOffset = 0;
        m_pieceRemainder = length;
    }
    // The missing bytes of the current piece at destination + offset; true once it is
    // complete.
    bool receivePiece(uint8_t* destination);
    int32_t receive(uint8_t* destination, int32_t length);
    void raise(int32_t event, uintptr_t value, uintptr_t extra = 0);

    RtmpChunkStream* m_chunkStreams = nullptr;
    RtmpChunkStream* m_current = nullptr;
    ReceiveFunction m_receive = nullptr;
    void* m_receiveArgument = nullptr;
    bool* m_more = nullptr;
    int32_t m_state = BasicHeader;
    uint8_t m_basicHeader[3] = {};
    int32_t m_pieceOffset = 0;
    int32_t m_pieceRemainder = 1;
    int32_t m_chunkSize = 128;
    int8_t m_version = 0;
    bool m_broken = false;

    // The handshake input.
    uint32_t m_time = 0;
    int32_t m_countdown = 2 * kHandshakeBlock;
    Gelmo::SystemBlock<uint8_t> m_buffer;
    void* m_eventArgument = nullptr;
    EventFunction m_eventFunction = nullptr;
    int32_t m_window = kInitialWindow;
    uint32_t m_acknowledged = 0;
    uint32_t m_received = 0;
    bool m_acknowledging = true;
};

} // namespace vello
