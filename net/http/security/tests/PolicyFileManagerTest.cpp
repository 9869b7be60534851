#include "PolicyFileFixture.h"

#include "memory/RuntimeClocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vello::test {
namespace {

std::vector<std::string> g_answers;
uint64_t g_microseconds = 0;

void recordAnswer(SecurityCallbackData& request, int32_t result)
{
    g_answers.push_back(request.m_targetUrl + "=" + std::to_string(result));
}

uint64_t virtualMicroseconds()
{
    return g_microseconds;
}

const char* const kGrantB = "<cross-domain-policy><allow-access-from domain=\"b.example\"/></cross-domain-policy>";

class PolicyFileManagerTest : public PolicyFileTest {
protected:
    PolicyFileManagerTest()
    {
        g_answers.clear();
        g_microseconds = 1000000;
        Gelmo::setTimerSource(&virtualMicroseconds);
        m_requester = m_policyPlayer->securityContexts().findOrCreateContextForUrl(parsed("http://b.example/m.swf"));
        m_requesterRoot.emplace(m_gc.get(), &m_requester, sizeof m_requester);
    }
    ~PolicyFileManagerTest() override
    {
        m_manager->shutdown();
        m_requesterRoot.reset();
        Gelmo::setTimerSource(nullptr);
    }

    static UrlResolution parsed(const char* text)
    {
        UrlResolution url;
        url.resolveRelative(text, nullptr, false);
        return url;
    }
    void advance(uint32_t milliseconds) { g_microseconds += uint64_t(milliseconds) * 1000; }

    SecurityCallbackData* request(const char* target, bool data = true)
    {
        auto* const made = new SecurityCallbackData(*m_policyPlayer, m_requester, recordAnswer, "http://b.example/m.swf",
                                                    target, target, "", 0, false, false);
        made->m_wantsData = data;
        return made;
    }
    void ask(const char* target) { manager().checkRequest(request(target)); }
    // The load the last service pass started, completed with `text` and a header block.
    void answer(const char* url, const char* text, const char* headers = "Content-Type: text/x-cross-domain-policy\r\n",
                const char* finalUrl = nullptr)
    {
        const HttpHeaders block(headers, HttpHeaders::kHeaderBlock);
        manager().httpLoadComplete(url, finalUrl ? finalUrl : url, text != nullptr, text, &block);
    }
    PolicyFile* fileFor(const char* url)
    {
        for (PolicyFile* file = manager().firstPolicy(); file; file = file->m_next) {
            if (file->m_url == url)
                return file;
        }
        return nullptr;
    }
    bool logged(const std::string& line) const
    {
        return std::find(m_policyPlayer->m_log.begin(), m_policyPlayer->m_log.end(), line) != m_policyPlayer->m_log.end();
    }

    SecurityContext* m_requester = nullptr;
    std::optional<Gelmo::GCRoot> m_requesterRoot;
};

TEST_F(PolicyFileManagerTest, ARequestWaitsForTheMasterFileAndIsAllowedByIt)
{
    ask("http://a.example/data.txt");
    EXPECT_TRUE(g_answers.empty());
    EXPECT_TRUE(policyPlayer().m_loads.empty()) << "loads start on the service pass";
    manager().service();
    ASSERT_EQ(policyPlayer().m_loads, std::vector<std::string> {"http://a.example/crossdomain.xml"});
    answer("http://a.example/crossdomain.xml", kGrantB);
    EXPECT_EQ(g_answers, std::vector<std::string> {"http://a.example/data.txt=1"});
    EXPECT_TRUE(logged("0 IDS_CONSOLE_POLICY_REASON_DATA http://a.example/data.txt http://b.example/m.swf"));
    // The domain's URL is the one it was made for.
    EXPECT_TRUE(logged("2 IDS_CONSOLE_META_POLICY_IMPLICIT http://a.example/data.txt http://a.example/crossdomain.xml"));
    EXPECT_TRUE(logged("0 IDS_CONSOLE_GOOD_POLICY_FILE http://a.example/crossdomain.xml"));
    EXPECT_TRUE(logged("0 IDS_CONSOLE_REQUEST_ALLOWED_BY_POLICY http://a.example/data.txt http://b.example/m.swf "
                       "http://a.example/crossdomain.xml"));
    // Decided at once from now on; another requester is refused with 88.
    ask("http://a.example/other.txt");
    EXPECT_EQ(g_answers.back(), "http://a.example/other.txt=1");
    // The check of the security floor answers without waiting.
    EXPECT_EQ(policyPlayer().checkPolicyAccess(m_requester, parsed("http://a.example/x")), 1);
    EXPECT_EQ(policyPlayer().checkPolicyAccess(m_requester, parsed("http://c.example/x")), 3);
}

TEST_F(PolicyFileManagerTest, AFolderFileWaitsForTheMastersMetaPolicy)
{
    EXPECT_TRUE(manager().loadPolicyFile("http://a.example:80/f/policy.xml", m_requester));
    manager().service();
    answer("http://a.example/f/policy.xml", kGrantB, "Content-Type: text/xml\r\n");
    PolicyFile* const folder = fileFor("http://a.example/f/policy.xml");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->m_state, PolicyFileState::Loading) << "it waits for the master";
    ASSERT_TRUE(fileFor("http://a.example/crossdomain.xml"));
    ask("http://a.example/f/x.txt");
    EXPECT_TRUE(g_answers.empty());
    manager().service();
    answer("http://a.example/crossdomain.xml",
           "<cross-domain-policy><site-control permitted-cross-domain-policies=\"all\"/></cross-domain-policy>");
    EXPECT_EQ(folder->m_state, PolicyFileState::Valid);
    EXPECT_EQ(g_answers, std::vector<std::string> {"http://a.example/f/x.txt=1"});
    // The folder's file governs its folder alone: the master grants nothing, so 88.
    ask("http://a.example/y.txt");
    EXPECT_EQ(g_answers.back(), "http://a.example/y.txt=0");
    EXPECT_TRUE(logged("3 IDS_CONSOLE_REQUEST_DENIED_NO_POLICY http://a.example/y.txt http://b.example/m.swf"));
}

TEST_F(PolicyFileManagerTest, ResponsesAreReadByTheirHeadersAndRedirects)
{
    struct Case {
        const char* host;
        const char* headers;
        const char* text;
        const char* finalUrl;
        PolicyFileState state;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"h1", "Content-Type: text/x-cross-domain-policy\r\nX-Permitted-Cross-Domain-Policies: none-this-response\r\n",
         kGrantB, nullptr, PolicyFileState::Rejected,
         {"3 IDS_CONSOLE_POLICY_FILE_NONE_THIS_RSP http://h1.example/crossdomain.xml"}},
        {"h2", "Content-Type: text/x-cross-domain-policy\r\nX-Permitted-Cross-Domain-Policies: all,master-only,foo\r\n",
         kGrantB, nullptr, PolicyFileState::Valid,
         {"3 IDS_CONSOLE_META_POLICY_HDR_UNKNOWN http://h2.example/crossdomain.xml all,master-only,foo",
          "3 IDS_CONSOLE_META_POLICY_HDR_CONFLICT http://h2.example/crossdomain.xml all,master-only,foo"}},
        {"h3", "Content-Type: text/html; charset=utf-8\r\n", kGrantB, nullptr, PolicyFileState::Valid,
         {"2 IDS_CONSOLE_META_POLICY_DEFAULT http://h3.example/data.txt"}},
        {"h4", "Content-Type: application/json\r\n", kGrantB, nullptr, PolicyFileState::Rejected,
         {"3 IDS_CONSOLE_BAD_POLICY_FILE_TYPE http://h4.example/crossdomain.xml application/json"}},
        {"h5", "Content-Type: text/plain\r\n", "", nullptr, PolicyFileState::Rejected,
         {"3 IDS_CONSOLE_BAD_POLICY_FILE http://h5.example/crossdomain.xml"}},
        {"h6", "X-Other: 1\r\n", kGrantB, nullptr, PolicyFileState::Rejected,
         {"3 IDS_CONSOLE_NO_POLICY_FILE_TYPE http://h6.example/crossdomain.xml"}},
        {"h7", "Content-Type: text/xml\r\n", kGrantB, "http://elsewhere.example/crossdomain.xml",
         PolicyFileState::Rejected,
         {"3 IDS_CONSOLE_POLICY_FILE_CROSS_DOMAIN http://h7.example/crossdomain.xml "
          "http://elsewhere.example/crossdomain.xml"}},
        {"h8", "Content-Type: text/x-cross-domain-policy\r\n", kGrantB, "http://h8.example/moved/crossdomain.xml",
         PolicyFileState::Valid,
         {"2 IDS_CONSOLE_POLICY_FILE_REDIRECT http://h8.example/crossdomain.xml http://h8.example/moved/crossdomain.xml"}},
    };
    for (const Case& c : cases) {
        const std::string target = std::string("http://") + c.host + ".example/data.txt";
        const std::string policy = std::string("http://") + c.host + ".example/crossdomain.xml";
        ask(target.c_str());
        manager().service();
        policyPlayer().m_log.clear();
        answer(policy.c_str(), c.text, c.headers, c.finalUrl);
        PolicyFile* const file = fileFor(policy.c_str());
        ASSERT_TRUE(file) << c.host;
        EXPECT_EQ(file->m_state, c.state) << c.host;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(logged(line)) << c.host << ": " << line;
    }
    // The redirected file's scope followed its final URL.
    EXPECT_EQ(fileFor("http://h8.example/crossdomain.xml")->m_directory, "http://h8.example/moved/");
}

TEST_F(PolicyFileManagerTest, AFailedFileIsTriedAgainAfterTenSeconds)
{
    ask("http://a.example/data.txt");
    manager().service();
    manager().httpLoadComplete("http://a.example/crossdomain.xml", "http://a.example/crossdomain.xml", false, nullptr,
                               nullptr);
    EXPECT_TRUE(logged("2 IDS_CONSOLE_NO_POLICY_FILE http://a.example/crossdomain.xml"));
    EXPECT_EQ(g_answers, std::vector<std::string> {"http://a.example/data.txt=0"});
    EXPECT_EQ(policyPlayer().m_fallbacks, 1) << "no file applied: the player's settings answer";
    advance(9999);
    ask("http://a.example/data.txt");
    manager().service();
    EXPECT_EQ(policyPlayer().m_loads.size(), 1u) << "the failed file stands for 10,000 ms";
    advance(1);
    ask("http://a.example/data.txt");
    manager().service();
    EXPECT_EQ(policyPlayer().m_loads.size(), 2u);
}

TEST_F(PolicyFileManagerTest, DataAndHeadersMayComeFromTwoFilesAndTargetsMustBeAscii)
{
    manager().loadPolicyFile("http://a.example/h/policy.xml", m_requester);
    ask("http://a.example/h/x");
    manager().service();
    answer("http://a.example/h/policy.xml", "<cross-domain-policy><allow-http-request-headers-from domain=\"*\" "
                                            "headers=\"X-*\"/></cross-domain-policy>");
    manager().service();
    answer("http://a.example/crossdomain.xml", "<cross-domain-policy><site-control permitted-cross-domain-policies=\"all\"/>"
                                               "<allow-access-from domain=\"b.example\"/></cross-domain-policy>");
    g_answers.clear();
    SecurityCallbackData* const both = request("http://a.example/h/data");
    both->m_wantsHeaders = true;
    both->m_headerList = headerList({"X-Token"});
    manager().checkRequest(both);
    EXPECT_EQ(g_answers, std::vector<std::string> {"http://a.example/h/data=1"});
    ask("http://a.example/\xC3\xA9/data");
    ask("http://a.example/data?\xC3\xA9");
    EXPECT_EQ(g_answers[1], "http://a.example/\xC3\xA9/data=0");
    EXPECT_TRUE(logged("3 IDS_<?> http://a.example/\xC3\xA9/data"));
    EXPECT_EQ(g_answers[2], "http://a.example/data?\xC3\xA9=1");
}

// ---- Sockets.

class PolicySocketTest : public PolicyFileManagerTest {
protected:
    SecurityCallbackData* socketRequest(const char* target)
    {
        SecurityCallbackData* const made = request(target);
        made->m_addressState = kRequestAddressGiven;
        made->m_peerAddress = platform::SocketAddress::ipv4(0x7F000001, 5000);
        return made;
    }
    // The transport of the socket that reads a file's URL.
    FakeTransport& transportFor(const char* url)
    {
        for (FakeTransport* transport : policyPlayer().m_transports) {
            if (transport->m_socket.policy() && transport->m_socket.policy()->m_url == url)
                return *transport;
        }
        ADD_FAILURE() << "no socket reads " << url;
        return *policyPlayer().m_transports.at(0);
    }
    static void send(FakeTransport& peer, const std::string& bytes)
    {
        peer.m_socket.onData(false, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
};

TEST_F(PolicySocketTest, WithoutSocketsAFileFailsItsExchangeAtOnce)
{
    // The platform's default: no transport. The master fails, then the port's own file,
    // and the request falls to the player's refusal.
    policyPlayer().m_transportsOff = true;
    manager().checkRequest(socketRequest("xmlsocket://a.example:5000"));
    manager().service();
    EXPECT_EQ(fileFor("xmlsocket://a.example:843")->m_state, PolicyFileState::NotFound);
    manager().service();
    EXPECT_EQ(fileFor("xmlsocket://a.example:5000")->m_state, PolicyFileState::NotFound);
    EXPECT_EQ(g_answers, std::vector<std::string> {"xmlsocket://a.example:5000=0"});
    EXPECT_EQ(manager().openSockets(), 0);
}

TEST_F(PolicySocketTest, ARepliesInChunksUpToTheNul)
{
    manager().checkRequest(socketRequest("xmlsocket://a.example:5000"));
    manager().service();
    FakeTransport& peer = transportFor("xmlsocket://a.example:843");
    EXPECT_EQ(peer.m_connected, "bound a.example:843");
    peer.m_socket.sendRequest(0);
    EXPECT_EQ(peer.m_sent, std::string("<policy-file-request/>", 23));
    send(peer, "<cross-domain-policy><allow-access-from domain=\"b.example\" ");
    send(peer, "to-ports=\"5000\"/></cross-domain-policy>");
    EXPECT_TRUE(g_answers.empty());
    send(peer, std::string("\0<trailing", 10));
    EXPECT_TRUE(peer.m_closed);
    PolicyFile* const master = fileFor("xmlsocket://a.example:843");
    EXPECT_EQ(master->m_state, PolicyFileState::SocketRead);
    manager().service();
    EXPECT_EQ(master->m_state, PolicyFileState::Valid);
    EXPECT_EQ(g_answers, std::vector<std::string> {"xmlsocket://a.example:5000=1"});
    EXPECT_EQ(manager().openSockets(), 0);
}

TEST_F(PolicySocketTest, RepliesTooBigNotPoliciesAndClosedWithoutNul)
{
    struct Case {
        const char* host;
        std::vector<std::string> chunks;
        bool close;
        PolicyFileState state;
        const char* line;
    };
    // The buffer grows while a chunk plus the capacity stays below 20,481: 17,999 bytes
    // make 19,000 of room, so 1,480 more grow it to 21,000 and 1,481 do not.
    std::string first = "<cross-domain-policy>";
    first.resize(17999, ' ');
    std::string last = std::string("</cross-domain-policy>") + '\0';
    last.resize(520, ' ');
    const std::vector<Case> cases = {
        {"grows", {first, std::string(1001, ' '), std::string(1480, ' '), last}, false, PolicyFileState::SocketRead,
         "0 IDS_CONSOLE_GOOD_POLICY_FILE xmlsocket://grows.example:843"},
        {"big", {first, std::string(1001, ' '), std::string(1481, ' ')}, false, PolicyFileState::Rejected,
         "3 IDS_CONSOLE_POLICY_FILE_TOO_BIG xmlsocket://big.example:843"},
        {"html", {"<html><body>"}, false, PolicyFileState::Rejected,
         "2 IDS_CONSOLE_BAD_POLICY_FILE xmlsocket://html.example:843"},
        {"closed", {"<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy>"},
         true, PolicyFileState::SocketRead, "0 IDS_CONSOLE_GOOD_POLICY_FILE xmlsocket://closed.example:843"},
        {"empty", {}, true, PolicyFileState::NotFound, nullptr},
    };
    for (const Case& c : cases) {
        const std::string target = std::string("xmlsocket://") + c.host + ".example:5000";
        const std::string master = std::string("xmlsocket://") + c.host + ".example:843";
        manager().checkRequest(socketRequest(target.c_str()));
        manager().service();
        FakeTransport& peer = transportFor(master.c_str());
        peer.m_socket.sendRequest(0);
        for (const std::string& chunk : c.chunks)
            send(peer, chunk);
        if (c.close)
            peer.m_socket.finish();
        EXPECT_EQ(fileFor(master.c_str())->m_state, c.state) << c.host;
        if (c.line) {
            EXPECT_TRUE(logged(c.line)) << c.line;
        }
    }
}

TEST_F(PolicySocketTest, TwoSocketsAtATimeAndTheImplicitTimeOut)
{
    for (const char* target : {"xmlsocket://a.example:5000", "xmlsocket://c.example:5000", "xmlsocket://d.example:5000"})
        manager().checkRequest(socketRequest(target));
    manager().service();
    EXPECT_EQ(policyPlayer().m_transports.size(), 2u);
    EXPECT_EQ(manager().openSockets(), 2);
    EXPECT_EQ(fileFor("xmlsocket://a.example:843")->m_state, PolicyFileState::New) << "the oldest waits";
    advance(2999);
    manager().service();
    EXPECT_EQ(fileFor("xmlsocket://a.example:843")->m_state, PolicyFileState::New);
    advance(1);
    manager().service();
    for (const char* host : {"c", "d"}) {
        const std::string master = std::string("xmlsocket://") + host + ".example:843";
        EXPECT_TRUE(logged("2 IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT " + master)) << host;
        EXPECT_EQ(fileFor(master.c_str())->m_state, PolicyFileState::NotFound) << host;
    }
    EXPECT_EQ(fileFor("xmlsocket://a.example:843")->m_state, PolicyFileState::Loading) << "a socket was free again";
}

TEST_F(PolicySocketTest, AnExplicitMasterHasNoTimeLimitAndOneRequestPerHost)
{
    manager().loadPolicyFile("xmlsocket://e.example:843", m_requester);
    manager().loadPolicyFile("xmlsocket://E.example:6000", m_requester);
    ASSERT_TRUE(manager().firstSocketRequest());
    EXPECT_EQ(manager().firstSocketRequest()->m_url, "xmlsocket://e.example:843");
    EXPECT_FALSE(manager().firstSocketRequest()->m_next);
    manager().checkRequest(socketRequest("xmlsocket://e.example:5000"));
    manager().service();
    PolicyFile* const master = fileFor("xmlsocket://e.example:843");
    EXPECT_TRUE(master->m_required);
    advance(60000);
    manager().service();
    EXPECT_EQ(master->m_state, PolicyFileState::Loading);
}

} // namespace
} // namespace vello::test
