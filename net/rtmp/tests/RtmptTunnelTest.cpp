// The RTMP tunnel over HTTP: the readers of what a tunnel server answers, the tunnel's
// requests and waits against the scripted server's relay on 127.0.0.1, and a
// connection carried by the tunnel through that relay to nginx's RTMP module.
#include "net/rtmp/RtmptTunnel.h"

#include "net/http/PlatformHttpRequest.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"
#include "net/rtmp/tests/RtmpWire.h"
#include "platform/SocketStream.h"
#include "testsupport/Eventually.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/LocalRtmpServer.h"
#include "testsupport/TestCertificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vello;
using namespace vello::rtmptest;
using testsupport::eventually;

const uint8_t* bytesOf(const std::string& text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(RtmptReaders, IdentificationLineNamesTheHostOnlyWhenLongEnoughAndAHost)
{
    struct Case {
        std::string reply;
        std::string host;
    };
    const Case cases[] = {
        {"10.0.0.1\n", "10.0.0.1"},                    // 8 characters
        {"10.0.01\n", ""},                             // 7
        {std::string(40, 'a') + "\n", ""},             // 40 before the line feed
        {std::string(39, 'a') + "\n", std::string(39, 'a')},
        {"x/y@zzzzz\n", ""},                           // not a host
        {"[::1]:80\n", "[::1]:80"},
        {"10.0.0.1", "10.0.0.1"},                      // the body ends without a line feed
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(rtmpt::identifiedHost(bytesOf(c.reply), c.reply.size()), c.host);
    }
}

TEST(RtmptReaders, TunnelIdIsAShortLineOfUnreservedBytes)
{
    struct Case {
        std::string reply;
        std::string id;
    };
    const Case cases[] = {
        {std::string(31, 'a') + "\n", std::string(31, 'a')},
        {std::string(32, 'a') + "\n", ""},
        {"ABC\r\n", "ABC"},
        {"ABC\n", "ABC"},
        {"A-b.c_~9\n", "A-b.c_~9"},
        {"\n", ""},
        {"\r\n", ""},
        {"ABC", ""},                                   // no line feed
        {"A/B\n", ""},
        {"A B\n", ""},
        {"A\rB\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(rtmpt::tunnelId(bytesOf(c.reply), c.reply.size()), c.id);
    }
}

TEST(RtmptReaders, PipeliningHeaderValueAboveZeroSetsTheMaximum)
{
    struct Case {
        std::string headers;
        int maximum;
    };
    const Case cases[] = {
        {"x-rtmpt-max-pipelined-requests:   4\r\n", 4},
        {"Content-Length: 5\r\nX-RTMPT-Max-Pipelined-Requests: 12\r\n", 12},
        {"x-rtmpt-max-pipelined-requests: 0\r\n", 1},
        {"x-rtmpt-max-pipelined-requests: -3\r\n", 1},
        {"x-rtmpt-max-pipelined-requests: 4", 1},      // no line end follows
        {"x-rtmpt-max-pipelined-requests: four\r\n", 1},
        {"Content-Length: 5\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        EXPECT_EQ(rtmpt::maxPipelined(c.headers, 1), c.maximum);
    }
}

TEST(RtmptReaders, FirstByteSetsThePollIntervalAndAnEvenOneFails)
{
    EXPECT_EQ(rtmpt::pollInterval(0x01), 0);
    EXPECT_EQ(rtmpt::pollInterval(0x03), 32);
    EXPECT_EQ(rtmpt::pollInterval(0xFF), 4064);
    EXPECT_EQ(rtmpt::pollInterval(0x00), -1);
    EXPECT_EQ(rtmpt::pollInterval(0x02), -1);
}

// The paths the relay has seen, one a line.
std::vector<std::string> relayLog(const test::LocalHttpServer& relay, bool secure = false)
{
    PlatformHttpRequest request;
    std::vector<std::string> lines;
    if (!request.postSync("127.0.0.1", "/rtmpt/log", relay.port(), nullptr, 0, secure, nullptr))
        return lines;
    std::string text;
    uint8_t buffer[512];
    for (int32_t count; (count = request.read(buffer, sizeof buffer)) > 0;)
        text.append(reinterpret_cast<const char*>(buffer), size_t(count));
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// Reads the responses until `count` bytes have come.
std::string receiveBytes(RtmptTunnel& tunnel, size_t count)
{
    std::string received;
    uint8_t buffer[256];
    while (received.size() < count) {
        const int32_t got = tunnel.receive(buffer, sizeof buffer);
        if (got <= 0)
            break;
        received.append(reinterpret_cast<const char*>(buffer), size_t(got));
    }
    return received;
}

TEST(RtmptTunnel, RequestsCarryTheIdAndNumbersThatRestartAtEveryOpen)
{
    test::LocalHttpServer relay({"--rtmpt", "0", "--rtmpt-ident", "127.0.0.1\n", "--rtmpt-id", "ABC\r\n"});
    ASSERT_NE(relay.port(), 0);
    RtmptTunnel tunnel;
    ASSERT_TRUE(tunnel.open("127.0.0.1", relay.port(), false));
    EXPECT_STREQ(tunnel.tunnelIdText(), "ABC");
    EXPECT_EQ(tunnel.maxPipelinedRequests(), 1);
    EXPECT_EQ(tunnel.send(bytesOf("hello"), 5), 5);
    EXPECT_EQ(receiveBytes(tunnel, 5), "hello");
    EXPECT_EQ(tunnel.send(bytesOf("again"), 5), 5);
    EXPECT_EQ(receiveBytes(tunnel, 5), "again");
    tunnel.close();
    EXPECT_FALSE(tunnel.isOpen());
    EXPECT_EQ(tunnel.send(bytesOf("x"), 1), -1) << "a closed tunnel sends nothing";
    ASSERT_TRUE(tunnel.open("127.0.0.1", relay.port(), false));
    EXPECT_EQ(tunnel.idle(), 1);
    tunnel.close();
    EXPECT_EQ(relayLog(relay), (std::vector<std::string>{"/vcs/ident2", "/open/1", "/send/ABC/0", "/send/ABC/1",
                                                         "/close/ABC/2", "/vcs/ident2", "/open/1", "/idle/ABC/0 00",
                                                         "/close/ABC/1"}));
}

TEST(RtmptTunnel, OpenAnswersDecideTheTunnel)
{
    struct Case {
        std::vector<std::string> options;
        bool opens;
        int maximum;
    };
    const Case cases[] = {
        {{"--rtmpt-pipelined", "4"}, true, 4},
        {{"--rtmpt-pipelined", "0"}, true, 1},
        {{"--rtmpt-pipelined", "-2"}, true, 1},
        {{"--rtmpt-id", std::string(31, 'i') + "\n"}, true, 1},
        {{"--rtmpt-id", std::string(32, 'i') + "\n"}, false, 1},
        {{"--rtmpt-id", "../x\n"}, false, 1},
        {{"--rtmpt-id", "\n"}, false, 1},
        // An identification that names no usable host keeps the given one.
        {{"--rtmpt-ident", "x/y@zzzzzz\n"}, true, 1},
        {{"--rtmpt-ident", "1.2.3\n"}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> options = {"--rtmpt", "0"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        test::LocalHttpServer relay(options);
        ASSERT_NE(relay.port(), 0);
        RtmptTunnel tunnel;
        EXPECT_EQ(tunnel.open("127.0.0.1", relay.port(), false), c.opens);
        EXPECT_EQ(tunnel.isOpen(), c.opens);
        EXPECT_EQ(tunnel.maxPipelinedRequests(), c.maximum);
    }
}

TEST(RtmptTunnel, FirstByteOfAResponseSetsPollingOrEndsTheReading)
{
    struct Case {
        std::string first;
        int32_t result;
        uint32_t interval;
    };
    const Case cases[] = {{"00", -1, 0}, {"01", 2, 0}, {"ff", 2, 4064}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        test::LocalHttpServer relay({"--rtmpt", "0", "--rtmpt-first", c.first});
        RtmptTunnel tunnel;
        ASSERT_TRUE(tunnel.open("127.0.0.1", relay.port(), false));
        ASSERT_EQ(tunnel.send(bytesOf("ab"), 2), 2);
        uint8_t buffer[16];
        EXPECT_EQ(tunnel.receive(buffer, sizeof buffer), c.result);
        EXPECT_EQ(tunnel.pollIntervalMs(), c.interval);
        tunnel.close();
    }
}

TEST(RtmptTunnel, SendsWaitForResponsesBeyondThePipeliningLimit)
{
    test::LocalHttpServer relay({"--rtmpt", "0"});
    RtmptTunnel tunnel;
    ASSERT_TRUE(tunnel.open("127.0.0.1", relay.port(), false));
    ASSERT_EQ(tunnel.send(bytesOf("1"), 1), 1);
    ASSERT_EQ(tunnel.send(bytesOf("2"), 1), 1);
    EXPECT_EQ(tunnel.pendingCount(), 2);
    EXPECT_EQ(tunnel.idle(), 0) << "an idle request with a response pending sends nothing";
    std::atomic<int32_t> third{-2};
    std::thread sender([&] { third = tunnel.send(bytesOf("3"), 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(third.load(), -2) << "two pending with a maximum of 1: the third waits";
    // The first response read to its end (the second one's first byte taken) frees it.
    EXPECT_EQ(receiveBytes(tunnel, 2), "12");
    EXPECT_TRUE(eventually([&] { return third.load() == 1; }));
    sender.join();
    EXPECT_EQ(receiveBytes(tunnel, 1), "3");
    tunnel.close();
    const std::vector<std::string> log = relayLog(relay);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("/idle", 0) == 0; }),
              0);
}

TEST(RtmptTunnel, AbortEndsAWaitingSend)
{
    test::LocalHttpServer relay({"--rtmpt", "0"});
    RtmptTunnel tunnel;
    ASSERT_TRUE(tunnel.open("127.0.0.1", relay.port(), false));
    ASSERT_EQ(tunnel.send(bytesOf("1"), 1), 1);
    ASSERT_EQ(tunnel.send(bytesOf("2"), 1), 1);
    std::atomic<int32_t> third{-2};
    std::thread sender([&] { third = tunnel.send(bytesOf("3"), 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tunnel.abortReceive();
    EXPECT_TRUE(eventually([&] { return third.load() == -1; }));
    sender.join();
    uint8_t buffer[4];
    EXPECT_EQ(tunnel.receive(buffer, sizeof buffer), -1) << "the abort ends the reading too";
    tunnel.close();
}

void amfString(Bytes& to, const std::string& text, bool marker = true)
{
    if (marker)
        to.push_back(0x02);
    to.push_back(uint8_t(text.size() >> 8));
    to.push_back(uint8_t(text.size()));
    to.insert(to.end(), text.begin(), text.end());
}

void amfNumber(Bytes& to, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    to.push_back(0x00);
    for (int i = 7; i >= 0; --i)
        to.push_back(uint8_t(bits >> (8 * i)));
}

Bytes connectCommand(const std::string& url)
{
    Bytes bytes;
    amfString(bytes, "connect");
    amfNumber(bytes, 1);
    bytes.push_back(0x03);
    amfString(bytes, "app", false);
    amfString(bytes, "live");
    amfString(bytes, "tcUrl", false);
    amfString(bytes, url);
    bytes.insert(bytes.end(), {0x00, 0x00, 0x09});
    return bytes;
}

// The transactions of the "_result" replies taken off the connection's list.
void drainResults(RtmpMessageQueue& queue, std::vector<double>& results)
{
    Bytes prefix;
    amfString(prefix, "_result");
    while (QKMessage* message = queue.takeIncoming(20)) {
        if (message->dataSize() >= prefix.size() + 9
            && std::memcmp(message->payload(), prefix.data(), prefix.size()) == 0) {
            const uint8_t* at = message->payload() + prefix.size() + 1;
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = bits << 8 | at[i];
            double value;
            std::memcpy(&value, &bits, 8);
            results.push_back(value);
        }
        media::releaseQKMessage(message);
    }
}

// Connects through the relay, then asks for a stream; true once both are answered.
bool connectAndCreateStream(NetConnection& connection, int port, int protocol, const std::string& url)
{
    RtmpMessageQueue& queue = connection.messageQueue();
    Bytes create;
    amfString(create, "createStream");
    amfNumber(create, 2);
    create.push_back(0x05);
    sendRtmpMessage(queue, 20, create.data(), uint32_t(create.size()), 0);
    const Bytes connect = connectCommand(url);
    NetConnectionIO& transport = *connection.transport();
    transport.setPreparedConnectCommands(nullptr,
                                         makeRtmpMessage(queue, 20, connect.data(), uint32_t(connect.size()), 0));
    if (!transport.connectWithOptions("127.0.0.1", port, protocol,
                                      ConnectOptions::read([](void*, const char*) { return OptionValue{}; }, nullptr)))
        return false;
    std::vector<double> results;
    if (!eventually([&] {
            drainResults(queue, results);
            return !results.empty();
        }))
        return false;
    connection.setPendingConnect(nullptr);
    return eventually([&] {
        drainResults(queue, results);
        return results.size() >= 2;
    }) && results == std::vector<double>{1, 2};
}

TEST(RtmptTunnel, ConnectionRunsThroughTheRelayToTheServer)
{
    test::LocalRtmpServer server;
    ASSERT_TRUE(server.ready()) << server.errorLog();
    test::LocalHttpServer relay({"--rtmpt", std::to_string(server.port()), "--rtmpt-ident", "127.0.0.1\n"});
    ASSERT_NE(relay.port(), 0);
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    const std::string url = "rtmpt://127.0.0.1:" + std::to_string(relay.port()) + "/live";
    ASSERT_TRUE(connectAndCreateStream(*connection, relay.port(), kProtocolRtmpt, url)) << server.errorLog();
    NetConnectionIO& transport = *connection->transport();
    EXPECT_EQ(transport.kind(), TransportKind::HttpTunnel);
    EXPECT_STREQ(transport.protocolName(), "rtmpt");
    // Idle polling runs while nothing is sent.
    EXPECT_TRUE(eventually([&] {
        for (const std::string& line : relayLog(relay))
            if (line.rfind("/idle/T1/", 0) == 0 && line.size() > 3 && line.compare(line.size() - 3, 3, " 00") == 0)
                return true;
        return false;
    }));
    host.m_interfaceUsable = false;
    transport.onNetworkChange();
    EXPECT_TRUE(transport.isOpen()) << "a network change leaves a tunnel open";
    connection.reset();
    NetConnectionIO::reapRetiredTransports(host.m_retired, true);
    const std::vector<std::string> log = relayLog(relay);
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0], "/vcs/ident2");
    EXPECT_EQ(log[1], "/open/1");
    EXPECT_EQ(log[2], "/send/T1/0");
    EXPECT_EQ(log[3], "/send/T1/1");
    // The numbers run on without a gap up to the close.
    int next = 0;
    for (size_t i = 2; i < log.size(); ++i) {
        std::string path = log[i].substr(0, log[i].find(' '));
        const std::string number = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(number, std::to_string(next++)) << path;
    }
    EXPECT_EQ(log.back().rfind("/close/T1/", 0), 0u) << log.back();
}

TEST(RtmptTunnel, RtmpsWithoutProxyReachesTheRelayOverHttps)
{
    test::TestCertificates certificates;
    ASSERT_TRUE(certificates.make()) << "the openssl tool makes the certificates";
    platform::setExtraTrustAnchors(certificates.file("ca.pem"));
    test::LocalRtmpServer server;
    ASSERT_TRUE(server.ready()) << server.errorLog();
    test::LocalHttpServer relay({"--rtmpt", std::to_string(server.port()), "--tls", certificates.file("trusted.pem"),
                                 certificates.file("trusted.key")});
    ASSERT_NE(relay.port(), 0);
    TestHost host;
    auto connection = std::make_unique<NetConnection>(host);
    const std::string url = "rtmps://127.0.0.1:" + std::to_string(relay.port()) + "/live";
    ASSERT_TRUE(connectAndCreateStream(*connection, relay.port(), kProtocolRtmps, url)) << server.errorLog();
    EXPECT_EQ(connection->transport()->kind(), TransportKind::HttpsTunnel);
    EXPECT_STREQ(connection->transport()->protocolName(), "rtmps");
    connection.reset();
    NetConnectionIO::reapRetiredTransports(host.m_retired, true);
    const std::vector<std::string> log = relayLog(relay, true);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "/open/1") << "no identification over HTTPS";
    platform::setExtraTrustAnchors("");
}

} // namespace
