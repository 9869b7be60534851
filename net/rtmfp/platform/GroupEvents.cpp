#include "net/rtmfp/platform/GroupEvents.h"

#include "net/rtmfp/platform/RTMFPMessages.h"
#include "net/rtmp/ConnectionStream.h"
#include "net/rtmp/NetConnection.h"

#include "media/audio/AudioMessage.h"

#include <memory>
#include <utility>

namespace vello::rtmfp {

namespace {

std::unique_ptr<ConnectionEvent> groupRecord(void* context, int32_t kind, const char* code)
{
    auto record = std::make_unique<ConnectionEvent>();
    record->m_kind = kind;
    record->m_group = static_cast<NetGroupEventTarget*>(context);
    record->m_code = code;
    return record;
}

// To the NetGroup's own connection; nothing without a context or a connection.
void queueForGroup(void* context, std::unique_ptr<ConnectionEvent> record)
{
    NetConnection* connection = context ? static_cast<NetGroupEventTarget*>(context)->eventConnection() : nullptr;
    if (connection)
        connection->queueEvent(std::move(record));
}

const char* textOf(const char* text)
{
    return text ? text : "";
}

void copyBytes(ConnectionEvent& record, const uint8_t* bytes, uint32_t length)
{
    if (bytes && length > 0)
        record.m_data.assign(bytes, bytes + length);
}

} // namespace

RTMFPNetGroupVelloGroupsAdapter::RTMFPNetGroupVelloGroupsAdapter(NoticeConnection noticeConnection)
    : m_noticeConnection(std::move(noticeConnection))
{
}

void RTMFPNetGroupVelloGroupsAdapter::neighborEvent(void* context, const char* code, const char* address,
                                                    const char* peerId)
{
    if (!context)
        return;
    auto record = groupRecord(context, kNeighborEvent, code);
    record->m_neighbor = textOf(address);
    record->m_peer = textOf(peerId);
    queueForGroup(context, std::move(record));
}

void RTMFPNetGroupVelloGroupsAdapter::onNeighborConnect(RTMFP::VelloGroup*, void* context, const char* address,
                                                        const char* peerId)
{
    neighborEvent(context, "NetGroup.Neighbor.Connect", address, peerId);
}

void RTMFPNetGroupVelloGroupsAdapter::onNeighborDisconnect(RTMFP::VelloGroup*, void* context, const char* address,
                                                           const char* peerId)
{
    neighborEvent(context, "NetGroup.Neighbor.Disconnect", address, peerId);
}

void RTMFPNetGroupVelloGroupsAdapter::onLocalCoverageNotify(RTMFP::VelloGroup*, void* context)
{
    if (context)
        queueForGroup(context, groupRecord(context, kLocalCoverageEvent, "NetGroup.LocalCoverage.Notify"));
}

void RTMFPNetGroupVelloGroupsAdapter::publishEvent(void* context, const char* code, const char* name)
{
    if (!context)
        return;
    NetConnection* connection = m_noticeConnection ? m_noticeConnection() : nullptr;
    if (!connection)
        return;
    auto record = groupRecord(context, kPublishNoticeEvent, code);
    record->m_name = textOf(name);
    connection->queueEvent(std::move(record));
}

void RTMFPNetGroupVelloGroupsAdapter::onStreamPublishNotify(RTMFP::VelloGroup*, void* context, const char* name)
{
    publishEvent(context, "NetGroup.MulticastStream.PublishNotify", name);
}

void RTMFPNetGroupVelloGroupsAdapter::onStreamUnpublishNotify(RTMFP::VelloGroup*, void* context, const char* name)
{
    publishEvent(context, "NetGroup.MulticastStream.UnpublishNotify", name);
}

void RTMFPNetGroupVelloGroupsAdapter::onPostingNotify(RTMFP::VelloGroup*, void* context, const uint8_t* bytes,
                                                      uint32_t length)
{
    if (!context)
        return;
    auto record = groupRecord(context, kPostingEvent, "NetGroup.Posting.Notify");
    copyBytes(*record, bytes, length);
    queueForGroup(context, std::move(record));
}

void RTMFPNetGroupVelloGroupsAdapter::onSendToNotify(RTMFP::VelloGroup*, void* context, const char* from,
                                                     bool fromLocal, const uint8_t* bytes, uint32_t length)
{
    if (!context)
        return;
    auto record = groupRecord(context, kSendToEvent, "NetGroup.SendTo.Notify");
    record->m_peer = textOf(from);
    record->m_fromLocal = fromLocal;
    copyBytes(*record, bytes, length);
    queueForGroup(context, std::move(record));
}

void RTMFPNetGroupVelloGroupsAdapter::onFetchSendNotify(RTMFP::VelloGroup*, void* context, uint64_t index)
{
    if (!context)
        return;
    auto record = groupRecord(context, kFetchNoticeEvent, "NetGroup.Replication.Fetch.SendNotify");
    record->m_index = index;
    queueForGroup(context, std::move(record));
}

void RTMFPNetGroupVelloGroupsAdapter::onFetchFailed(RTMFP::VelloGroup*, void* context, uint64_t index)
{
    if (!context)
        return;
    auto record = groupRecord(context, kFetchNoticeEvent, "NetGroup.Replication.Fetch.Failed");
    record->m_index = index;
    queueForGroup(context, std::move(record));
}

void RTMFPNetGroupVelloGroupsAdapter::onReplicationRequest(RTMFP::VelloGroup*, void* context, uint64_t index,
                                                           uint32_t requestId)
{
    if (!context)
        return;
    auto record = groupRecord(context, kReplicationRequestEvent, "NetGroup.Replication.Request");
    record->m_index = index;
    record->m_requestId = int32_t(requestId);
    queueForGroup(context, std::move(record));
}

void RTMFPNetGroupVelloGroupsAdapter::onFetchResult(RTMFP::VelloGroup*, void* context, uint64_t index,
                                                    const uint8_t* bytes, uint32_t length)
{
    if (!context)
        return;
    auto record = groupRecord(context, kFetchResultEvent, "NetGroup.Replication.Fetch.Result");
    record->m_index = index;
    copyBytes(*record, bytes, length);
    queueForGroup(context, std::move(record));
}

RTMFPNetStreamVelloGroupsAdapter::RTMFPNetStreamVelloGroupsAdapter(NoticeConnection noticeConnection,
                                                                   StreamMessageDelivery delivery)
    : m_noticeConnection(std::move(noticeConnection))
    , m_delivery(std::move(delivery))
{
}

void RTMFPNetStreamVelloGroupsAdapter::onStreamMessage(RTMFP::VelloGroup*, void* context, const uint8_t* bytes,
                                                       uint32_t length, uint64_t, uint32_t)
{
    if (!context || !m_delivery)
        return;
    const std::optional<FlowMessage> decoded = decodeFlowMessage(bytes, length);
    if (!decoded)
        return;
    ConnectionStream& stream = *static_cast<ConnectionStream*>(context);
    const uint32_t streamId = stream.streamId();
    if (streamId == 0)
        return;
    media::QKMessage* message = media::newQKMessage(uint32_t(decoded->length));
    if (!message)
        return;
    message->setType(decoded->type);
    message->setStreamId(streamId);
    message->setTimestamp(decoded->timestamp);
    message->setDataSize(0);
    message->append(decoded->payload, uint32_t(decoded->length));
    m_delivery(stream, message);
}

void RTMFPNetStreamVelloGroupsAdapter::onStreamReset(RTMFP::VelloGroup*, void* context)
{
    if (!context)
        return;
    NetConnection* connection = m_noticeConnection ? m_noticeConnection() : nullptr;
    if (!connection)
        return;
    auto record = std::make_unique<ConnectionEvent>();
    record->m_kind = kStreamResetEvent;
    record->m_stream = static_cast<ConnectionStream*>(context);
    record->m_code = "NetStream.MulticastStream.Reset";
    connection->queueEvent(std::move(record));
}

} // namespace vello::rtmfp
