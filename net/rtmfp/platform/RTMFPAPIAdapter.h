// A connection over the peer-to-peer stack: the peer transport the connection layer
// makes for an "rtmfp:" URL. It owns the bridge (its loop runs on the transport's I/O
// thread) and the endpoint's application adapter, which maps the connection's RTMP
// messages onto flows and the flows' messages back onto the connection and its streams.
//
// Flows. The connection has one flow of its own towards the server (stream id 0,
// priority 7), opened to the discriminator that carries the URI. A stream has one send
// flow per message class, opened on first use: in the session of the peer stream it
// accepted, to the peer its target names, or in the server's session for a server
// stream. Every flow opened here carries RTMP metadata with the stream id.
//
// Threads. Everything marked "loop thread" runs on the bridge's loop; the player side
// reaches it only through the bridge's requests. The pending incoming peers are shared
// with the player side under their own lock, the stream records under theirs.
#pragma once

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/flows/FlowSync.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/platform/GroupEvents.h"
#include "net/rtmfp/platform/GroupRequests.h"
#include "net/rtmfp/platform/RTMFPInterface.h"
#include "net/rtmp/PeerTransport.h"

#include "platform/Mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vello {
class ConnectionStream;
class NetConnection;
class NetConnectionIO;
} // namespace vello

namespace vello::rtmfp {

// What a stream connects to.
struct StreamTarget {
    // No flow opens once it is set.
    bool m_closed = false;
    // A peer target (any text but a group specifier), or a stream bound to a peer flow.
    bool m_isPeer = false;
    // A peer ID in hexadecimal, a group specifier ("G:"), or empty for a server stream.
    std::string m_targetText;
    // The receive flow of an accepted incoming peer stream, whose session the stream's
    // own send flows use.
    RTMFP::RecvFlow* m_firstFlow = nullptr;
    bool m_peerFlowBound = false;
    bool m_peerFlowMissing = false;
    RTMFP::BasicCryptoIdentity m_peerIdentity;

    // Sets the text: a peer target unless it begins with "G:" or "g:".
    void setText(const std::string& text);
    // The text, or when empty the bound peer's ID.
    std::string text();
};

struct StreamRecord;

// The owner of every flow opened or accepted here: the stream it belongs to (none for
// the connection's own flow) and the slot's send flow.
struct FlowSlot {
    StreamRecord* m_record = nullptr;
    RTMFP::SendFlow* m_flow = nullptr;
};

// A stream's side of the connection.
struct StreamRecord {
    ConnectionStream* m_stream = nullptr;
    StreamTarget m_target;
    // One slot per message class, and the slot of an accepted incoming peer stream.
    FlowSlot m_slots[4];
    FlowSlot m_peerSlot;
    std::vector<RTMFP::RecvFlow*> m_recvFlows;
    RTMFP::FlowSyncController* m_sync = nullptr;
    bool m_hasNonces = false;
    // The stream was accepted as an incoming peer stream.
    bool m_accepted = false;
    // The group a "G:" target joined, which carries every message of the stream.
    RTMFP::VelloGroup* m_group = nullptr; // retained

    int openSlotCount() const;
};

// A flow a peer opened on its own, held until the player side accepts or refuses it.
struct PendingPeer {
    uint32_t m_streamId = 0;
    RTMFP::RecvFlow* m_flow = nullptr;
    bool m_closed = false;
    bool m_taken = false;
};

class RTMFPConnection;

// The group adapters as a connection embeds them: what a NetGroup's publish notice or a
// group stream's reset queues on the connection, and a group stream's message handed to
// the transport, happen under the transport's delivery lock while the connection is
// still there, as for a flow's message.
class RTMFPConnectionNetGroupAdapter : public RTMFPNetGroupVelloGroupsAdapter {
public:
    explicit RTMFPConnectionNetGroupAdapter(RTMFPConnection& connection);
    void onStreamPublishNotify(RTMFP::VelloGroup* group, void* context, const char* name) override;
    void onStreamUnpublishNotify(RTMFP::VelloGroup* group, void* context, const char* name) override;

private:
    RTMFPConnection& m_connection;
};

class RTMFPConnectionNetStreamAdapter : public RTMFPNetStreamVelloGroupsAdapter {
public:
    explicit RTMFPConnectionNetStreamAdapter(RTMFPConnection& connection);
    void onStreamMessage(RTMFP::VelloGroup* group, void* context, const uint8_t* bytes, uint32_t length,
                         uint64_t firstSequence, uint32_t fragments) override;
    void onStreamReset(RTMFP::VelloGroup* group, void* context) override;

private:
    RTMFPConnection& m_connection;
};

class RTMFPAPIAdapter : public RTMFP::IAPIAdapter {
public:
    explicit RTMFPAPIAdapter(RTMFPConnection& connection)
        : m_connection(connection)
    {
    }
    void onRecvFlowOpened(RTMFP::RecvFlow* flow) override;
    void onRecvFlowMessage(RTMFP::RecvFlow* flow, void* owner, const uint8_t* bytes, uint32_t length, uint64_t,
                           uint32_t) override;
    void onRecvFlowClosed(RTMFP::RecvFlow* flow, void* owner, int) override;
    bool onSendFlowWritable(RTMFP::SendFlow* flow, void* owner) override;
    void onSendFlowClosed(RTMFP::SendFlow* flow, void* owner, uint32_t) override;

private:
    RTMFPConnection& m_connection;
};

class RTMFPConnection : public PeerTransport, public RTMFPConnectionSide {
public:
    static constexpr uint32_t kSendBufferCapacity = 131072;
    static constexpr uint32_t kRecvBufferCapacity = 16776192;
    static constexpr uint32_t kServerRetransmitLimitMs = 120000;
    static constexpr int kMaxCandidates = 6;
    static constexpr int kDefaultMaxPeerConnections = 8;
    // Flows peers opened on their own wait for the player side at most this many at a
    // time; more are refused, so peers cannot pile up held flows faster than it decides.
    static constexpr size_t kMaxPendingPeers = 32;

    // The connection is reached through the transport, which forgets it when it goes.
    RTMFPConnection(NetConnection& connection, NetConnectionIO& transport, RTMFPSettings settings);
    ~RTMFPConnection() override;

    // ---- PeerTransport.
    bool connect(const char* host, int port, const char* uri) override;
    int runSelectLoop() override;
    void wake() override { m_bridge.kickWritable(); }
    void close() override { m_bridge.requestClose(); }
    bool isConnected() const override { return m_bridge.state() == RTMFPInterface::kOpen; }
    bool reportsRtmfp() const override { return true; }
    int state() const override { return m_bridge.state(); }
    std::string nearId() const override { return m_peerIdText; }
    std::string farId() const override;
    std::string nearNonce() const override;
    std::string farNonce() const override;
    bool onNetworkChange() override;
    void onConnectAccepted() override;
    void onAddressChange() override { m_bridge.scheduleAddressRefresh(); }
    // The peer info goes out from the loop, which knows the relayed address.
    void onPeerInfoRecord() override;
    PeerSendResult sendMessage(ConnectionStream* stream, const media::QKMessage& message) override;
    void pullStreamData(ConnectionStream& stream) override;
    void setStreamTarget(ConnectionStream& stream, const std::string& target) override;
    void requestStreamDataFlow(ConnectionStream* stream) override;
    void closeStream(ConnectionStream& stream) override;

    // ---- RTMFPConnectionSide (loop thread).
    RTMFP::IAPIAdapter* apiAdapter() override { return &m_api; }
    void writableFlowsPass() override;
    void peerInfoDue() override { sendPeerInfo(); }
    void closing() override;
    void endpointEnding() override;

    // ---- Loop thread.
    void markEstablished();
    // 0 with `flow` or, for a group target, `group` set (or both left alone while
    // closing), 1 when neither can be had.
    int openStreamFlow(uint32_t streamId, int messageClass, StreamRecord* record, const char* uri,
                       RTMFP::SendFlow** flow, RTMFP::VelloGroup** group = nullptr);
    void sendFlowSync(StreamRecord& record);
    void sendPeerInfo();

    // ---- A group stream's requests, through the request bridge.
    bool multicastInfo(ConnectionStream& stream, PeerMulticastFigures& out) override;
    double multicastProperty(ConnectionStream& stream, int selector) override;
    void setMulticastProperty(ConnectionStream& stream, int selector, double value) override;
    int playGroupStream(ConnectionStream& stream, const char* name) override;
    int publishGroupStream(ConnectionStream& stream, const char* name) override;
    void unpublishGroupStream(ConnectionStream& stream) override;
    // The NetGroups' and group streams' requests to the loop.
    GroupRequests& groupRequests() { return m_groupRequests; }
    // The adapter every NetGroup's join registers, and the one of the group streams.
    RTMFP::IVelloGroupAdapter* netGroupAdapter() { return &m_netGroupAdapter; }
    RTMFP::IVelloGroupAdapter* netStreamGroupAdapter() { return &m_netStreamGroupAdapter; }
    // Loop thread: the connection while the bridge is open and established, else null;
    // the caller holds the delivery lock.
    NetConnection* noticeConnection();
    // Loop thread, under the delivery lock: a group stream's message on the transport's
    // receive path as a flow's message of the stream would be (the transport takes it).
    void deliverGroupStreamMessage(ConnectionStream& stream, media::QKMessage* message);

    // ---- Player side: the incoming peer streams. stand-in: the connection's frame
    // service calls this once the stream layer can make a net stream for a peer from
    // native code; until then peers wait here (bounded) and only tests accept them.
    // Each pending peer not yet taken is
    // accepted onto a stream `makeStream` gives for its stream id (null refuses it), or
    // refused once `maxPeerConnections` streams were accepted; how many were accepted.
    int servicePendingPeers(int maxPeerConnections, const std::function<ConnectionStream*(uint32_t)>& makeStream);
    // Binds the pending peer's flow to the stream, or closes it without one.
    void acceptPeerStream(ConnectionStream* stream, PendingPeer* pending);
    int acceptedPeerStreams() const { return m_acceptedPeerStreams.load(); }
    size_t pendingPeerCount();
    // Closes the slot's send flow.
    void closeTargetFlow(FlowSlot* slot);

    RTMFPInterface& bridge() { return m_bridge; }
    NetConnectionIO& transport() { return m_transport; }
    // Loop thread, for the tests: the connection's flows and keepalive.
    RTMFP::SendFlow* serverFlow() const { return m_serverFlow; }
    RTMFP::RecvFlow* serverRecvFlow() const { return m_serverRecvFlow; }
    uint32_t serverKeepalive() const { return m_serverKeepalive; }
    bool isServerless() const { return m_serverless; }
    // The owner of the connection's own flows.
    FlowSlot* connectionSlot() { return &m_connectionSlot; }
    // The stream's record, null when the connection has none.
    StreamRecord* findRecord(ConnectionStream* stream);
    // Any thread, under the record lock: whether the stream's record holds the group of a
    // group target (joined on the loop at its first flow request or message).
    bool streamHasGroup(ConnectionStream& stream);

private:
    friend class RTMFPAPIAdapter;

    // Under the record lock; made on first use.
    StreamRecord* recordFor(ConnectionStream* stream);
    bool resolveCandidates(const char* host, int port, RTMFPUtil::Sockaddr* out, int* count);
    void forgetOpenFlow(RTMFP::SendFlow* flow);
    void finishStream(StreamRecord& record);
    void setStreamNonces(StreamRecord& record, RTMFP::Flow* flow);
    NetConnection* liveConnection();
    // A pump of the transport: at most one queued message out.
    bool pumpOne();

    NetConnectionIO& m_transport;
    RTMFPSettings m_settings;
    RTMFPAPIAdapter m_api{*this};
    GroupRequests m_groupRequests{*this};
    RTMFPConnectionNetGroupAdapter m_netGroupAdapter{*this};
    RTMFPConnectionNetStreamAdapter m_netStreamGroupAdapter{*this};
    std::string m_peerIdText;

    // Loop thread.
    bool m_serverless = false;
    std::string m_host;
    int m_port = 0;
    FlowSlot m_connectionSlot;
    RTMFP::SendFlow* m_serverFlow = nullptr;
    RTMFP::RecvFlow* m_serverRecvFlow = nullptr;
    RTMFP::BasicCryptoIdentity m_serverIdentity;
    uint32_t m_serverKeepalive = RTMFPInterface::kKeepalivePeriodMs;
    // Open send flows, the newest first (retained).
    std::list<RTMFP::SendFlow*> m_openFlows;
    // 0 before the first message, 1 after a data message, 2 after any other.
    int m_lastMessageClass = 0;
    uint32_t m_syncCounter = 1;
    std::atomic<int> m_acceptedPeerStreams{0};

    platform::Mutex m_recordLock;
    std::map<ConnectionStream*, std::unique_ptr<StreamRecord>> m_records;

    platform::Mutex m_pendingLock;
    std::list<std::unique_ptr<PendingPeer>> m_pending;

    // Last, so it goes first: its teardown still finds the records, flows and pending
    // peers it lets the connection release.
    RTMFPInterface m_bridge{*this};
};

// The factory the connection layer calls for an rtmfp attempt, with the settings the
// installed source gives at that moment.
std::unique_ptr<PeerTransport> makeRTMFPConnection(NetConnection& connection, NetConnectionIO& transport);
// Installs the factory with the source of the settings; the shell calls it once, its
// source reading the configuration of the running player.
void installRTMFPConnections(std::function<RTMFPSettings()> source);
// The same with fixed settings.
void installRTMFPConnections(const RTMFPSettings& settings);

} // namespace vello::rtmfp
