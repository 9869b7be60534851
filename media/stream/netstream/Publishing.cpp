// The sending side of a stream: one message to the stream's channel, its publish queue
// or, for a direct publisher, its subscribers; and the publisher's stream time.
#include "media/stream/netstream/NetStream.h"

#include "net/rtmp/RtmpChunkStream.h"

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
        Gelmo::CriticalSectionGuard guard(m_peerLock);
        // stand-in: the walk over the subscribers of the newer engine's "peerStreams"
        // array comes with the peer-to-peer faces of the stream; until then a direct
        // publisher sends to no subscriber, as one without a script object does.
        media::releaseQKMessage(message);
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
