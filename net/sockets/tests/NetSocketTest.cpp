// The socket state machine over a fake platform send: transitions and what each one
// reports (same-state and quiet ones included), writes by state, and flushes that send
// part of what they give.

#include "net/sockets/NetSocket.h"

#include "net/sockets/tests/SocketTestPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

// Records its notifications; `send` takes at most `accept` bytes a call (negative: fails).
class RecordingSocket final : public NetSocket {
public:
    using NetSocket::NetSocket;

    bool connect(const char*, int) override { return true; }
    bool connectAddress(const PlatformSocketAddress&, const char*, int) override { return true; }
    void onConnect(int failed, bool quiet) override { log.push_back("connect " + std::to_string(failed) + q(quiet)); }
    void onClose(int zero, bool quiet) override { log.push_back("close " + std::to_string(zero) + q(quiet)); }
    void onData(int, const uint8_t*, size_t) override {}
    const char* getHost() const override { return ""; }
    int getPort() const override { return 0; }
    const PlatformSocketAddress& getAddress() const override { return m_address; }
    int send(const void* data, size_t length) override
    {
        if (accept < 0)
            return -1;
        const size_t taken = std::min(length, size_t(accept));
        sent.append(static_cast<const char*>(data), taken);
        sends.push_back(int(taken));
        return int(taken);
    }
    void close() override { log.push_back("platform close"); }
    void onClosed() override { log.push_back("hook"); }

    static std::string q(bool quiet) { return quiet ? " quiet" : ""; }

    std::vector<std::string> log;
    std::string sent;
    std::vector<int> sends;
    int accept = 1 << 20;

private:
    PlatformSocketAddress m_address;
};

class NetSocketTest : public test::SocketPlayerTest {};

TEST_F(NetSocketTest, TransitionsReportConnectsAndClosesOnce)
{
    struct Case {
        const char* name;
        std::vector<int32_t> path;
        int32_t target;
        bool quiet;
        std::vector<std::string> log;
        bool closed;
    };
    const std::vector<std::string> closeSteps = {"platform close", "hook"};
    auto with = [&](std::vector<std::string> first) {
        first.insert(first.end(), closeSteps.begin(), closeSteps.end());
        return first;
    };
    const Case cases[] = {
        {"the same state does nothing", {}, NetSocket::kClosed, false, {}, false},
        {"connecting is quiet", {}, NetSocket::kConnectingByName, false, {}, false},
        {"connected", {NetSocket::kConnectingToAddress}, NetSocket::kConnected, false, {"connect 0"}, false},
        {"a failed connect", {NetSocket::kConnectingByName}, NetSocket::kClosed, false, with({"connect 1"}), true},
        {"a quiet close while connecting", {NetSocket::kConnectingToAddress}, NetSocket::kClosed, true,
         with({"connect 1 quiet"}), true},
        {"a peer's close", {NetSocket::kConnectingToAddress, NetSocket::kConnected}, NetSocket::kClosed, false,
         with({"close 0"}), true},
        {"a quiet close while connected", {NetSocket::kConnectingToAddress, NetSocket::kConnected}, NetSocket::kClosed,
         true, closeSteps, true},
        {"connected again does nothing", {NetSocket::kConnectingToAddress, NetSocket::kConnected},
         NetSocket::kConnected, false, {}, false},
        {"an unknown state does nothing", {NetSocket::kConnectingByName}, 7, false, {}, false},
    };
    for (const Case& c : cases) {
        RecordingSocket* const socket = make<RecordingSocket>();
        for (const int32_t step : c.path)
            socket->setState(step, false);
        socket->log.clear();
        const int32_t before = socket->state();
        socket->setState(c.target, c.quiet);
        EXPECT_EQ(socket->log, c.log) << c.name;
        EXPECT_EQ(socket->state(), c.target == 7 ? before : c.target) << c.name;
        EXPECT_EQ(socket->closed.load(), c.closed) << c.name;
    }
}

TEST_F(NetSocketTest, WritesQueueWhileOpenAndFlushOnlyWhenConnected)
{
    RecordingSocket* const socket = make<RecordingSocket>();
    socket->writeString("lost");
    EXPECT_EQ(socket->sendQueue().available(), 0u) << "dropped while closed";
    socket->setState(NetSocket::kConnectingByName, false);
    socket->writeString("ab");
    socket->setState(NetSocket::kConnectingToAddress, false);
    socket->writeByte('c');
    socket->writeBytes("de", 2);
    socket->flush();
    EXPECT_EQ(socket->sent, "") << "nothing goes out before the connection";
    socket->setState(NetSocket::kConnected, false);
    socket->flush();
    EXPECT_EQ(socket->sent, "abcde");
    EXPECT_EQ(socket->sendQueue().available(), 0u);
}

TEST_F(NetSocketTest, APartialSendLeavesTheRestForTheNextFlush)
{
    struct Case {
        const char* name;
        int accept;
        std::string sentFirst;
        uint32_t left;
    };
    const Case cases[] = {
        {"3 of 10 bytes", 3, "012", 7},
        {"nothing accepted", 0, "", 10},
        {"a failing send", -1, "", 10},
        {"all of it", 100, "0123456789", 0},
    };
    for (const Case& c : cases) {
        RecordingSocket* const socket = make<RecordingSocket>();
        socket->setState(NetSocket::kConnectingToAddress, false);
        socket->setState(NetSocket::kConnected, false);
        socket->writeString("0123456789");
        socket->accept = c.accept;
        socket->flush();
        EXPECT_EQ(socket->sent, c.sentFirst) << c.name;
        EXPECT_EQ(socket->sendQueue().available(), c.left) << c.name;
        EXPECT_LE(socket->sends.size(), 1u) << "a short send ends the flush: " << c.name;
        socket->accept = 100;
        socket->flush();
        EXPECT_EQ(socket->sent, "0123456789") << "the next flush starts with what was left: " << c.name;
    }
}

TEST_F(NetSocketTest, ABigQueueFlushesChunkByChunk)
{
    RecordingSocket* const socket = make<RecordingSocket>();
    socket->setState(NetSocket::kConnectingToAddress, false);
    socket->setState(NetSocket::kConnected, false);
    const std::string first(1000, 'a');
    const std::string second(100'000, 'b');
    socket->writeBytes(first.data(), first.size());
    socket->writeBytes(second.data(), second.size());
    socket->flush();
    EXPECT_EQ(socket->sent, first + second);
    EXPECT_EQ(socket->sends.size(), 2u) << "one send per chunk";
}

} // namespace
} // namespace vello
