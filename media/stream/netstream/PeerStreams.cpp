// Subscribing peers of a direct publisher.
#include "media/stream/netstream/NetStream.h"

namespace vello {

// stand-in: the publisher's script object is asked with the peer streams; until then
// every subscriber is accepted, as a publisher without "onPeerConnect" accepts.
bool NetStream::onPeerConnect(NetStream*)
{
    return true;
}

// stand-in: the subscriber lists come with the peer streams; no stream is on one yet.
void NetStream::leavePeerStreams() {}

// stand-in: the subscriber lists come with the peer streams.
int32_t NetStream::peerSubscriberCount()
{
    return 0;
}

// stand-in: the publish command comes with the publishing side's replies; until then a
// publish changes nothing.
void NetStream::publishCommand(NativeCallInfo*) {}

} // namespace vello
