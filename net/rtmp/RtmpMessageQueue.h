// The message lists between the main thread and a connection's I/O threads: the main
// thread posts outgoing messages and drains incoming ones; the chunk writer pulls the
// outgoing ones through the queue's channel on the I/O thread, and the receive thread
// posts the routed incoming ones. The connection has one queue, every net stream its
// own. The connect command of the connection goes before anything of any queue.
#pragma once

#include "media/audio/AudioMessage.h"
#include "memory/CriticalSection.h"
#include "net/rtmp/RtmpChunkStream.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vello {

class ConnectionStream;
class NetConnection;
class PeerSendFlow;

// A singly linked list of messages through their first link, oldest first. The list
// operations take no lock of their own.
struct MessageList {
    QKMessage* m_head = nullptr;
};

// The first message, or with `nonZeroStream` the first whose stream id is not 0.
QKMessage* messageListTake(MessageList& list, bool nonZeroStream);
void messageListFree(MessageList& list);
// Every message, or with a type other than -1 those of that type.
int32_t messageListCount(const MessageList& list, int32_t type);
void messageListAppend(MessageList& list, QKMessage* message);

class RtmpMessageQueue {
public:
    // The connection's own queue has no stream.
    explicit RtmpMessageQueue(NetConnection* connection, ConnectionStream* stream = nullptr);
    ~RtmpMessageQueue();
    RtmpMessageQueue(const RtmpMessageQueue&) = delete;
    RtmpMessageQueue& operator=(const RtmpMessageQueue&) = delete;

    // A fresh channel bound to this queue; the previous one, when the writer has not
    // taken it, goes.
    void createChannel();
    // The channel for the chunk writer, which owns it from then on; the queue keeps
    // the pointer to close it.
    std::unique_ptr<RtmpChunkStream> takeChannel() { return std::move(m_ownedChannel); }
    RtmpChunkStream* channel() const { return m_channel; }

    // Under the bound: with a limit other than -1 a list holding `limit` messages or
    // more first loses its oldest `dropCount` ones.
    void setBound(int32_t limit, int32_t dropCount)
    {
        m_limit = limit;
        m_dropCount = dropCount;
    }
    // When the limit applies: the oldest messages go, then the message is appended.
    void appendBounded(MessageList& list, QKMessage* message, int32_t limit, int32_t dropCount);

    void postOutgoing(QKMessage* message);
    void postIncoming(QKMessage* message);
    // The first incoming message of that type or its AMF3 twin; -1 takes any.
    QKMessage* takeIncoming(int32_t type);
    void discardOutgoing();

    // The chunk writer's supplier (I/O thread).
    QKMessage* nextOutgoing(int32_t* streamId, int32_t* timestamp);
    // The stream learned its id: queued messages carry it, and what the transport
    // parked for it comes in.
    void bindStream();

    int32_t outgoingCount(int32_t type = -1);
    int32_t incomingCount(int32_t type = -1);

    NetConnection* connection() const { return m_connection; }
    ConnectionStream* stream() const { return m_stream; }
    // Set on one thread while others read it.
    void setPeerSendFlow(PeerSendFlow* flow) { m_peerSendFlow.store(flow, std::memory_order_release); }
    PeerSendFlow* peerSendFlow() const { return m_peerSendFlow.load(std::memory_order_acquire); }

private:
    static QKMessage* pullOutgoing(void* queue, void* unused, int32_t* streamId, int32_t* timestamp);
    void wakeTransport();

    RtmpChunkStream* m_channel = nullptr;
    std::unique_ptr<RtmpChunkStream> m_ownedChannel;
    NetConnection* m_connection;
    ConnectionStream* m_stream;
    std::atomic<PeerSendFlow*> m_peerSendFlow{nullptr};
    MessageList m_outgoing;
    MessageList m_incoming;
    Gelmo::CriticalSection m_lock;
    int32_t m_limit = -1;
    int32_t m_dropCount = 1;
};

// A message of the queue's stream (id 0 without one) with a copy of the bytes; null
// when the payload cannot be had.
QKMessage* makeRtmpMessage(RtmpMessageQueue& queue, uint8_t type, const uint8_t* bytes, uint32_t size,
                           uint32_t timestamp);
void sendRtmpMessage(RtmpMessageQueue& queue, uint8_t type, const uint8_t* bytes, uint32_t size, uint32_t timestamp);

} // namespace vello
