// The platform client socket against servers the test starts on 127.0.0.1: a connect by
// name that passes through state 2 within one poll, refused connects, a closed port, a
// peer's close, the receive size of old content, the poll held while the player is
// suspended or quitting, and a connect held by the test that is given up on virtual time
// while the socket stays unreclaimed until its worker ends.

#include "net/sockets/PlatformSocket.h"

#include "net/sockets/tests/LoopbackServer.h"
#include "net/sockets/tests/SocketTestPlayer.h"

#include "player/host/SocketPoll.h"

#include "memory/RuntimeClocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vello {
namespace {

using test::LoopbackServer;

class RecordingSocket final : public PlatformSocket {
public:
    using PlatformSocket::PlatformSocket;

    void setState(int32_t newState, bool quiet) override
    {
        if (newState != state())
            log.push_back("state " + std::to_string(newState));
        PlatformSocket::setState(newState, quiet);
    }
    void onConnect(int failed, bool quiet) override
    {
        log.push_back("connect " + std::to_string(failed) + " " + std::to_string(quiet));
    }
    void onClose(int zero, bool quiet) override
    {
        log.push_back("close " + std::to_string(zero) + " " + std::to_string(quiet));
    }
    void onData(int error, const uint8_t* data, size_t length) override
    {
        if (error) {
            log.push_back("data error");
            return;
        }
        received.append(reinterpret_cast<const char*>(data), length);
        chunks.push_back(length);
    }
    bool workerDone() const { return idle.load(); }

    std::vector<std::string> log;
    std::string received;
    std::vector<size_t> chunks;
};

// A carrier whose connect waits until the test lets it go (bounded), then fails.
class HeldCarrier final : public PlatformPrimitiveSocketTCP {
public:
    bool connect(const char*, int, bool) override
    {
        entered.store(true);
        for (int waited = 0; waited < 10'000 && !released.load(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
};

class PlatformSocketTest : public test::SocketPlayerTest {
protected:
    // Polls the queue's sockets until `done` holds (bounded).
    bool pollUntil(const std::function<bool()>& done)
    {
        return waitFor([&] {
            pollSockets(queue());
            return done();
        });
    }
    RecordingSocket* connected(LoopbackServer& server)
    {
        RecordingSocket* const socket = make<RecordingSocket>();
        EXPECT_TRUE(socket->connect("127.0.0.1", server.port()));
        EXPECT_TRUE(pollUntil([&] { return socket->state() == NetSocket::kConnected; }));
        return socket;
    }
};

TEST_F(PlatformSocketTest, AConnectByNamePassesThroughStateTwoWithinOnePoll)
{
    LoopbackServer server;
    server.serve(1, [](int connection) { LoopbackServer::readBytes(connection, 5); });
    RecordingSocket* const socket = make<RecordingSocket>();
    EXPECT_EQ(socket->getPort(), -1);
    ASSERT_TRUE(socket->connect("localhost", server.port()));
    EXPECT_EQ(socket->state(), NetSocket::kConnectingByName);
    EXPECT_FALSE(socket->connect("localhost", server.port())) << "state 1";
    ASSERT_TRUE(waitFor([&] { return socket->workerDone(); }));
    socket->log.clear();
    socket->poll();
    EXPECT_EQ(socket->log, (std::vector<std::string> {"state 2", "state 3", "connect 0 0"}));
    EXPECT_FALSE(socket->connect("localhost", server.port())) << "state 3";
    EXPECT_STREQ(socket->getHost(), "localhost");
    EXPECT_TRUE(socket->getAddress().equals(server.address())) << "the carrier's remote address";
    EXPECT_EQ(socket->remotePort(), server.port());
    EXPECT_NE(socket->localPort(), 0);
    int noDelay = 0;
    ASSERT_TRUE(platform::socketGetOption(socket->carrier().descriptor(), platform::SocketOption::NoDelay, noDelay));
    EXPECT_EQ(noDelay, 1) << "sockets connected by name send small writes at once";
    EXPECT_FALSE(socket->carrier().isBlocking());

    // Writes go out on the next poll.
    socket->writeString("hello");
    socket->poll();
    server.stop();
    EXPECT_EQ(server.served(), 1);
}

TEST_F(PlatformSocketTest, AConnectToAnAddressKeepsTheDefaultsAndRefusesASecondConnect)
{
    LoopbackServer server;
    server.serve(1, [](int connection) { LoopbackServer::readBytes(connection, 1); });
    RecordingSocket* const socket = make<RecordingSocket>();
    ASSERT_TRUE(socket->connectAddress(server.address(), "a.example", server.port()));
    EXPECT_EQ(socket->state(), NetSocket::kConnectingToAddress);
    EXPECT_FALSE(socket->connect("127.0.0.1", server.port())) << "state 2";
    ASSERT_TRUE(pollUntil([&] { return socket->state() == NetSocket::kConnected; }));
    EXPECT_EQ(socket->log, (std::vector<std::string> {"state 2", "state 3", "connect 0 0"}));
    int noDelay = 1;
    ASSERT_TRUE(platform::socketGetOption(socket->carrier().descriptor(), platform::SocketOption::NoDelay, noDelay));
    EXPECT_EQ(noDelay, 0);
    EXPECT_STREQ(socket->getHost(), "a.example");
    // The server's read ends with the close.
    socket->abandon();
}

TEST_F(PlatformSocketTest, AClosedPortFailsTheConnectAndAPeersCloseClosesTheSocket)
{
    int closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    RecordingSocket* const refused = make<RecordingSocket>();
    ASSERT_TRUE(refused->connect("127.0.0.1", closedPort));
    ASSERT_TRUE(pollUntil([&] { return refused->state() == NetSocket::kClosed; }));
    EXPECT_EQ(refused->log, (std::vector<std::string> {"state 1", "state 0", "connect 1 0"}));
    EXPECT_TRUE(refused->closed.load());

    LoopbackServer server;
    server.serve(1, [](int connection) { LoopbackServer::sendAll(connection, "bye"); });
    RecordingSocket* const socket = connected(server);
    ASSERT_TRUE(pollUntil([&] { return socket->state() == NetSocket::kClosed; }));
    EXPECT_EQ(socket->received, "bye");
    EXPECT_EQ(socket->log.back(), "close 0 0");
    EXPECT_EQ(std::count(socket->log.begin(), socket->log.end(), "close 0 0"), 1);
    EXPECT_FALSE(socket->carrier().isOpen());
    EXPECT_TRUE(socket->closed.load());
}

TEST_F(PlatformSocketTest, OldContentReceivesAtMostOneKilobyteATick)
{
    const std::string payload(5000, 'p');
    struct Case {
        int swfVersion;
        size_t largestReceive;
    };
    for (const Case c : {Case {8, PlatformSocket::kOldContentReceiveBytes}, Case {9, PlatformSocket::kReceiveBytes}}) {
        player().version().setRootSwfVersion(c.swfVersion);
        LoopbackServer server;
        server.serve(1, [&](int connection) {
            LoopbackServer::sendAll(connection, payload);
            LoopbackServer::readBytes(connection, 1);
        });
        RecordingSocket* const socket = connected(server);
        ASSERT_TRUE(pollUntil([&] { return socket->received.size() == payload.size(); })) << c.swfVersion;
        for (const size_t chunk : socket->chunks)
            EXPECT_LE(chunk, c.largestReceive) << c.swfVersion;
        if (c.swfVersion == 8) {
            EXPECT_GE(socket->chunks.size(), 5u);
        }
        socket->abandon();
    }
}

TEST_F(PlatformSocketTest, NoSocketIsPolledWhileThePlayerIsSuspendedOrQuitting)
{
    LoopbackServer server;
    server.serve(1, [](int connection) { LoopbackServer::readBytes(connection, 1); });
    RecordingSocket* const socket = make<RecordingSocket>();
    ASSERT_TRUE(socket->connect("127.0.0.1", server.port()));
    ASSERT_TRUE(waitFor([&] { return socket->workerDone(); }));
    for (int32_t* counter : {&player().pacing().m_modalSuspendCount, &player().life().m_suspendCount}) {
        *counter = 1;
        pollSockets(queue());
        EXPECT_EQ(socket->state(), NetSocket::kConnectingByName) << "not polled";
        *counter = 0;
    }
    player().timers().m_quitRequested = true;
    pollSockets(queue());
    EXPECT_EQ(socket->state(), NetSocket::kConnectingByName) << "the walk stops";
    player().timers().m_quitRequested = false;
    pollSockets(queue());
    EXPECT_EQ(socket->state(), NetSocket::kConnected);
    socket->abandon();
}

TEST_F(PlatformSocketTest, APlayerShutsDownAtOnceWhileAFullBacklogHoldsItsConnects)
{
    test::FullBacklogListener listener;
    ASSERT_TRUE(listener.isFull());
    // One connect already waits on the system, the other is still to begin.
    RecordingSocket* const waiting = make<RecordingSocket>();
    ASSERT_TRUE(waiting->connect("127.0.0.1", listener.port()));
    ASSERT_TRUE(waitFor([&] { return waiting->carrier().descriptor() != -1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RecordingSocket* const starting = make<RecordingSocket>();
    ASSERT_TRUE(starting->connect("127.0.0.1", listener.port()));
    const int32_t ids[] = {waiting->clientId, starting->clientId};

    const auto start = std::chrono::steady_clock::now();
    queue().shutdownPlayer(&player());
    // Far below the shutdown's own limit for workers that do not end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    for (const int32_t id : ids)
        EXPECT_EQ(queue().findClosedClient(id), nullptr) << "its worker ended and the queue reaped it";
    m_sockets.clear();
}

uint64_t g_microseconds = 0;

uint64_t virtualMicroseconds()
{
    return g_microseconds;
}

TEST_F(PlatformSocketTest, AHeldConnectIsGivenUpAfterItsTimeAndTheSocketOutlivesItsWorker)
{
    g_microseconds = 5'000'000;
    Gelmo::setTimerSource(&virtualMicroseconds);
    // The clock starts at 0 with its source, and a start of 0 is no start.
    g_microseconds += 1'000'000;
    auto carrier = std::make_unique<HeldCarrier>();
    HeldCarrier& held = *carrier;
    RecordingSocket* const socket = make<RecordingSocket>(std::move(carrier));
    ASSERT_TRUE(socket->connect("127.0.0.1", 9));
    ASSERT_TRUE(waitFor([&] { return held.entered.load(); }));
    g_microseconds += 15'000'000;
    pollSockets(queue());
    EXPECT_EQ(socket->state(), NetSocket::kConnectingByName) << "15,000 ms is not yet more";
    g_microseconds += 1'000;
    pollSockets(queue());
    EXPECT_EQ(socket->state(), NetSocket::kClosed);
    EXPECT_EQ(socket->log, (std::vector<std::string> {"state 1", "state 0", "connect 1 0"}));

    // Closed, but its worker still runs: the queue keeps it.
    EXPECT_TRUE(socket->isWorkerRunning());
    EXPECT_FALSE(socket->isReleasable());
    queue().reapClients(nullptr);
    EXPECT_EQ(queue().findClosedClient(socket->clientId), socket);

    held.released.store(true);
    ASSERT_TRUE(waitFor([&] { return socket->isReleasable(); }));
    pollSockets(queue());
    EXPECT_EQ(socket->log.size(), 3u) << "a late result of a closed socket reports nothing";
    Gelmo::setTimerSource(nullptr);
}

} // namespace
} // namespace vello
