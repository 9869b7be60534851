// The datagram socket, on 127.0.0.1 only: a socket whose broadcast destination is the
// loopback address stands for one that broadcasts to the local network.
#include "platform/Socket.h"
#include "platform/UdpSocket.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace platform;

namespace {

// A socket bound to an ephemeral port of 127.0.0.1.
void bindLoopback(UdpSocket& socket)
{
    ASSERT_TRUE(socket.bind(SocketAddress::ipv4(UdpSocket::kLoopback, 0)));
    ASSERT_NE(socket.localPort(), 0);
}

TEST(UdpSocketTest, AClosedSocketSendsAndReceivesNothing)
{
    UdpSocket socket;
    EXPECT_EQ(socket.broadcastDestination(), UdpSocket::kLimitedBroadcast);
    EXPECT_FALSE(socket.isOpen());
    char buffer[4];
    SocketAddress sender;
    EXPECT_EQ(socket.receiveFrom(buffer, sizeof buffer, sender), -1);
    EXPECT_FALSE(sender.isValid());
    EXPECT_EQ(socket.sendTo("x", 1, SocketAddress::ipv4(UdpSocket::kLoopback, 9)), 0);
    EXPECT_EQ(socket.localPort(), 0);
    socket.close();
    EXPECT_FALSE(socket.isOpen());
}

TEST(UdpSocketTest, BroadcastReachesTheListenerWhoseAnswerComesBackToTheSender)
{
    UdpSocket listener;
    bindLoopback(listener);
    UdpSocket requester(UdpSocket::kLoopback);

    EXPECT_EQ(requester.broadcast("hello", 5, listener.localPort()), 5);
    EXPECT_TRUE(requester.isOpen());
    EXPECT_EQ(requester.broadcast("again", 5, listener.localPort()), 0) << "an open socket broadcasts no more";

    char buffer[16] = {};
    SocketAddress sender;
    ASSERT_EQ(listener.receiveFrom(buffer, sizeof buffer, sender), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    ASSERT_TRUE(sender.isValid());
    EXPECT_EQ(sender.port(), requester.localPort());

    // A longer datagram than the buffer gives the buffer's worth.
    EXPECT_EQ(listener.sendTo("0123456789", 10, sender), 10);
    SocketAddress answerer;
    ASSERT_EQ(requester.receiveFrom(buffer, 4, answerer), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(answerer.port(), listener.localPort());

    requester.close();
    EXPECT_FALSE(requester.isOpen());
    EXPECT_EQ(requester.broadcast("later", 5, listener.localPort()), 5) << "a closed socket opens again";
    ASSERT_EQ(listener.receiveFrom(buffer, sizeof buffer, sender), 5);
    EXPECT_EQ(std::string(buffer, 5), "later");
}

TEST(UdpSocketTest, ClosingEndsAReceiveBlockedOnAnotherThread)
{
    auto socket = std::make_shared<UdpSocket>();
    bindLoopback(*socket);
    struct Outcome {
        std::atomic<bool> started{false};
        std::atomic<bool> ended{false};
        std::atomic<int> result{0};
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread reader([socket, outcome] {
        char buffer[8];
        SocketAddress sender;
        outcome->started = true;
        outcome->result = socket->receiveFrom(buffer, sizeof buffer, sender);
        outcome->ended = true;
    });
    while (!outcome->started)
        yieldThread();
    // Long enough for the reader to be inside its receive, which the close must end.
    sleepMilliseconds(50);
    EXPECT_FALSE(outcome->ended);
    socket->close();
    for (int i = 0; i < 500 && !outcome->ended; ++i)
        sleepMilliseconds(10);
    if (!outcome->ended) {
        reader.detach();
        FAIL() << "the receive still waits five seconds after the close";
    }
    reader.join();
    EXPECT_EQ(outcome->result, -1);
    EXPECT_FALSE(socket->isOpen());
}

TEST(UdpSocketTest, AddressesKeepTheSystemBytesOfAnIpv4Peer)
{
    const SocketAddress address = SocketAddress::ipv4(UdpSocket::kLoopback, 1935);
    EXPECT_TRUE(address.isValid());
    EXPECT_EQ(address.port(), 1935);
    EXPECT_EQ(address.length(), platform::kIpv4SocketAddressSize);

    SocketAddress copy;
    copy.set(address.storage(), address.length());
    EXPECT_TRUE(copy.isValid());
    EXPECT_EQ(copy.port(), 1935);
    EXPECT_EQ(std::memcmp(copy.storage(), address.storage(), SocketAddress::kStorageSize), 0);
    EXPECT_TRUE(copy.equals(address));

    const uint8_t tooLong[SocketAddress::kStorageSize + 1] = {};
    copy.set(tooLong, sizeof tooLong);
    EXPECT_FALSE(copy.isValid());
    EXPECT_EQ(copy.length(), 0u);
    EXPECT_EQ(SocketAddress().port(), 0);
}

} // namespace
