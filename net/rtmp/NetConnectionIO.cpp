#include "net/rtmp/NetConnectionIO.h"

#include "net/http/ProxyServer.h"
#include "net/rtmp/ConnectionStream.h"
#include "memory/RuntimeClocks.h"
#include "platform/Socket.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <utility>

namespace vello {

namespace {

// The TLS result of an rtmps attempt whose CONNECT tunnel did not open.
constexpr int32_t kTlsTunnelFailed = 8;

std::string lowerCased(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isTrue(const OptionValue& value)
{
    return value.m_kind == OptionValue::Kind::Boolean ? value.m_boolean
        : value.m_kind == OptionValue::Kind::Number   ? value.m_number != 0
                                                      : false;
}

bool isFlag(const OptionValue& value)
{
    return value.m_kind == OptionValue::Kind::Boolean || value.m_kind == OptionValue::Kind::Number;
}

// A script number as an unsigned 32-bit value: the integer part, modulo 2^32.
uint32_t toUint32(double number)
{
    if (!std::isfinite(number))
        return 0;
    double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return uint32_t(wrapped);
}

uint32_t readBigEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

} // namespace

ConnectOptions ConnectOptions::read(Lookup lookup, void* context)
{
    ConnectOptions options;
    const OptionValue contentType = lookup(context, "contentType");
    if (contentType.m_kind == OptionValue::Kind::Text)
        options.m_contentType = contentType.m_text;
    const OptionValue proxyType = lookup(context, "proxyType");
    if (proxyType.m_kind == OptionValue::Kind::Text) {
        const char* text = proxyType.m_text.c_str();
        options.m_proxyKind = strcasecmp(text, "HTTP") == 0 ? ProxyKind::Http
            : strcasecmp(text, "CONNECT") == 0             ? ProxyKind::Connect
            : strcasecmp(text, "best") == 0                ? ProxyKind::Best
                                                           : ProxyKind::None;
    }
    options.m_combinePackets = isTrue(lookup(context, "combinePackets"));
    const OptionValue vpadPort = lookup(context, "vpadPort");
    if (vpadPort.m_kind == OptionValue::Kind::Number)
        options.m_vpadPort = uint16_t(toUint32(vpadPort.m_number));
    const OptionValue uri = lookup(context, "uri");
    if (uri.m_kind == OptionValue::Kind::Text)
        options.m_uri = uri.m_text;
    const OptionValue zone = lookup(context, "vpadZone");
    if (zone.m_kind == OptionValue::Kind::Number)
        options.m_vpadZone = int32_t(toUint32(zone.m_number));
    const OptionValue only = lookup(context, "vpadOnly");
    options.m_vpadOnly = isFlag(only) && isTrue(only);
    options.m_vpadWait = options.m_vpadOnly ? 250 : 100;
    const OptionValue wait = lookup(context, "vpadWait");
    if (wait.m_kind == OptionValue::Kind::Number)
        options.m_vpadWait = int32_t(toUint32(wait.m_number));
    return options;
}

int64_t sendBudget(int64_t rate, int64_t elapsed, int64_t& allowance)
{
    const int64_t budget = elapsed <= 0 ? 0 : rate / 1000 * elapsed + rate % 1000 * elapsed / 1000;
    if (elapsed > NetConnectionIO::kPauseMilliseconds)
        allowance = rate / 20;
    return std::max(budget, allowance);
}

struct NetConnectionIO::Thunks {
    static int32_t readInput(void* transport, uint8_t* destination, int32_t size, bool* more)
    {
        return static_cast<NetConnectionIO*>(transport)->readInput(destination, size, more);
    }
    static int32_t appendOutput(void* transport, const uint8_t* bytes, int32_t size)
    {
        return static_cast<NetConnectionIO*>(transport)->appendOutput(bytes, size);
    }
    static void onChunkEvent(void* transport, int32_t kind, uintptr_t value, uintptr_t extra)
    {
        static_cast<NetConnectionIO*>(transport)->onChunkEvent(kind, value, extra);
    }
};

namespace {

std::atomic<NetConnectionIO::AttemptHook> g_defaultAttemptHook{nullptr};
std::atomic<UdpSocketFactory> g_defaultVpadSocketFactory{nullptr};

} // namespace

void NetConnectionIO::setDefaultAttemptHook(AttemptHook hook)
{
    g_defaultAttemptHook.store(hook);
}

void NetConnectionIO::setDefaultVpadSocketFactory(UdpSocketFactory factory)
{
    g_defaultVpadSocketFactory.store(factory);
}

NetConnectionIO::NetConnectionIO(NetConnection& connection)
    : m_connection(&connection)
    , m_host(connection.host())
{
    const AttemptHook hook = g_defaultAttemptHook.load();
    m_attemptHook = hook ? hook : &NetConnectionIO::defaultAttempt;
    if (const UdpSocketFactory factory = g_defaultVpadSocketFactory.load())
        m_vpadSocketFactory = factory;
    m_reader.setReceiver(&Thunks::readInput, this);
    m_reader.setEventSink(&Thunks::onChunkEvent, this);
    m_writer.setSender(&Thunks::appendOutput, this);
    m_writer.setTimeBase(int32_t(netTimeMs()));
    m_tunnel.setOwner(this);
}

NetConnectionIO::~NetConnectionIO()
{
    {
        Gelmo::CriticalSectionGuard delivery(m_deliveryLock);
        Gelmo::CriticalSectionGuard state(m_stateLock);
        messageListFree(m_parked);
    }
    if (m_peer)
        m_peer->close();
    m_peerLive.store(nullptr, std::memory_order_release);
    m_peer.reset();
    m_peerWait.reset();
    media::releaseQKMessage(std::exchange(m_peerHeld, nullptr));
    m_vpadProxy.reset();
    media::releaseQKMessage(m_connectWithVpad);
    media::releaseQKMessage(m_connectWithoutVpad);
    forgetConnection();
}

bool NetConnectionIO::connectWithOptions(const char* host, int port, int protocol, const ConnectOptions& options)
{
    NetConnection* connection = this->connection();
    if (!connection)
        return false;
    connection->setProxyKind(options.m_proxyKind);
    // The tunnel that carries rtmpt and HTTPS takes the content type.
    m_tunnel.setContentType(options.m_contentType ? options.m_contentType->c_str() : nullptr);
    m_packetOption = options.m_combinePackets;
    m_host.ensureNetworkDetector();
    struct Start {
        NetConnectionIO* transport;
        ConnectRequest request;
    };
    auto start = std::make_unique<Start>();
    start->transport = this;
    start->request.m_host = host ? host : "";
    start->request.m_port = port;
    start->request.m_protocol = protocol;
    start->request.m_vpadPort = options.m_vpadPort;
    start->request.m_uri = options.m_uri;
    start->request.m_vpadZone = options.m_vpadZone;
    start->request.m_vpadOnly = options.m_vpadOnly;
    start->request.m_vpadWait = options.m_vpadWait;
    const auto entry = [](void* argument) {
        std::unique_ptr<Start> owned(static_cast<Start*>(argument));
        owned->transport->connectWithDefaults(owned->request);
    };
    if (!m_ioThread.start(entry, start.get()))
        return false;
    start.release();
    wake();
    return true;
}

void NetConnectionIO::setClosing()
{
    {
        Gelmo::CriticalSectionGuard guard(m_stateLock);
        m_closing.store(true, std::memory_order_release);
    }
    // The send loop may sleep with nothing to send until it is woken: whoever ends the
    // transport wakes it, or its thread would never end.
    m_sendWait.signal();
}

void NetConnectionIO::connectWithDefaults(const ConnectRequest& request)
{
    int port = request.m_port;
    if (port == -1) {
        switch (request.m_protocol) {
        case kProtocolRtmp: port = 1935; break;
        case kProtocolRtmpt: port = 80; break;
        case kProtocolRtmps: port = 443; break;
        case kProtocolRtmfp: port = 1935; break;
        default: break;
        }
    }
    m_uri = request.m_uri;
    const std::string host = lowerCased(request.m_host);
    const bool discover = host != "localhost" && host != "127.0.0.1" && request.m_vpadZone != -1;
    VPADClient client(connection(), m_vpadSocketFactory);
    bool connected = false;
    bool direct = true;
    if (discover) {
        client.discover(request.m_vpadPort, request.m_uri.value_or(std::string()), uint16_t(request.m_vpadZone),
                        request.m_vpadWait);
        if (const ProxyInfo* proxy = client.selectProxy()) {
            close(false);
            if (m_attemptHook(*this, proxy->m_host.c_str(), proxy->m_port, request.m_protocol, false, false)) {
                m_vpadProxy = std::make_unique<ProxyInfo>(*proxy);
                m_throughVpad.store(true, std::memory_order_release);
                connected = true;
                direct = false;
            }
        } else if (request.m_vpadOnly) {
            setClosing();
            direct = false;
        }
    }
    if (direct) {
        connected = connectWithFallback(host.c_str(), port, request.m_port, request.m_protocol);
        if (!connected && request.m_protocol == kProtocolRtmp && request.m_port == -1)
            connected = m_attemptHook(*this, host.c_str(), 80, kProtocolRtmpt, false, false);
        if (!connected)
            setClosing();
    }
    if (isOpen()) {
        handOverConnectCommand();
        if (m_receiveThread.start(&NetConnectionIO::receiveThreadMain, this)) {
            platform::yieldThread();
            sendLoop(1);
        } else {
            setClosing();
        }
    }
}

bool NetConnectionIO::connectWithFallback(const char* host, int port, int givenPort, int protocol)
{
    ProxyKind proxyKind = ProxyKind::None;
    if (isOpen()) {
        // The connection may be going on the main thread.
        Gelmo::CriticalSectionGuard delivery(m_deliveryLock);
        if (NetConnection* connection = this->connection())
            proxyKind = connection->proxyKind();
    }
    const bool tunnelAllowed = proxyKind == ProxyKind::Connect || proxyKind == ProxyKind::Best;
    if (protocol == kProtocolRtmpt && tunnelAllowed && m_attemptHook(*this, host, port, kProtocolRtmpt, false, true))
        return true;
    const bool tlsFirst = protocol == kProtocolRtmps && tunnelAllowed;
    if (m_attemptHook(*this, host, port, protocol, tlsFirst, false))
        return true;
    if (protocol != kProtocolRtmpt && tunnelAllowed && m_attemptHook(*this, host, port, protocol, tlsFirst, true))
        return true;
    if (protocol == kProtocolRtmps && tlsFirst && proxyKind == ProxyKind::Best
        && m_attemptHook(*this, host, port, kProtocolRtmps, false, false))
        return true;
    if (protocol == kProtocolRtmp && givenPort == -1) {
        if (m_attemptHook(*this, host, 443, kProtocolRtmp, false, false))
            return true;
        if (m_attemptHook(*this, host, 80, kProtocolRtmp, false, false))
            return true;
    }
    return false;
}

bool NetConnectionIO::defaultAttempt(NetConnectionIO& transport, const char* host, int port, int protocol,
                                     bool tlsFirst, bool viaProxy)
{
    return transport.tryConnect(host, port, protocol, tlsFirst, viaProxy);
}

bool NetConnectionIO::tryConnect(const char* host, int port, int protocol, bool tlsFirst, bool viaProxy)
{
    {
        Gelmo::CriticalSectionGuard guard(m_stateLock);
        if (!isOpen())
            return false;
        m_kind.store(TransportKind::Socket, std::memory_order_release);
        m_secure.store(false, std::memory_order_release);
    }
    switch (protocol) {
    case kProtocolRtmp:
        m_outputLimit = kSocketOutputLimit;
        if (viaProxy)
            return openProxyTunnel(host, port, false);
        return m_socket.connect(host, port, m_packetOption);
    case kProtocolRtmpt:
        m_outputLimit = kTunnelOutputLimit;
        return openHttpTunnel(host, port, false);
    case kProtocolRtmps:
        if (tlsFirst) {
            if (!CTSSLSocket::isTlsAvailable())
                return false;
            int32_t result = CTSSLSocket::kTlsConnectFailed;
            if (viaProxy) {
                if (!openProxyTunnel(host, port, true)) {
                    result = kTlsTunnelFailed;
                } else {
                    // The socket layer cannot start TLS on a socket already connected.
                    result = m_socket.startTls();
                    if (result != CTSSLSocket::kTlsConnected) {
                        m_socket.close();
                        m_kind.store(TransportKind::Socket, std::memory_order_release);
                    }
                }
            } else {
                result = m_socket.connectSecure(host, port, m_packetOption);
            }
            if (result == CTSSLSocket::kTlsConnected) {
                m_secure.store(true, std::memory_order_release);
                return true;
            }
            postStatus(tlsResultStatusCode(result));
            return false;
        }
        m_outputLimit = kTunnelOutputLimit;
        return openHttpTunnel(host, port, true);
    case kProtocolRtmfp: {
        m_outputLimit = kSocketOutputLimit;
        PeerTransport* peer = nullptr;
        {
            Gelmo::CriticalSectionGuard delivery(m_deliveryLock);
            Gelmo::CriticalSectionGuard guard(m_stateLock);
            peer = ensurePeerTransport();
        }
        if (!peer || !peer->connect(host, port, m_uri ? m_uri->c_str() : nullptr))
            return false;
        if (isOpen() && strcasecmp(host, "rtmfp:") != 0)
            handOverConnectCommand();
        if (peer->runSelectLoop() == -1) {
            Gelmo::CriticalSectionGuard delivery(m_deliveryLock);
            if (NetConnection* connection = this->connection())
                connection->setPendingConnect(nullptr);
            return false;
        }
        setClosing();
        return true;
    }
    default:
        return false;
    }
}

PeerTransport* NetConnectionIO::ensurePeerTransport()
{
    // The I/O thread and the main thread's queries may both ask first.
    Gelmo::CriticalSectionGuard guard(m_stateLock);
    NetConnection* connection = this->connection();
    if (!m_peer && connection) {
        if (PeerTransportFactory factory = peerTransportFactory()) {
            m_peer = factory(*connection, *this);
            m_peerLive.store(m_peer.get(), std::memory_order_release);
        }
    }
    if (m_peer && !m_peerWait)
        m_peerWait = std::make_unique<Gelmo::TThreadWait>(&m_ioThread);
    return m_peer.get();
}

void NetConnectionIO::setPreparedConnectCommands(QKMessage* withVpad, QKMessage* withoutVpad)
{
    media::releaseQKMessage(std::exchange(m_connectWithVpad, withVpad));
    media::releaseQKMessage(std::exchange(m_connectWithoutVpad, withoutVpad));
}

void NetConnectionIO::handOverConnectCommand()
{
    QKMessage* kept = m_vpadProxy ? m_connectWithVpad : m_connectWithoutVpad;
    media::releaseQKMessage(m_vpadProxy ? m_connectWithoutVpad : m_connectWithVpad);
    m_connectWithVpad = nullptr;
    m_connectWithoutVpad = nullptr;
    Gelmo::CriticalSectionGuard delivery(m_deliveryLock);
    if (NetConnection* connection = this->connection())
        connection->setPendingConnect(kept);
    else
        media::releaseQKMessage(kept);
}

const char* NetConnectionIO::protocolName() const
{
    if (PeerTransport* peer = peerTransport(); peer && peer->reportsRtmfp() && peer->isConnected())
        return "rtmfp";
    switch (kind()) {
    case TransportKind::HttpTunnel: return "rtmpt";
    case TransportKind::HttpsTunnel: return "rtmps";
    default: return "rtmp";
    }
}

namespace {

// A host the request line may carry: a host name (letters, digits, '-', '.', '_') or
// an IP literal (IPv6 in brackets or bare); nothing that could end the line or add to
// it.
bool isTunnelHost(const char* host)
{
    const size_t length = host ? std::strlen(host) : 0;
    if (length == 0 || length > 255)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(host[i]);
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_' && c != ':' && c != '[' && c != ']')
            return false;
    }
    return true;
}

} // namespace

bool NetConnectionIO::openHttpTunnel(const char* host, int port, bool secure)
{
    if (!m_tunnel.open(host, port, secure))
        return false;
    m_kind.store(secure ? TransportKind::HttpsTunnel : TransportKind::HttpTunnel, std::memory_order_release);
    m_secure.store(secure, std::memory_order_release);
    return true;
}

const char* tlsResultStatusCode(int32_t result)
{
    switch (result) {
    case 1: return "NetConnection.Connect.CertificateAPIError";
    case 2: return "NetConnection.Connect.CertificateExpired";
    case 3: return "NetConnection.Connect.CertificateInvalid";
    case 4: return "NetConnection.Connect.CertificatePrincipalMismatch";
    case 5: return "NetConnection.Connect.CertificateRevoked";
    case 6: return "NetConnection.Connect.CertificateUntrustedSigner";
    case 7: return "NetConnection.Connect.SSLHandshakeFailed";
    case 9: return "NetConnection.Connect.SSLNotAvailable";
    default: return "";
    }
}

bool NetConnectionIO::openProxyTunnel(const char* host, int port, bool secure)
{
    ProxyServer* const proxy = ProxyServer::processProxy();
    std::string proxyHost;
    int32_t proxyPort = 0;
    if (!proxy || !isTunnelHost(host) || !proxy->getProxy(host, port, secure, proxyHost, proxyPort))
        return false;
    if (!m_socket.connect(proxyHost.c_str(), proxyPort, m_packetOption))
        return false;
    char request[300];
    const int length = std::snprintf(request, sizeof request, "CONNECT %s:%d HTTP/1.1 \r\n\r\n", host, port);
    bool sent = length > 0 && size_t(length) < sizeof request;
    for (int offset = 0; sent && offset < length;) {
        const int32_t written = m_socket.write(reinterpret_cast<const uint8_t*>(request) + offset, length - offset);
        if (written <= 0)
            sent = false;
        else
            offset += written;
    }
    // The reply up to its blank line, one byte at a time so that nothing behind it (the
    // server's first RTMP bytes) is taken; a proxy may answer late or in pieces.
    std::string reply;
    const uint32_t start = Gelmo::timerMilliseconds();
    while (sent && reply.size() < kProxyReplyLimit && isOpen()
           && !(reply.size() >= 4 && reply.compare(reply.size() - 4, 4, "\r\n\r\n") == 0)) {
        uint8_t byte = 0;
        const int32_t count = m_socket.read(&byte, 1);
        if (count < 0)
            break;
        if (count == 1)
            reply.push_back(char(byte));
        else if (Gelmo::timerMilliseconds() - start >= kProxyReplyWaitMs)
            break;
    }
    const std::string status = reply.size() > 11 ? reply.substr(9, 3) : std::string();
    if (sent && status == "200") {
        m_kind.store(TransportKind::ConnectTunnel, std::memory_order_release);
        return true;
    }
    if (status == "401")
        postStatus("NetConnection.Connect.ProxyAuthFailed");
    m_socket.close();
    return false;
}

void NetConnectionIO::postStatus(const char* code)
{
    if (!code || !*code)
        return;
    Gelmo::CriticalSectionGuard delivery(m_deliveryLock);
    if (NetConnection* connection = this->connection())
        connection->postStatusCode(code);
}

void NetConnectionIO::wake()
{
    m_sendWait.signal();
    if (PeerTransport* peer = peerTransport())
        peer->wake();
}

bool NetConnectionIO::sendOneToPeer()
{
    PeerTransport* const peer = m_peer.get();
    if (!peer || !isOpen())
        return false;
    // Every deletion of a stream holds its connection's stream lock (and the connection's
    // own close the delivery lock too): held from here on, a stream stays while the
    // writer hands out its message and names its queue, and while the stack reads it.
    Gelmo::CriticalSectionGuard delivery(m_deliveryLock);
    NetConnection* const connection = this->connection();
    std::optional<Gelmo::CriticalSectionGuard> streams;
    if (connection)
        streams.emplace(connection->streamLock());
    if (!m_peerHeld) {
        void* owner = nullptr;
        QKMessage* const message = m_writer.takeNextMessage(&owner);
        if (!message)
            return false;
        // The control channel's owner is the writer; every other channel's is its queue.
        const auto* queue = owner == &m_writer ? nullptr : static_cast<const RtmpMessageQueue*>(owner);
        m_peerHeldStream = queue ? queue->stream() : nullptr;
        // The connection's messages carry the transport's clock, which starts at its
        // creation; a stream's are based on the stream's own origin by the stack.
        if (!m_peerHeldStream)
            message->setTimestamp(message->timestamp() - uint32_t(m_writer.timeBase()));
        m_peerHeld = message;
    }
    ConnectionStream* const stream = m_peerHeldStream;
    if (stream) {
        // A stream that left the connection since its message was taken gets nothing.
        bool attached = false;
        if (connection)
            for (ConnectionStream* each : connection->streams())
                attached = attached || each == stream;
        if (!attached) {
            media::releaseQKMessage(std::exchange(m_peerHeld, nullptr));
            return false;
        }
    }
    const PeerSendResult result = peer->sendMessage(stream, *m_peerHeld);
    if (result == PeerSendResult::Later)
        return false;
    if (result == PeerSendResult::Sent && stream)
        stream->addSentBytes(m_peerHeld->type(), m_peerHeld->dataSize());
    media::releaseQKMessage(std::exchange(m_peerHeld, nullptr));
    return result == PeerSendResult::Sent;
}

int32_t NetConnectionIO::readInput(uint8_t* destination, int32_t size, bool* more)
{
    if (size < 0) {
        *more = m_inputPosition < m_inputFill;
        return 0;
    }
    const int32_t count = std::min(size, m_inputFill - m_inputPosition);
    std::memcpy(destination, m_input.data() + m_inputPosition, size_t(count));
    m_inputPosition += count;
    *more = m_inputPosition < m_inputFill;
    return count;
}

int32_t NetConnectionIO::appendOutput(const uint8_t* bytes, int32_t size)
{
    const int32_t count = std::max(0, std::min(size, m_outputLimit - m_outputFill));
    std::memcpy(m_output.data() + m_outputFill, bytes, size_t(count));
    m_outputFill += count;
    return count;
}

int32_t NetConnectionIO::receive(uint8_t* buffer, int32_t size)
{
    if (isTunnel())
        return m_tunnel.receive(buffer, size);
    return m_socket.read(buffer, size);
}

int32_t NetConnectionIO::write(const uint8_t* bytes, int32_t size)
{
    if (isTunnel())
        return m_tunnel.send(bytes, size);
    return m_socket.write(bytes, size);
}

bool NetConnectionIO::flushOutput()
{
    m_yield = true;
    int32_t written = 0;
    while (written < m_outputFill) {
        const int32_t count = write(m_output.data() + written, m_outputFill - written);
        if (count < 0)
            return false;
        written += count;
    }
    m_outputFill = 0;
    return true;
}

bool NetConnectionIO::sendLoop(int mode)
{
    if (mode == 7)
        return sendOneToPeer();
    int64_t allowance = 0;
    while (isOpen()) {
        const uint32_t now = m_clock();
        int64_t budget = sendBudget(m_writer.window(), int64_t(uint32_t(now - m_lastFlush)), allowance);
        while (budget > kMinimumBurst && m_outputFill < m_outputLimit) {
            bool progress = false;
            media::releaseQKMessage(m_writer.write(&progress));
            if (!progress || m_outputFill > budget)
                break;
        }
        if (isTunnel()) {
            bool poll = false;
            {
                Gelmo::CriticalSectionGuard guard(m_transportLock);
                poll = std::exchange(m_pollRequested, false);
            }
            if (poll && m_outputFill == 0 && m_tunnel.idle() < 0)
                m_closing.store(true, std::memory_order_release);
        }
        if (m_outputFill == 0) {
            m_sendWait.wait(budget <= kMinimumBurst ? kPauseMilliseconds : -1);
        } else {
            budget -= m_outputFill;
            allowance -= m_outputFill;
            m_lastFlush = now;
            if (!flushOutput())
                m_closing.store(true, std::memory_order_release);
            if (budget <= 0)
                m_sendWait.wait(kPauseMilliseconds);
        }
        if (m_yield) {
            m_yield = false;
            platform::yieldThread();
        }
    }
    m_writer.clearQueues();
    if (isTunnel()) {
        // The tunnel's queue is the receive thread's until that thread has ended.
        m_tunnel.abortReceive();
        while (m_receiveThread.isRunning())
            platform::sleepMilliseconds(RtmptTunnel::kStepMilliseconds);
        m_tunnel.close();
    }
    return false;
}

void NetConnectionIO::receiveThreadMain(void* transport)
{
    static_cast<NetConnectionIO*>(transport)->receiveLoop();
}

void NetConnectionIO::receiveLoop()
{
    for (;;) {
        const int32_t count = receive(m_input.data(), kInputBufferSize);
        if (count < 0)
            break;
        bool ended = false;
        {
            Gelmo::CriticalSectionGuard delivery(m_deliveryLock);
            m_inputFill = count;
            if (!connection()) {
                ended = true;
            } else {
                m_inputPosition = 0;
                dispatchInput(false, nullptr, nullptr, nullptr);
                platform::yieldThread();
                ended = !isOpen() || m_reader.isBroken();
            }
        }
        if (ended)
            break;
    }
    {
        Gelmo::CriticalSectionGuard guard(m_stateLock);
        if (isOpen()) {
            m_closing.store(true, std::memory_order_release);
            m_sendWait.signal();
        }
    }
    m_reader.clearChunkStreams();
}

void NetConnectionIO::dispatchInput(bool single, QKMessage* message, ConnectionStream* target, PeerSendFlow* flow)
{
    if (single) {
        if (message->type() <= 6)
            m_reader.onControlMessage(message);
        else
            routeMessage(message, target, flow);
    } else {
        bool more = true;
        while (more && !m_reader.isBroken()) {
            QKMessage* next = m_reader.read(&more);
            if (!next)
                break;
            routeMessage(next, nullptr, nullptr);
        }
    }
    m_reader.acknowledgeIfDue(1);
}

void NetConnectionIO::routeMessage(QKMessage* message, ConnectionStream* target, PeerSendFlow* flow)
{
    NetConnection* connection = this->connection();
    if (!connection) {
        media::releaseQKMessage(message);
        return;
    }
    if (message->streamId() == 0) {
        connection->messageQueue().postIncoming(message);
        return;
    }
    const int index = message->mediaKind();
    const uint8_t type = message->type();
    Gelmo::CriticalSectionGuard streams(connection->streamLock());
    ConnectionStream* stream = target ? target : connection->findStream(message->streamId());
    if (!stream) {
        // Audio is useless late; anything else waits for its stream to learn its id.
        if (index == ConnectionStream::kAudioQueue) {
            media::releaseQKMessage(message);
        } else {
            Gelmo::CriticalSectionGuard state(m_stateLock);
            messageListAppend(m_parked, message);
        }
        return;
    }
    stream->addReceivedBytes(message->type(), message->dataSize());
    if (flow)
        stream->setDeliveryMeasure(1.0 - flow->lossRatio());
    const bool peerMedia = type == 8 || type == 9 || type == 40 || type == 41 || type == 18 || type == 50 || type == 15;
    if (stream->inPeerToPeerMode() && peerMedia) {
        stream->deliverPeerToPeer(message);
    } else if (type == 8 || type == 40) {
        stream->deliverAudio(message);
    } else if (type == 9 || type == 41) {
        stream->deliverVideo(message);
    } else if (type == 18 || type == 15 || type == 50) {
        stream->deliverData(message);
    } else if (RtmpMessageQueue* queue = stream->incomingQueue(index)) {
        queue->postIncoming(message);
    } else {
        media::releaseQKMessage(message);
    }
}

void NetConnectionIO::onChunkEvent(int32_t kind, uintptr_t value, uintptr_t extra)
{
    if (kind == RtmpChunkReader::UserControl) {
        onUserControl(*reinterpret_cast<const QKMessage*>(value));
        return;
    }
    if (!m_writer.onReaderEvent(kind, value, extra))
        close(true);
    else
        m_sendWait.signal();
}

void NetConnectionIO::onUserControl(const QKMessage& message)
{
    const uint32_t size = message.dataBytes();
    if (size < 2)
        return;
    const uint8_t* payload = message.payload();
    const int event = payload[0] << 8 | payload[1];
    if (event == 6) {
        if (size < 6)
            return;
        uint8_t answer[6];
        std::memcpy(answer, payload, 6);
        answer[0] = 0;
        answer[1] = 7;
        m_writer.sendUserControl(answer, 6);
        wake();
        return;
    }
    switch (event) {
    case 0: case 1: case 2: case 4: case 31: case 32: case 43: case 44: case 45: break;
    default: return;
    }
    if (size < 6)
        return;
    NetConnection* connection = this->connection();
    if (!connection)
        return;
    Gelmo::CriticalSectionGuard streams(connection->streamLock());
    ConnectionStream* stream = connection->findStream(readBigEndian32(payload + 2));
    if (!stream)
        return;
    switch (event) {
    case 0: stream->onStreamBegin(); break;
    case 1:
    case 2: stream->onStreamEnd(event); break;
    case 4: stream->onRecorded(); break;
    case 31: stream->onBufferEmpty(); break;
    case 32: stream->onBufferReady(); break;
    case 43:
    case 45:
        if (size >= 10) {
            stream->onValueNotification(readBigEndian32(payload + 6), false);
            if (event == 43)
                stream->clearPending();
        }
        break;
    case 44:
        if (connection->hasServerCapability() && size >= 10) {
            stream->onValueNotification(readBigEndian32(payload + 6), true);
            stream->clearPending();
        }
        break;
    default: break;
    }
}

void NetConnectionIO::close(bool closing)
{
    // The flag is set whether or not the receive thread runs: a closed socket's reads
    // answer 0, so the threads end only when they see it.
    const bool wasOpen = isOpen();
    if (closing)
        setClosing();
    if (closing || m_host.isShuttingDown())
        m_sendWait.signal();
    // A tunnel's waits and reads give up, once: the I/O thread then closes it after the
    // receive thread has ended, and its close request is not to be cut off.
    if (closing && wasOpen)
        m_tunnel.abortReceive();
    m_socket.close();
    if (PeerTransport* peer = peerTransport())
        peer->close();
}

void NetConnectionIO::onNetworkChange()
{
    NetConnection* connection = this->connection();
    if (connection)
        m_host.onStatus(*connection, "NetConnection.Connect.NetworkChange", "status");
    if (!isOpen() || (kind() != TransportKind::Socket && kind() != TransportKind::ConnectTunnel))
        return;
    if (PeerTransport* peer = peerTransport(); peer && peer->isConnected()) {
        peer->onNetworkChange();
        return;
    }
    platform::SocketStorage local;
    if (m_socket.localAddress(local) && platform::isLoopbackOrLinkLocal(local))
        return;
    if (!m_host.isInterfaceUsable(local))
        setClosing();
}

void NetConnectionIO::requestPoll()
{
    {
        Gelmo::CriticalSectionGuard guard(m_transportLock);
        m_pollRequested = true;
    }
    wake();
}

QKMessage* NetConnectionIO::takeParkedMessage(uint32_t streamId)
{
    Gelmo::CriticalSectionGuard guard(m_stateLock);
    QKMessage* previous = nullptr;
    for (QKMessage* message = m_parked.m_head; message; message = message->link1()) {
        if (message->streamId() == streamId) {
            if (previous)
                previous->setLink1(message->link1());
            else
                m_parked.m_head = message->link1();
            message->setLink1(nullptr);
            return message;
        }
        previous = message;
    }
    return nullptr;
}

int32_t NetConnectionIO::parkedCount()
{
    Gelmo::CriticalSectionGuard guard(m_stateLock);
    return messageListCount(m_parked, -1);
}

void NetConnectionIO::retire(TransportRetirementList& list, NetConnectionIO* transport)
{
    transport->close(true);
    transport->m_nextRetired = nullptr;
    NetConnectionIO** end = &list.m_head;
    while (*end)
        end = &(*end)->m_nextRetired;
    *end = transport;
}

void NetConnectionIO::reapRetiredTransports(TransportRetirementList& list, bool wait)
{
    do {
        if (wait) {
            for (NetConnectionIO* transport = list.m_head; transport; transport = transport->m_nextRetired)
                transport->wake();
            platform::yieldThread();
        }
        for (NetConnectionIO** link = &list.m_head; *link;) {
            NetConnectionIO* transport = *link;
            if (transport->isIdle()) {
                *link = transport->m_nextRetired;
                delete transport;
            } else {
                transport->close(true);
                link = &transport->m_nextRetired;
            }
        }
    } while (wait && list.m_head);
}

} // namespace vello
