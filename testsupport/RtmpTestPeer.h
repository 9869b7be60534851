// A fault-injecting RTMP peer on 127.0.0.1: accepts one connection, answers from a byte
// script (what to send, and whether to close after it) and records what it receives
// until the connection ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vello::test {

class RtmpTestPeer {
public:
    // Sends `script` once `waitFor` bytes have come in, then closes when `closeAfter`.
    RtmpTestPeer(std::vector<uint8_t> script, size_t waitFor, bool closeAfter)
        : m_script(std::move(script))
        , m_waitFor(waitFor)
        , m_closeAfter(closeAfter)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~RtmpTestPeer()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    RtmpTestPeer(const RtmpTestPeer&) = delete;
    RtmpTestPeer& operator=(const RtmpTestPeer&) = delete;

    int port() const { return m_port; }
    std::vector<uint8_t> received()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }

private:
    bool waitReadable(int descriptor)
    {
        pollfd entry{descriptor, POLLIN, 0};
        while (!m_stopping) {
            if (::poll(&entry, 1, 20) > 0)
                return true;
        }
        return false;
    }
    void serve()
    {
        if (!waitReadable(m_listener))
            return;
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        bool sent = false;
        uint8_t buffer[4096];
        for (;;) {
            if (!sent && received().size() >= m_waitFor) {
                ::send(connection, m_script.data(), m_script.size(), MSG_NOSIGNAL);
                sent = true;
                if (m_closeAfter)
                    break;
            }
            if (!waitReadable(connection))
                break;
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            std::lock_guard<std::mutex> guard(m_lock);
            m_received.insert(m_received.end(), buffer, buffer + got);
        }
        ::close(connection);
    }

    std::vector<uint8_t> m_script;
    size_t m_waitFor;
    bool m_closeAfter;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock;
    std::vector<uint8_t> m_received;
    std::thread m_thread;
};

} // namespace vello::test
