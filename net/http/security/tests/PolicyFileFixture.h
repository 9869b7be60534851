// The policy-file tests' player: its policy-file log lines, its HTTP loads and its
// policy sockets (a fake transport the test plays the peer of) are the test's; and a
// manager of the tests' own over it.
#pragma once

#include "SecurityTestPlayer.h"

#include "net/http/security/PolicyFile.h"
#include "net/http/security/PolicyFileManager.h"
#include "net/http/security/PolicyFileSocket.h"
#include "net/http/security/SecurityScopes.h"

#include "net/http/HttpHeaders.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vello::test {

struct FakeTransport;

// A player whose policy-file log lines ("level KEY arguments"), HTTP loads and policy
// sockets the tests read and drive.
class PolicyTestPlayer : public SecurityTestPlayer {
public:
    using SecurityTestPlayer::SecurityTestPlayer;

    PolicyFileManager* policyFileManager() override { return m_manager; }
    bool wantsPolicyFileLog(int32_t) override { return true; }
    void logPolicyFileEvent(int32_t level, const char* text) override
    {
        m_log.push_back(std::to_string(level) + " " + text);
    }
    void loadPolicyFileUrl(const char* url) override { m_loads.emplace_back(url); }
    std::unique_ptr<PolicySocketTransport> makePolicySocketTransport(PolicyFileSocket& socket) override;
    int32_t resolveWithoutPolicy(SecurityCallbackData& request) override
    {
        ++m_fallbacks;
        request.complete(0);
        return 0;
    }

    PolicyFileManager* m_manager = nullptr;
    std::vector<std::string> m_log;
    std::vector<std::string> m_loads;
    int32_t m_fallbacks = 0;
    // Whether sockets are made at all, and the sockets alive, in the order made.
    bool m_transportsOff = false;
    std::vector<FakeTransport*> m_transports;
};

// A socket that records what the exchange does; the test plays the peer. It leaves the
// player's list when the manager releases its socket.
struct FakeTransport : PolicySocketTransport {
    FakeTransport(PolicyFileSocket& socket, std::vector<FakeTransport*>& alive)
        : m_socket(socket)
        , m_alive(alive)
    {
        m_alive.push_back(this);
    }
    ~FakeTransport() override { std::erase(m_alive, this); }
    void connect(const char* host, int32_t port) override { m_connected = std::string(host) + ":" + std::to_string(port); }
    void connectTo(const platform::SocketAddress&, const char* host, int32_t port) override
    {
        m_connected = std::string("bound ") + host + ":" + std::to_string(port);
    }
    platform::SocketAddress peerAddress() const override { return m_peer; }
    void send(const uint8_t* bytes, size_t count) override { m_sent.assign(reinterpret_cast<const char*>(bytes), count); }
    void close() override { m_closed = true; }

    PolicyFileSocket& m_socket;
    std::vector<FakeTransport*>& m_alive;
    platform::SocketAddress m_peer = platform::SocketAddress::ipv4(0x7F000001, 843);
    std::string m_connected;
    std::string m_sent;
    bool m_closed = false;
};

inline std::unique_ptr<PolicySocketTransport> PolicyTestPlayer::makePolicySocketTransport(PolicyFileSocket& socket)
{
    if (m_transportsOff)
        return nullptr;
    return std::make_unique<FakeTransport>(socket, m_transports);
}

class PolicyFileTest : public ProcessHeapTest {
protected:
    PolicyFileTest()
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_policyPlayer = std::make_unique<PolicyTestPlayer>(m_gc.get());
        m_manager = std::make_unique<PolicyFileManager>(*m_policyPlayer);
        m_policyPlayer->m_manager = m_manager.get();
    }
    ~PolicyFileTest() override
    {
        m_policyPlayer->m_manager = nullptr;
        m_manager.reset();
        m_policyPlayer.reset();
        m_gc.reset();
    }

    PolicyTestPlayer& policyPlayer() { return *m_policyPlayer; }
    PolicyFileManager& manager() { return *m_manager; }
    std::vector<std::string> takeLog() { return std::exchange(m_policyPlayer->m_log, {}); }

    SecurityDomain* domainOf(const char* url)
    {
        return m_policyPlayer->securityContexts().getRemoteDomainForUrl(url);
    }
    // A file of the test's own, outside the manager's list.
    std::unique_ptr<PolicyFile> httpFile(const char* url)
    {
        auto file = std::make_unique<PolicyFile>(manager(), domainOf(url), url, false);
        file->m_finalUrl = url;
        return file;
    }
    std::unique_ptr<PolicyFile> socketFile(int32_t port)
    {
        const std::string url = "xmlsocket://a.example:" + std::to_string(port);
        return std::make_unique<PolicyFile>(manager(), domainOf("http://a.example/"), url.c_str(), "a.example", port,
                                            platform::SocketAddress::ipv4(0x0A000001, uint16_t(port)), false);
    }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<PolicyTestPlayer> m_policyPlayer;
    std::unique_ptr<PolicyFileManager> m_manager;
};

inline std::unique_ptr<HttpHeaderName> headerList(const std::vector<const char*>& names)
{
    std::unique_ptr<HttpHeaderName> head;
    HttpHeaderName* tail = nullptr;
    for (const char* name : names) {
        auto node = std::make_unique<HttpHeaderName>();
        node->name = name;
        HttpHeaderName* const raw = node.get();
        (tail ? tail->next : head) = std::move(node);
        tail = raw;
    }
    return head;
}

} // namespace vello::test
