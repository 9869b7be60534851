// The transport: the options it reads, the order of its carrier attempts (watched
// through the attempt hook, so no well-known port is bound), proxy discovery, the send
// budget, and against the fault peer on 127.0.0.1 the reader's events, the routing of
// received messages, a network change and the reaping of ended transports.
#include "net/rtmp/NetConnectionIO.h"
#include "net/http/DhcpMsg.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"
#include "net/rtmp/tests/RtmpWire.h"
#include "platform/UdpSocket.h"
#include "testsupport/Eventually.h"
#include "testsupport/RtmpTestPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace vello;
using namespace vello::rtmptest;
using testsupport::eventually;

std::mutex g_attemptLock;
std::vector<std::string> g_attempts;

const char* protocolText(int protocol)
{
    switch (protocol) {
    case kProtocolRtmp: return "rtmp";
    case kProtocolRtmpt: return "rtmpt";
    case kProtocolRtmps: return "rtmps";
    case kProtocolRtmfp: return "rtmfp";
    default: return "other";
    }
}

// Records the attempt and fails it.
bool recordAttempt(NetConnectionIO&, const char* host, int port, int protocol, bool tlsFirst, bool viaProxy)
{
    std::ostringstream text;
    text << host << ":" << port << " " << protocolText(protocol) << (tlsFirst ? " tls" : "")
         << (viaProxy ? " proxy" : "");
    std::lock_guard<std::mutex> guard(g_attemptLock);
    g_attempts.push_back(text.str());
    return false;
}

std::vector<std::string> takeAttempts()
{
    std::lock_guard<std::mutex> guard(g_attemptLock);
    return std::exchange(g_attempts, {});
}

std::unique_ptr<platform::UdpSocket> makeLoopbackSocket()
{
    return std::make_unique<platform::UdpSocket>(platform::UdpSocket::kLoopback);
}

TEST(NetConnectionIO, CarriersAreTriedInOrderByProtocolPortAndProxyKind)
{
    struct Case {
        int protocol;
        int port;
        ProxyKind proxy;
        std::vector<std::string> attempts;
    };
    const Case cases[] = {
        {kProtocolRtmp, -1, ProxyKind::None, {"h:1935 rtmp", "h:443 rtmp", "h:80 rtmp", "h:80 rtmpt"}},
        {kProtocolRtmp, 1935, ProxyKind::None, {"h:1935 rtmp"}},
        {kProtocolRtmp, 1935, ProxyKind::Connect, {"h:1935 rtmp", "h:1935 rtmp proxy"}},
        {kProtocolRtmp, 1935, ProxyKind::Best, {"h:1935 rtmp", "h:1935 rtmp proxy"}},
        {kProtocolRtmp, 1935, ProxyKind::Http, {"h:1935 rtmp"}},
        {kProtocolRtmps, -1, ProxyKind::None, {"h:443 rtmps"}},
        {kProtocolRtmps, -1, ProxyKind::Connect, {"h:443 rtmps tls", "h:443 rtmps tls proxy"}},
        {kProtocolRtmps, -1, ProxyKind::Best, {"h:443 rtmps tls", "h:443 rtmps tls proxy", "h:443 rtmps"}},
        {kProtocolRtmpt, -1, ProxyKind::Best, {"h:80 rtmpt proxy", "h:80 rtmpt"}},
        {kProtocolRtmpt, 8080, ProxyKind::None, {"h:8080 rtmpt"}},
        {kProtocolRtmfp, -1, ProxyKind::None, {"h:1935 rtmfp"}},
    };
    for (const Case& c : cases) {
        TestHost host;
        NetConnection connection(host);
        NetConnectionIO& transport = *connection.transport();
        transport.setAttemptHook(&recordAttempt);
        connection.setProxyKind(c.proxy);
        ConnectRequest request;
        request.m_host = "H";
        request.m_port = c.port;
        request.m_protocol = c.protocol;
        transport.connectWithDefaults(request);
        EXPECT_EQ(takeAttempts(), c.attempts) << protocolText(c.protocol) << " port " << c.port << " proxy kind "
                                              << int(c.proxy);
        EXPECT_FALSE(transport.isOpen()) << "every carrier failed";
        EXPECT_EQ(transport.tryConnect("h", 1, kProtocolRtmp), false) << "nothing is tried once closing";
    }
}

TEST(NetConnectionIO, WithNoPeerToPeerStackAnRtmfpAttemptFails)
{
    TestHost host;
    NetConnection connection(host);
    EXPECT_FALSE(connection.transport()->tryConnect("h", 1935, kProtocolRtmfp));
    EXPECT_EQ(connection.transport()->peerTransport(), nullptr);
    EXPECT_FALSE(connection.transport()->tryConnect("h", 1935, kProtocolRemoting));
}

TEST(NetConnectionIO, OptionsAreReadFromTheMembersOfTheirKind)
{
    using Members = std::map<std::string, OptionValue>;
    const auto lookup = [](void* context, const char* name) {
        const Members& members = *static_cast<const Members*>(context);
        const auto found = members.find(name);
        return found == members.end() ? OptionValue{} : found->second;
    };
    const auto text = [](const char* value) { return OptionValue{OptionValue::Kind::Text, value, false, 0}; };
    const auto number = [](double value) { return OptionValue{OptionValue::Kind::Number, {}, false, value}; };
    const auto boolean = [](bool value) { return OptionValue{OptionValue::Kind::Boolean, {}, value, 0}; };

    Members defaults;
    const ConnectOptions none = ConnectOptions::read(lookup, &defaults);
    EXPECT_EQ(none.m_proxyKind, ProxyKind::None);
    EXPECT_EQ(none.m_vpadPort, 67);
    EXPECT_EQ(none.m_vpadZone, -1);
    EXPECT_EQ(none.m_vpadWait, 100);
    EXPECT_FALSE(none.m_uri.has_value());
    EXPECT_FALSE(none.m_combinePackets);

    struct ProxyCase {
        const char* text;
        ProxyKind kind;
    };
    for (const ProxyCase& c : {ProxyCase{"connect", ProxyKind::Connect}, ProxyCase{"HTTP", ProxyKind::Http},
                               ProxyCase{"Best", ProxyKind::Best}, ProxyCase{"none", ProxyKind::None},
                               ProxyCase{"socks", ProxyKind::None}}) {
        Members members{{"proxyType", text(c.text)}};
        EXPECT_EQ(ConnectOptions::read(lookup, &members).m_proxyKind, c.kind) << c.text;
    }

    Members members{{"vpadPort", number(70000)}, {"vpadZone", number(3.9)}, {"vpadOnly", number(1)},
                    {"combinePackets", boolean(true)}, {"uri", text("rtmp://h/app")},
                    {"contentType", number(1)}};
    const ConnectOptions options = ConnectOptions::read(lookup, &members);
    EXPECT_EQ(options.m_vpadPort, 4464) << "cut to 16 bits";
    EXPECT_EQ(options.m_vpadZone, 3);
    EXPECT_TRUE(options.m_vpadOnly);
    EXPECT_EQ(options.m_vpadWait, 250) << "the wait of a discovery-only connect";
    EXPECT_TRUE(options.m_combinePackets);
    EXPECT_EQ(options.m_uri, "rtmp://h/app");
    EXPECT_FALSE(options.m_contentType.has_value()) << "a member of the wrong kind counts as absent";
}

TEST(NetConnectionIO, ADiscoveryOnlyConnectWithoutAProxyTriesNothing)
{
    TestHost host;
    NetConnection connection(host);
    NetConnectionIO& transport = *connection.transport();
    transport.setAttemptHook(&recordAttempt);
    transport.setVpadSocketFactory(&makeLoopbackSocket);
    ConnectRequest request;
    request.m_host = "example.invalid";
    request.m_vpadZone = 2;
    request.m_vpadPort = 9;
    request.m_vpadOnly = true;
    request.m_vpadWait = 0;
    transport.connectWithDefaults(request);
    EXPECT_TRUE(takeAttempts().empty());
    EXPECT_FALSE(transport.isOpen());
}

TEST(NetConnectionIO, TheSendBudgetFollowsTheRateWithATwentiethAfterAPause)
{
    struct Case {
        int64_t elapsed;
        int64_t allowanceBefore;
        int64_t budget;
        int64_t allowanceAfter;
    };
    const Case cases[] = {
        {20, 0, 5'000, 0},
        {60, 0, 15'000, 12'500},
        {51, 0, 12'750, 12'500},
        {10, 12'500, 12'500, 12'500},
        {50, 0, 12'500, 0},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int64_t allowance = c.allowanceBefore;
        EXPECT_EQ(sendBudget(250'000, c.elapsed, allowance), c.budget) << c.elapsed << " ms";
        EXPECT_EQ(allowance, c.allowanceAfter) << c.elapsed << " ms";
    }
    int64_t allowance = 0;
    EXPECT_EQ(sendBudget(int64_t(1) << 40, 4'000'000'000, allowance), (int64_t(1) << 40) * 4'000'000)
        << "no overflow for a long pause at a high rate";
}

// A message for the wire: a format-0 chunk header on chunk stream `chunkStream`, then
// the payload (shorter than one chunk).
Bytes wireMessage(uint8_t chunkStream, uint8_t type, uint32_t streamId, const Bytes& payload)
{
    Bytes bytes;
    bytes.reserve(12 + payload.size());
    bytes.push_back(chunkStream);
    append24(bytes, 0);
    append24(bytes, uint32_t(payload.size()));
    bytes.push_back(type);
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(streamId >> (8 * i)));
    append(bytes, payload);
    return bytes;
}

bool contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

ConnectOptions noOptions()
{
    return ConnectOptions::read([](void*, const char*) { return OptionValue{}; }, nullptr);
}

TEST(NetConnectionIO, AgainstAFaultPeerPingsAreAnsweredAndMessagesRouted)
{
    Bytes script = serverHandshake();
    append(script, wireMessage(2, 4, 0, {0x00, 0x06, 0xDE, 0xAD, 0xBE, 0xEF}));
    append(script, wireMessage(4, 9, 5, {0x17, 0x01}));
    append(script, wireMessage(5, 8, 5, {0xAF, 0x01}));
    append(script, wireMessage(2, 4, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x03}));
    append(script, wireMessage(2, 4, 0, {0x00, 0x2B, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01, 0x02}));
    append(script, wireMessage(3, 20, 0, {0x02, 0x00, 0x01, 'x'}));
    append(script, wireMessage(6, 18, 3, {0x02, 0x00, 0x01, 'y'}));
    test::RtmpTestPeer peer(script, 1537, false);
    ASSERT_NE(peer.port(), 0);

    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    TestStream stream(*connection);
    stream.m_id = 3;
    connection->attachStream(&stream);
    NetConnectionIO& transport = *connection->transport();
    ASSERT_TRUE(transport.connectWithOptions("127.0.0.1", peer.port(), kProtocolRtmp, noOptions()));
    EXPECT_EQ(host.m_detectorRequests, 1) << "the first connect makes the network detector";

    EXPECT_TRUE(eventually([&] { return contains(peer.received(), {0x00, 0x07, 0xDE, 0xAD, 0xBE, 0xEF}); }))
        << "ping request 6 answered by 7 with the same four bytes";
    EXPECT_TRUE(eventually([&] { return connection->messageQueue().incomingCount(20) == 1; }))
        << "stream 0's command reaches the connection's queue";
    EXPECT_TRUE(eventually([&] { return stream.events().size() >= 4; }));
    EXPECT_EQ(stream.events(), (std::vector<std::string>{"begin", "value 258", "clear", "data 18"}));
    EXPECT_EQ(transport.parkedCount(), 1) << "stream 5's video waits, its audio is dropped";
    EXPECT_EQ(stream.m_received, 4u);

    host.m_interfaceUsable = false;
    transport.onNetworkChange();
    EXPECT_EQ(host.statuses(), (std::vector<std::string>{"NetConnection.Connect.NetworkChange status"}));
    EXPECT_TRUE(transport.isOpen()) << "a loopback connection survives a network change";

    // Closed while the connection stays: a closed socket's reads answer 0, so only the
    // flag ends the threads.
    transport.close(true);
    EXPECT_FALSE(transport.isOpen());
    EXPECT_TRUE(eventually([&] { return transport.isIdle(); })) << "both threads end after close";

    connection->detachStream(&stream);
    connection.reset();
    ASSERT_NE(host.m_retired.m_head, nullptr);
    EXPECT_TRUE(eventually([&] {
        NetConnectionIO::reapRetiredTransports(host.m_retired, false);
        return host.m_retired.m_head == nullptr;
    })) << "a closed connection's transport is reaped once its threads end";
}

TEST(NetConnectionIO, ShutdownWithASilentServerEndsWithNoThreadLeft)
{
    test::RtmpTestPeer peer({}, SIZE_MAX, false);
    TestHost host;
    std::vector<std::unique_ptr<NetConnection>> connections;
    for (int i = 0; i < 3; ++i) {
        connections.push_back(std::make_unique<NetConnection>(host));
        ASSERT_TRUE(connections.back()->transport()->connectWithOptions("127.0.0.1", peer.port(), kProtocolRtmp,
                                                                        noOptions()));
    }
    NetConnectionIO* first = connections.front()->transport();
    EXPECT_TRUE(eventually([&] { return !first->isIdle(); }));
    const auto start = std::chrono::steady_clock::now();
    connections.clear();
    NetConnectionIO::reapRetiredTransports(host.m_retired, true);
    EXPECT_EQ(host.m_retired.m_head, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// A discovery server on 127.0.0.1 that answers every request with one proxy record.
class ProxyResponder {
public:
    explicit ProxyResponder(const std::string& record)
    {
        DhcpMsg message(DhcpMsg::kOpReply);
        message.clearOptions();
        message.addOption(DhcpOption::withText(DhcpOption::kVendorClass, std::string(DhcpMsg::kVendorClassSent)));
        const Bytes type{DhcpMsg::kTypeAck};
        message.addOption(std::make_unique<DhcpOption>(DhcpOption::kMessageType, uint8_t(type.size()), type.data()));
        message.addOption(DhcpOption::withText(DhcpOption::kVendorSpecific, "tag=vpadresp;" + record));
        message.addOption(std::make_unique<DhcpOption>());
        m_reply = message.serialize();
        EXPECT_TRUE(m_socket.bind(platform::SocketAddress::ipv4(platform::UdpSocket::kLoopback, 0)));
        m_thread = std::thread([this] {
            uint8_t buffer[2048];
            for (int i = 0; i < 100; ++i) {
                platform::SocketAddress sender;
                if (m_socket.receiveFrom(buffer, sizeof buffer, sender) < 0)
                    return;
                m_socket.sendTo(m_reply.data(), m_reply.size(), sender);
            }
        });
    }
    ~ProxyResponder()
    {
        m_socket.close();
        m_thread.join();
    }
    uint16_t port() const { return m_socket.localPort(); }

private:
    std::vector<uint8_t> m_reply;
    platform::UdpSocket m_socket;
    std::thread m_thread;
};

TEST(NetConnectionIO, DiscoveryRunsOnlyForARemoteHostWithAZone)
{
    // The discovered proxy is tried first (and fails through the hook), then the host.
    ProxyResponder responder("proxyinfo=192.0.2.7:1");
    struct Case {
        const char* host;
        int32_t zone;
        std::vector<std::string> attempts;
    };
    const Case cases[] = {
        {"localhost", 4, {"localhost:1935 rtmp"}},
        {"LocalHost", 4, {"localhost:1935 rtmp"}},
        {"127.0.0.1", 4, {"127.0.0.1:1935 rtmp"}},
        {"example.invalid", -1, {"example.invalid:1935 rtmp"}},
        {"example.invalid", 4, {"192.0.2.7:1 rtmp", "example.invalid:1935 rtmp"}},
    };
    for (const Case& c : cases) {
        TestHost host;
        NetConnection connection(host);
        NetConnectionIO& transport = *connection.transport();
        transport.setAttemptHook(&recordAttempt);
        transport.setVpadSocketFactory(&makeLoopbackSocket);
        ConnectRequest request;
        request.m_host = c.host;
        request.m_port = 1935;
        request.m_vpadZone = c.zone;
        request.m_vpadPort = responder.port();
        request.m_vpadWait = 300;
        transport.connectWithDefaults(request);
        EXPECT_EQ(takeAttempts(), c.attempts) << c.host << " zone " << c.zone;
        EXPECT_FALSE(transport.hasVpadProxy());
    }
}

TEST(NetConnectionIO, ADiscoveredProxyGetsTheConnectCommandFlaggedForIt)
{
    test::RtmpTestPeer peer(serverHandshake(), 1537, false);
    ProxyResponder responder("proxyinfo=127.0.0.1:" + std::to_string(peer.port()));
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    NetConnectionIO& transport = *connection->transport();
    transport.setVpadSocketFactory(&makeLoopbackSocket);
    // Only the proxy on 127.0.0.1 is really tried: the direct path to 10.9.0.1 fails.
    transport.setAttemptHook([](NetConnectionIO& self, const char* host, int port, int protocol, bool tlsFirst,
                                bool viaProxy) {
        recordAttempt(self, host, port, protocol, tlsFirst, viaProxy);
        return std::strcmp(host, "127.0.0.1") == 0 && self.tryConnect(host, port, protocol, tlsFirst, viaProxy);
    });
    const auto command = [&](const char* text) {
        return makeRtmpMessage(connection->messageQueue(), 20, reinterpret_cast<const uint8_t*>(text),
                               uint32_t(std::strlen(text)), 0);
    };
    transport.setPreparedConnectCommands(command("through-the-proxy"), command("direct"));
    const auto lookup = [](void* port, const char* name) {
        if (std::strcmp(name, "vpadZone") == 0)
            return OptionValue{OptionValue::Kind::Number, {}, false, 1};
        if (std::strcmp(name, "vpadPort") == 0)
            return OptionValue{OptionValue::Kind::Number, {}, false, double(*static_cast<uint16_t*>(port))};
        if (std::strcmp(name, "vpadWait") == 0)
            return OptionValue{OptionValue::Kind::Number, {}, false, 300};
        return OptionValue{};
    };
    uint16_t discoveryPort = responder.port();
    ASSERT_TRUE(transport.connectWithOptions("10.9.0.1", -1, kProtocolRtmp, ConnectOptions::read(lookup, &discoveryPort)));
    const std::string flagged = "through-the-proxy";
    EXPECT_TRUE(eventually([&] { return contains(peer.received(), Bytes(flagged.begin(), flagged.end())); }));
    EXPECT_TRUE(transport.hasVpadProxy());
    EXPECT_EQ(takeAttempts(), (std::vector<std::string>{"127.0.0.1:" + std::to_string(peer.port()) + " rtmp"}));
    const std::string direct = "direct";
    EXPECT_FALSE(contains(peer.received(), Bytes(direct.begin(), direct.end())));
}

} // namespace
