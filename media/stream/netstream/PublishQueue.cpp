#include "media/stream/netstream/PublishQueue.h"

#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/RateRecord.h"
#include "net/rtmp/NetConnection.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/PeerTransport.h"

#include <algorithm>

namespace vello {

using media::QKMessage;

namespace {

constexpr uint8_t kKeyFrame = 1;
constexpr uint8_t kDisposableInterFrame = 3;

uint8_t frameType(const QKMessage& message)
{
    return message.dataBytes() > 0 ? uint8_t(message.payload()[0] >> 4) : 0;
}

} // namespace

PublishQueue::PublishQueue(NetConnection* connection)
    : m_connection(connection)
{
    recreateSources();
    m_lastReport = now();
    reset();
}

PublishQueue::~PublishQueue()
{
    reset();
}

uint32_t PublishQueue::now() const
{
    return netTimeMs(m_connection);
}

void PublishQueue::recreateSources()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    for (int index = 0; index < 2; ++index) {
        m_ownedSources[index] = std::make_unique<RtmpChunkStream>();
        m_ownedSources[index]->setPull(&PublishQueue::pull, this);
        m_ownedSources[index]->m_argument2 = reinterpret_cast<void*>(intptr_t(index));
        m_sources[index] = m_ownedSources[index].get();
    }
}

QKMessage* PublishQueue::pull(void* queue, void* index, int32_t* streamId, int32_t* timestamp)
{
    QKMessage* const message = static_cast<PublishQueue*>(queue)->dequeue(int(reinterpret_cast<intptr_t>(index)));
    if (message) {
        if (streamId)
            *streamId = int32_t(message->streamId());
        if (timestamp)
            *timestamp = int32_t(message->timestamp());
    }
    return message;
}

void PublishQueue::reset()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_pendingEmpty = kNoEvent;
    m_pendingFull = kNoEvent;
    m_dropping = 1;
    dropList(0);
    dropList(1);
}

void PublishQueue::setBufferTime(uint32_t time)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_bufferTime = time == 0 ? 0 : std::max(time, kMinimumBufferTime);
}

bool PublishQueue::hasBufferTime()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_bufferTime != 0;
}

uint32_t PublishQueue::bufferTime()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_bufferTime;
}

void PublishQueue::setStreamId(int32_t id)
{
    // The stream is looked up before the queue's lock is taken: the connection's stream
    // lock is held around work that takes the queue's lock, never the other way round.
    ConnectionStream* found = nullptr;
    if (m_connection) {
        Gelmo::CriticalSectionGuard streams(m_connection->streamLock());
        found = m_connection->findStream(uint32_t(id));
    }
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_streamId = id;
    m_stream = found;
}

void PublishQueue::dropList(int index)
{
    while (QKMessage* message = m_heads[index]) {
        m_heads[index] = message->link1();
        message->setLink1(nullptr);
        media::releaseQKMessage(message);
    }
    m_tails[index] = nullptr;
}

void PublishQueue::append(QKMessage* message)
{
    const int index = message->mediaKind() == 1 ? 1 : 0;
    message->setLink1(nullptr);
    if (m_tails[index])
        m_tails[index]->setLink1(message);
    else
        m_heads[index] = message;
    m_tails[index] = message;
}

void PublishQueue::enqueue(QKMessage* message)
{
    if (!message)
        return;
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (m_bufferTime == 0 || m_streamId == 0) {
        media::releaseQKMessage(message);
        return;
    }
    const uint32_t queued = span();
    bool disposableDroppable = false;
    if (queued > 2 * m_bufferTime) {
        dropList(0);
        dropList(1);
        m_dropping = 1;
        m_pendingFull = now();
    } else if (queued > m_bufferTime + m_bufferTime / 2) {
        dropList(1);
        m_dropping = 1;
        m_pendingFull = now();
    } else if (queued > m_bufferTime) {
        m_pendingFull = now();
        disposableDroppable = true;
    }
    if (message->mediaKind() == 1) {
        const uint8_t type = frameType(*message);
        if (disposableDroppable && type == kDisposableInterFrame) {
            media::releaseQKMessage(message);
            return;
        }
        if (m_dropping) {
            if (type != kKeyFrame) {
                media::releaseQKMessage(message);
                return;
            }
            m_dropping = 0;
        }
    }
    append(message);
    wakeTransport();
}

void PublishQueue::wakeTransport()
{
    NetConnectionIO* const transport = m_connection ? m_connection->transport() : nullptr;
    if (!transport)
        return;
    transport->wake();
    // Over rtmfp the stack's loop sends the queue's media.
    if (PeerTransport* const peer = transport->peerTransport())
        peer->wake();
}

QKMessage* PublishQueue::dequeue(int index)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (m_bufferTime == 0 || (index != 0 && index != 1))
        return nullptr;
    QKMessage* const message = m_heads[index];
    if (message) {
        m_heads[index] = message->link1();
        if (!m_heads[index])
            m_tails[index] = nullptr;
        message->setLink1(nullptr);
    }
    if (span() == 0)
        m_pendingEmpty = now();
    return message;
}

uint32_t PublishQueue::span() const
{
    bool any = false;
    uint32_t first = 0;
    uint32_t last = 0;
    for (int index = 0; index < 2; ++index) {
        if (!m_heads[index])
            continue;
        const uint32_t head = m_heads[index]->timestamp();
        const uint32_t tail = m_tails[index]->timestamp();
        first = any ? std::min(first, head) : head;
        last = any ? std::max(last, tail) : tail;
        any = true;
    }
    if (!any)
        return 0;
    const uint32_t difference = last - first;
    return difference == 0 ? 1 : difference;
}

uint32_t PublishQueue::lockedSpan()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return span();
}

double PublishQueue::listSpan(int index)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if ((index != 0 && index != 1) || !m_heads[index])
        return 0;
    const uint32_t head = m_heads[index]->timestamp();
    const uint32_t tail = m_tails[index]->timestamp();
    if (tail == head || head == 0xFFFF'FFFF)
        return 1;
    return double(tail - head);
}

double PublishQueue::listBytes(int index)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (index != 0 && index != 1)
        return 0;
    double bytes = 0;
    for (const QKMessage* message = m_heads[index]; message; message = message->link1())
        bytes += message->dataSize();
    return bytes;
}

RtmpChunkStream* PublishQueue::writerSource(int index) const
{
    return index == 0 || index == 1 ? m_sources[index] : nullptr;
}

std::unique_ptr<RtmpChunkStream> PublishQueue::takeWriterSource(int index)
{
    if (index != 0 && index != 1)
        return nullptr;
    Gelmo::CriticalSectionGuard guard(m_lock);
    return std::move(m_ownedSources[index]);
}

void PublishQueue::reportBufferEvents(NetStream& stream)
{
    const uint32_t time = now();
    if (time - m_lastReport < kReportInterval)
        return;
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_lastReport = time;
    const auto reportEmpty = [&] {
        m_pendingEmpty = kNoEvent;
        stream.dispatchStatus("NetStream.Buffer.Empty", "status");
    };
    const auto reportFull = [&] {
        m_pendingFull = kNoEvent;
        stream.dispatchStatus("NetStream.Buffer.Full", "status");
    };
    if (m_pendingEmpty != kNoEvent && m_pendingFull != kNoEvent) {
        if (m_pendingEmpty <= m_pendingFull) {
            reportEmpty();
            reportFull();
        } else {
            reportFull();
            reportEmpty();
        }
    } else if (m_pendingEmpty != kNoEvent) {
        reportEmpty();
    } else if (m_pendingFull != kNoEvent) {
        reportFull();
    }
}

uint32_t PublishClock::now() const
{
    return netTimeMs(m_context);
}

int32_t PublishClock::timeAt(uint32_t time)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (m_base != -1)
        return int32_t(uint32_t(m_base) + now() - m_start);
    if (m_detachedValue == -1)
        m_detachedValue = int32_t(time);
    if (m_detachedReference == 0xFFFF'FFFF)
        m_detachedReference = time;
    return int32_t(uint32_t(m_detachedValue) + time - m_detachedReference);
}

void PublishClock::set(int32_t value)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (value == -1) {
        m_detachedValue = timeAt(now());
        m_detachedReference = 0xFFFF'FFFF;
    } else {
        m_start = now();
    }
    m_base = value;
}

} // namespace vello
