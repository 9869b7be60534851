// Socket policy files over real sockets: a request for a socket of a server the test
// starts on 127.0.0.1 waits for the host's master file, which that server serves (the
// master's address is moved to the server's port, as no test may listen on 843); a
// server that closes without a reply leaves the request refused.

#include "net/sockets/PolicySocket.h"

#include "net/sockets/tests/LoopbackServer.h"
#include "net/sockets/tests/SocketTestPlayer.h"

#include "net/http/security/PolicyFile.h"
#include "net/http/security/PolicyFileManager.h"
#include "net/http/security/PolicyFileSocket.h"
#include "net/http/security/SecurityScopes.h"
#include "player/host/SocketPoll.h"

#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vello {
namespace {

using test::LoopbackServer;

std::vector<std::string> g_answers;

void recordAnswer(SecurityCallbackData& request, int32_t result)
{
    g_answers.push_back(request.m_targetUrl + "=" + std::to_string(result));
}

// A player whose policy sockets are the platform's.
class PolicySocketPlayer final : public test::ScriptTestPlayer {
public:
    using ScriptTestPlayer::ScriptTestPlayer;
    std::unique_ptr<PolicySocketTransport> makePolicySocketTransport(PolicyFileSocket& socket) override
    {
        return vello::makePolicySocketTransport(*this, socket);
    }
};

class PolicySocketTest : public test::SocketPlayerTest {
protected:
    PolicySocketTest()
    {
        g_answers.clear();
        m_player = std::make_unique<PolicySocketPlayer>(m_gc.get());
        player().services().m_policyFiles.make(PlayerFactories::standard().policyFiles, player());
        UrlResolution url;
        url.resolveRelative("http://b.example/m.swf", nullptr, false);
        m_requester = player().securityContexts().findOrCreateContextForUrl(url);
        m_requesterRoot.emplace(m_gc.get(), &m_requester, sizeof m_requester);
    }
    ~PolicySocketTest() override
    {
        player().services().m_policyFiles.reset();
        m_requesterRoot.reset();
    }
    PolicyFileManager& manager() { return *player().policyFileManager(); }

    // A request for a socket of the server; the master file it waits for is read from
    // the server's own port.
    void askFor(const LoopbackServer& server)
    {
        const std::string target = "xmlsocket://127.0.0.1:" + std::to_string(server.port());
        auto* const request = new SecurityCallbackData(player(), m_requester, recordAnswer, "http://b.example/m.swf",
                                                       target.c_str(), target.c_str(), "", 0, false, false);
        request->m_wantsData = true;
        request->m_addressState = kRequestAddressGiven;
        request->m_peerAddress = server.address();
        manager().checkRequest(request);
        PolicyFile* master = nullptr;
        for (PolicyFile* file = manager().firstPolicy(); file; file = file->m_next) {
            if (file->m_url == "xmlsocket://127.0.0.1:843")
                master = file;
        }
        ASSERT_TRUE(master);
        master->m_address = server.address();
        master->m_addressBound = true;
    }
    // Service passes and socket polls until the request is decided (bounded).
    bool serviceUntilAnswered()
    {
        return waitFor([&] {
            manager().service();
            pollSockets(queue());
            return !g_answers.empty();
        });
    }

    SecurityContext* m_requester = nullptr;
    std::optional<Gelmo::GCRoot> m_requesterRoot;
};

TEST_F(PolicySocketTest, AMasterFileServedOverASocketAllowsTheRequest)
{
    LoopbackServer server;
    std::string asked;
    const std::string policy = "<cross-domain-policy><allow-access-from domain=\"b.example\" to-ports=\""
                               + std::to_string(server.port()) + "\"/></cross-domain-policy>";
    server.serve(1, [&](int connection) {
        asked = LoopbackServer::readBytes(connection, 23);
        LoopbackServer::sendAll(connection, policy + std::string(1, '\0'));
        // Until the exchange closes its end.
        LoopbackServer::readBytes(connection, 1);
    });
    askFor(server);
    ASSERT_TRUE(serviceUntilAnswered());
    const std::string target = "xmlsocket://127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(g_answers, std::vector<std::string> {target + "=1"});
    server.stop();
    EXPECT_EQ(asked, std::string("<policy-file-request/>", 23));
    EXPECT_EQ(manager().openSockets(), 0);
}

TEST_F(PolicySocketTest, AServerThatClosesWithoutAReplyRefusesTheRequest)
{
    // The master, then the port's own file: both connections end without a byte.
    LoopbackServer server;
    server.serve(2, [](int) {});
    askFor(server);
    ASSERT_TRUE(serviceUntilAnswered());
    const std::string target = "xmlsocket://127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(g_answers, std::vector<std::string> {target + "=0"});
    server.stop();
    EXPECT_EQ(server.served(), 2);
    EXPECT_EQ(manager().openSockets(), 0);
}

} // namespace
} // namespace vello
