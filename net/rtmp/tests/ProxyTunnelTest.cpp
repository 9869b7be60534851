// The CONNECT tunnel through the process's HTTP proxy: against a proxy peer of the test
// that answers from a script (the request's bytes, the answers that open, fail quietly
// or post ProxyAuthFailed, a late answer in two writes, the server's bytes behind the
// blank line left in the socket), and against tinyproxy started on 127.0.0.1 with a
// config of its own, through which a handshake and connect reach nginx. The TLS result
// codes' status texts.
#include "net/http/ProxyServer.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"
#include "testsupport/Eventually.h"
#include "testsupport/LocalRtmpServer.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace vello;
using namespace vello::rtmptest;
using testsupport::eventually;

// Accepts one connection, reads the request up to its blank line, then writes each
// piece of its answer with the pause before it; a pause of -1 closes the connection,
// else it is kept until the test ends.
class ProxyPeer {
public:
    struct Piece {
        int pauseMs;
        std::string bytes;
    };
    explicit ProxyPeer(std::vector<Piece> answer)
        : m_answer(std::move(answer))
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
    ~ProxyPeer()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    std::string request()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_request;
    }
    bool accepted() const { return m_accepted; }

private:
    bool readable(int descriptor)
    {
        pollfd entry{descriptor, POLLIN, 0};
        while (!m_stopping) {
            if (::poll(&entry, 1, 10) > 0)
                return true;
        }
        return false;
    }
    void serve()
    {
        if (!readable(m_listener))
            return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        m_accepted = true;
        std::string request;
        char byte = 0;
        while (request.find("\r\n\r\n") == std::string::npos && readable(client) && ::read(client, &byte, 1) == 1)
            request.push_back(byte);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_request = request;
        }
        for (const Piece& piece : m_answer) {
            if (piece.pauseMs < 0) {
                ::close(client);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseMs));
            if (::write(client, piece.bytes.data(), piece.bytes.size()) < 0)
                break;
        }
        while (readable(client)) {
            char sink[256];
            if (::read(client, sink, sizeof sink) <= 0)
                break;
        }
        ::close(client);
    }

    std::vector<Piece> m_answer;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_accepted{false};
    std::mutex m_lock;
    std::string m_request;
};

class TestProxyServer : public ProxyServer {
public:
    explicit TestProxyServer(int port)
    {
        createLock();
        Settings settings;
        settings.httpEnabled = true;
        settings.httpHost = "127.0.0.1";
        settings.httpPort = port;
        setSettings(settings);
        setProcessProxy(this);
    }
    ~TestProxyServer() override { setProcessProxy(nullptr); }
    int32_t startMonitoring(ChangeCallback) override { return kMonitoringNotSupported; }
};

TEST(ProxyTunnel, TheProxysAnswerDecides)
{
    struct Case {
        const char* label;
        std::vector<ProxyPeer::Piece> answer;
        bool opens;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"200", {{0, "HTTP/1.1 200 Connection established\r\n\r\n"}}, true, {}},
        {"HTTP/1.0 200", {{0, "HTTP/1.0 200 OK\r\n\r\n"}}, true, {}},
        {"in two writes", {{0, "HTTP/1.1 2"}, {30, "00 Connection established\r\n\r\n"}}, true, {}},
        {"401", {{0, "HTTP/1.1 401 Unauthorized\r\n\r\n"}}, false, {"NetConnection.Connect.ProxyAuthFailed"}},
        {"407", {{0, "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}}, false, {}},
        {"11 bytes", {{0, "HTTP/1.1 20"}, {-1, ""}}, false, {}},
        {"nothing", {{-1, ""}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ProxyPeer peer(c.answer);
        TestProxyServer proxy(peer.port());
        TestHost host;
        NetConnection connection(host);
        NetConnectionIO& transport = *connection.transport();
        EXPECT_EQ(transport.openProxyTunnel("127.0.0.1", 1935, false), c.opens);
        EXPECT_EQ(transport.kind(), c.opens ? TransportKind::ConnectTunnel : TransportKind::Socket);
        EXPECT_EQ(connection.takeStatusCodes(), c.codes);
        EXPECT_EQ(peer.request(), "CONNECT 127.0.0.1:1935 HTTP/1.1 \r\n\r\n") << "the request's exact bytes";
        transport.close(true);
    }
}

TEST(ProxyTunnel, TheServersBytesBehindTheAnswerStayInTheSocket)
{
    ProxyPeer peer({{0, "HTTP/1.1 200 OK\r\n\r\n\x03rtmp"}});
    TestProxyServer proxy(peer.port());
    TestHost host;
    NetConnection connection(host);
    NetConnectionIO& transport = *connection.transport();
    ASSERT_TRUE(transport.openProxyTunnel("127.0.0.1", 1935, false));
    uint8_t bytes[16] = {};
    int32_t count = 0;
    ASSERT_TRUE(eventually([&] { return (count = transport.socket().read(bytes, sizeof bytes)) != 0; }));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size_t(std::max(count, 0))), "\x03rtmp");
    transport.close(true);
}

TEST(ProxyTunnel, AHostThatIsNoNameNorAddressNeverReachesTheProxy)
{
    ProxyPeer peer({{0, "HTTP/1.1 200 OK\r\n\r\n"}});
    TestProxyServer proxy(peer.port());
    TestHost host;
    NetConnection connection(host);
    for (const char* bad : {"a.example\r\nX-Injected: 1", "a b", "", "a/b"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(connection.transport()->openProxyTunnel(bad, 1935, false));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(peer.accepted());
    connection.transport()->close(true);
}

TEST(ProxyTunnel, WithoutAProxyTheTunnelFailsAtOnce)
{
    TestHost host;
    NetConnection connection(host);
    EXPECT_FALSE(connection.transport()->openProxyTunnel("127.0.0.1", 1935, false));
    connection.transport()->close(true);
}

TEST(ProxyTunnel, TlsResultsPostTheirStatusCodes)
{
    const std::pair<int, const char*> cases[] = {
        {0, ""},
        {1, "NetConnection.Connect.CertificateAPIError"},
        {2, "NetConnection.Connect.CertificateExpired"},
        {3, "NetConnection.Connect.CertificateInvalid"},
        {4, "NetConnection.Connect.CertificatePrincipalMismatch"},
        {5, "NetConnection.Connect.CertificateRevoked"},
        {6, "NetConnection.Connect.CertificateUntrustedSigner"},
        {7, "NetConnection.Connect.SSLHandshakeFailed"},
        {8, ""},
        {9, "NetConnection.Connect.SSLNotAvailable"},
        {10, ""},
        {11, ""},
    };
    for (const auto& [code, text] : cases)
        EXPECT_STREQ(tlsResultStatusCode(code), text) << code;
}

// tinyproxy started by the test on 127.0.0.1 with a config of its own; skipped where
// the binary is not installed.
class LocalTinyproxy {
public:
    explicit LocalTinyproxy(const std::string& extra = "")
    {
        if (::access(kBinary, X_OK) != 0)
            return;
        m_port = test::freeLoopbackPort();
        const std::string config = (m_folder.path() / "tinyproxy.conf").string();
        std::ofstream out(config);
        out << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nAllow 127.0.0.1\nLogLevel Info\n"
            << "LogFile \"" << (m_folder.path() / "tinyproxy.log").string() << "\"\n"
            << extra;
        out.close();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl(kBinary, kBinary, "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int attempt = 0; attempt < 250 && !test::loopbackPortAccepts(m_port); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~LocalTinyproxy()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool installed() const { return m_port != 0; }
    bool ready() const { return m_pid > 0 && test::loopbackPortAccepts(m_port); }
    int port() const { return m_port; }

private:
    static constexpr const char* kBinary = "/usr/bin/tinyproxy";
    test::TemporaryFolder m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
};

// The AMF0 connect command for nginx's "live".
std::vector<uint8_t> connectCommand(int port)
{
    std::vector<uint8_t> bytes;
    const auto string = [&](const std::string& text, bool marker) {
        if (marker)
            bytes.push_back(0x02);
        bytes.push_back(uint8_t(text.size() >> 8));
        bytes.push_back(uint8_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    };
    string("connect", true);
    bytes.insert(bytes.end(), {0x00, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0});
    bytes.push_back(0x03);
    string("app", false);
    string("live", true);
    string("tcUrl", false);
    string("rtmp://127.0.0.1:" + std::to_string(port) + "/live", true);
    bytes.insert(bytes.end(), {0x00, 0x00, 0x09});
    return bytes;
}

bool onlyThroughTheProxy(NetConnectionIO& transport, const char* host, int port, int protocol, bool tlsFirst,
                         bool viaProxy)
{
    return viaProxy && transport.tryConnect(host, port, protocol, tlsFirst, viaProxy);
}

ConnectOptions connectThroughProxy()
{
    return ConnectOptions::read(
        [](void*, const char* name) {
            OptionValue value;
            if (std::strcmp(name, "proxyType") == 0) {
                value.m_kind = OptionValue::Kind::Text;
                value.m_text = "CONNECT";
            }
            return value;
        },
        nullptr);
}

TEST(ProxyTunnel, AConnectThroughTinyproxyReachesNginx)
{
    LocalTinyproxy tinyproxy;
    if (!tinyproxy.installed())
        GTEST_SKIP() << "tinyproxy is not installed (scripts/setup.sh installs it)";
    ASSERT_TRUE(tinyproxy.ready());
    test::LocalRtmpServer server;
    ASSERT_TRUE(server.ready()) << server.errorLog();
    TestProxyServer proxy(tinyproxy.port());

    TestHost host;
    NetConnection connection(host);
    RtmpMessageQueue& queue = connection.messageQueue();
    NetConnectionIO& transport = *connection.transport();
    transport.setAttemptHook(&onlyThroughTheProxy);
    const std::vector<uint8_t> command = connectCommand(server.port());
    transport.setPreparedConnectCommands(nullptr,
                                         makeRtmpMessage(queue, 20, command.data(), uint32_t(command.size()), 0));
    ASSERT_TRUE(transport.connectWithOptions("127.0.0.1", server.port(), kProtocolRtmp, connectThroughProxy()));
    bool replied = false;
    ASSERT_TRUE(eventually([&] {
        while (QKMessage* message = queue.takeIncoming(20)) {
            static const char kResult[] = "\x02\x00\x07_result";
            replied = replied || (message->dataSize() > 10 && std::memcmp(message->payload(), kResult, 10) == 0);
            media::releaseQKMessage(message);
        }
        return replied;
    })) << server.errorLog();
    EXPECT_EQ(transport.kind(), TransportKind::ConnectTunnel);
    EXPECT_TRUE(connection.takeStatusCodes().empty());
}

TEST(ProxyTunnel, TinyproxyAskingForCredentialsFailsQuietly)
{
    LocalTinyproxy tinyproxy("BasicAuth user secret\n");
    if (!tinyproxy.installed())
        GTEST_SKIP() << "tinyproxy is not installed (scripts/setup.sh installs it)";
    ASSERT_TRUE(tinyproxy.ready());
    TestProxyServer proxy(tinyproxy.port());
    TestHost host;
    NetConnection connection(host);
    EXPECT_FALSE(connection.transport()->openProxyTunnel("127.0.0.1", 1935, false));
    EXPECT_TRUE(connection.takeStatusCodes().empty()) << "407 posts nothing";
    connection.transport()->close(true);
}

} // namespace
