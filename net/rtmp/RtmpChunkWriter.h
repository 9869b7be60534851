// The output side of an RTMP connection: the client handshake (C0 and C1, then C2 once
// S1 is in), then the chunk stream. Messages are not pushed in: producers register
// chunk streams with a weight and a pull function, and each time the writer may send it
// picks the chunk stream furthest behind its share, pulls that producer's next message
// and cuts it into chunks with the smallest header the previous one allows. Protocol
// and user control messages queue for chunk stream 2. A flow-control budget from the
// server's acknowledgements and peer bandwidth stops sending when spent.
//
// It owns no socket: a send function copies bytes to the transport's output. The
// recursive writer lock guards everything; pull functions run inside it and take their
// producers' locks after it.
#pragma once

#include "net/rtmp/RtmpChunkStream.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace vello {

class RtmpChunkWriter {
public:
    // Takes up to `length` bytes: how many it took.
    using SendFunction = int32_t (*)(void* argument, const uint8_t* bytes, int32_t length);

    static constexpr int32_t kHandshakeBlock = 1536;
    static constexpr int32_t kControlChunkStream = 2;
    static constexpr uint32_t kControlWeight = 1000;
    static constexpr int32_t kHistoryLength = 100;

    RtmpChunkWriter();
    ~RtmpChunkWriter();
    RtmpChunkWriter(const RtmpChunkWriter&) = delete;
    RtmpChunkWriter& operator=(const RtmpChunkWriter&) = delete;

    void setSender(SendFunction send, void* argument);
    // Subtracted from every pulled timestamp: the transport's creation time.
    void setTimeBase(int32_t timeBase) { m_timeBase = timeBase; }
    int32_t timeBase() const { return m_timeBase; }

    // At most one handshake step or one chunk; `progress` says whether the send
    // function was called. A message whose last chunk went out (not a control one) is
    // the caller's to release.
    QKMessage* write(bool* progress);
    // For transports that carry whole messages: the chosen chunk stream's fresh
    // message, with the owner it is routed by in `owner` when given; null when nothing
    // is ready or the chosen message is half sent.
    QKMessage* takeNextMessage(void** owner);

    // The writer owns the record from here on; its owner keeps the pointer to mark it
    // idle or closing. Id 2 goes first; any other record gets the lowest free id from
    // 3 up.
    RtmpChunkStream* addChannel(std::unique_ptr<RtmpChunkStream> record, uint32_t weight, void* pullArgument2);
    // The writer drops the record at its next scheduling pass.
    void closeChannel(RtmpChunkStream* record);

    void sendSetChunkSize(int32_t size);
    void sendWindowAckSize(int32_t size);
    // Event type (big-endian 16 bits) and its data.
    void sendUserControl(const uint8_t* payload, uint32_t length);
    void setPeerBandwidth(int32_t window, int32_t bandwidth, uint8_t limitType);

    // A reader event; false refuses it and the transport fails the connection.
    bool onReaderEvent(int32_t event, uintptr_t value, uintptr_t extra);
    void onAcknowledgement(uint32_t sequence);
    void clearQueues();

    int32_t chunkSize() const { return m_chunkSize; }
    int32_t window() const { return m_flow.window; }
    int64_t sendLimit() const { return m_flow.sendLimit; }
    uint32_t bytesSent() const { return m_flow.bytesSent; }
    bool acknowledgementPending() const { return m_flow.acknowledgementPending; }
    int handshakePhase() const { return m_flow.handshakePhase; }
    // The control messages queued and not yet pulled, protocol control first.
    std::deque<QKMessage*> queuedControlMessages() const;

private:
    enum ChunkState : int32_t { BasicHeader = 2, MessageHeader = 3, ExtendedTimestamp = 4, Payload = 5 };

    struct FlowControl {
        bool enabled = true;
        // Set from the receive thread's Set Peer Bandwidth, read by the send loop.
        std::atomic<int32_t> window{250'000};
        uint32_t lastSequence = 0;
        uint32_t bytesSent = 0;
        bool acknowledgementPending = false;
        uint32_t bytesSentAtLastAcknowledgement = 0;
        int64_t sendLimit = 250'000;
        uint32_t timeOfLastAcknowledgement = 0;
        int handshakePhase = 1;
        Gelmo::SystemBlock<uint8_t> c2;
        int32_t c2Remainder = kHandshakeBlock;
        uint8_t version = 3;
        int32_t peerBandwidthReceived = 0;
        bool lastLimitHard = true;
        int32_t serverWindow = 0;
    };

    static QKMessage* pullControl(void* writer, void* unused, int32_t* streamId, int32_t* timestamp);

    void sendHandshake(bool* progress);
    void sendHandshakeEcho(bool* progress);
    void prepareHandshakeEcho(const uint8_t* s1, uint32_t milliseconds);
    QKMessage* writeChunk(bool* progress);
    void prepareChunk();
    int chooseFormat(RtmpChunkStream& stream);
    // Sends the rest of the current piece; true once it went out whole.
    bool sendPiece(const uint8_t* bytes, bool* progress);
    void startPiece(int32_t length)
    {
        m_pieceOffset = 0;
        m_pieceRemainder = length;
    }
    QKMessage* finishPayload();
    void onControlMessageSent(QKMessage* message);
    bool throttled() const;

    RtmpChunkStream* nextChannel();
    void purgeClosedChannels();
    void resetSchedule();
    void recordChoice(RtmpChunkStream& stream);
    void queueControl(uint8_t type, uint32_t value);
    void queueProtocolControl(QKMessage* message);
    void destroyRecord(RtmpChunkStream* record);

    RtmpChunkStream* m_chunkStreams = nullptr;
    RtmpChunkStream* m_current = nullptr;
    SendFunction m_send = nullptr;
    void* m_sendArgument = nullptr;
    // Chunk stream ids of the last choices.
    int32_t m_history[kHistoryLength] = {};
    int32_t m_historyPosition = 0;
    uint64_t m_totalWeight = 0;
    int32_t m_chunkState = BasicHeader;
    uint8_t m_basicHeader[3] = {};
    int32_t m_basicHeaderLength = 0;
    int m_format = 0;
    int32_t m_pieceOffset = 0;
    int32_t m_pieceRemainder = 0;
    int32_t m_chunkSize = 128;
    std::deque<QKMessage*> m_protocolControl;
    std::deque<QKMessage*> m_userControl;
    bool m_c1Sent = false;
    int32_t m_timeBase = 0;
    FlowControl m_flow;
    mutable Gelmo::CriticalSection m_lock;
};

} // namespace vello
