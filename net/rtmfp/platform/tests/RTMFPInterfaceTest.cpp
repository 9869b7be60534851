// The bridge's loop on a thread of its own with the process clock virtual: the close and
// its waits, requests in and out of the open state, writable kicks, the direct socket's
// output by token, and the TURN path against a scripted server and against coturn
// started by the test on 127.0.0.1.
#include "net/rtmfp/platform/RTMFPInterface.h"
#include "net/rtmfp/platform/TURNAdapter.h"

#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/util/Memory.h"

#include "platform/Clock.h"
#include "platform/Socket.h"
#include "testsupport/LocalTurnServer.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vello::rtmfp {
namespace {

using Bytes = std::vector<uint8_t>;

class RecordingSide : public RTMFPConnectionSide {
public:
    RTMFP::IAPIAdapter* apiAdapter() override { return &m_api; }
    void writableFlowsPass() override { ++writablePasses; }
    void peerInfoDue() override { ++peerInfo; }
    void closing() override { ++closings; }

    std::atomic<int> writablePasses{0};
    std::atomic<int> peerInfo{0};
    std::atomic<int> closings{0};

private:
    RTMFP::IAPIAdapter m_api;
};

template <class Condition> bool eventually(Condition condition, int timeoutMs = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A UDP socket of the test on 127.0.0.1 (or ::1), with its bound address.
struct TestSocket {
    explicit TestSocket(int family = platform::kFamilyIpv4)
    {
        descriptor = platform::socketCreate(family, platform::kDatagramSocket, 0);
        address.setFamily(family, false);
        if (family == platform::kFamilyIpv4) {
            const uint8_t loopback[4] = {127, 0, 0, 1};
            std::memcpy(address.addressBytes(), loopback, 4);
        } else {
            address.addressBytes()[15] = 1;
        }
        bound = descriptor >= 0 && platform::socketBind(descriptor, address.sockaddr(), address.addressLength()) == 0;
        platform::SocketStorage local;
        if (bound && platform::socketLocalName(descriptor, local))
            address.setFromSockaddr(local.bytes);
    }
    ~TestSocket()
    {
        if (descriptor >= 0)
            platform::descriptorClose(descriptor);
    }
    std::optional<std::pair<Bytes, platform::SocketStorage>> receive(int timeoutMs)
    {
        platform::ReadinessEntry entry{descriptor, false};
        bool interrupted = false;
        if (platform::waitReadable(&entry, 1, timeoutMs, interrupted) != 1)
            return std::nullopt;
        uint8_t buffer[65536];
        platform::SocketStorage from;
        const int count = platform::socketReceiveFrom(descriptor, buffer, sizeof buffer, from);
        if (count < 0)
            return std::nullopt;
        return std::make_pair(Bytes(buffer, buffer + count), from);
    }
    void sendTo(const Bytes& bytes, const platform::SocketStorage& to)
    {
        platform::socketSendTo(descriptor, bytes.data(), bytes.size(), to.bytes, to.length);
    }

    int descriptor = -1;
    bool bound = false;
    RTMFPUtil::Sockaddr address;
};

// A bridge whose loop runs on its own thread over a virtual process clock.
class RTMFPInterfaceTest : public vello::test::ProcessHeapTest {
protected:
    RTMFPInterfaceTest() { platform::setProcessClock(&m_clock); }
    ~RTMFPInterfaceTest() override
    {
        if (m_loop.joinable()) {
            bridge.requestClose();
            m_loop.join();
        }
        platform::setProcessClock(nullptr);
    }

    void startLoop(const RTMFPSettings& settings = {})
    {
        ASSERT_TRUE(bridge.openEndpoint(settings));
        ASSERT_EQ(bridge.state(), RTMFPInterface::kOpen);
        m_loop = std::thread([this] {
            m_loopThread = std::this_thread::get_id();
            m_result = bridge.run();
            m_finished = true;
        });
    }
    int stopLoop()
    {
        bridge.requestClose();
        m_loop.join();
        return m_result;
    }
    // Moves the process clock and makes the loop take a turn at the new time.
    void advance(uint32_t ms)
    {
        m_clock.advanceBy(uint64_t(ms) * 1000000);
        bridge.runRequest([] {});
    }
    template <class Read> auto onLoop(Read read)
    {
        decltype(read()) value{};
        bridge.runRequest([&] { value = read(); });
        return value;
    }

    RecordingSide side;
    RTMFPInterface bridge{side};
    std::thread::id m_loopThread;
    std::atomic<bool> m_finished{false};

private:
    platform::VirtualClock m_clock;
    std::thread m_loop;
    int m_result = -2;
};

TEST_F(RTMFPInterfaceTest, CloseWaitsForTheShutdownAndAClosedLoopReturnsAtOnce)
{
    startLoop();
    EXPECT_EQ(stopLoop(), 0);
    EXPECT_TRUE(m_finished);
    EXPECT_EQ(bridge.state(), RTMFPInterface::kClosed);
    EXPECT_EQ(side.closings, 1);
    // Closed: the loop returns without waiting and a second close does not block.
    EXPECT_EQ(bridge.run(), 0);
    bridge.requestClose();
    EXPECT_FALSE(bridge.openEndpoint({}));
}

TEST_F(RTMFPInterfaceTest, TheConnectionsSessionSettingsAndServerlessUris)
{
    startLoop();
    EXPECT_EQ(onLoop([&] { return bridge.instance()->retransmitLimit(); }), 45000u);
    EXPECT_EQ(onLoop([&] { return bridge.instance()->keepalivePeriod(); }), 20000u);
    EXPECT_EQ(onLoop([&] { return bridge.mainInterface(); }), 2);
    EXPECT_TRUE(onLoop([&] { return bridge.mainSocket().isOpen(); }));
    EXPECT_TRUE(bridge.openEndpoint({})) << "a second open of an open bridge";
    stopLoop();

    const std::pair<const char*, bool> uris[] = {
        {"rtmfp:", true},          {"RTMFP:", true},  {"rTmFp:", true}, {"rtmfp://host/app", false},
        {"rtmfp", false},          {"rtmfp: ", false}, {"", false},      {nullptr, false},
    };
    for (const auto& [uri, serverless] : uris)
        EXPECT_EQ(RTMFPInterface::isServerlessUri(uri), serverless) << (uri ? uri : "null");
}

TEST_F(RTMFPInterfaceTest, RequestsRunOnTheLoopOnlyWhileOpen)
{
    bool ran = false;
    bridge.runRequest([&] { ran = true; });
    EXPECT_FALSE(ran) << "a request before the bridge opened";

    startLoop();
    std::thread::id where;
    bridge.runRequest([&] {
        ran = true;
        where = std::this_thread::get_id();
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(where, m_loopThread);
    // The loop never sleeps longer than 5000 ms.
    EXPECT_LE(onLoop([&] { return bridge.lastWaitTimeout(); }), 5000u);
    stopLoop();

    ran = false;
    bridge.runRequest([&] { ran = true; });
    EXPECT_FALSE(ran) << "a request after the close";
}

TEST_F(RTMFPInterfaceTest, EveryWritableKickIsOnePass)
{
    startLoop();
    bridge.kickWritable();
    onLoop([] { return 0; });
    EXPECT_EQ(side.writablePasses, 0) << "kicks before any flow was writable wake nothing";
    bridge.setServerFlowWritable();
    for (int i = 0; i < 10; ++i)
        bridge.kickWritable();
    EXPECT_TRUE(eventually([&] { return side.writablePasses == 10; })) << side.writablePasses;
    onLoop([] { return 0; });
    EXPECT_EQ(side.writablePasses, 10);
    stopLoop();
}

TEST_F(RTMFPInterfaceTest, PostedCallsRunInOrderOnTheLoop)
{
    startLoop();
    std::vector<int> order;
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i)
        bridge.postCall([&, i] {
            order.push_back(i);
            ++done;
        });
    ASSERT_TRUE(eventually([&] { return done == 20; }));
    onLoop([] { return 0; });
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(order, expected);
    stopLoop();
}

TEST_F(RTMFPInterfaceTest, DirectOutputGoesToIpv4DestinationsOnTokenOne)
{
    startLoop();
    TestSocket ipv4Receiver;
    TestSocket ipv6Receiver(platform::kFamilyIpv6);
    ASSERT_TRUE(ipv4Receiver.bound);
    struct Case {
        const char* name;
        TestSocket* receiver;
        int token;
        bool arrives;
    };
    const Case cases[] = {
        {"IPv4 on token 1", &ipv4Receiver, RTMFPInterface::kMainToken, true},
        {"IPv6 on token 1", &ipv6Receiver, RTMFPInterface::kMainToken, false},
        {"token 3 without a relay", &ipv4Receiver, RTMFPInterface::kTurnToken, false},
        {"token 2", &ipv4Receiver, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.receiver->bound) {
            // Without IPv6 on the machine there is nowhere a wrong send could arrive.
            continue;
        }
        const Bytes datagram{1, 2, 3, 4, 5, uint8_t(c.token)};
        const bool accepted = onLoop([&] {
            return bridge.sendPacket(datagram.data(), uint32_t(datagram.size()), c.receiver->address.sockaddr(),
                                     uint32_t(c.receiver->address.addressLength()), c.token);
        });
        EXPECT_TRUE(accepted) << "the stack takes every datagram as sent";
        auto received = c.receiver->receive(200);
        EXPECT_EQ(received.has_value(), c.arrives);
        if (received) {
            EXPECT_EQ(received->first, datagram);
        }
    }
    stopLoop();
}

TEST_F(RTMFPInterfaceTest, RequestsRacingTheCloseReturn)
{
    startLoop();
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    std::thread requester([&] {
        while (!stop) {
            bridge.runRequest([&] { ++served; });
            if (bridge.state() == RTMFPInterface::kClosed)
                break;
        }
    });
    ASSERT_TRUE(eventually([&] { return served > 5; }));
    EXPECT_EQ(stopLoop(), 0);
    stop = true;
    requester.join();
    EXPECT_EQ(bridge.state(), RTMFPInterface::kClosed);
}

// ---- The TURN path.

uint16_t read16(const uint8_t* bytes)
{
    return uint16_t((bytes[0] << 8) | bytes[1]);
}

// The success answer to a request, with the relayed address 198.51.100.1:40000 and a
// lifetime of 600 s.
Bytes allocateSuccess(const Bytes& request)
{
    // The request's cookie and transaction ID stay.
    Bytes out(request.begin(), request.begin() + 20);
    out[0] = 0x01;
    out[1] = 0x03;
    RTMFPUtil::Sockaddr relayed;
    relayed.setFamily(platform::kFamilyIpv4, false);
    const uint8_t bytes[4] = {198, 51, 100, 1};
    std::memcpy(relayed.addressBytes(), bytes, 4);
    relayed.setPort(40000);
    uint8_t value[20];
    const size_t length = RTMFP::turn::encodeXorAddress(relayed, request.data() + 8, value);
    const uint8_t relayedHeader[4] = {0x00, 0x16, 0x00, uint8_t(length)};
    const uint8_t lifetime[8] = {0x00, 0x0D, 0x00, 0x04, 0x00, 0x00, 0x02, 0x58};
    for (uint8_t byte : relayedHeader)
        out.push_back(byte);
    for (size_t i = 0; i < length; ++i)
        out.push_back(value[i]);
    for (uint8_t byte : lifetime)
        out.push_back(byte);
    out[3] = uint8_t(out.size() - 20);
    return out;
}

TEST_F(RTMFPInterfaceTest, RelaySocketDatagramsGoToTheTurnClientOnly)
{
    TestSocket server;
    ASSERT_TRUE(server.bound);
    RTMFPSettings settings;
    settings.turnProxy = "127.0.0.1";
    settings.turnPort = server.address.port();
    settings.versionText = "1.2.3";
    startLoop(settings);
    EXPECT_GT(onLoop([&] { return bridge.turnInterface(); }), bridge.mainInterface());

    auto request = server.receive(3000);
    ASSERT_TRUE(request);
    ASSERT_GE(request->first.size(), 20u);
    EXPECT_EQ(read16(request->first.data()), RTMFP::turn::kAllocateRequest);
    const std::string text(request->first.begin(), request->first.end());
    EXPECT_NE(text.find("Quenby Vello Player; 1.2.3"), std::string::npos);

    // A forged answer from another address allocates nothing.
    TestSocket forger;
    forger.sendTo(allocateSuccess(request->first), request->second);
    advance(0);
    advance(0);
    EXPECT_FALSE(onLoop([&] { return bridge.turnAllocated(); }));

    server.sendTo(allocateSuccess(request->first), request->second);
    ASSERT_TRUE(eventually([&] { return onLoop([&] { return bridge.turnAllocated(); }); }));
    uint8_t relayed[64];
    size_t length = sizeof relayed;
    EXPECT_TRUE(onLoop([&] { return bridge.turnClient()->relayedAddress(relayed, &length); }));

    // The peer info follows the allocation by 5000 ms.
    advance(4999);
    EXPECT_EQ(side.peerInfo, 0);
    advance(1);
    EXPECT_TRUE(eventually([&] { return side.peerInfo == 1; }));
    stopLoop();
}

bool hasAttribute(const Bytes& message, uint16_t wanted)
{
    for (size_t at = 20; at + 4 <= message.size();) {
        const uint16_t type = read16(&message[at]);
        const size_t length = read16(&message[at + 2]);
        if (type == wanted)
            return true;
        at += 4 + ((length + 3) & ~size_t(3));
    }
    return false;
}

TEST_F(RTMFPInterfaceTest, AnIpv6ServerIsReachedOverIpv6ForAnIpv4Relay)
{
    TestSocket server(platform::kFamilyIpv6);
    if (!server.bound)
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    RTMFPSettings settings;
    settings.turnProxy = "[::1]";
    settings.turnPort = server.address.port();
    startLoop(settings);
    EXPECT_EQ(onLoop([&] { return bridge.turnAdapter()->socket().family(); }), platform::kFamilyIpv6);
    auto request = server.receive(3000);
    ASSERT_TRUE(request) << "no Allocate reached the IPv6 server";
    EXPECT_EQ(platform::addressFamily(request->second.bytes, request->second.length), platform::kFamilyIpv6);
    EXPECT_EQ(read16(request->first.data()), RTMFP::turn::kAllocateRequest);
    EXPECT_FALSE(hasAttribute(request->first, RTMFP::turn::kRequestedAddressFamily)) << "the relay asked is IPv4";
    server.sendTo(allocateSuccess(request->first), request->second);
    EXPECT_TRUE(eventually([&] { return onLoop([&] { return bridge.turnAllocated(); }); }));
    stopLoop();
}

TEST_F(RTMFPInterfaceTest, FailedServersRotateThroughTheResolvedAddresses)
{
    // Two servers on one port number, one per family, both answering to "localhost".
    TestSocket first;
    TestSocket second(platform::kFamilyIpv6);
    if (!second.bound)
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    platform::descriptorClose(second.descriptor);
    second.descriptor = platform::socketCreate(platform::kFamilyIpv6, platform::kDatagramSocket, 0);
    second.address.setPort(first.address.port());
    if (platform::socketBind(second.descriptor, second.address.sockaddr(), second.address.addressLength()) != 0)
        GTEST_SKIP() << "the port is taken on ::1";
    RTMFPSettings settings;
    settings.turnProxy = "localhost";
    settings.turnPort = first.address.port();
    startLoop(settings);
    const auto servers = onLoop([&] { return bridge.turnAdapter()->servers().size(); });
    if (servers < 2)
        GTEST_SKIP() << "localhost resolves to one address here";
    const int firstFamily = onLoop([&] { return bridge.turnAdapter()->servers()[0].family; });
    TestSocket* order[2] = {firstFamily == platform::kFamilyIpv4 ? &first : &second,
                            firstFamily == platform::kFamilyIpv4 ? &second : &first};
    ASSERT_TRUE(order[0]->receive(3000)) << "the first address is asked first";
    // Unanswered for 39 s: the next address; again: the first one.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 7; ++i)
            advance(5000);
        advance(4000);
        EXPECT_EQ(onLoop([&] { return bridge.turnAdapter()->currentServer(); }), size_t(round % 2));
        TestSocket* asked = order[round % 2];
        bool allocate = false;
        while (auto request = asked->receive(1000)) {
            if (read16(request->first.data()) == RTMFP::turn::kAllocateRequest)
                allocate = true;
            if (allocate)
                break;
        }
        EXPECT_TRUE(allocate) << "the Allocate went to the rotated address";
    }
    stopLoop();
}

TEST_F(RTMFPInterfaceTest, UnresolvableRelayLeavesTheConnectionWithoutOne)
{
    RTMFPSettings settings;
    settings.turnProxy = "[unclosed";
    startLoop(settings);
    EXPECT_EQ(onLoop([&] { return bridge.turnInterface(); }), -1);
    EXPECT_EQ(onLoop([&] { return bridge.turnClient(); }), nullptr);
    EXPECT_TRUE(onLoop([&] { return bridge.peerInfoAddresses(); }).empty());
    TestSocket receiver;
    const Bytes datagram{9, 9, 9};
    onLoop([&] {
        return bridge.sendPacket(datagram.data(), 3, receiver.address.sockaddr(),
                                 uint32_t(receiver.address.addressLength()), RTMFPInterface::kTurnToken);
    });
    EXPECT_FALSE(receiver.receive(200));
    stopLoop();
}

TEST_F(RTMFPInterfaceTest, CoturnAllocatesAndAStoppedCoturnRotatesTheServer)
{
    if (!vello::test::LocalTurnServer::installed())
        GTEST_SKIP() << "coturn's turnserver is not installed (scripts/setup.sh installs it)";
    std::optional<vello::test::LocalTurnServer> coturn;
    coturn.emplace();
    ASSERT_TRUE(coturn->ready()) << coturn->log();
    RTMFPSettings settings;
    settings.turnProxy = "127.0.0.1";
    settings.turnPort = uint16_t(coturn->port());
    startLoop(settings);
    ASSERT_TRUE(eventually([&] { return onLoop([&] { return bridge.turnAllocated(); }); })) << coturn->log();
    uint8_t buffer[64];
    size_t length = sizeof buffer;
    ASSERT_TRUE(onLoop([&] { return bridge.turnClient()->relayedAddress(buffer, &length); }));
    RTMFPUtil::Sockaddr relayed;
    relayed.setFromSockaddr(buffer);
    EXPECT_EQ(relayed.addressBytes()[0], 127);
    advance(5000);
    EXPECT_TRUE(eventually([&] { return side.peerInfo == 1; }));
    // The peer info then names the relayed address.
    const auto addresses = onLoop([&] { return bridge.peerInfoAddresses(); });
    EXPECT_EQ(addresses, std::vector<std::string>{"127.0.0.1:" + std::to_string(relayed.port())});

    // The server stops: 39 s after the first unanswered refresh the socket is reopened
    // towards the next server (the same one, the only entry) and allocation starts again.
    const int firstPort = onLoop([&] { return bridge.turnAdapter()->socket().localPort(); });
    coturn->stop();
    advance(526000);
    for (int i = 0; i < 7; ++i)
        advance(5000);
    advance(3999);
    EXPECT_EQ(onLoop([&] { return bridge.turnAdapter()->socket().localPort(); }), firstPort);
    advance(1);
    EXPECT_FALSE(onLoop([&] { return bridge.turnClient()->isAllocated(); }));
    EXPECT_NE(onLoop([&] { return bridge.turnAdapter()->socket().localPort(); }), firstPort);
    EXPECT_EQ(onLoop([&] { return bridge.turnAdapter()->currentServer(); }), 0u);
    stopLoop();
}

TEST_F(RTMFPInterfaceTest, ASessionOpensThroughCoturnsRelay)
{
    if (!vello::test::LocalTurnServer::installed())
        GTEST_SKIP() << "coturn's turnserver is not installed (scripts/setup.sh installs it)";
    vello::test::LocalTurnServer coturn;
    ASSERT_TRUE(coturn.ready()) << coturn.log();
    RTMFPSettings settings;
    settings.turnProxy = "127.0.0.1";
    settings.turnPort = uint16_t(coturn.port());
    startLoop(settings);
    ASSERT_TRUE(eventually([&] { return onLoop([&] { return bridge.turnAllocated(); }); })) << coturn.log();
    RTMFPUtil::Sockaddr relayed;
    onLoop([&] {
        uint8_t buffer[64];
        size_t length = sizeof buffer;
        return bridge.turnClient()->relayedAddress(buffer, &length) && relayed.setFromSockaddr(buffer);
    });
    std::vector<uint8_t> discriminator;
    onLoop([&] {
        uint8_t* epd = nullptr;
        uint32_t length = 0;
        RTMFP::BasicCryptoAdapter* crypto = bridge.cryptoAdapter();
        if (crypto->certificateDiscriminator(&crypto->ownCertificate(), &epd, &length))
            discriminator.assign(epd, epd + length);
        RTMFPUtil::rtmfpFree(epd);
        return 0;
    });
    ASSERT_FALSE(discriminator.empty());

    // A second endpoint, direct only, opens a session to the first at its relayed address.
    RecordingSide otherSide;
    RTMFPInterface other(otherSide);
    ASSERT_TRUE(other.openEndpoint({}));
    std::thread otherLoop([&] { other.run(); });
    RTMFP::Session* session = nullptr;
    other.runRequest([&] {
        session = other.instance()->newSession();
        if (!session || !session->open(discriminator.data(), uint32_t(discriminator.size())))
            return;
        session->addUser();
        session->addCandidateAddress(&relayed, 0);
    });
    ASSERT_NE(session, nullptr);
    const bool opened = eventually([&] {
        int state = 0;
        other.runRequest([&] { state = session->state(); });
        return state == RTMFP::kSessionOpen;
    });
    EXPECT_TRUE(opened) << "the handshake did not complete through the relay\n" << coturn.log();
    // The relay's end knows the session by the address the relay saw it from.
    const bool relayedSide = onLoop([&] { return bridge.instance()->sessionCount() > 0; });
    EXPECT_TRUE(relayedSide);
    other.runRequest([&] { session->release(); });
    other.requestClose();
    otherLoop.join();
    stopLoop();
}

} // namespace
} // namespace vello::rtmfp
