// Policy files end to end: the player's load check hands a cross-domain request to the
// policy-file manager, whose service pass loads the files as the player's own URL
// requests from a scripted server the test starts on 127.0.0.1; their loaders hand the
// text back. A request waits for the master file and is allowed by it; explicit files
// with a refused type or an empty body are rejected; a failed file is retried only once
// 10,000 ms of virtual time have passed.

#include "player/host/tests/RecordingStreamPlayer.h"

#include "net/http/security/PolicyFileManager.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityScopes.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/SecurityContexts.h"

#include "memory/GCRoot.h"
#include "memory/RuntimeClocks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vello {
namespace {

std::vector<std::string> g_answers;
uint64_t g_microseconds = 0;

uint64_t virtualMicroseconds()
{
    return g_microseconds;
}

void recordAnswer(SecurityCallbackData& request, int32_t result)
{
    g_answers.push_back(request.m_targetUrl + "=" + std::to_string(result));
}

class PolicyFilesEndToEndTest : public test::ScriptPlayerTest {
protected:
    PolicyFilesEndToEndTest()
    {
        g_answers.clear();
        g_microseconds = 1000000;
        Gelmo::setTimerSource(&virtualMicroseconds);
        m_player = std::make_unique<test::RecordingStreamPlayer>(m_gc.get());
        // The bare player runs no factories: the manager is the standard one's.
        player().services().m_policyFiles.make(PlayerFactories::standard().policyFiles, player());
        m_contexts.emplace(player());
        UrlResolution url;
        url.resolveRelative("http://b.example/m.swf", nullptr, false);
        m_requester = player().securityContexts().findOrCreateContextForUrl(url);
        m_requesterRoot.emplace(m_gc.get(), &m_requester, sizeof m_requester);
        m_base = "http://127.0.0.1:" + std::to_string(m_server.port());
    }
    ~PolicyFilesEndToEndTest() override
    {
        player().services().m_policyFiles.reset();
        m_requesterRoot.reset();
        m_contexts.reset();
        m_player.reset();
        Gelmo::setTimerSource(nullptr);
    }
    test::RecordingStreamPlayer& player() { return static_cast<test::RecordingStreamPlayer&>(ScriptPlayerTest::player()); }
    PolicyFileManager& manager() { return *player().policyFileManager(); }

    // The player's load check of `b.example`'s movie reaching `url`.
    void ask(const std::string& url)
    {
        auto* const request = new SecurityCallbackData(player(), m_requester, recordAnswer, "http://b.example/m.swf",
                                                       url.c_str(), url.c_str(), "", 0, false, false);
        request->m_wantsData = true;
        player().checkSecureLoad(*request);
    }
    // Service passes and deliveries until `done` holds (bounded).
    bool serviceUntil(const std::function<bool()>& done)
    {
        return test::waitFor([&] {
            manager().service();
            player().drainMessages();
            return done();
        });
    }
    PolicyFile* fileFor(const std::string& url)
    {
        for (PolicyFile* file = manager().firstPolicy(); file; file = file->m_next) {
            if (file->m_url == url)
                return file;
        }
        return nullptr;
    }
    // Whether the file of `url` is done loading.
    std::function<bool()> settled(const std::string& url)
    {
        return [this, url] {
            const PolicyFile* const file = fileFor(url);
            return file && file->m_state != PolicyFileState::New && file->m_state != PolicyFileState::Loading;
        };
    }

    test::LocalHttpServer m_server;
    std::optional<test::TestSecurityContexts> m_contexts;
    SecurityContext* m_requester = nullptr;
    std::optional<Gelmo::GCRoot> m_requesterRoot;
    std::string m_base;
};

TEST_F(PolicyFilesEndToEndTest, ARequestWaitsForTheMasterFileServedOverHttpAndIsAllowedByIt)
{
    ask(m_base + "/file?body=data");
    EXPECT_TRUE(g_answers.empty()) << "the master file is not read yet";
    ASSERT_TRUE(serviceUntil([] { return !g_answers.empty(); }));
    EXPECT_EQ(g_answers, std::vector<std::string> {m_base + "/file?body=data=1"});
    EXPECT_EQ(fileFor(m_base + "/crossdomain.xml")->m_state, PolicyFileState::Valid);
    // Decided at once from now on.
    ask(m_base + "/other");
    EXPECT_EQ(g_answers.back(), m_base + "/other=1");
}

TEST_F(PolicyFilesEndToEndTest, ExplicitFilesOfARefusedTypeOrWithoutABodyAreRejected)
{
    // The master first: its meta-policy lets the other files count.
    ask(m_base + "/x");
    ASSERT_TRUE(serviceUntil([] { return !g_answers.empty(); }));
    const std::string html = m_base + "/file?type=text/html;%20charset=utf-8&body="
                             "%3Ccross-domain-policy%3E%3C/cross-domain-policy%3E";
    const std::string json = m_base + "/file?type=application/json&body="
                             "%3Ccross-domain-policy%3E%3C/cross-domain-policy%3E";
    const std::string empty = m_base + "/file?type=text/x-cross-domain-policy";
    for (const std::string& url : {html, json, empty})
        EXPECT_TRUE(manager().loadPolicyFile(url.c_str(), m_requester)) << url;
    for (const std::string& url : {html, json, empty})
        ASSERT_TRUE(serviceUntil(settled(url))) << url;
    EXPECT_EQ(fileFor(html)->m_state, PolicyFileState::Valid) << "an HTML type with a charset is accepted";
    EXPECT_EQ(fileFor(json)->m_state, PolicyFileState::Rejected);
    EXPECT_EQ(fileFor(json)->m_contentType, "application/json");
    EXPECT_EQ(fileFor(empty)->m_state, PolicyFileState::Rejected);
}

TEST_F(PolicyFilesEndToEndTest, AFailedFileIsRetriedAfterTenSecondsOfVirtualTime)
{
    ask(m_base + "/x");
    ASSERT_TRUE(serviceUntil([] { return !g_answers.empty(); }));
    const std::string missing = m_base + "/status/404";
    manager().loadPolicyFile(missing.c_str(), m_requester);
    ASSERT_TRUE(serviceUntil(settled(missing)));
    ASSERT_EQ(fileFor(missing)->m_state, PolicyFileState::NotFound);
    // A request purges failed files first: not before 10,000 ms.
    g_microseconds += 9999 * 1000;
    ask(m_base + "/y");
    EXPECT_NE(fileFor(missing), nullptr);
    g_microseconds += 1000;
    ask(m_base + "/z");
    EXPECT_EQ(fileFor(missing), nullptr);
    manager().loadPolicyFile(missing.c_str(), m_requester);
    ASSERT_NE(fileFor(missing), nullptr);
    EXPECT_EQ(fileFor(missing)->m_state, PolicyFileState::New) << "loaded again";
}

} // namespace
} // namespace vello
