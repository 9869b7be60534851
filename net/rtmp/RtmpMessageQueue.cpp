#include "net/rtmp/RtmpMessageQueue.h"

#include "net/rtmp/ConnectionStream.h"
#include "net/rtmp/NetConnection.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/PeerTransport.h"

namespace vello {

QKMessage* messageListTake(MessageList& list, bool nonZeroStream)
{
    QKMessage* previous = nullptr;
    for (QKMessage* message = list.m_head; message; message = message->link1()) {
        if (!nonZeroStream || message->streamId() != 0) {
            if (previous)
                previous->setLink1(message->link1());
            else
                list.m_head = message->link1();
            message->setLink1(nullptr);
            return message;
        }
        previous = message;
    }
    return nullptr;
}

void messageListFree(MessageList& list)
{
    while (QKMessage* message = list.m_head) {
        list.m_head = message->link1();
        message->setLink1(nullptr);
        media::releaseQKMessage(message);
    }
}

int32_t messageListCount(const MessageList& list, int32_t type)
{
    int32_t count = 0;
    for (const QKMessage* message = list.m_head; message; message = message->link1()) {
        if (type == -1 || message->type() == type)
            ++count;
    }
    return count;
}

void messageListAppend(MessageList& list, QKMessage* message)
{
    message->setLink1(nullptr);
    if (!list.m_head) {
        list.m_head = message;
        return;
    }
    QKMessage* last = list.m_head;
    while (last->link1())
        last = last->link1();
    last->setLink1(message);
}

RtmpMessageQueue::RtmpMessageQueue(NetConnection* connection, ConnectionStream* stream)
    : m_connection(connection)
    , m_stream(stream)
{
    createChannel();
}

RtmpMessageQueue::~RtmpMessageQueue()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    messageListFree(m_outgoing);
    messageListFree(m_incoming);
}

void RtmpMessageQueue::createChannel()
{
    m_ownedChannel = std::make_unique<RtmpChunkStream>();
    m_ownedChannel->setPull(&RtmpMessageQueue::pullOutgoing, this);
    m_channel = m_ownedChannel.get();
}

QKMessage* RtmpMessageQueue::pullOutgoing(void* queue, void*, int32_t* streamId, int32_t* timestamp)
{
    return static_cast<RtmpMessageQueue*>(queue)->nextOutgoing(streamId, timestamp);
}

void RtmpMessageQueue::appendBounded(MessageList& list, QKMessage* message, int32_t limit, int32_t dropCount)
{
    if (limit != -1 && messageListCount(list, -1) >= limit) {
        for (int32_t i = 0; i < dropCount && list.m_head; ++i)
            media::releaseQKMessage(messageListTake(list, false));
    }
    messageListAppend(list, message);
}

void RtmpMessageQueue::postOutgoing(QKMessage* message)
{
    if (!message)
        return;
    const uint8_t type = message->type();
    // Media has no place on the connection's own stream, and the peer-to-peer media
    // types never travel to the server.
    if (((type == 8 || type == 9) && message->streamId() == 0) || type == 40 || type == 41) {
        media::releaseQKMessage(message);
        return;
    }
    if (m_stream && type > 5)
        m_stream->addSentBytes(type, message->dataSize());
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        appendBounded(m_outgoing, message, m_limit, m_dropCount);
    }
    wakeTransport();
}

void RtmpMessageQueue::postIncoming(QKMessage* message)
{
    if (!message)
        return;
    Gelmo::CriticalSectionGuard guard(m_lock);
    appendBounded(m_incoming, message, m_limit, m_dropCount);
}

namespace {

// The AMF3 form of an AMF0 message type and back: data, shared object, command.
int32_t amfTwin(int32_t type)
{
    switch (type) {
    case 15: return 18;
    case 16: return 19;
    case 17: return 20;
    case 18: return 15;
    case 19: return 16;
    case 20: return 17;
    default: return type;
    }
}

} // namespace

QKMessage* RtmpMessageQueue::takeIncoming(int32_t type)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (!m_incoming.m_head)
        return nullptr;
    const int32_t twin = amfTwin(type);
    QKMessage* previous = nullptr;
    for (QKMessage* message = m_incoming.m_head; message; message = message->link1()) {
        if (type == -1 || message->type() == type || message->type() == twin) {
            if (previous)
                previous->setLink1(message->link1());
            else
                m_incoming.m_head = message->link1();
            message->setLink1(nullptr);
            return message;
        }
        previous = message;
    }
    return nullptr;
}

void RtmpMessageQueue::discardOutgoing()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    messageListFree(m_outgoing);
}

int32_t RtmpMessageQueue::outgoingCount(int32_t type)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return messageListCount(m_outgoing, type);
}

int32_t RtmpMessageQueue::incomingCount(int32_t type)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return messageListCount(m_incoming, type);
}

QKMessage* RtmpMessageQueue::nextOutgoing(int32_t* streamId, int32_t* timestamp)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    QKMessage* message = nullptr;
    const NetConnection::PendingConnect pending =
        m_connection ? m_connection->takePendingConnect() : NetConnection::PendingConnect{};
    if (pending.m_command) {
        message = pending.m_command;
    } else if (pending.m_sent) {
        // Nothing of any queue goes before the server answered the connect command.
        return nullptr;
    } else {
        // An empty queue asks its stream nothing: the writer pulls a stream's queues from
        // the moment they are registered, which is while the stream is still being made.
        if (!m_outgoing.m_head)
            return nullptr;
        if (const PeerSendFlow* const flow = peerSendFlow(); flow && !flow->isWritable())
            return nullptr;
        if (!m_stream) {
            message = messageListTake(m_outgoing, false);
        } else if (m_stream->sendsUnbound()) {
            if (m_stream->sendsToPeersOnly()) {
                NetConnectionIO* transport = m_connection ? m_connection->transport() : nullptr;
                if (PeerTransport* peer = transport ? transport->peerTransport() : nullptr)
                    peer->pullStreamData(*m_stream);
                return nullptr;
            }
            message = messageListTake(m_outgoing, false);
        } else {
            // Messages posted before the stream had its id wait for it.
            message = messageListTake(m_outgoing, true);
        }
        if (message && m_stream && m_stream->discardsOutgoing()) {
            media::releaseQKMessage(message);
            return nullptr;
        }
    }
    if (!message)
        return nullptr;
    *streamId = int32_t(message->streamId());
    *timestamp = int32_t(message->timestamp());
    return message;
}

void RtmpMessageQueue::bindStream()
{
    if (!m_stream)
        return;
    const uint32_t id = m_stream->streamId();
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        for (QKMessage* message = m_outgoing.m_head; message; message = message->link1())
            message->setStreamId(id);
    }
    NetConnectionIO* transport = m_connection ? m_connection->transport() : nullptr;
    if (!transport)
        return;
    while (QKMessage* parked = transport->takeParkedMessage(id))
        postIncoming(parked);
    transport->wake();
}

void RtmpMessageQueue::wakeTransport()
{
    if (NetConnectionIO* transport = m_connection ? m_connection->transport() : nullptr)
        transport->wake();
}

QKMessage* makeRtmpMessage(RtmpMessageQueue& queue, uint8_t type, const uint8_t* bytes, uint32_t size,
                           uint32_t timestamp)
{
    QKMessage* message = media::newQKMessage(size);
    if (!message)
        return nullptr;
    if (size != 0 && !message->payload()) {
        media::releaseQKMessage(message);
        return nullptr;
    }
    message->setType(type);
    message->setTimestamp(timestamp);
    message->setStreamId(queue.stream() ? queue.stream()->streamId() : 0);
    if (!message->append(bytes, size)) {
        media::releaseQKMessage(message);
        return nullptr;
    }
    return message;
}

void sendRtmpMessage(RtmpMessageQueue& queue, uint8_t type, const uint8_t* bytes, uint32_t size, uint32_t timestamp)
{
    queue.postOutgoing(makeRtmpMessage(queue, type, bytes, size, timestamp));
}

} // namespace vello
