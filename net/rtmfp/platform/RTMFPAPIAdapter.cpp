#include "net/rtmfp/platform/RTMFPAPIAdapter.h"

#include "net/rtmfp/core/Metadata.h"
#include "net/rtmfp/core/TURNClient.h"
#include "net/rtmfp/platform/RTMFPMessages.h"
#include "net/rtmfp/util/Sockaddr.h"
#include "net/rtmp/ConnectionStream.h"
#include "net/rtmp/NetConnection.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/RtmpChunkStream.h"
#include "net/sockets/PrimitiveSockets.h"
#include "platform/Socket.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <utility>

namespace vello::rtmfp {

namespace {

// The record that has the main thread's service send the peer info.
constexpr int32_t kPeerInfoRecord = 11;

bool isGroupText(const std::string& text)
{
    return text.size() >= 2 && (text[0] == 'G' || text[0] == 'g') && text[1] == ':';
}

// The stream id a flow's RTMP metadata carries, when it carries one.
bool metadataStreamId(RTMFP::RecvFlow* flow, uint32_t* streamId, uint32_t* deliveryMode)
{
    auto* metadata = flow ? dynamic_cast<RTMFP::RTMPMetadata*>(flow->metadata()) : nullptr;
    if (!metadata || metadata->kind() != RTMFP::RTMPMetadata::Stream || !metadata->streamId(streamId))
        return false;
    if (deliveryMode)
        *deliveryMode = metadata->deliveryMode();
    return true;
}

// The identity of the flow's peer, from the copy of its certificate the flow gives.
void setFromFlowPeer(RTMFP::BasicCryptoIdentity& identity, RTMFP::Flow* flow)
{
    RTMFP::BasicCryptoCert* certificate = flow->farCertificate();
    identity.setFromCertificate(certificate);
    RTMFPUtil::releaseNullable(certificate);
}

std::string nonceText(RTMFP::Flow* flow, bool near)
{
    uint8_t nonce[32];
    const uint32_t count = flow ? (near ? flow->nearNonce(nonce, sizeof nonce) : flow->farNonce(nonce, sizeof nonce)) : 0;
    return count ? hexText(nonce, std::min<uint32_t>(count, sizeof nonce)) : std::string();
}

std::function<RTMFPSettings()>& installedSource()
{
    static std::function<RTMFPSettings()> source;
    return source;
}

} // namespace

// ---- The stream target.

void StreamTarget::setText(const std::string& text)
{
    m_targetText = text;
    m_isPeer = !isGroupText(text);
}

std::string StreamTarget::text()
{
    if (!m_targetText.empty())
        return m_targetText;
    const char* peer = m_peerIdentity.peerIdText();
    return peer ? peer : "";
}

int StreamRecord::openSlotCount() const
{
    int count = 0;
    for (const FlowSlot& slot : m_slots)
        count += slot.m_flow ? 1 : 0;
    return count;
}

// ---- The connection.

RTMFPConnection::RTMFPConnection(NetConnection&, NetConnectionIO& transport, RTMFPSettings settings)
    : m_transport(transport)
    , m_settings(std::move(settings))
{
    // The own peer ID never changes: the queries answer it without the loop.
    if (const char* text = m_bridge.cryptoAdapter()->ownIdentity().peerIdText())
        m_peerIdText = text;
}

RTMFPConnection::~RTMFPConnection()
{
    // The loop has ended (the transport goes only after its threads); what is still held
    // goes before the bridge releases the endpoint.
    endpointEnding();
}

bool RTMFPConnection::connect(const char* host, int port, const char* uri)
{
    if (m_bridge.state() == RTMFPInterface::kOpen)
        return true;
    m_serverless = RTMFPInterface::isServerlessUri(uri ? uri : host);
    m_host = host ? host : "";
    m_port = port;
    if (!m_bridge.openEndpoint(m_settings))
        return false;
    if (!m_serverless) {
        if (openStreamFlow(0, kDataClass, nullptr, uri, nullptr) != 0) {
            // The bridge opened but the connection cannot reach its server: the loop
            // is closed before it runs.
            m_bridge.closeFromLoop();
            return false;
        }
        return true;
    }
    m_bridge.setServerFlowWritable();
    markEstablished();
    Gelmo::CriticalSectionGuard delivery(m_transport.deliveryLock());
    if (NetConnection* connection = liveConnection())
        connection->queueStatusEvent("NetConnection.Connect.Success", "status", nullptr);
    return true;
}

int RTMFPConnection::runSelectLoop()
{
    return m_bridge.run();
}

void RTMFPConnection::markEstablished()
{
    m_bridge.markEstablished();
    // The main thread's service of the record sends the peer info.
    {
        Gelmo::CriticalSectionGuard delivery(m_transport.deliveryLock());
        if (NetConnection* connection = liveConnection()) {
            auto event = std::make_unique<ConnectionEvent>();
            event->m_kind = kPeerInfoRecord;
            event->m_connection = connection;
            connection->queueEvent(std::move(event));
        }
    }
    // The server's session is the server of every group joined here.
    if (RTMFP::VelloGroupsController* groups = m_bridge.groupsController())
        groups->setServerFlow(m_serverRecvFlow);
}

void RTMFPConnection::onPeerInfoRecord()
{
    m_bridge.postCall([this] { sendPeerInfo(); });
}

void RTMFPConnection::onConnectAccepted()
{
    m_bridge.postCall([this] { markEstablished(); });
}

bool RTMFPConnection::onNetworkChange()
{
    m_bridge.onNetworkChange();
    return true;
}

StreamRecord* RTMFPConnection::findRecord(ConnectionStream* stream)
{
    platform::MutexLocker locker(m_recordLock);
    const auto found = m_records.find(stream);
    return found == m_records.end() ? nullptr : found->second.get();
}

bool RTMFPConnection::streamHasGroup(ConnectionStream& stream)
{
    platform::MutexLocker locker(m_recordLock);
    const auto found = m_records.find(&stream);
    return found != m_records.end() && found->second->m_group;
}

StreamRecord* RTMFPConnection::recordFor(ConnectionStream* stream)
{
    platform::MutexLocker locker(m_recordLock);
    std::unique_ptr<StreamRecord>& record = m_records[stream];
    if (!record) {
        record = std::make_unique<StreamRecord>();
        record->m_stream = stream;
        record->m_target.m_isPeer = false;
    }
    return record.get();
}

void RTMFPConnection::setStreamTarget(ConnectionStream& stream, const std::string& target)
{
    StreamRecord* record = recordFor(&stream);
    platform::MutexLocker locker(m_recordLock);
    record->m_target.setText(target);
}

bool RTMFPConnection::resolveCandidates(const char* host, int port, RTMFPUtil::Sockaddr* out, int* count)
{
    *count = 0;
    std::vector<platform::SocketStorage> results;
    if (!host || !*host || resolveAddress(host, port, 0, &results, false) != 0)
        return false;
    // Only the main socket's family can reach a candidate.
    for (const platform::SocketStorage& result : results) {
        if (*count >= kMaxCandidates)
            break;
        if (platform::addressFamily(result.bytes, result.length) != platform::kFamilyIpv4)
            continue;
        if (out[*count].setFromSockaddr(result.bytes))
            ++*count;
    }
    return true;
}

int RTMFPConnection::openStreamFlow(uint32_t streamId, int messageClass, StreamRecord* record, const char* uri,
                                    RTMFP::SendFlow** out, RTMFP::VelloGroup** groupOut)
{
    if (m_bridge.state() == RTMFPInterface::kClosing)
        return 0;
    RTMFP::Instance* const instance = m_bridge.instance();
    if (!instance || messageClass < 0 || messageClass >= kMessageClassCount)
        return 1;
    FlowSlot* slot = &m_connectionSlot;
    int priority = flowPriority(kDataClass, true);
    std::string targetText;
    bool isPeer = false;
    if (!record) {
        if (m_serverFlow) {
            if (out)
                *out = m_serverFlow;
            return 0;
        }
    } else {
        {
            platform::MutexLocker locker(m_recordLock);
            targetText = record->m_target.m_targetText;
            isPeer = record->m_target.m_isPeer;
        }
        if (record->m_target.m_closed)
            return 1;
        // A group target joins its group once; the group carries every class.
        if (record->m_group || isGroupText(targetText)) {
            if (!record->m_group) {
                RTMFP::VelloGroupsController* groups = m_bridge.groupsController();
                RTMFP::VelloGroup* group =
                    groups ? groups->joinGroup(targetText.c_str(), record->m_stream, &m_netStreamGroupAdapter)
                           : nullptr;
                if (!group)
                    return 1;
                // The player side asks for it under the lock.
                platform::MutexLocker locker(m_recordLock);
                record->m_group = group;
            }
            if (groupOut)
                *groupOut = record->m_group;
            return 0;
        }
        slot = &record->m_slots[messageClass];
        slot->m_record = record;
        if (slot->m_flow) {
            if (out)
                *out = slot->m_flow;
            return 0;
        }
        priority = flowPriority(MessageClass(messageClass), false);
    }

    auto* metadata = new RTMFP::RTMPMetadata(0, streamId);
    RTMFP::SendFlow* flow = nullptr;
    if (!record) {
        RTMFPUtil::Sockaddr candidates[kMaxCandidates];
        int count = 0;
        if (uri && resolveCandidates(m_host.c_str(), m_port, candidates, &count)) {
            std::vector<const RTMFPUtil::Sockaddr*> pointers;
            for (int at = 0; at < count; ++at)
                pointers.push_back(&candidates[at]);
            // The server is named by the URI in the discriminator's ancillary data.
            RTMFP::BasicCryptoIdentity identity;
            identity.setAncillary(reinterpret_cast<const uint8_t*>(uri), uint32_t(std::strlen(uri)));
            flow = instance->openFlow(pointers.empty() ? nullptr : pointers.data(), uint32_t(pointers.size()), 0,
                                      &identity, metadata, kSendBufferCapacity, priority, nullptr);
        }
    } else if (RTMFP::RecvFlow* first = record->m_target.m_firstFlow) {
        flow = instance->openReturnFlow(first, metadata, kSendBufferCapacity, priority, nullptr);
        if (flow)
            flow->setReturnAssociation(first);
    } else if (isPeer) {
        RTMFP::BasicCryptoIdentity identity;
        if (identity.setPeerIdFromHex(targetText.c_str()) && identity.peerId(nullptr)) {
            // The server knows the peer's addresses and introduces it.
            RTMFPUtil::Sockaddr serverAddress;
            uint8_t raw[platform::SocketStorage::kCapacity];
            uint32_t rawLength = sizeof raw;
            const bool viaServer = m_serverFlow && m_serverFlow->farAddress(raw, &rawLength)
                && serverAddress.setFromSockaddr(raw);
            const RTMFPUtil::Sockaddr* candidate = &serverAddress;
            flow = instance->openFlow(viaServer ? &candidate : nullptr, viaServer ? 1 : 0, 0, &identity, metadata,
                                      kSendBufferCapacity, priority, nullptr);
        }
    } else if (m_serverRecvFlow) {
        flow = instance->openReturnFlow(m_serverRecvFlow, metadata, kSendBufferCapacity, priority, nullptr);
        if (flow)
            flow->setReturnAssociation(m_serverRecvFlow);
    }
    metadata->release();
    if (!flow)
        return 1;
    // The flow's creation reference is the open list's.
    flow->setOwner(slot);
    flow->wantWritableNotification();
    if (record)
        slot->m_flow = flow;
    else
        m_serverFlow = flow;
    m_openFlows.push_front(flow);
    if (record)
        sendFlowSync(*record);
    if (out)
        *out = flow;
    return 0;
}

void RTMFPConnection::requestStreamDataFlow(ConnectionStream* stream)
{
    if (!stream)
        return;
    m_bridge.runRequest([this, stream] {
        StreamRecord* record = recordFor(stream);
        openStreamFlow(stream->streamId(), kDataClass, record, nullptr, nullptr);
    });
}

void RTMFPConnection::sendFlowSync(StreamRecord& record)
{
    std::vector<RTMFP::SendFlow*> flows;
    for (FlowSlot& slot : record.m_slots)
        if (slot.m_flow)
            flows.push_back(slot.m_flow);
    if (flows.size() < 2)
        return;
    const std::vector<uint8_t> message = flowSyncMessage(m_syncCounter++, uint32_t(flows.size()));
    for (RTMFP::SendFlow* flow : flows)
        flow->write(message.data(), uint32_t(message.size()), nullptr);
}

PeerSendResult RTMFPConnection::sendMessage(ConnectionStream* stream, const media::QKMessage& message)
{
    const MessageClass messageClass = messageClassOf(message.type());
    StreamRecord* record = stream ? recordFor(stream) : nullptr;
    // A change between data and the other classes is a synchronisation point of the
    // stream's flows, so the receiver keeps their order across it. The last class is the
    // connection's: a message offered again finds no change.
    const bool data = messageClass == kDataClass;
    if (record && m_lastMessageClass != 0 && (m_lastMessageClass == 1) != data)
        sendFlowSync(*record);
    m_lastMessageClass = data ? 1 : 2;
    RTMFP::SendFlow* flow = nullptr;
    RTMFP::VelloGroup* group = nullptr;
    if (openStreamFlow(message.streamId(), messageClass, record, nullptr, &flow, &group) != 0)
        return PeerSendResult::Refused;
    if (group) {
        // The group frames its stream messages itself, without lifetime limits.
        const uint32_t timestamp = message.timestamp() - stream->peerStartTime();
        const std::vector<uint8_t> bytes =
            encodeFlowMessage(message.type(), timestamp, message.payload(), message.dataBytes());
        group->writeStreamMessage(bytes.data(), uint32_t(bytes.size()));
        return PeerSendResult::Sent;
    }
    if (!flow || !flow->isWritable())
        return PeerSendResult::Later;

    const uint32_t timestamp = message.timestamp() - (stream ? stream->peerStartTime() : 0);
    const std::vector<uint8_t> bytes =
        encodeFlowMessage(message.type(), timestamp, message.payload(), message.dataBytes());
    ReliabilityInput input;
    input.messageClass = messageClass;
    input.payload = message.payload();
    input.length = message.dataBytes();
    input.hasStream = stream != nullptr;
    if (stream) {
        input.audioReliable = stream->peerAudioReliable();
        input.videoReliable = stream->peerVideoReliable();
        input.dataReliable = stream->peerDataReliable();
    }
    const bool partial = isPartiallyReliable(input);
    const WriteLimits limits = writeLimits(partial, flow->sessionRetransmitTimeout());
    const uint32_t raw[2] = {uint32_t(limits.queued), uint32_t(limits.afterSend)};
    if (!flow->write(bytes.data(), uint32_t(bytes.size()), partial ? raw : nullptr))
        return PeerSendResult::Later;
    return PeerSendResult::Sent;
}

void RTMFPConnection::pullStreamData(ConnectionStream&)
{
    // stand-in: a stream that sends to its peers only is pulled by its peer publishers,
    // which come with the stream's peer subscribers; until then its data waits.
}

bool RTMFPConnection::multicastInfo(ConnectionStream& stream, PeerMulticastFigures& out)
{
    RTMFP::VelloMulticastInfo info;
    if (!m_groupRequests.multicastInfo(stream, info))
        return false;
    out = {info.sendDataBytesPerSecond,
           info.sendControlBytesPerSecond,
           info.receiveDataBytesPerSecond,
           info.receiveControlBytesPerSecond,
           double(info.bytesPushedToPeers),
           double(info.fragmentsPushedToPeers),
           double(info.bytesRequestedByPeers),
           double(info.fragmentsRequestedByPeers),
           double(info.bytesPushedFromPeers),
           double(info.fragmentsPushedFromPeers),
           double(info.bytesRequestedFromPeers),
           double(info.fragmentsRequestedFromPeers),
           info.sendControlBytesPerSecondToServer,
           info.receiveDataBytesPerSecondFromServer,
           double(info.bytesReceivedFromServer),
           double(info.fragmentsReceivedFromServer),
           info.receiveDataBytesPerSecondFromIPMulticast,
           double(info.bytesReceivedFromIPMulticast),
           double(info.fragmentsReceivedFromIPMulticast)};
    return true;
}

double RTMFPConnection::multicastProperty(ConnectionStream& stream, int selector)
{
    return m_groupRequests.multicastProperty(stream, selector);
}

void RTMFPConnection::setMulticastProperty(ConnectionStream& stream, int selector, double value)
{
    m_groupRequests.setMulticastProperty(stream, selector, value);
}

int RTMFPConnection::playGroupStream(ConnectionStream& stream, const char* name)
{
    return m_groupRequests.playGroupStream(stream, name);
}

int RTMFPConnection::publishGroupStream(ConnectionStream& stream, const char* name)
{
    return m_groupRequests.publishGroupStream(stream, name);
}

void RTMFPConnection::unpublishGroupStream(ConnectionStream& stream)
{
    m_groupRequests.unpublishGroupStream(stream);
}

NetConnection* RTMFPConnection::noticeConnection()
{
    if (m_bridge.state() != RTMFPInterface::kOpen || !m_bridge.isEstablished())
        return nullptr;
    return liveConnection();
}

void RTMFPConnection::deliverGroupStreamMessage(ConnectionStream& stream, media::QKMessage* message)
{
    if (!liveConnection()) {
        media::releaseQKMessage(message);
        return;
    }
    m_transport.dispatchInput(true, message, &stream, nullptr);
}

// ---- The group adapters (loop thread).

RTMFPConnectionNetGroupAdapter::RTMFPConnectionNetGroupAdapter(RTMFPConnection& connection)
    : RTMFPNetGroupVelloGroupsAdapter([&connection] { return connection.noticeConnection(); })
    , m_connection(connection)
{
}

void RTMFPConnectionNetGroupAdapter::onStreamPublishNotify(RTMFP::VelloGroup* group, void* context,
                                                           const char* name)
{
    Gelmo::CriticalSectionGuard delivery(m_connection.transport().deliveryLock());
    RTMFPNetGroupVelloGroupsAdapter::onStreamPublishNotify(group, context, name);
}

void RTMFPConnectionNetGroupAdapter::onStreamUnpublishNotify(RTMFP::VelloGroup* group, void* context,
                                                             const char* name)
{
    Gelmo::CriticalSectionGuard delivery(m_connection.transport().deliveryLock());
    RTMFPNetGroupVelloGroupsAdapter::onStreamUnpublishNotify(group, context, name);
}

RTMFPConnectionNetStreamAdapter::RTMFPConnectionNetStreamAdapter(RTMFPConnection& connection)
    : RTMFPNetStreamVelloGroupsAdapter([&connection] { return connection.noticeConnection(); },
                                       [&connection](ConnectionStream& stream, media::QKMessage* message) {
                                           connection.deliverGroupStreamMessage(stream, message);
                                       })
    , m_connection(connection)
{
}

void RTMFPConnectionNetStreamAdapter::onStreamMessage(RTMFP::VelloGroup* group, void* context, const uint8_t* bytes,
                                                      uint32_t length, uint64_t firstSequence, uint32_t fragments)
{
    // The stream stays while the delivery lock is held and the connection is there.
    Gelmo::CriticalSectionGuard delivery(m_connection.transport().deliveryLock());
    if (!m_connection.transport().connection())
        return;
    RTMFPNetStreamVelloGroupsAdapter::onStreamMessage(group, context, bytes, length, firstSequence, fragments);
}

void RTMFPConnectionNetStreamAdapter::onStreamReset(RTMFP::VelloGroup* group, void* context)
{
    Gelmo::CriticalSectionGuard delivery(m_connection.transport().deliveryLock());
    RTMFPNetStreamVelloGroupsAdapter::onStreamReset(group, context);
}

bool RTMFPConnection::pumpOne()
{
    return m_transport.sendLoop(7);
}

void RTMFPConnection::writableFlowsPass()
{
    bool anyWritable = false;
    // A copy, each held: the calls may open, close and release flows.
    const std::vector<RTMFP::SendFlow*> flows(m_openFlows.begin(), m_openFlows.end());
    for (RTMFP::SendFlow* flow : flows)
        flow->retain();
    for (RTMFP::SendFlow* flow : flows) {
        while (std::find(m_openFlows.begin(), m_openFlows.end(), flow) != m_openFlows.end() && flow->isWritable()) {
            anyWritable = true;
            if (!m_api.onSendFlowWritable(flow, flow->owner()))
                break;
        }
    }
    for (RTMFP::SendFlow* flow : flows)
        flow->release();
    if (!anyWritable && m_serverless)
        pumpOne();
}

NetConnection* RTMFPConnection::liveConnection()
{
    return m_transport.connection();
}

void RTMFPConnection::sendPeerInfo()
{
    Gelmo::CriticalSectionGuard delivery(m_transport.deliveryLock());
    NetConnection* connection = liveConnection();
    if (!connection)
        return;
    const CommandMessage command = peerInfoCommand(m_bridge.peerInfoAddresses(), connection->peerObjectEncoding() >= 3);
    media::QKMessage* message = media::newQKMessage(uint32_t(command.payload.size()));
    if (!message)
        return;
    message->setType(command.type);
    message->setStreamId(0);
    message->setTimestamp(netTimeMs());
    message->setDataSize(0);
    message->append(command.payload.data(), uint32_t(command.payload.size()));
    connection->messageQueue().postOutgoing(message);
    m_bridge.kickWritable();
}

void RTMFPConnection::forgetOpenFlow(RTMFP::SendFlow* flow)
{
    const auto found = std::find(m_openFlows.begin(), m_openFlows.end(), flow);
    if (found == m_openFlows.end())
        return;
    m_openFlows.erase(found);
    flow->release();
}

void RTMFPConnection::setStreamNonces(StreamRecord& record, RTMFP::Flow* flow)
{
    const std::string nearText = nonceText(flow, true);
    if (nearText.empty())
        return;
    record.m_hasNonces = true;
    // The connection deletes its streams under the delivery lock.
    Gelmo::CriticalSectionGuard delivery(m_transport.deliveryLock());
    platform::MutexLocker locker(m_recordLock);
    if (record.m_stream && liveConnection())
        record.m_stream->setPeerNonces(nearText, nonceText(flow, false));
}

void RTMFPConnection::finishStream(StreamRecord& record)
{
    record.m_target.m_closed = true;
    {
        Gelmo::CriticalSectionGuard delivery(m_transport.deliveryLock());
        platform::MutexLocker locker(m_recordLock);
        if (record.m_stream && liveConnection())
            record.m_stream->onPeerStreamFinished();
    }
    // Only streams accepted from peers count against the incoming limit.
    if (record.m_accepted) {
        record.m_accepted = false;
        m_acceptedPeerStreams.fetch_sub(1);
    }
}

void RTMFPConnection::closeTargetFlow(FlowSlot* slot)
{
    if (!slot)
        return;
    m_bridge.kickWritable();
    m_bridge.runRequest([this, slot] {
        RTMFP::SendFlow* flow = std::exchange(slot->m_flow, nullptr);
        if (!flow)
            return;
        flow->setOwner(nullptr);
        flow->close();
        forgetOpenFlow(flow);
    });
}

void RTMFPConnection::closeStream(ConnectionStream& stream)
{
    m_bridge.kickWritable();
    auto drop = [this, &stream] {
        std::unique_ptr<StreamRecord> record;
        {
            platform::MutexLocker locker(m_recordLock);
            const auto found = m_records.find(&stream);
            if (found == m_records.end())
                return;
            record = std::move(found->second);
            m_records.erase(found);
        }
        RTMFPUtil::releaseNullable(record->m_sync);
        record->m_sync = nullptr;
        if (RTMFP::VelloGroup* group = std::exchange(record->m_group, nullptr)) {
            record->m_target.m_closed = true;
            group->close();
            group->release();
        }
        for (RTMFP::RecvFlow* flow : record->m_recvFlows) {
            flow->setOwner(nullptr);
            flow->close();
            flow->release();
        }
        record->m_recvFlows.clear();
        record->m_target.m_firstFlow = nullptr;
        for (FlowSlot* slot : {&record->m_slots[0], &record->m_slots[1], &record->m_slots[2], &record->m_slots[3],
                               &record->m_peerSlot}) {
            if (RTMFP::SendFlow* flow = std::exchange(slot->m_flow, nullptr)) {
                flow->setOwner(nullptr);
                flow->close();
                forgetOpenFlow(flow);
            }
        }
        if (record->m_accepted)
            m_acceptedPeerStreams.fetch_sub(1);
    };
    bool ran = false;
    m_bridge.runRequest([&] {
        ran = true;
        drop();
    });
    if (ran)
        return;
    // No loop serves the request: the record forgets the stream, whose flows go with the
    // endpoint.
    platform::MutexLocker locker(m_recordLock);
    const auto found = m_records.find(&stream);
    if (found != m_records.end())
        found->second->m_stream = nullptr;
}

void RTMFPConnection::closing()
{
    // Pending peers are refused and no stream stays held at a sync point.
    std::list<std::unique_ptr<PendingPeer>> pending;
    {
        platform::MutexLocker locker(m_pendingLock);
        pending.swap(m_pending);
    }
    for (const std::unique_ptr<PendingPeer>& peer : pending) {
        peer->m_flow->close();
        peer->m_flow->release();
        peer->m_flow->release();
    }
    // Released outside the lock: a released set delivers what it held.
    std::vector<RTMFP::FlowSyncController*> syncs;
    {
        platform::MutexLocker locker(m_recordLock);
        for (auto& [stream, record] : m_records)
            syncs.push_back(std::exchange(record->m_sync, nullptr));
    }
    for (RTMFP::FlowSyncController* sync : syncs)
        RTMFPUtil::releaseNullable(sync);
}

void RTMFPConnection::endpointEnding()
{
    m_groupRequests.endpointEnding();
    {
        std::list<std::unique_ptr<PendingPeer>> pending;
        {
            platform::MutexLocker locker(m_pendingLock);
            pending.swap(m_pending);
        }
        for (const std::unique_ptr<PendingPeer>& peer : pending) {
            peer->m_flow->release();
            peer->m_flow->release();
        }
    }
    std::vector<RTMFPUtil::Object*> held;
    {
        platform::MutexLocker locker(m_recordLock);
        for (auto& [stream, record] : m_records) {
            held.push_back(std::exchange(record->m_sync, nullptr));
            // The controller closed the groups before the endpoint went.
            held.push_back(std::exchange(record->m_group, nullptr));
            for (RTMFP::RecvFlow* flow : record->m_recvFlows)
                held.push_back(flow);
            record->m_recvFlows.clear();
            record->m_target.m_firstFlow = nullptr;
            for (FlowSlot& slot : record->m_slots)
                slot.m_flow = nullptr;
            record->m_peerSlot.m_flow = nullptr;
        }
    }
    for (RTMFPUtil::Object* object : held)
        RTMFPUtil::releaseNullable(object);
    for (RTMFP::SendFlow* flow : m_openFlows)
        flow->release();
    m_openFlows.clear();
    m_serverFlow = nullptr;
    RTMFPUtil::releaseNullable(m_serverRecvFlow);
    m_serverRecvFlow = nullptr;
}

std::string RTMFPConnection::farId() const
{
    std::string text;
    auto* self = const_cast<RTMFPConnection*>(this);
    self->m_bridge.runRequest([self, &text] {
        if (const char* peer = self->m_serverIdentity.peerIdText())
            text = peer;
    });
    return text;
}

std::string RTMFPConnection::nearNonce() const
{
    std::string text;
    auto* self = const_cast<RTMFPConnection*>(this);
    self->m_bridge.runRequest([self, &text] { text = nonceText(self->m_serverFlow, true); });
    return text;
}

std::string RTMFPConnection::farNonce() const
{
    std::string text;
    auto* self = const_cast<RTMFPConnection*>(this);
    self->m_bridge.runRequest([self, &text] { text = nonceText(self->m_serverFlow, false); });
    return text;
}

// ---- Incoming peer streams (player side).

size_t RTMFPConnection::pendingPeerCount()
{
    platform::MutexLocker locker(m_pendingLock);
    size_t count = 0;
    for (const std::unique_ptr<PendingPeer>& peer : m_pending)
        count += peer->m_taken ? 0 : 1;
    return count;
}

int RTMFPConnection::servicePendingPeers(int maxPeerConnections,
                                         const std::function<ConnectionStream*(uint32_t)>& makeStream)
{
    int accepted = 0;
    for (;;) {
        PendingPeer* next = nullptr;
        uint32_t streamId = 0;
        {
            platform::MutexLocker locker(m_pendingLock);
            // The list's head is the newest: the oldest is served first.
            for (auto at = m_pending.rbegin(); at != m_pending.rend(); ++at) {
                if (!(*at)->m_taken) {
                    next = at->get();
                    next->m_taken = true;
                    streamId = next->m_streamId;
                    break;
                }
            }
        }
        if (!next)
            return accepted;
        // `next` is only compared from here: the close may free it meanwhile.
        ConnectionStream* stream = nullptr;
        if (m_acceptedPeerStreams.load() < maxPeerConnections && makeStream)
            stream = makeStream(streamId);
        acceptPeerStream(stream, next);
        accepted += stream ? 1 : 0;
    }
}

void RTMFPConnection::acceptPeerStream(ConnectionStream* stream, PendingPeer* pending)
{
    std::unique_ptr<PendingPeer> owned;
    {
        platform::MutexLocker locker(m_pendingLock);
        for (auto at = m_pending.begin(); at != m_pending.end(); ++at) {
            if (at->get() == pending) {
                owned = std::move(*at);
                m_pending.erase(at);
                break;
            }
        }
    }
    // Refused at the close already.
    if (!owned)
        return;
    StreamRecord* record = nullptr;
    if (stream) {
        m_acceptedPeerStreams.fetch_add(1);
        stream->setPeerStreamId(owned->m_streamId);
        record = recordFor(stream);
        record->m_accepted = true;
        record->m_peerSlot.m_record = record;
    }
    PendingPeer* const peer = owned.get();
    bool ran = false;
    m_bridge.runRequest([this, record, peer, &ran] {
        ran = true;
        RTMFP::RecvFlow* flow = peer->m_flow;
        if (record && !peer->m_closed && flow->isOpen()) {
            flow->retain();
            record->m_recvFlows.push_back(flow);
            StreamTarget& target = record->m_target;
            target.m_peerFlowBound = target.m_isPeer;
            target.m_peerFlowMissing = false;
            target.m_firstFlow = flow;
            setFromFlowPeer(target.m_peerIdentity, flow);
            target.m_isPeer = true;
            flow->setOwner(&record->m_peerSlot);
            uint32_t streamId = 0;
            uint32_t mode = 0;
            metadataStreamId(flow, &streamId, &mode);
            flow->setDeliveryMode(int(mode));
            setStreamNonces(*record, flow);
        } else {
            flow->close();
        }
        // The two references the intake took.
        flow->release();
        flow->release();
    });
    // A close that overtook the request leaves the flow's two references unreleased: off
    // the loop thread the endpoint may be running or already gone, and a flow outliving
    // its endpoint is only memory, while one released after it would reach freed state.
    if (!ran)
        owned->m_flow = nullptr;
}

// ---- The endpoint's application adapter (loop thread).

void RTMFPAPIAdapter::onRecvFlowOpened(RTMFP::RecvFlow* flow)
{
    RTMFPConnection& c = m_connection;
    uint32_t streamId = 0;
    uint32_t mode = 0;
    if (!metadataStreamId(flow, &streamId, &mode))
        return;
    RTMFP::SendFlow* returnFlow = flow->returnFlow();
    if (returnFlow && std::find(c.m_openFlows.begin(), c.m_openFlows.end(), returnFlow) != c.m_openFlows.end()) {
        auto* slot = static_cast<FlowSlot*>(returnFlow->owner());
        if (!slot)
            return;
        if (!slot->m_record) {
            if (returnFlow != c.m_serverFlow)
                return;
            if (!c.m_serverRecvFlow && streamId == 0) {
                flow->retain();
                c.m_serverRecvFlow = flow;
            }
        } else {
            flow->retain();
            slot->m_record->m_recvFlows.push_back(flow);
        }
        flow->accept(RTMFPConnection::kRecvBufferCapacity, slot, int(mode));
        return;
    }
    // A peer opened it on its own: held until the player side decides.
    // Not accepted: the stack refuses it.
    if (c.pendingPeerCount() >= RTMFPConnection::kMaxPendingPeers)
        return;
    auto pending = std::make_unique<PendingPeer>();
    pending->m_streamId = streamId;
    pending->m_flow = flow;
    flow->retain();
    flow->retain();
    {
        platform::MutexLocker locker(c.m_pendingLock);
        c.m_pending.push_front(std::move(pending));
    }
    flow->accept(RTMFPConnection::kRecvBufferCapacity, nullptr, 2);
}

void RTMFPAPIAdapter::onRecvFlowMessage(RTMFP::RecvFlow* flow, void* owner, const uint8_t* bytes, uint32_t length,
                                        uint64_t, uint32_t)
{
    RTMFPConnection& c = m_connection;
    uint32_t streamId = 0;
    const std::optional<FlowMessage> decoded = decodeFlowMessage(bytes, length);
    if (!decoded || !metadataStreamId(flow, &streamId, nullptr))
        return;
    // The connection's streams stay while the delivery lock is held and it is there.
    Gelmo::CriticalSectionGuard delivery(c.m_transport.deliveryLock());
    NetConnection* const connection = c.liveConnection();
    if (!connection)
        return;
    auto* slot = static_cast<FlowSlot*>(owner);
    StreamRecord* record = slot ? slot->m_record : nullptr;
    ConnectionStream* stream = record ? record->m_stream : nullptr;
    if (stream) {
        streamId = stream->streamId();
        if (streamId == 0)
            return;
    }
    if (const std::optional<FlowSyncEvent> sync = readFlowSyncEvent(*decoded)) {
        StreamRecord* target = record;
        if (!target) {
            ConnectionStream* found = nullptr;
            {
                Gelmo::CriticalSectionGuard streams(connection->streamLock());
                found = connection->findStream(streamId);
            }
            target = found ? c.recordFor(found) : nullptr;
        }
        if (target) {
            if (!target->m_sync)
                target->m_sync = new RTMFP::FlowSyncController();
            target->m_sync->sync(flow, sync->syncId, int(sync->count));
        }
        return;
    }
    if (const std::optional<KeepaliveEvent> keepalive = readKeepaliveEvent(*decoded); keepalive && !record) {
        c.m_serverKeepalive = keepalive->serverPeriodMs;
        flow->setSessionKeepalivePeriod(keepalive->serverPeriodMs);
        if (RTMFP::Instance* instance = c.m_bridge.instance())
            instance->setKeepalivePeriod(keepalive->peerPeriodMs);
        return;
    }
    media::QKMessage* message = media::newQKMessage(uint32_t(decoded->length));
    if (!message)
        return;
    message->setType(decoded->type);
    message->setStreamId(streamId);
    message->setTimestamp(decoded->timestamp);
    message->setDataSize(0);
    message->append(decoded->payload, uint32_t(decoded->length));
    c.m_transport.dispatchInput(true, message, stream, nullptr);
}

void RTMFPAPIAdapter::onRecvFlowClosed(RTMFP::RecvFlow* flow, void* owner, int)
{
    RTMFPConnection& c = m_connection;
    auto* slot = static_cast<FlowSlot*>(owner);
    if (StreamRecord* record = slot ? slot->m_record : nullptr) {
        const auto found = std::find(record->m_recvFlows.begin(), record->m_recvFlows.end(), flow);
        if (found != record->m_recvFlows.end()) {
            record->m_recvFlows.erase(found);
            if (record->m_target.m_firstFlow == flow)
                record->m_target.m_firstFlow = nullptr;
            if (slot == &record->m_peerSlot && record->openSlotCount() == 0)
                c.finishStream(*record);
            flow->release();
        }
    } else if (flow == c.m_serverRecvFlow) {
        c.m_serverRecvFlow = nullptr;
        flow->release();
    }
    platform::MutexLocker locker(c.m_pendingLock);
    for (const std::unique_ptr<PendingPeer>& pending : c.m_pending)
        if (pending->m_flow == flow)
            pending->m_closed = true;
}

bool RTMFPAPIAdapter::onSendFlowWritable(RTMFP::SendFlow* flow, void* owner)
{
    RTMFPConnection& c = m_connection;
    c.m_bridge.setServerFlowWritable();
    auto* slot = static_cast<FlowSlot*>(owner);
    if (flow == c.m_serverFlow)
        setFromFlowPeer(c.m_serverIdentity, flow);
    if (slot && !slot->m_record) {
        flow->setSessionKeepalivePeriod(c.m_serverKeepalive);
        flow->setSessionRetransmitLimit(RTMFPConnection::kServerRetransmitLimitMs);
    } else if (slot && !slot->m_record->m_hasNonces) {
        c.setStreamNonces(*slot->m_record, flow);
    }
    return c.pumpOne();
}

void RTMFPAPIAdapter::onSendFlowClosed(RTMFP::SendFlow* flow, void* owner, uint32_t)
{
    RTMFPConnection& c = m_connection;
    const bool ours = std::find(c.m_openFlows.begin(), c.m_openFlows.end(), flow) != c.m_openFlows.end();
    if (!ours)
        return;
    auto* slot = static_cast<FlowSlot*>(owner);
    if (!slot || !slot->m_record) {
        if (flow == c.m_serverFlow) {
            c.m_serverFlow = nullptr;
            c.m_serverIdentity.clear();
            // The connection lost its server: the transport ends, which the connection
            // reports as closed. Not from inside the flow's own report.
            c.m_bridge.postCall([&c] { c.m_bridge.closeFromLoop(); });
        }
    } else {
        StreamRecord& record = *slot->m_record;
        if (slot == &record.m_slots[kDataClass]) {
            // The data flow carries the stream: the others go with it.
            for (int other : {int(kAudioClass), int(kVideoClass), int(kClass3)}) {
                if (RTMFP::SendFlow* sibling = std::exchange(record.m_slots[other].m_flow, nullptr)) {
                    sibling->setOwner(nullptr);
                    sibling->close();
                    c.forgetOpenFlow(sibling);
                }
            }
        }
        slot->m_flow = nullptr;
        if (record.openSlotCount() == 0 && record.m_recvFlows.empty())
            c.finishStream(record);
    }
    c.forgetOpenFlow(flow);
}

// ---- The factory.

std::unique_ptr<PeerTransport> makeRTMFPConnection(NetConnection& connection, NetConnectionIO& transport)
{
    const std::function<RTMFPSettings()>& source = installedSource();
    return std::make_unique<RTMFPConnection>(connection, transport, source ? source() : RTMFPSettings{});
}

void installRTMFPConnections(std::function<RTMFPSettings()> source)
{
    installedSource() = std::move(source);
    installPeerTransportFactory(&makeRTMFPConnection);
}

void installRTMFPConnections(const RTMFPSettings& settings)
{
    installRTMFPConnections([settings] { return settings; });
}

} // namespace vello::rtmfp
