// The discovery client against a discovery server of the test's own on 127.0.0.1: the
// client's sockets broadcast to the loopback address, so no datagram leaves the machine.
#include "net/http/ProxyDiscovery.h"

#include "memory/Random.h"
#include "memory/RuntimeClocks.h"
#include "net/http/DhcpMsg.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace vello;

namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<platform::UdpSocket> makeLoopbackSocket()
{
    return std::make_unique<platform::UdpSocket>(platform::UdpSocket::kLoopback);
}

std::atomic<uint64_t> g_fakeMicroseconds{0};

uint64_t fakeMicroseconds()
{
    return g_fakeMicroseconds.load();
}

// Holds the millisecond timer at one reading for a scope.
class FixedClock {
public:
    explicit FixedClock(uint32_t milliseconds)
    {
        g_fakeMicroseconds = 0;
        Gelmo::setTimerSource(&fakeMicroseconds);
        g_fakeMicroseconds = uint64_t(milliseconds) * 1000;
    }
    ~FixedClock() { Gelmo::setTimerSource(nullptr); }
};

// A reply datagram: the op, then each option that is given.
struct ReplyShape {
    uint8_t op = DhcpMsg::kOpReply;
    std::optional<std::string> vendorClass = std::string(DhcpMsg::kVendorClassSent);
    std::optional<Bytes> type = Bytes{DhcpMsg::kTypeAck};
    std::optional<std::string> text;
};

Bytes reply(const ReplyShape& shape)
{
    DhcpMsg message(shape.op);
    message.clearOptions();
    if (shape.vendorClass)
        message.addOption(DhcpOption::withText(DhcpOption::kVendorClass, *shape.vendorClass));
    if (shape.type)
        message.addOption(std::make_unique<DhcpOption>(DhcpOption::kMessageType, uint8_t(shape.type->size()),
                                                       shape.type->data()));
    if (shape.text)
        message.addOption(DhcpOption::withText(DhcpOption::kVendorSpecific, *shape.text));
    message.addOption(std::make_unique<DhcpOption>());
    return message.serialize();
}

Bytes ack(const std::string& text)
{
    return reply({.text = text});
}

// Waits at most five seconds for the condition.
template <typename Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        platform::sleepMilliseconds(10);
    }
    return condition();
}

// A discovery server on 127.0.0.1: records each request and each acknowledgement, and
// answers the first `answered` requests with its replies. Its reader ends when the
// server is destroyed, or after a bounded number of datagrams.
class Responder {
public:
    static constexpr int kMostDatagrams = 10'000;

    explicit Responder(std::vector<Bytes> replies = {}, int answered = INT_MAX, int repeats = 1)
        : m_replies(std::move(replies))
        , m_answered(answered)
        , m_repeats(repeats)
    {
        EXPECT_TRUE(m_socket.bind(platform::SocketAddress::ipv4(platform::UdpSocket::kLoopback, 0)));
        m_thread = std::thread([this] { serve(); });
    }
    ~Responder()
    {
        m_socket.close();
        m_thread.join();
    }

    uint16_t port() const { return m_socket.localPort(); }

    std::vector<Bytes> requests() const
    {
        std::lock_guard hold(m_mutex);
        return m_requests;
    }
    size_t requestCount() const { return requests().size(); }
    int acknowledgements() const { return m_acknowledgements; }

    // Sends the datagram to every requester so far.
    void answerAll(const Bytes& datagram)
    {
        std::lock_guard hold(m_mutex);
        for (const platform::SocketAddress& requester : m_requesters)
            m_socket.sendTo(datagram.data(), datagram.size(), requester);
    }

private:
    void serve()
    {
        uint8_t buffer[2048];
        for (int i = 0; i < kMostDatagrams; ++i) {
            platform::SocketAddress sender;
            const int received = m_socket.receiveFrom(buffer, sizeof buffer, sender);
            if (received < 0)
                return;
            if (received == 1 && buffer[0] == 0) {
                ++m_acknowledgements;
                continue;
            }
            std::lock_guard hold(m_mutex);
            m_requests.emplace_back(buffer, buffer + received);
            m_requesters.push_back(sender);
            if (int(m_requests.size()) > m_answered)
                continue;
            for (int repeat = 0; repeat < m_repeats; ++repeat) {
                for (const Bytes& datagram : m_replies)
                    m_socket.sendTo(datagram.data(), datagram.size(), sender);
            }
        }
    }

    const std::vector<Bytes> m_replies;
    const int m_answered;
    const int m_repeats;
    platform::UdpSocket m_socket;
    mutable std::mutex m_mutex;
    std::vector<Bytes> m_requests;
    std::vector<platform::SocketAddress> m_requesters;
    std::atomic<int> m_acknowledgements{0};
    std::thread m_thread;
};

// Long enough for loopback replies to arrive under load; discover waits it out whole.
constexpr int32_t kWaitMilliseconds = 300;

std::string vendorText(const Bytes& request)
{
    DhcpMsg message;
    if (!message.parse(request.data(), request.size()))
        return "(not a DHCP message)";
    const DhcpOption* option = message.findOption(DhcpOption::kVendorSpecific);
    return option ? std::string(option->text()) : "(no vendor option)";
}

TEST(ProxyDiscoveryTest, TheRequestCarriesTheClockZoneAndUriCutToOneOption)
{
    struct Case {
        const char* name;
        uint32_t clock;
        uint16_t zone;
        std::string uri;
        std::string text;
    };
    const std::string longUri = "rtmp://h/" + std::string(300, 'u');
    const std::string longText = "tag=vpadreq;timestamp=2147483647;zone=65535;uri=" + longUri;
    const Case cases[] = {
        {"the short form", 1234, 3, "rtmp://h/app", "tag=vpadreq;timestamp=1234;zone=3;uri=rtmp://h/app"},
        {"a long URI", 2147483647, 65535, longUri, longText.substr(0, 255)},
    };
    for (const Case& c : cases) {
        Responder responder;
        {
            VPADClient client(nullptr, &makeLoopbackSocket);
            FixedClock clock(c.clock);
            client.discover(responder.port(), c.uri, c.zone, 0);
        }
        ASSERT_TRUE(eventually([&] { return responder.requestCount() == 2; })) << c.name << ": one from each socket";
        for (const Bytes& request : responder.requests()) {
            DhcpMsg message;
            ASSERT_TRUE(message.parse(request.data(), request.size())) << c.name;
            EXPECT_EQ(message.header().m_op, DhcpMsg::kOpRequest) << c.name;
            std::vector<uint8_t> codes;
            for (const DhcpOption* option = message.firstOption(); option; option = option->next())
                codes.push_back(option->code());
            EXPECT_EQ(codes, (std::vector<uint8_t>{43, 53, 55, 60, 255})) << c.name;
            EXPECT_EQ(message.findOption(DhcpOption::kMessageType)->data()[0], DhcpMsg::kTypeInform) << c.name;
            EXPECT_EQ(message.findOption(DhcpOption::kParameterRequestList)->data()[0], DhcpOption::kVendorSpecific)
                << c.name;
            EXPECT_EQ(vendorText(request), c.text) << c.name;
        }
    }
}

TEST(ProxyDiscoveryTest, RepliesToBothSocketsAreAcknowledgedAndKept)
{
    Responder responder({ack("tag=vpadresp;proxyinfo=10.0.0.5:1935;affinity=2")});
    VPADClient client(nullptr, &makeLoopbackSocket);
    client.discover(responder.port(), "rtmp://h/app", 3, kWaitMilliseconds);

    ASSERT_EQ(client.proxies().size(), 2u) << "one reply on each socket";
    for (const std::unique_ptr<ProxyInfo>& proxy : client.proxies()) {
        EXPECT_EQ(proxy->m_host, "10.0.0.5");
        EXPECT_EQ(proxy->m_port, 1935);
        EXPECT_EQ(proxy->m_affinity, 2);
    }
    EXPECT_TRUE(eventually([&] { return responder.acknowledgements() == 2; }))
        << "each reply is answered with one zero byte; " << responder.acknowledgements() << " came";
    const ProxyInfo* chosen = client.selectProxy();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->m_host, "10.0.0.5");
}

TEST(ProxyDiscoveryTest, TheLowestAffinityIsChosenAmongTheReplies)
{
    // Only the first request is answered, with three records.
    Responder responder({ack("tag=vpadresp;proxyinfo=a:1;affinity=3"), ack("tag=vpadresp;proxyinfo=b:1;affinity=1"),
                         ack("tag=vpadresp;proxyinfo=c:1;affinity=1")},
                        1);
    VPADClient client(nullptr, &makeLoopbackSocket);
    client.discover(responder.port(), "rtmp://h/app", 0, kWaitMilliseconds);
    ASSERT_EQ(client.proxies().size(), 3u);
    const ProxyInfo* chosen = client.selectProxy();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->m_affinity, 1);
    EXPECT_TRUE(chosen->m_host == "b" || chosen->m_host == "c") << chosen->m_host;
}

TEST(ProxyDiscoveryTest, AWaitOfZeroClosesTheSocketsBeforeAnyReply)
{
    Responder responder;
    VPADClient client(nullptr, &makeLoopbackSocket);
    client.discover(responder.port(), "rtmp://h/app", 3, 0);
    ASSERT_TRUE(eventually([&] { return responder.requestCount() == 2; }));
    // Replies that come now find both sockets closed.
    responder.answerAll(ack("tag=vpadresp;proxyinfo=10.0.0.5:1935"));
    platform::sleepMilliseconds(50);
    EXPECT_TRUE(client.proxies().empty());
    EXPECT_EQ(responder.acknowledgements(), 0);
    EXPECT_EQ(client.selectProxy(), nullptr);
}

TEST(ProxyDiscoveryTest, DestroyingTheClientWhileRepliesArriveEndsBothReaders)
{
    // Every request draws a stream of replies that outlasts the wait; the readers are
    // still at work when the client goes.
    Responder responder({ack("tag=vpadresp;proxyinfo=10.0.0.5:1935;x=1")}, INT_MAX, 1000);
    for (int round = 0; round < 3; ++round) {
        auto client = std::make_unique<VPADClient>(nullptr, &makeLoopbackSocket);
        client->discover(responder.port(), "rtmp://h/app", 3, 2);
        client.reset();
    }
    // The replies' acknowledgements crowd the server's socket and may push out some of
    // the later requests, never the first two.
    EXPECT_TRUE(eventually([&] { return responder.requestCount() >= 2; }));
}

TEST(ProxyDiscoveryTest, RepliesAreKeptOnlyWhenClassOpTypeAndTagHold)
{
    struct Case {
        const char* name;
        ReplyShape shape;
        bool kept;
    };
    const std::string record = "tag=vpadresp;proxyinfo=10.0.0.5:1935;affinity=2";
    const Case cases[] = {
        {"an ACK of the sent class", {.text = record}, true},
        {"the other accepted class", {.vendorClass = "Brakemoor Vello Proxy Auto-Discovery", .text = record}, true},
        {"a leading part of a class", {.vendorClass = "Quenby Vello", .text = record}, true},
        {"a class longer than an accepted one", {.vendorClass = "Quenby Vello Proxy Auto-Discovery!", .text = record},
         false},
        {"another class", {.vendorClass = "Other Proxy Auto-Discovery", .text = record}, false},
        {"no class", {.vendorClass = std::nullopt, .text = record}, false},
        {"a request's op", {.op = DhcpMsg::kOpRequest, .text = record}, false},
        {"an offer", {.type = Bytes{DhcpMsg::kTypeOffer}, .text = record}, false},
        {"no message type", {.type = std::nullopt, .text = record}, false},
        {"a message type of two bytes", {.type = Bytes{DhcpMsg::kTypeAck, DhcpMsg::kTypeAck}, .text = record},
         false},
        {"no vendor option", {}, false},
        {"the tag in capitals", {.text = "tag=VPADRESP;proxyinfo=10.0.0.5:1935"}, false},
        {"a request's tag", {.text = "tag=vpadreq;proxyinfo=10.0.0.5:1935"}, false},
        {"the tag alone", {.text = "tag=vpadresp"}, false},
        {"a record without a host", {.text = "tag=vpadresp;affinity=1"}, false},
    };
    for (const Case& c : cases) {
        VPADClient client(nullptr, &makeLoopbackSocket);
        const Bytes datagram = reply(c.shape);
        client.handleReply(datagram.data(), datagram.size());
        ASSERT_EQ(client.proxies().size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept) {
            EXPECT_EQ(client.proxies()[0]->m_host, "10.0.0.5") << c.name;
            EXPECT_EQ(client.proxies()[0]->m_port, 1935) << c.name;
            EXPECT_EQ(client.proxies()[0]->m_affinity, 2) << c.name;
        }
    }
    VPADClient client(nullptr, &makeLoopbackSocket);
    Bytes broken = ack(record);
    broken[236] = 0;
    client.handleReply(broken.data(), broken.size());
    client.handleReply(broken.data(), 239);
    EXPECT_TRUE(client.proxies().empty()) << "datagrams that are no DHCP message";
}

TEST(ProxyDiscoveryTest, RecordTextsGiveTheirFieldsOrNothing)
{
    struct Case {
        const char* name;
        std::string text;
        bool kept;
        ProxyInfo expected;
    };
    const Case cases[] = {
        {"every known key",
         "proxyinfo=10.0.0.5:1935;timestamp=-5;wait=300;affinity=2",
         true,
         {.m_host = "10.0.0.5", .m_port = 1935, .m_timestamp = -5, .m_wait = 300, .m_affinity = 2}},
        {"other keys kept in text order",
         "zeta=1;proxyinfo=h:80;alpha=;mid=x=y",
         true,
         {.m_host = "h", .m_port = 80, .m_userData = {{"zeta", "1"}, {"alpha", ""}, {"mid", "x=y"}}}},
        {"fields without '=' and an empty last field skipped", "junk;;proxyinfo=h:81;", true,
         {.m_host = "h", .m_port = 81}},
        {"an empty host counts as set", "proxyinfo=:80", true, {.m_host = "", .m_port = 80}},
        {"the port ends at its digits", "proxyinfo=h:1:2;affinity=7x", true,
         {.m_host = "h", .m_port = 1, .m_affinity = 7}},
        {"the last proxyinfo wins", "proxyinfo=a:1;proxyinfo=b:2", true, {.m_host = "b", .m_port = 2}},
        {"keys are case-sensitive", "Proxyinfo=h:80", false, {}},
        {"no host", "affinity=1;wait=2", false, {}},
        {"a host without a port", "proxyinfo=h", false, {}},
        {"port 0", "proxyinfo=h:0", false, {}},
        {"a port that is no number", "proxyinfo=h:port", false, {}},
        {"a port past 32 bits", "proxyinfo=h:99999999999", false, {}},
        {"nothing", "", false, {}},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<ProxyInfo> proxy = VPADClient::parseProxyInfo(c.text);
        ASSERT_EQ(proxy != nullptr, c.kept) << c.name;
        if (!proxy)
            continue;
        EXPECT_EQ(proxy->m_host, c.expected.m_host) << c.name;
        EXPECT_EQ(proxy->m_port, c.expected.m_port) << c.name;
        EXPECT_EQ(proxy->m_timestamp, c.expected.m_timestamp) << c.name;
        EXPECT_EQ(proxy->m_wait, c.expected.m_wait) << c.name;
        EXPECT_EQ(proxy->m_affinity, c.expected.m_affinity) << c.name;
        ASSERT_EQ(proxy->m_userData.size(), c.expected.m_userData.size()) << c.name;
        for (size_t i = 0; i < proxy->m_userData.size(); ++i) {
            EXPECT_EQ(proxy->m_userData[i].m_name, c.expected.m_userData[i].m_name) << c.name << " entry " << i;
            EXPECT_EQ(proxy->m_userData[i].m_value, c.expected.m_userData[i].m_value) << c.name << " entry " << i;
        }
    }
}

// A clock reading whose noise, as an unsigned number (negative as 0), is odd or even.
uint32_t clockWithNoiseParity(bool odd)
{
    for (uint32_t milliseconds = 1;; ++milliseconds) {
        const int32_t noise = Gelmo::hashNoise(int32_t(milliseconds));
        const uint32_t value = noise < 0 ? 0 : uint32_t(noise);
        if (((value & 1) != 0) == odd)
            return milliseconds;
    }
}

TEST(ProxyDiscoveryTest, SelectionTakesTheLowestAffinityAndBreaksTiesByTheNoise)
{
    struct Case {
        const char* name;
        std::vector<int> affinities;
        bool oddNoise;
        int chosen; // -1 for none
    };
    const Case cases[] = {
        {"no record", {}, false, -1},
        {"one record", {5}, true, 0},
        {"a lower one later", {3, 2, 1}, false, 2},
        {"a higher one later", {2, 3}, true, 0},
        {"a tie kept on even noise", {3, 1, 1}, false, 1},
        {"a tie taken on odd noise", {3, 1, 1}, true, 2},
    };
    for (const Case& c : cases) {
        VPADClient client(nullptr, &makeLoopbackSocket);
        for (size_t i = 0; i < c.affinities.size(); ++i) {
            const Bytes datagram = ack("tag=vpadresp;proxyinfo=host" + std::to_string(i)
                                       + ":1;affinity=" + std::to_string(c.affinities[i]));
            client.handleReply(datagram.data(), datagram.size());
        }
        ASSERT_EQ(client.proxies().size(), c.affinities.size()) << c.name;
        FixedClock clock(clockWithNoiseParity(c.oddNoise));
        const ProxyInfo* chosen = client.selectProxy();
        if (c.chosen < 0) {
            EXPECT_EQ(chosen, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(chosen, nullptr) << c.name;
        EXPECT_EQ(chosen, client.proxies()[size_t(c.chosen)].get()) << c.name;
    }
}

TEST(ProxyDiscoveryTest, ACopiedRecordIsTheCopysOwn)
{
    std::unique_ptr<ProxyInfo> proxy = VPADClient::parseProxyInfo("proxyinfo=h:80;k=v;wait=3");
    ASSERT_NE(proxy, nullptr);
    const ProxyInfo copy = *proxy;
    proxy.reset();
    EXPECT_EQ(copy.m_host, "h");
    EXPECT_EQ(copy.m_port, 80);
    EXPECT_EQ(copy.m_wait, 3);
    ASSERT_EQ(copy.m_userData.size(), 1u);
    EXPECT_EQ(copy.m_userData[0].m_value, "v");
}

TEST(ProxyDiscoveryTest, TheRealSocketsBroadcastToTheLocalNetwork)
{
    // Made, never sent from.
    EXPECT_EQ(makeBroadcastSocket()->broadcastDestination(), platform::UdpSocket::kLimitedBroadcast);
}

} // namespace
