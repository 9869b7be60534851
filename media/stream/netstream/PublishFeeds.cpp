// What a camera and a microphone feed a publishing stream: the stream as one of their
// stream consumers, whether it can take a frame now, the publish clock that times
// their messages, and the messages themselves, queued on the audio or video channel.
#include "media/stream/netstream/NetStream.h"

#include "net/rtmp/PeerTransport.h"
#include "net/rtmp/RtmpChunkStream.h"

namespace vello {

using media::QKMessage;

void NetStream::attachCamera(VideoConsumerStreamList* camera)
{
    if (m_camera == camera)
        return;
    if (m_camera)
        m_camera->removeStreamConsumer(this);
    m_camera = camera;
    // The camera clears the word when it lets the stream go (after a snapshot).
    if (m_camera)
        m_camera->addStreamConsumer(this, &m_camera);
}

void NetStream::attachMicrophone(AudioConsumerStreamList* microphone)
{
    if (m_microphone == microphone)
        return;
    if (m_microphone)
        m_microphone->removeStreamConsumer(this);
    m_microphone = microphone;
    if (m_microphone)
        m_microphone->addStreamConsumer(this, &m_microphone);
    else
        m_publishClock.set(-1);
}

bool NetStream::connected() const
{
    // Both answers are read under their own locks.
    auto& self = const_cast<NetStream&>(*this);
    if (self.m_publishQueue.hasBufferTime())
        return true;
    RtmpChunkStream* const video = m_channels[1] ? m_channels[1]->channel() : nullptr;
    return video && video->isIdle();
}

bool NetStream::videoFlowBlocked() const
{
    const PeerSendFlow* const flow = m_channels[1] ? m_channels[1]->peerSendFlow() : nullptr;
    return flow && !flow->isWritable();
}

bool NetStream::directPublisherWithoutPeers() const
{
    return m_directPublisher && const_cast<NetStream*>(this)->peerSubscriberCount() == 0;
}

void NetStream::noteVideoFrameSkipped()
{
    // A direct publisher nobody subscribes to keeps no record of the frames nobody
    // would have received: neither its dropped frames nor its frame rate count them.
}

uint32_t NetStream::mapTimestamp(uint32_t timestamp)
{
    return uint32_t(m_publishClock.timeAt(timestamp));
}

void NetStream::sendMessage(std::unique_ptr<QKMessage> message)
{
    if (!message)
        return;
    if (message->type() == 8) {
        // The microphone's audio is timed on the publish clock it keeps attached.
        message->setTimestamp(uint32_t(m_publishClock.timeAt(message->timestamp())));
        sendMessage(message.release(), 0, true);
        return;
    }
    sendMessage(message.release(), 1, true);
}

void NetStream::notePublishedAudio(int64_t timestamp)
{
    m_publishClock.set(timestamp < 0 ? -1 : int32_t(timestamp));
}

} // namespace vello
