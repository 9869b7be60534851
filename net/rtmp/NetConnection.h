// The core of a net connection: the connection's own message queue, the transport it
// owns, the net streams attached to it, the connect command waiting to go first, and
// the status codes other threads post for the main thread to report.
//
// What the connection needs of the player it asks through `ConnectionHost`, which the
// player implements: the list where ended transports wait to be reaped, whether the
// player is shutting down, and its network detector.
#pragma once

#include "memory/CriticalSection.h"
#include "net/rtmp/RtmpMessageQueue.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace platform {
struct SocketStorage;
}

namespace vello {

class ConnectionStream;
class GroupListEntry;
class NetConnection;
class NetConnectionIO;

// Transports whose connection went away, until both their threads have ended.
struct TransportRetirementList {
    NetConnectionIO* m_head = nullptr;
};

class ConnectionHost {
public:
    virtual ~ConnectionHost() = default;
    virtual TransportRetirementList& retiredTransports() = 0;
    virtual bool isShuttingDown() const = 0;
    // Made at the first connect.
    virtual void ensureNetworkDetector() = 0;
    // Whether a socket bound to that local address can still reach the network.
    virtual bool isInterfaceUsable(const platform::SocketStorage& localAddress) = 0;
    // From the main thread, when the network changed under a transport.
    virtual void onStatus(NetConnection& connection, const char* code, const char* level) = 0;
};

// A record another thread queues for the main thread's service pass: the target by
// kind (a stream, a group or the connection), the status code and level, and what the
// kind carries. Kinds 10 and 12 carry one key ("stream" or "group") with its value, an
// older-engine value word.
struct ConnectionEvent {
    int32_t m_kind = 0;
    ConnectionStream* m_stream = nullptr;
    void* m_group = nullptr;
    NetConnection* m_connection = nullptr;
    std::string m_code;
    std::string m_level;
    std::string m_name;
    std::string m_peer;
    bool m_fromLocal = false;
    int32_t m_requestId = 0;
    uint64_t m_index = 0;
    std::string m_neighbor;
    std::vector<uint8_t> m_data;
    const char* m_key = nullptr;
    uintptr_t m_value = 0;
};

// An open remoting packet of a connection that carries its calls over HTTP; the
// connection owns the packets of its list.
class RemotingPacket {
public:
    virtual ~RemotingPacket() = default;
    // Ends the packet's request; the packet stays on the list until deleted.
    virtual void close() = 0;
};

// The proxy kinds of the "proxyType" option.
enum class ProxyKind : int32_t { None = 0, Http = 1, Connect = 2, Best = 3 };

class NetConnection {
public:
    // The pending connect command's slot: empty, a command, or the mark that the
    // queues took it and wait for the reply.
    struct PendingConnect {
        QKMessage* m_command = nullptr;
        bool m_sent = false;
    };

    static constexpr uint32_t kCommandChannelWeight = 10;
    // The server capability bit that keeps a connection alive for its streams.
    static constexpr int32_t kStreamsOutliveTransport = 0x20;
    // The connection's flag word that the stream layer reads.
    static constexpr uint32_t kFlagPeerToPeer = 1u << 5;
    static constexpr uint32_t kFlagInBufferSeek = 1u << 6;

    explicit NetConnection(ConnectionHost& host);
    virtual ~NetConnection();
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    ConnectionHost& host() const { return m_host; }
    RtmpMessageQueue& messageQueue() { return m_messageQueue; }
    // Null once the connection was taken apart.
    NetConnectionIO* transport() const { return m_transport; }

    // Stores the command (or none) and wakes the send loop.
    void setPendingConnect(QKMessage* command);
    // A command is handed out once; the slot then holds the sent mark.
    PendingConnect takePendingConnect();
    bool connectSent();

    // Any thread: a status code for the main thread to report.
    void postStatusCode(const char* code);
    std::vector<std::string> takeStatusCodes();

    // The streams attached; the list changes and is walked under the stream lock.
    Gelmo::CriticalSection& streamLock() { return m_streamLock; }
    void attachStream(ConnectionStream* stream);
    void detachStream(ConnectionStream* stream);
    // Under the stream lock: the first stream with that id.
    ConnectionStream* findStream(uint32_t streamId);
    const std::vector<ConnectionStream*>& streams() const { return m_streams; }

    ProxyKind proxyKind() const { return m_proxyKind; }
    void setProxyKind(ProxyKind kind) { m_proxyKind = kind; }
    void setServerCapabilities(int32_t capabilities) { m_serverCapabilities = capabilities; }
    bool isNullConnection() const { return m_nullConnection; }
    void setNullConnection(bool value) { m_nullConnection = value; }
    bool hasServerCapability() const
    {
        return !m_nullConnection && (m_serverCapabilities & kStreamsOutliveTransport) != 0;
    }
    uint32_t flags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    uint32_t nextTransactionId() const { return m_nextTransactionId; }
    void advanceTransactionId() { ++m_nextTransactionId; }
    // The number of a new peer or group stream, which it uses from its construction on.
    // They start at 2: 1 is every direct publisher's.
    uint32_t takePeerStreamNumber() { return m_nextPeerStreamNumber++; }

    // The connection carries its calls in remoting packets instead of RTMP.
    bool isRemoting() const { return m_remoting; }
    void setRemoting(bool value) { m_remoting = value; }
    // The packet list, the open packet first; the list owns its packets. Removing the
    // last one clears the remoting flag.
    void pushRemotingPacket(RemotingPacket* packet);
    void removeRemotingPacket(RemotingPacket* packet);
    bool hasRemotingPacket(const RemotingPacket* packet) const;
    RemotingPacket* openRemotingPacket() const { return m_remotingPackets.empty() ? nullptr : m_remotingPackets.front(); }
    // Every packet's request ended (close asked by script).
    void closeRemotingPackets();

    // Any thread: a record for the main thread, appended under the event lock.
    void queueEvent(std::unique_ptr<ConnectionEvent> event);
    // A kind-10 status record; with a value its key is "stream" for a code that starts
    // with "NetStream" (without case), else "group".
    void queueStatusEvent(const char* code, const char* level, const uintptr_t* value);
    // The first queued record, unlinked under the event lock; null when none.
    std::unique_ptr<ConnectionEvent> takeEvent();
    // Every queued record thrown away.
    void discardEvents();
    // A group closed: the records still queued for it no longer name it, and the service
    // pass discards them instead of dispatching them.
    void detachGroupEvents(const void* group);
    Gelmo::CriticalSection& eventLock() { return m_eventLock; }
    Gelmo::CriticalSection& secondLock() { return m_secondLock; }
    // The groups over the connection (GroupService.h), the newest first: changed on the
    // main thread only, adding and the teardown's taking under the group lock.
    GroupListEntry*& groupList() { return m_groupList; }
    Gelmo::CriticalSection& groupLock() { return m_groupLock; }

    // The object encoding of the connection's commands: 3 sends them in AMF3.
    virtual uint32_t peerObjectEncoding() const { return 0; }

    // Close-down: the groups told first (outside the delivery lock), then the command
    // channel closed, the remoting packets, status codes, streams and queued records
    // gone, the transport retired, the pending command released. Once only.
    void close();

private:
    ConnectionHost& m_host;
    RtmpMessageQueue m_messageQueue;
    NetConnectionIO* m_transport = nullptr;
    std::vector<ConnectionStream*> m_streams;
    Gelmo::CriticalSection m_streamLock;
    int32_t m_serverCapabilities = 0;
    uint32_t m_nextTransactionId = 1;
    uint32_t m_nextPeerStreamNumber = 2;
    uint32_t m_flags = 0;
    bool m_nullConnection = false;
    bool m_remoting = false;
    bool m_closed = false;
    std::vector<RemotingPacket*> m_remotingPackets;
    Gelmo::CriticalSection m_secondLock;
    ProxyKind m_proxyKind = ProxyKind::None;
    Gelmo::CriticalSection m_pendingConnectLock;
    PendingConnect m_pendingConnect;
    Gelmo::CriticalSection m_statusCodeLock;
    std::vector<std::string> m_statusCodes;
    Gelmo::CriticalSection m_eventLock;
    GroupListEntry* m_groupList = nullptr;
    Gelmo::CriticalSection m_groupLock;
    std::deque<std::unique_ptr<ConnectionEvent>> m_events;
};

} // namespace vello
