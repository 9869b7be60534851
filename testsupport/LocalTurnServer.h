// A TURN server for the relay tests: coturn started by the test on 127.0.0.1 with its own
// configuration, database and log in a temporary folder, UDP only, on a free listening
// port and relay ports of its own. It relays for any peer without credentials
// (`no-auth`), to loopback peers (`allow-loopback-peers`) and without permissions
// (`server-relay`), which is what the client expects of its server. Stopped by the
// destructor, or earlier by `stop`.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testsupport/LocalRtmpServer.h"
#include "testsupport/TemporaryFolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vello::test {

inline constexpr const char* kTurnServer = "/usr/bin/turnserver";

class LocalTurnServer {
public:
    static bool installed() { return ::access(kTurnServer, X_OK) == 0; }

    LocalTurnServer()
    {
        if (!installed() || m_folder.path().empty())
            return;
        m_port = freeLoopbackPort(SOCK_DGRAM);
        // A relay range starting at another free port; the server skips a taken one.
        m_relayPort = freeLoopbackPort(SOCK_DGRAM);
        if (m_relayPort > 65535 - kRelayPorts)
            m_relayPort = 65535 - kRelayPorts;
        const std::filesystem::path config = m_folder.path() / "turnserver.conf";
        std::ofstream out(config);
        out << "listening-ip=127.0.0.1\nrelay-ip=127.0.0.1\n"
            << "listening-port=" << m_port << "\n"
            << "min-port=" << m_relayPort << "\nmax-port=" << (m_relayPort + kRelayPorts) << "\n"
            << "no-auth\nallow-loopback-peers\nserver-relay\n"
            << "no-tls\nno-dtls\nno-tcp\nno-cli\nno-multicast-peers\nrelay-threads=1\n"
            << "userdb=" << (m_folder.path() / "turndb").string() << "\n"
            << "pidfile=" << (m_folder.path() / "turnserver.pid").string() << "\n"
            << "log-file=" << (m_folder.path() / "turnserver.log").string() << "\nsimple-log\nno-stdout-log\n";
        out.close();
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::string conf = config.string();
            ::execl(kTurnServer, kTurnServer, "-c", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int attempt = 0; attempt < 100 && !answersBinding(); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~LocalTurnServer() { stop(); }
    LocalTurnServer(const LocalTurnServer&) = delete;
    LocalTurnServer& operator=(const LocalTurnServer&) = delete;

    // Answers a STUN Binding request on its port.
    bool ready() const { return m_pid > 0 && answersBinding(); }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    int port() const { return m_port; }
    std::string log() const
    {
        std::string text;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path(), ignored)) {
            if (entry.path().filename().string().rfind("turnserver", 0) != 0
                || entry.path().extension() != ".log")
                continue;
            std::ifstream in(entry.path());
            text += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    }

private:
    static constexpr int kRelayPorts = 32;

    bool answersBinding() const
    {
        const int descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(m_port));
        // Binding request: type 1, no attributes, the cookie, a fixed transaction ID.
        uint8_t request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 't', 'a', 'r', 'm',
                               'o', '-', 'r', 'e', 'a', 'd', 'y', '?'};
        bool answered = false;
        if (::sendto(descriptor, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&address), sizeof address)
            == int(sizeof request)) {
            pollfd entry{descriptor, POLLIN, 0};
            uint8_t reply[512];
            if (::poll(&entry, 1, 100) == 1 && ::recv(descriptor, reply, sizeof reply, 0) >= 20)
                answered = reply[0] == 0x01 && reply[1] == 0x01 && std::memcmp(reply + 8, request + 8, 12) == 0;
        }
        ::close(descriptor);
        return answered;
    }

    TemporaryFolder m_folder;
    int m_port = 0;
    int m_relayPort = 0;
    pid_t m_pid = -1;
};

} // namespace vello::test
