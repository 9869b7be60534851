// The group and stream events of the groups layer as records for a connection's main
// thread: the adapters run on the loop thread and only build a record and append it to
// the right connection's event queue (under that connection's event lock), which the
// connection's service pass dispatches as status events.
//
// A NetGroup's records go to the queue of the NetGroup's own connection. Publish and
// unpublish notices, and a group stream's reset, go to the queue of the connection that
// owns the loop, and only while that connection is open and established: before that
// nobody could act on them, so they are dropped.
#pragma once

#include "net/rtmfp/groups/VelloGroup.h"

#include <cstdint>
#include <functional>

namespace media {
class QKMessage;
}

namespace vello {
class NetConnection;
class ConnectionStream;
}

namespace vello::rtmfp {

// The record kinds of the group events.
enum GroupEventKind : int32_t {
    kFetchNoticeEvent = 0,
    kReplicationRequestEvent = 1,
    kFetchResultEvent = 2,
    kStreamResetEvent = 3,
    kPostingEvent = 4,
    kSendToEvent = 5,
    kPublishNoticeEvent = 7,
    kLocalCoverageEvent = 8,
    kNeighborEvent = 9,
};

// What the group adapters need of the NetGroup object registered as a group's context:
// its record then names it (as this interface's pointer) as the event's group.
class NetGroupEventTarget {
public:
    virtual ~NetGroupEventTarget() = default;
    // The connection whose queue the group's records go to; null: none is queued.
    virtual NetConnection* eventConnection() const = 0;
    // The group the join gave the NetGroup, null before the join and after the leave.
    // Read on the main thread; the join and the leave set it on the loop thread while
    // the main thread waits for them.
    virtual RTMFP::VelloGroup* joinedGroup() const = 0;
    virtual void setJoinedGroup(RTMFP::VelloGroup* group) = 0;
    // The value word the join's connection status carries as its `group` field.
    virtual uintptr_t statusValue() const = 0;
};

// The connection that owns the loop while it is open and established, else null.
using NoticeConnection = std::function<NetConnection*()>;
// The transport's receive path for a group stream's message, exactly as for a message
// received on a flow of the stream: it takes the message.
using StreamMessageDelivery = std::function<void(ConnectionStream& stream, media::QKMessage* message)>;

class RTMFPNetGroupVelloGroupsAdapter : public RTMFP::IVelloGroupAdapter {
public:
    explicit RTMFPNetGroupVelloGroupsAdapter(NoticeConnection noticeConnection);

    // Each `context` is the group's NetGroupEventTarget; a null context queues nothing.
    void onNeighborConnect(RTMFP::VelloGroup*, void* context, const char* address, const char* peerId) override;
    void onNeighborDisconnect(RTMFP::VelloGroup*, void* context, const char* address, const char* peerId) override;
    void onLocalCoverageNotify(RTMFP::VelloGroup*, void* context) override;
    void onStreamPublishNotify(RTMFP::VelloGroup*, void* context, const char* name) override;
    void onStreamUnpublishNotify(RTMFP::VelloGroup*, void* context, const char* name) override;
    void onPostingNotify(RTMFP::VelloGroup*, void* context, const uint8_t* bytes, uint32_t length) override;
    void onSendToNotify(RTMFP::VelloGroup*, void* context, const char* from, bool fromLocal, const uint8_t* bytes,
                        uint32_t length) override;
    void onFetchSendNotify(RTMFP::VelloGroup*, void* context, uint64_t index) override;
    void onFetchFailed(RTMFP::VelloGroup*, void* context, uint64_t index) override;
    void onReplicationRequest(RTMFP::VelloGroup*, void* context, uint64_t index, uint32_t requestId) override;
    void onFetchResult(RTMFP::VelloGroup*, void* context, uint64_t index, const uint8_t* bytes,
                       uint32_t length) override;

private:
    void neighborEvent(void* context, const char* code, const char* address, const char* peerId);
    void publishEvent(void* context, const char* code, const char* name);

    NoticeConnection m_noticeConnection;
};

class RTMFPNetStreamVelloGroupsAdapter : public RTMFP::IVelloGroupAdapter {
public:
    RTMFPNetStreamVelloGroupsAdapter(NoticeConnection noticeConnection, StreamMessageDelivery delivery);

    // `context` is the group stream's ConnectionStream. A message in the flow format
    // (type, 32-bit timestamp, payload) becomes the stream's message; one shorter than
    // that, or for a stream without its id yet, delivers nothing.
    void onStreamMessage(RTMFP::VelloGroup*, void* context, const uint8_t* bytes, uint32_t length,
                         uint64_t firstSequence, uint32_t fragments) override;
    void onStreamReset(RTMFP::VelloGroup*, void* context) override;

private:
    NoticeConnection m_noticeConnection;
    StreamMessageDelivery m_delivery;
};

} // namespace vello::rtmfp
