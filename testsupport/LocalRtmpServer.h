// An RTMP server for the chunk-stream tests: nginx with its RTMP module, started by the
// test on 127.0.0.1 with its own configuration in a temporary folder (no daemon, no
// master process), application "live" with `live on;` and, when given a folder,
// application "vod" that plays the files of that folder. Optionally TLS ports of nginx's
// stream module, each with its own certificate, proxying to the RTMP port. Stopped by
// the destructor, or earlier by `stop`. With `debugLog` the error log is written at nginx's
// debug level, which names each command the server hands to its handlers ("AMF func
// 'closeStream' passed to handler"), so a test can read what the server took.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/TemporaryFolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vello::test {

inline constexpr const char* kNginx = "/usr/sbin/nginx";
inline constexpr const char* kNginxModules = "/usr/lib/nginx/modules";

// A port on 127.0.0.1 of the socket type (`SOCK_STREAM` or `SOCK_DGRAM`) that nothing
// is bound to at the moment of asking.
inline int freeLoopbackPort(int type = SOCK_STREAM)
{
    const int descriptor = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(descriptor);
    return port;
}

inline bool loopbackPortAccepts(int port)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool accepted = ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return accepted;
}

class LocalRtmpServer {
public:
    struct TlsPort {
        std::string certificate;
        std::string key;
        int port = 0;
    };

    // Each TLS entry gets a free port, read back through `tlsPort`.
    explicit LocalRtmpServer(std::vector<TlsPort> tls = {}, const std::string& vodFolder = {}, bool debugLog = false)
        : m_tls(std::move(tls))
    {
        m_port = freeLoopbackPort();
        for (TlsPort& entry : m_tls)
            entry.port = freeLoopbackPort();
        const std::filesystem::path config = m_folder.path() / "nginx.conf";
        std::ofstream out(config);
        out << "daemon off;\nmaster_process off;\n"
            << "error_log " << (m_folder.path() / "error.log").string() << (debugLog ? " debug;\n" : " info;\n")
            << "pid " << (m_folder.path() / "nginx.pid").string() << ";\n"
            << "load_module " << kNginxModules << "/ngx_rtmp_module.so;\n";
        if (!m_tls.empty())
            out << "load_module " << kNginxModules << "/ngx_stream_module.so;\n";
        out << "events { worker_connections 64; }\n"
            << "rtmp { server { listen 127.0.0.1:" << m_port << "; chunk_size 4096;\n"
            << "  application live { live on; }\n";
        if (!vodFolder.empty())
            out << "  application vod { play " << vodFolder << "; }\n";
        out << "} }\n";
        if (!m_tls.empty()) {
            out << "stream {\n";
            for (const TlsPort& entry : m_tls)
                out << "  server { listen 127.0.0.1:" << entry.port << " ssl; ssl_certificate " << entry.certificate
                    << "; ssl_certificate_key " << entry.key << "; proxy_pass 127.0.0.1:" << m_port << "; }\n";
            out << "}\n";
        }
        out.close();
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::string prefix = m_folder.path().string() + "/";
            const std::string errorLog = (m_folder.path() / "error.log").string();
            const std::string conf = config.string();
            ::execl(kNginx, kNginx, "-p", prefix.c_str(), "-e", errorLog.c_str(), "-c", conf.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int attempt = 0; attempt < 250 && !ready(); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~LocalRtmpServer() { stop(); }
    LocalRtmpServer(const LocalRtmpServer&) = delete;
    LocalRtmpServer& operator=(const LocalRtmpServer&) = delete;

    bool ready() const
    {
        if (m_pid <= 0 || !loopbackPortAccepts(m_port))
            return false;
        for (const TlsPort& entry : m_tls) {
            if (!loopbackPortAccepts(entry.port))
                return false;
        }
        return true;
    }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    int port() const { return m_port; }
    int tlsPort(size_t index) const { return m_tls[index].port; }
    std::string errorLog() const
    {
        std::ifstream in(m_folder.path() / "error.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    TemporaryFolder m_folder;
    std::vector<TlsPort> m_tls;
    int m_port = 0;
    pid_t m_pid = -1;
};

} // namespace vello::test
