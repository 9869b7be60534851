// A TCP server the socket tests start on 127.0.0.1: a listener on a port the system
// picks, and a thread that accepts up to a given number of connections and runs the
// test's handler on each. Every wait is bounded: the accept gives up after a time-out,
// so a test that never connects still ends.
#pragma once

#include "platform/Socket.h"
#include "platform/SocketAddress.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vello::test {

class LoopbackServer {
public:
    static constexpr uint32_t kLoopback = 0x7F000001;
    // What a handler does with one accepted connection (closed after it returns).
    using Handler = std::function<void(int connection)>;

    LoopbackServer()
    {
        m_listener = platform::socketCreate(platform::kFamilyIpv4, platform::kStreamSocket, 0);
        const platform::SocketAddress any = platform::SocketAddress::ipv4(kLoopback, 0);
        if (m_listener < 0 || platform::socketBind(m_listener, any.storage(), any.length()) != 0
            || platform::socketListen(m_listener, 8) != 0)
            return;
        platform::SocketStorage local;
        platform::socketLocalName(m_listener, local);
        platform::SocketAddress bound;
        bound.set(local.bytes, local.length);
        m_port = bound.port();
    }
    ~LoopbackServer()
    {
        stop();
        if (m_listener >= 0)
            platform::descriptorClose(m_listener);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Serves `connections` connections, each by `handler`, on the server's thread.
    void serve(int connections, Handler handler)
    {
        m_thread = std::thread([this, connections, handler = std::move(handler)] {
            for (int served = 0; served < connections && !m_stopping.load(); ++served) {
                const int connection = acceptWithin(kAcceptLimitMs);
                if (connection < 0)
                    return;
                handler(connection);
                platform::descriptorClose(connection);
                m_served.fetch_add(1);
            }
        });
    }
    void stop()
    {
        m_stopping.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

    uint16_t port() const { return m_port; }
    int served() const { return m_served.load(); }
    platform::SocketAddress address() const { return platform::SocketAddress::ipv4(kLoopback, m_port); }

    // Bounded helpers for handlers: reads until `count` bytes or the peer's close or the
    // time limit; waits for the peer's close.
    static std::string readBytes(int connection, size_t count, int limitMs = kAcceptLimitMs)
    {
        std::string bytes;
        char buffer[4096];
        while (bytes.size() < count && waitReadable(connection, limitMs)) {
            const int n = platform::socketReceive(connection, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n <= 0)
                break;
            bytes.append(buffer, size_t(n));
        }
        return bytes;
    }
    static bool sendAll(int connection, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const int n = platform::socketSend(connection, bytes.data() + sent, bytes.size() - sent);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }
    static bool waitReadable(int descriptor, int limitMs)
    {
        platform::ReadinessEntry entry {descriptor};
        bool interrupted = false;
        return platform::waitReadable(&entry, 1, limitMs, interrupted) > 0;
    }

private:
    static constexpr int kAcceptLimitMs = 10'000;

    int acceptWithin(int limitMs)
    {
        // In slices, so that `stop` ends a server that waits for a connection.
        for (int waited = 0; waited < limitMs && !m_stopping.load(); waited += kSliceMs) {
            if (waitReadable(m_listener, kSliceMs))
                return platform::socketAccept(m_listener);
        }
        return -1;
    }
    static constexpr int kSliceMs = 20;

    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_served{0};
};

// A listener on 127.0.0.1 that accepts nothing, its backlog filled by connects of its own:
// the system holds any further connect to it unanswered. The filling is bounded.
class FullBacklogListener {
public:
    FullBacklogListener()
    {
        m_listener = platform::socketCreate(platform::kFamilyIpv4, platform::kStreamSocket, 0);
        const platform::SocketAddress any = platform::SocketAddress::ipv4(LoopbackServer::kLoopback, 0);
        if (m_listener < 0 || platform::socketBind(m_listener, any.storage(), any.length()) != 0
            || platform::socketListen(m_listener, 0) != 0)
            return;
        platform::SocketStorage local;
        platform::socketLocalName(m_listener, local);
        platform::SocketAddress bound;
        bound.set(local.bytes, local.length);
        m_port = bound.port();
        const platform::SocketAddress to = platform::SocketAddress::ipv4(LoopbackServer::kLoopback, m_port);
        for (int filled = 0; filled < kMostFillers && !m_full; ++filled) {
            const int filler = platform::socketCreate(platform::kFamilyIpv4, platform::kStreamSocket, 0);
            if (filler < 0)
                return;
            m_fillers.push_back(filler);
            // The first connect the listener leaves unanswered shows the backlog full.
            m_full = platform::socketConnectBegin(filler, to.storage(), to.length()) == 1
                     && platform::socketConnectEnd(filler, kAnswerMs) == 1;
        }
    }
    ~FullBacklogListener()
    {
        for (const int filler : m_fillers)
            platform::descriptorClose(filler);
        if (m_listener >= 0)
            platform::descriptorClose(m_listener);
    }
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;

    bool isFull() const { return m_full; }
    uint16_t port() const { return m_port; }

private:
    static constexpr int kMostFillers = 64;
    // A connect to a listener on this machine that has room is answered well within this.
    static constexpr int kAnswerMs = 500;

    int m_listener = -1;
    std::vector<int> m_fillers;
    uint16_t m_port = 0;
    bool m_full = false;
};

} // namespace vello::test
