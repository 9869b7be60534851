// The sending side of a stream: one message to the stream's channel, its publish queue
// or, for a direct publisher, a copy to each subscriber that wants it; and the
// publisher's stream time.
#include "media/stream/netstream/NetStream.h"

#include "net/rtmp/NetConnectionNatives.h"
#include "net/rtmp/PeerTransport.h"
#include "net/rtmp/RtmpChunkStream.h"

#include <memory>
#include <vector>

namespace vello {

using media::QKMessage;

void NetStream::sendMessage(QKMessage* message, int channel, bool queued)
{
    if (!message || channel < 0 || channel > 2) {
        if (message)
            media::releaseQKMessage(message);
        return;
    }
    if (m_directPublisher) {
        fanOut(message, channel);
        return;
    }
    if (queued && m_publishQueue.hasBufferTime()) {
        m_publishQueue.enqueue(message);
        return;
    }
    // The chunk writer marks the video channel ready again once it has written it out;
    // the camera waits for that before it encodes the next frame.
    if (channel == 1) {
        if (RtmpChunkStream* const chunks = m_channels[1]->channel())
            chunks->clearIdle();
    }
    m_channels[size_t(channel)]->postOutgoing(message);
}

NetStream* NetStream::peerStreamOf(void* object)
{
    ScriptNetConnection* const connection = m_connection;
    if (!object || !connection)
        return nullptr;
    for (ConnectionStream* const entry : connection->attachedStreams()) {
        auto* const stream = dynamic_cast<NetStream*>(entry);
        if (stream && stream->scriptObjectOrNull() == object)
            return stream;
    }
    return nullptr;
}

void NetStream::fanOut(QKMessage* message, int channel)
{
    Gelmo::CriticalSectionGuard guard(m_peerLock);
    PeerStreamArray* const subscribers = scriptObjectOrNull() ? peerStreams() : nullptr;
    for (uint32_t index = 0; subscribers && index < subscribers->length(); ++index) {
        NetStream* const subscriber = peerStreamOf(subscribers->objectAt(index));
        if (!subscriber || subscriber == this)
            continue;
        if ((channel == 0 && !subscriber->m_receiveAudio) || (channel == 1 && !subscriber->m_receiveVideo))
            continue;
        if (subscriber->m_peerPaused)
            continue;
        if (channel == 1) {
            if (const PeerSendFlow* const flow = subscriber->m_channels[1]->peerSendFlow()) {
                // A frame the flow refuses leaves the peer without its reference: it
                // waits for the next key frame.
                if (!flow->isWritable()) {
                    subscriber->m_peerWaitKeyFrame = 1;
                    continue;
                }
                if (subscriber->m_peerWaitKeyFrame) {
                    const bool keyFrame = message->dataBytes() > 0 && (message->payload()[0] >> 4) == 1;
                    if (!keyFrame)
                        continue;
                    subscriber->m_peerWaitKeyFrame = 0;
                }
            }
        }
        if (std::unique_ptr<QKMessage> copy = message->clone())
            subscriber->sendMessage(copy.release(), channel, true);
    }
    media::releaseQKMessage(message);
}

void NetStream::updatePublishTime(bool frameSent)
{
    {
        Gelmo::CriticalSectionGuard guard(m_timeLock);
        m_time = double(int32_t(netTimeMs())) / 1'000.0 - m_timeOrigin;
    }
    if (frameSent)
        tickFrameRate(true);
}

} // namespace vello
