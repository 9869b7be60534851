// The primitive sockets against listeners and datagram sockets of the test on 127.0.0.1:
// connects by name and by address, the Nagle option, what a receive reports once the
// peer closed, the UDP open, broadcast refusal and a datagram exchange; the address
// record, bracketed resolution and address text.

#include "net/sockets/PrimitiveSockets.h"

#include "net/sockets/tests/LoopbackServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vello {
namespace {

using test::LoopbackServer;

int noDelayOf(const PlatformPrimitiveSocketTCP& socket)
{
    int value = -1;
    EXPECT_TRUE(platform::socketGetOption(socket.descriptor(), platform::SocketOption::NoDelay, value));
    return value;
}

TEST(PrimitiveSocketsTest, TcpConnectsByNameAndByAddress)
{
    struct Case {
        const char* name;
        const char* host;
        bool byAddress;
        bool keepNagle;
        int noDelay;
    };
    const Case cases[] = {
        {"localhost, Nagle off", "localhost", false, false, 1},
        {"the empty host, Nagle kept", "", false, true, 0},
        {"a dotted address", "127.0.0.1", false, false, 1},
        {"an address keeps the default", nullptr, true, false, 0},
    };
    for (const Case& c : cases) {
        LoopbackServer server;
        server.serve(1, [](int connection) { LoopbackServer::readBytes(connection, 1); });
        PlatformPrimitiveSocketTCP socket;
        const bool connected = c.byAddress ? socket.connectToAddress(server.address())
                                           : socket.connect(c.host, server.port(), c.keepNagle);
        ASSERT_TRUE(connected) << c.name;
        EXPECT_TRUE(socket.isOpen()) << c.name;
        EXPECT_TRUE(socket.isBlocking()) << c.name;
        EXPECT_EQ(noDelayOf(socket), c.noDelay) << c.name;
        EXPECT_EQ(socket.remotePort(), server.port()) << c.name;
        EXPECT_NE(socket.localPort(), 0) << c.name;
        EXPECT_EQ(socket.localAddress().port(), socket.localPort()) << c.name;
        std::string text;
        int family = 0;
        EXPECT_TRUE(socket.remoteAddressText(text, family)) << c.name;
        EXPECT_EQ(text, "127.0.0.1") << c.name;
        EXPECT_EQ(family, platform::kFamilyIpv4) << c.name;
        if (!c.byAddress) {
            EXPECT_TRUE(socket.remoteAddress().equals(server.address())) << c.name;
        }
        EXPECT_EQ(socket.pendingError(), 0) << c.name;
        EXPECT_EQ(socket.isReadable(), 0) << c.name;
        EXPECT_EQ(socket.send("!", 1), 1) << c.name;
        EXPECT_TRUE(socket.close()) << c.name;
        EXPECT_FALSE(socket.isOpen()) << c.name;
        EXPECT_TRUE(socket.close()) << "a second close has nothing to do";
        EXPECT_EQ(socket.localPort(), 0) << c.name;
    }
}

TEST(PrimitiveSocketsTest, AFailedConnectCloses)
{
    int closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    PlatformPrimitiveSocketTCP socket;
    EXPECT_FALSE(socket.connect("127.0.0.1", closedPort, false));
    EXPECT_FALSE(socket.isOpen());
    EXPECT_FALSE(socket.connectToAddress(PlatformSocketAddress::ipv4(LoopbackServer::kLoopback, uint16_t(closedPort))));
    EXPECT_FALSE(socket.isOpen());
}

TEST(PrimitiveSocketsTest, AReceiveAfterThePeersCloseIsMinusOneBlockingAndZeroAfter)
{
    for (const bool blocking : {true, false}) {
        LoopbackServer server;
        server.serve(1, [](int) {});
        PlatformPrimitiveSocketTCP socket;
        ASSERT_TRUE(socket.connect("127.0.0.1", server.port(), false));
        if (!blocking) {
            EXPECT_TRUE(socket.setNonBlocking());
        }
        EXPECT_EQ(socket.isBlocking(), blocking);
        ASSERT_TRUE(LoopbackServer::waitReadable(socket.descriptor(), 5'000));
        EXPECT_EQ(socket.isReadable(), 1);
        char buffer[8];
        EXPECT_EQ(socket.receive(buffer, sizeof buffer), blocking ? -1 : 0) << blocking;
    }
    PlatformPrimitiveSocketTCP closed;
    EXPECT_FALSE(closed.setNonBlocking());
    EXPECT_FALSE(closed.isBlocking()) << "cleared whatever the outcome";
    EXPECT_EQ(closed.pendingError(), -1);
    EXPECT_EQ(closed.isReadable(), -1);
}

TEST(PrimitiveSocketsTest, UdpOpensOnceAndExchangesDatagramsOnLoopback)
{
    PlatformPrimitiveSocketUDP a;
    PlatformPrimitiveSocketUDP b;
    EXPECT_FALSE(a.setReuse(true)) << "not open";
    ASSERT_TRUE(a.open(0));
    const int descriptor = a.descriptor();
    ASSERT_TRUE(a.open(platform::kFamilyIpv4));
    EXPECT_EQ(a.descriptor(), descriptor) << "a second open keeps the socket";
    EXPECT_EQ(a.family(), platform::kFamilyIpv4);
    EXPECT_FALSE(a.isBlocking());
    int buffer = 0;
    EXPECT_TRUE(platform::socketGetOption(a.descriptor(), platform::SocketOption::ReceiveBuffer, buffer));
    EXPECT_GE(buffer, PlatformPrimitiveSocketUDP::kReceiveBufferBytes);
    EXPECT_TRUE(a.setReuse(true));
    EXPECT_EQ(a.broadcast("x", 1, 9), 0) << "an open socket broadcasts nothing";

    const PlatformSocketAddress loopback = PlatformSocketAddress::ipv4(LoopbackServer::kLoopback, 0);
    ASSERT_TRUE(a.bind(loopback));
    ASSERT_TRUE(b.open(platform::kFamilyIpv4));
    ASSERT_TRUE(b.bind(loopback));
    ASSERT_NE(b.localPort(), 0);
    char received[16] = {};
    PlatformSocketAddress sender;
    EXPECT_EQ(b.receiveFrom(received, sizeof received, sender), -1) << "nothing waits yet";
    EXPECT_EQ(a.sendTo("hello", 5, loopback.withPort(uint16_t(b.localPort()))), 5);
    ASSERT_TRUE(LoopbackServer::waitReadable(b.descriptor(), 5'000));
    EXPECT_EQ(b.receiveFrom(received, sizeof received, sender), 5);
    EXPECT_EQ(std::string(received, 5), "hello");
    EXPECT_TRUE(sender.equals(loopback.withPort(uint16_t(a.localPort()))));

    EXPECT_FALSE(a.changeMembership(true, PlatformSocketAddress())) << "no IPv4 group";
    EXPECT_FALSE(a.changeMembershipOnInterface(true, loopback, loopback));
    EXPECT_TRUE(a.close());
    EXPECT_FALSE(a.isOpen());
    EXPECT_FALSE(a.changeMembership(true, PlatformSocketAddress::ipv4(0xEF010203, 0))) << "not open";
}

TEST(PrimitiveSocketsTest, UdpExchangesDatagramsOverIpv6)
{
    PlatformPrimitiveSocketUDP a;
    PlatformPrimitiveSocketUDP b;
    ASSERT_TRUE(a.open(platform::kFamilyIpv6));
    ASSERT_TRUE(b.open(platform::kFamilyIpv6));
    EXPECT_EQ(a.family(), platform::kFamilyIpv6);
    PlatformSocketAddress any;
    setAnyAddress(any, platform::kFamilyIpv6);
    if (!a.bind(any))
        GTEST_SKIP() << "this machine has no IPv6";
    std::vector<platform::SocketStorage> loopbacks;
    ASSERT_EQ(resolveAddress("[::1]", 0, 0, &loopbacks, false), 0);
    ASSERT_FALSE(loopbacks.empty());
    PlatformSocketAddress loopback;
    loopback.set(loopbacks[0].bytes, loopbacks[0].length);
    ASSERT_TRUE(loopback.isValid());
    ASSERT_TRUE(b.bind(loopback));
    ASSERT_NE(b.localPort(), 0);
    ASSERT_NE(a.localPort(), 0);

    EXPECT_EQ(a.sendTo("over six", 8, loopback.withPort(uint16_t(b.localPort()))), 8);
    ASSERT_TRUE(LoopbackServer::waitReadable(b.descriptor(), 5'000));
    char received[16] = {};
    PlatformSocketAddress sender;
    EXPECT_EQ(b.receiveFrom(received, sizeof received, sender), 8);
    EXPECT_EQ(std::string(received, 8), "over six");
    ASSERT_TRUE(sender.isValid()) << "the IPv6 sender fits the record";
    EXPECT_EQ(sender.length(), platform::kIpv6SocketAddressSize);
    EXPECT_EQ(sender.port(), a.localPort());
    EXPECT_TRUE(sender.equalsIgnoringPort(loopback));
}

TEST(PrimitiveSocketsTest, AddressRecordsCompareWithAndWithoutTheirPorts)
{
    uint8_t bytes[PlatformSocketAddress::kStorageSize + 1] = {};
    PlatformSocketAddress address;
    address.set(bytes, sizeof bytes);
    EXPECT_FALSE(address.isValid()) << "longer than the storage";
    address.set(bytes, 16);
    EXPECT_TRUE(address.isValid());
    EXPECT_EQ(address.length(), 16u);
    address.set(bytes, platform::kIpv6SocketAddressSize);
    EXPECT_TRUE(address.isValid()) << "an IPv6 structure fits";

    const PlatformSocketAddress first = PlatformSocketAddress::ipv4(0x0A000001, 80);
    const PlatformSocketAddress second = first.withPort(81);
    EXPECT_FALSE(first.equals(second));
    EXPECT_TRUE(first.equalsIgnoringPort(second));
    EXPECT_FALSE(first.equalsIgnoringPort(PlatformSocketAddress::ipv4(0x0A000002, 80)));
    EXPECT_TRUE(PlatformSocketAddress().equals(PlatformSocketAddress()));
    EXPECT_FALSE(first.equals(PlatformSocketAddress()));
    EXPECT_FALSE(PlatformSocketAddress().withPort(5).isValid());
    PlatformSocketAddress moved = first;
    moved.setPort(443);
    EXPECT_EQ(moved.port(), 443);

    PlatformSocketAddress any = first;
    setAnyAddress(any, platform::kFamilyIpv4);
    EXPECT_TRUE(any.isValid());
    EXPECT_TRUE(any.equals(PlatformSocketAddress::ipv4(0, 0)));
    setAnyAddress(any, platform::kFamilyIpv6);
    ASSERT_TRUE(any.isValid());
    EXPECT_EQ(any.length(), platform::kIpv6SocketAddressSize);
    EXPECT_EQ(platform::addressFamily(any.storage(), any.length()), platform::kFamilyIpv6);
    EXPECT_EQ(any.port(), 0);
    any.setPort(3478);
    EXPECT_EQ(any.port(), 3478);
    EXPECT_FALSE(any.equals(PlatformSocketAddress::ipv4(0, 3478)));
    setAnyAddress(any, platform::kFamilyLocal);
    EXPECT_FALSE(any.isValid());
}

TEST(PrimitiveSocketsTest, ResolutionTakesBracketsOffAndTextNamesTheFamily)
{
    std::vector<platform::SocketStorage> results(1);
    EXPECT_EQ(resolveAddress("[::1", 80, 0, &results, true), platform::kResolveFailure);
    EXPECT_TRUE(results.empty()) << "the list is emptied first";
    EXPECT_EQ(resolveAddress("::1", 80, 0, nullptr, true), platform::kResolveFailure);
    ASSERT_EQ(resolveAddress("[::1]", 8080, 0, &results, true), 0);
    ASSERT_FALSE(results.empty());
    std::string text;
    int port = 0;
    int family = 0;
    EXPECT_TRUE(sockaddrToText(results[0].bytes, results[0].length, text, port, family));
    EXPECT_EQ(text, "::1");
    EXPECT_EQ(port, 8080);
    EXPECT_EQ(family, platform::kFamilyIpv6);

    const PlatformSocketAddress ipv4 = PlatformSocketAddress::ipv4(0xC0A80001, 843);
    EXPECT_TRUE(sockaddrToText(ipv4.storage(), ipv4.length(), text, port, family));
    EXPECT_EQ(text, "192.168.0.1");
    EXPECT_EQ(port, 843);
    EXPECT_EQ(family, platform::kFamilyIpv4);

    // Family 1 (the local family) has no text.
    uint8_t local[16] = {};
    const uint16_t localFamily = uint16_t(platform::kFamilyLocal);
    std::memcpy(local, &localFamily, sizeof localFamily);
    EXPECT_TRUE(sockaddrToText(local, sizeof local, text, port, family));
    EXPECT_EQ(text, "");
    EXPECT_EQ(port, 0);
    EXPECT_EQ(family, 0);

    EXPECT_FALSE(peerAddressText(-1, text, port, family));
    EXPECT_FALSE(localAddressText(-1, text, port, family));
}

} // namespace
} // namespace vello
