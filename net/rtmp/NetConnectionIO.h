// A connection's transport: the carrier of its RTMP traffic (a direct socket, the socket
// in TLS, an HTTP or HTTPS tunnel, a CONNECT tunnel through a proxy, or the peer-to-peer
// stack), the set-up that tries the carriers in order on the I/O thread, and once one
// is up the two loops: the paced send loop on the I/O thread, pulling messages out of
// the queues through the chunk writer, and the receive thread, which runs the chunk
// reader and routes every message to the connection or its stream.
//
// The main thread only reads the options and starts the I/O thread; a failed attempt
// ends with the closing flag set, which the connection turns into its status events.
// The transport outlives its connection on the host's retirement list until both
// threads have ended.
#pragma once

#include "memory/CriticalSection.h"
#include "memory/TSafeThread.h"
#include "memory/TThreadWait.h"
#include "net/http/ProxyDiscovery.h"
#include "net/rtmp/NetConnection.h"
#include "net/rtmp/PeerTransport.h"
#include "net/rtmp/RtmpChunkReader.h"
#include "net/rtmp/RtmpChunkWriter.h"
#include "net/rtmp/RtmptTunnel.h"
#include "net/sockets/CTSSLSocket.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vello {

// The scheme codes of a connect URL.
enum RtmpProtocol : int {
    kProtocolRtmp = 1,
    kProtocolRemoting = 2,
    kProtocolRtmpt = 3,
    kProtocolRtmps = 4,
    kProtocolRtmfp = 7,
};

// The carriers of a transport.
enum class TransportKind : int { Socket = 0, HttpTunnel = 1, HttpsTunnel = 2, ConnectTunnel = 3 };

// One member of the script's connection object as the options read it; a member of
// another kind counts as absent.
struct OptionValue {
    enum class Kind { Absent, Text, Boolean, Number } m_kind = Kind::Absent;
    std::string m_text;
    bool m_boolean = false;
    double m_number = 0;
};

// The connection options, read from the script object's members.
struct ConnectOptions {
    using Lookup = OptionValue (*)(void* context, const char* name);

    std::optional<std::string> m_contentType;
    ProxyKind m_proxyKind = ProxyKind::None;
    bool m_combinePackets = false;
    uint16_t m_vpadPort = 67;
    std::optional<std::string> m_uri;
    int32_t m_vpadZone = -1;
    bool m_vpadOnly = false;
    int32_t m_vpadWait = 100;

    static ConnectOptions read(Lookup lookup, void* context);
};

// What the I/O thread is handed to connect.
struct ConnectRequest {
    std::string m_host;
    int m_port = -1;
    int m_protocol = kProtocolRtmp;
    uint16_t m_vpadPort = 67;
    std::optional<std::string> m_uri;
    int32_t m_vpadZone = -1;
    bool m_vpadOnly = false;
    int32_t m_vpadWait = 100;
};

// The send loop's pacing: with `rate` bytes a second, what may go out `elapsed`
// milliseconds after the last flush; after a pause of more than 50 ms a twentieth of
// the rate is allowed at least, and that allowance carries over.
int64_t sendBudget(int64_t rate, int64_t elapsed, int64_t& allowance);

class NetConnectionIO {
public:
    static constexpr int kReceiveThreadType = 106;
    static constexpr int kIoThreadType = 107;
    static constexpr int32_t kInputBufferSize = 4096;
    static constexpr int32_t kOutputBufferSize = 8192;
    static constexpr int32_t kSocketOutputLimit = 4096;
    static constexpr int32_t kTunnelOutputLimit = 8192;
    static constexpr int64_t kMinimumBurst = 64;
    static constexpr int32_t kPauseMilliseconds = 50;

    // One carrier attempt; the set-up makes every attempt through it, so the order can
    // be watched without binding well-known ports.
    using AttemptHook = bool (*)(NetConnectionIO& transport, const char* host, int port, int protocol, bool tlsFirst,
                                 bool viaProxy);
    using Clock = uint32_t (*)();

    explicit NetConnectionIO(NetConnection& connection);
    ~NetConnectionIO();
    NetConnectionIO(const NetConnectionIO&) = delete;
    NetConnectionIO& operator=(const NetConnectionIO&) = delete;

    // Main thread: stores the options' proxy kind in the connection and starts the I/O
    // thread on the request.
    bool connectWithOptions(const char* host, int port, int protocol, const ConnectOptions& options);

    // I/O thread: the whole set-up, then the send loop until the transport closes.
    void connectWithDefaults(const ConnectRequest& request);
    bool connectWithFallback(const char* host, int port, int givenPort, int protocol);
    bool tryConnect(const char* host, int port, int protocol, bool tlsFirst = false, bool viaProxy = false);
    static bool defaultAttempt(NetConnectionIO& transport, const char* host, int port, int protocol, bool tlsFirst,
                               bool viaProxy);
    // A raw tunnel to host and port through the process's HTTP (or, when secure, HTTPS)
    // proxy with the CONNECT method; true once the proxy answered 200, the transport
    // then a CONNECT tunnel whose socket carries the RTMP bytes. A "401" posts
    // "NetConnection.Connect.ProxyAuthFailed"; any other answer, a host that is neither
    // a host name nor an IP literal, or no proxy fails quietly.
    bool openProxyTunnel(const char* host, int port, bool secure);
    // The RTMP bytes in HTTP (or, when secure, HTTPS) POST bodies; true once the tunnel
    // server named the tunnel, the transport then a tunnel of that kind.
    bool openHttpTunnel(const char* host, int port, bool secure);
    // The longest a proxy may take to answer, and the most of its answer read.
    static constexpr uint32_t kProxyReplyWaitMs = 10000;
    static constexpr size_t kProxyReplyLimit = 256;

    // Keeps the prepared connect command that matches the path taken (through a
    // discovered proxy or not) and hands it to the connection to go first.
    void setPreparedConnectCommands(QKMessage* withVpad, QKMessage* withoutVpad);
    void handOverConnectCommand();

    // "rtmp", "rtmpt", "rtmps" or "rtmfp".
    const char* protocolName() const;
    // Any thread: a status code for the connection to report.
    void postStatus(const char* code);

    // The loops. Mode 1 runs until closing; mode 7 passes one message to the
    // peer-to-peer stack.
    bool sendLoop(int mode);
    bool flushOutput();
    void receiveLoop();
    void dispatchInput(bool single, QKMessage* message, ConnectionStream* target, PeerSendFlow* flow);
    void onChunkEvent(int32_t kind, uintptr_t value, uintptr_t extra);

    // With `closing` the transport ends; without it only the carrier is reset.
    void close(bool closing);
    bool isOpen() const { return !m_closing.load(std::memory_order_acquire); }
    bool isIdle() const { return !m_receiveThread.isRunning() && !m_ioThread.isRunning(); }
    // Main thread: the network changed.
    void onNetworkChange();
    // Receive thread: the tunnel must send an idle request.
    void requestPoll();

    Gelmo::CriticalSection& deliveryLock() { return m_deliveryLock; }
    // Under the state lock: the first parked message of that stream.
    QKMessage* takeParkedMessage(uint32_t streamId);
    int32_t parkedCount();
    // Wakes the send loop and the peer-to-peer stack.
    void wake();

    // Main thread: close, then wait on the list to be reaped.
    static void retire(TransportRetirementList& list, NetConnectionIO* transport);
    // One pass, or with `wait` passes until the list is empty.
    static void reapRetiredTransports(TransportRetirementList& list, bool wait);

    NetConnection* connection() const { return m_connection.load(std::memory_order_acquire); }
    // Under the delivery lock: the connection is going.
    void forgetConnection() { m_connection.store(nullptr, std::memory_order_release); }
    RtmpChunkWriter& writer() { return m_writer; }
    RtmpChunkReader& reader() { return m_reader; }
    CTSSLSocket& socket() { return m_socket; }
    RtmptTunnel& tunnel() { return m_tunnel; }
    TransportKind kind() const { return m_kind.load(std::memory_order_acquire); }
    bool isSecure() const { return m_secure.load(std::memory_order_acquire); }
    int32_t outputLimit() const { return m_outputLimit; }
    int32_t outputFill() const { return m_outputFill; }
    bool hasVpadProxy() const { return m_throughVpad.load(std::memory_order_acquire); }
    // The proxy record discovery chose; null while there is none (read once
    // `hasVpadProxy` holds, after which the I/O thread leaves it alone).
    const ProxyInfo* vpadProxy() const { return hasVpadProxy() ? m_vpadProxy.get() : nullptr; }
    // Any thread: the stack once the I/O thread made it.
    PeerTransport* peerTransport() const { return m_peerLive.load(std::memory_order_acquire); }
    // Makes the peer-to-peer interface when a factory is installed.
    PeerTransport* ensurePeerTransport();
    const std::optional<std::string>& uri() const { return m_uri; }
    bool packetOption() const { return m_packetOption; }

    void setAttemptHook(AttemptHook hook) { m_attemptHook = hook; }
    // The hook every transport made from now on starts with; null restores tryConnect.
    static void setDefaultAttemptHook(AttemptHook hook);
    // The prepared connect command of that path, until it is handed over.
    const QKMessage* preparedConnectCommand(bool vpad) const { return vpad ? m_connectWithVpad : m_connectWithoutVpad; }
    void setClock(Clock clock) { m_clock = clock; }
    void setVpadSocketFactory(UdpSocketFactory factory) { m_vpadSocketFactory = factory; }
    // The discovery sockets every transport made from now on starts with; null restores
    // the broadcast ones.
    static void setDefaultVpadSocketFactory(UdpSocketFactory factory);

    NetConnectionIO* m_nextRetired = nullptr;

private:
    struct Thunks;

    static void connectThreadMain(void* request);
    static void receiveThreadMain(void* transport);
    void setClosing();
    bool isTunnel() const { return kind() == TransportKind::HttpTunnel || kind() == TransportKind::HttpsTunnel; }
    int32_t receive(uint8_t* buffer, int32_t size);
    int32_t write(const uint8_t* bytes, int32_t size);
    int32_t readInput(uint8_t* destination, int32_t size, bool* more);
    int32_t appendOutput(const uint8_t* bytes, int32_t size);
    void routeMessage(QKMessage* message, ConnectionStream* target, PeerSendFlow* flow);
    // Mode 7: the held message, or the writer's next one, to the peer-to-peer stack.
    bool sendOneToPeer();
    void onUserControl(const QKMessage& message);

    Gelmo::CriticalSection m_transportLock;
    bool m_pollRequested = false;
    CTSSLSocket m_socket;
    RtmptTunnel m_tunnel;
    std::atomic<bool> m_secure{false};
    std::atomic<TransportKind> m_kind{TransportKind::Socket};
    std::atomic<NetConnection*> m_connection;
    ConnectionHost& m_host;
    RtmpChunkReader m_reader;
    RtmpChunkWriter m_writer;
    Gelmo::TSafeThread m_receiveThread{kReceiveThreadType};
    Gelmo::TSafeThread m_ioThread{kIoThreadType};
    std::unique_ptr<PeerTransport> m_peer;
    // What other threads read of `m_peer`: set once it is made, cleared before it goes.
    std::atomic<PeerTransport*> m_peerLive{nullptr};
    std::unique_ptr<Gelmo::TThreadWait> m_peerWait;
    // The message the stack could not take yet, with its stream (none for the
    // connection's own), offered again first.
    QKMessage* m_peerHeld = nullptr;
    ConnectionStream* m_peerHeldStream = nullptr;
    std::optional<std::string> m_uri;
    Gelmo::CriticalSection m_deliveryLock;
    Gelmo::TThreadWait m_sendWait{&m_ioThread};
    Gelmo::CriticalSection m_stateLock;
    std::atomic<bool> m_closing{false};
    MessageList m_parked;
    std::array<uint8_t, kInputBufferSize> m_input = {};
    int32_t m_inputPosition = 0;
    int32_t m_inputFill = 0;
    std::array<uint8_t, kOutputBufferSize> m_output = {};
    int32_t m_outputFill = 0;
    uint32_t m_lastFlush = 0;
    int32_t m_outputLimit = kSocketOutputLimit;
    bool m_yield = false;
    bool m_packetOption = false;
    std::unique_ptr<ProxyInfo> m_vpadProxy;
    std::atomic<bool> m_throughVpad{false};
    QKMessage* m_connectWithVpad = nullptr;
    QKMessage* m_connectWithoutVpad = nullptr;
    AttemptHook m_attemptHook;
    Clock m_clock = &netTimeMs;
    UdpSocketFactory m_vpadSocketFactory = &makeBroadcastSocket;
};

// The status code a TLS connection result posts; empty for the results that post none
// (success, the failed tunnel, a failure without detail).
const char* tlsResultStatusCode(int32_t result);

} // namespace vello
