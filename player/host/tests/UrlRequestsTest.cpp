// The player's URL requests: the filter's verdicts and notices, level names and window
// aliases, multipart bodies, domains, the host-page scripting table, the load decisions
// and the request queue with its drain.

#include "player/core/CString.h"
#include "player/host/CTGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/host/tests/GlobalsTestSupport.h"
#include "player/movie/MovieClipLoader.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityDecisionCallout.h"
#include "net/http/security/SecurityScopes.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

// A callout that answers every URL-scheme question with `answer`.
class FixedCallout final : public SecurityDecisionCallout {
public:
    int32_t checkUrlScheme(const SecurityContext*, const char*) override { return answer; }
    int32_t checkSecureLoad(const SecurityContext*, const char*) override { return loadAnswer; }
    int32_t checkReserved() override { return 0; }
    int32_t checkLoad(const SecurityContext*, const SecurityContext*) override { return 0; }
    int32_t checkRequest(const SecurityContext*, const char*) override { return 0; }
    int32_t accessorDecision(const SecurityDomain*, const SecurityDomain*) override { return 0; }
    int32_t targetDecision(const SecurityDomain*, const SecurityDomain*) override { return 0; }
    int32_t checkLocalContent(const SecurityContext*) override { return 0; }
    int32_t checkDisplayObjectAccess(const SecurityContext*, const void*) override { return 0; }
    int32_t matchUrl(const SecurityDomain*, const char*, bool) override { return kMatchNoOpinion; }
    std::optional<std::string> getDomainName(const SecurityContext*) override { return std::nullopt; }
    std::optional<std::string> getSharedObjectStore(const SecurityContext*) override { return std::nullopt; }
    std::optional<std::string> getSharedObjectFolder(const SecurityContext*) override { return std::nullopt; }
    std::optional<std::string> getApplicationValue(const SecurityContext*) override { return std::nullopt; }
    int32_t getSetting(const SecurityContext*, const char*, SecuritySettingValue&) override { return 0; }
    int32_t setSetting(const SecurityContext*, const char*, const SecuritySettingValue&) override { return 0; }

    int32_t answer = 0;
    int32_t loadAnswer = 0;
};

// A host that records what the requests tell it, with a page of its choosing.
class RequestHostPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    using CorePlayer::shutdownRelease;

    void notifyUrlFilter(const char* url, const char*, int32_t code) override
    {
        notices.push_back(std::string(url) + " " + std::to_string(code));
    }
    int32_t hostPageUrl(bool, std::string& url) override
    {
        url = pageUrl;
        return pageStatus;
    }
    bool openNavigationUrl(const char* url) override
    {
        opened.push_back(url);
        return true;
    }
    SecurityDecisionCallout* makeDecisionCallout(int32_t) override { return callout; }
    void broadcastByName(ScriptObject*, const char* name, const ScriptAtom* args, int32_t argc) override
    {
        std::string text = name;
        for (int32_t i = 0; i < argc; ++i) {
            if (args[i].tag() == ScriptAtom::kInteger) {
                text += " " + std::to_string(args[i].intValue());
                continue;
            }
            char* const value = args[i].toCString();
            text += std::string(" ") + (args[i].isUndefined() ? "undefined" : value ? value : "");
            freeCString(value);
        }
        broadcasts.push_back(text);
    }

    std::vector<std::string> notices;
    std::vector<std::string> opened;
    std::vector<std::string> broadcasts;
    std::string pageUrl;
    int32_t pageStatus = 1;
    FixedCallout* callout = nullptr;
};

class UrlRequestsTest : public test::GlobalsTest {
protected:
    UrlRequestsTest()
    {
        CTGlobals& globals = makeGlobals();
        globals.factories.player = [](CoreGlobals& g, Gelmo::GC* gc) -> CorePlayer* {
            return new RequestHostPlayer(&g, gc);
        };
        m_player = static_cast<RequestHostPlayer*>(globals.createPlayer(nullptr));
        m_contexts.emplace(*m_player);
    }
    ~UrlRequestsTest() override
    {
        m_contexts.reset();
        CorePlayer::destroy(m_player);
    }

    RequestHostPlayer& player() { return *m_player; }
    CoreGlobals& globals() { return *m_globals; }
    UrlRequests& requests() { return m_player->urlRequests(); }
    SecurityContext* context(int32_t sandbox, const char* site = "movie", int32_t version = 10)
    {
        return m_contexts->make(sandbox, version, site);
    }

    RequestHostPlayer* m_player = nullptr;
    std::optional<test::TestSecurityContexts> m_contexts;
};

TEST_F(UrlRequestsTest, FilterVerdictsAndNotices)
{
    struct Row {
        const char* url;
        int32_t sandbox;
        int32_t kind;
        int32_t verdict;
        const char* notice;
    };
    const Row rows[] = {
        {"MHTML:foo", kSandboxRemote, 1, 7, "MHTML:foo 0"},
        {"MHTML:foo", kSandboxLocalTrusted, 2, 7, "MHTML:foo 0"},
        {"MHTML:foo", kSandboxApplication, 5, 7, "MHTML:foo 0"},
        {"mhtml", kSandboxRemote, 1, 1, nullptr},
        {"NEWS:x", kSandboxLocalWithFile, 2, 6, "NEWS:x 0"},
        {"NEWS:x", kSandboxRemote, 2, 1, nullptr},
        {"javascript:x", kSandboxRemote, 1, 10, "javascript:x 95"},
        {"my_scheme:x", kSandboxRemote, 1, 7, "my_scheme:x 0"},
        {"my_scheme:x", kSandboxLocalTrusted, 1, 7, "my_scheme:x 0"},
        {"http://h.example:21/x", kSandboxRemote, 1, 9, nullptr},
        {"ftp://h.example:21/x", kSandboxRemote, 1, 1, nullptr},
        {"http://h.example:8080/x", kSandboxRemote, 1, 1, nullptr},
        {"http://h.example:21/x", kSandboxLocalTrusted, 1, 1, nullptr},
        {"http://h.example:21/x", kSandboxApplication, 1, 1, nullptr},
        {"http://h.example/x", kSandboxLocalWithFile, 2, 6, "http://h.example/x 50"},
        {"file:///d/x.txt", kSandboxLocalWithFile, 1, 1, nullptr},
        {"file:///d/x.txt", kSandboxLocalWithNetwork, 1, 5, "file:///d/x.txt 0"},
        {"file:///d/x.swf", kSandboxLocalWithNetwork, 2, 1, nullptr},
        {"file:///d/x.swf", kSandboxLocalWithNetwork, 4, 0, nullptr},
        {"file:///d/x.txt", kSandboxRemote, 1, 5, "file:///d/x.txt 51"},
        {"http://h.example/x", kSandboxLocalWithNetwork, 1, 1, nullptr},
    };
    for (const Row& row : rows) {
        player().notices.clear();
        SecurityContext* const caller = context(row.sandbox);
        EXPECT_EQ(requests().filterUrlScheme(row.url, caller, row.kind, false), row.verdict)
            << row.url << " sandbox " << row.sandbox << " kind " << row.kind;
        EXPECT_EQ(player().notices, row.notice ? std::vector<std::string>{row.notice} : std::vector<std::string>{})
            << row.url << " sandbox " << row.sandbox;
    }

    SecurityContext* const remote = context(kSandboxRemote);
    EXPECT_EQ(requests().filterUrlScheme(nullptr, remote, 1, false), 0);
    // A leading space ends the scheme scan, and the mail scheme rules no longer apply.
    SecurityContext* const localFile = context(kSandboxLocalWithFile);
    const int32_t spaced = requests().filterUrlScheme(" NEWS:x", localFile, 2, false);
    EXPECT_NE(spaced, 6);
    EXPECT_NE(spaced, 7);
    EXPECT_NE(requests().filterUrlScheme("c:\\x", remote, 2, false), 7) << "a drive letter is a regular scheme";
    EXPECT_NE(requests().filterUrlScheme("javascript:x", remote, 5, false), 10) << "navigation goes on";
    EXPECT_EQ(requests().filterUrlScheme("http://h.example/x", remote, 1, true), 11) << "no user action";
    player().pointer().m_userEvent = true;
    EXPECT_EQ(requests().filterUrlScheme("http://h.example/x", remote, 1, true), 1);
    player().pointer().m_userEvent = false;
    player().security().m_networkingMode = 2;
    EXPECT_EQ(requests().filterUrlScheme("http://h.example/x", remote, 1, false), 8);
    player().security().m_networkingMode = 0;
}

TEST_F(UrlRequestsTest, CalloutAnswersDecide)
{
    auto* const callout = new (player().gc()) FixedCallout();
    player().callout = callout;
    SecurityContext* const runtime = context(kSandboxRuntime);
    ASSERT_EQ(runtime->getDecisionCallout(), callout);
    struct Row {
        int32_t answer;
        int32_t verdict;
        std::vector<std::string> notices;
    };
    const Row rows[] = {
        {0, 1, {}},  // no opinion: the runtime's rules allow a network target
        {1, 1, {}},
        {5, 5, {"http://h.example/x 51"}},
        {6, 6, {"http://h.example/x 50"}},
        {2, 2, {"http://h.example/x 0"}},
        {4, 4, {"http://h.example/x 0"}},
    };
    for (const Row& row : rows) {
        player().notices.clear();
        callout->answer = row.answer;
        EXPECT_EQ(requests().filterUrlScheme("http://h.example/x", runtime, 1, false), row.verdict) << row.answer;
        EXPECT_EQ(player().notices, row.notices) << row.answer;
    }
    player().callout = nullptr;
}

TEST_F(UrlRequestsTest, LevelNamesAndWindowAliases)
{
    struct Row {
        const char* name;
        int32_t version;
        bool lenient;
        int32_t level;
    };
    const Row rows[] = {
        {"_level0", 7, false, 0},     {"_level0/", 7, false, 0},   {"_level0/x", 7, false, -1},
        {"_level1.2.3", 7, false, -1}, {"_level1.2.3", 7, true, 1}, {"_level", 7, false, 0},
        {"_level", 7, true, 0},       {"_LEVEL2", 6, false, 2},    {"_LEVEL2", 7, false, -1},
        {"_vello12", 7, false, 12},   {"_level-3", 7, false, -3},  {"level0", 6, true, -1},
        {"_level4x", 7, true, 4},     {"_level4x", 7, false, -1},
    };
    for (const Row& row : rows) {
        player().version().setRootSwfVersion(row.version);
        EXPECT_EQ(requests().parseLevelName(row.name, row.lenient), row.level)
            << row.name << " version " << row.version << (row.lenient ? " lenient" : " strict");
        std::u16string wide(row.name, row.name + std::strlen(row.name));
        EXPECT_EQ(requests().parseLevelName16(reinterpret_cast<const uint16_t*>(wide.c_str()), row.lenient), row.level)
            << row.name;
    }
    EXPECT_EQ(requests().parseLevelName(nullptr, true), -1);

    const std::string alias = requests().windowNameAlias("Results");
    ASSERT_EQ(alias.size(), 14u);
    EXPECT_EQ(alias.substr(0, 6), "_vello");
    EXPECT_EQ(alias.find_first_not_of("0123456789ABCDEF", 6), std::string::npos) << alias;
    EXPECT_EQ(requests().windowNameAlias("RESULTS"), alias) << "the same name in another case";
    EXPECT_NE(requests().windowNameAlias("other"), alias);
}

TEST(MultipartBodyTest, BodiesNeedAUserActionUnlessPlainFields)
{
    const std::string type = "multipart/form-data; boundary=XyZ";
    const std::string fields = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n"
                               "--XyZ\r\nContent-Disposition: form-data; name=b\r\n\r\n2\r\n--XyZ--\r\n";
    const std::string withFile = "--XyZ\r\nContent-Disposition: form-data; name=a; filename=\"x.txt\"\r\n\r\n1\r\n"
                                 "--XyZ--\r\n";
    const std::string loneLf = "--XyZ\r\nContent-Disposition: form-data; name=a\n\r\n1\r\n--XyZ--\r\n";
    const std::string trailing = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ-- more\r\n";
    const std::string epilogue = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--\r\nthe end\r\n";
    const std::string folded = "--XyZ\r\nContent-Disposition: form-data;\r\n name=a\r\n\r\n1\r\n--XyZ--\r\n";
    const std::string noColon = "--XyZ\r\nContent-Disposition: form-data; name=a\r\nbroken line\r\n\r\n1\r\n--XyZ--\r\n";
    const std::string nested = "--XyZ\r\nContent-Type: multipart/mixed; boundary=q\r\n\r\n1\r\n--XyZ--\r\n";
    const std::string noHeaders = "--XyZ\r\n\r\nvalue\r\n--XyZ--\r\n";
    const std::string inner = "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nx--XyZ\r\n--XyZ--\r\n";
    const std::string quotedBody = "--a b\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--a b--\r\n";
    struct Row {
        const char* name;
        std::string type;
        std::string body;
        int32_t result;
    };
    const Row rows[] = {
        {"plain text", "text/plain", fields, 0},
        {"no boundary", "Multipart/form-data", fields, 1},
        {"two fields", type, fields, 0},
        {"a file part", type, withFile, 1},
        {"a lone line feed in the headers", type, loneLf, 1},
        {"text after the closing delimiter", type, trailing, 1},
        {"an epilogue on the next line", type, epilogue, 0},
        {"a folded header line", type, folded, 0},
        {"a header line without a colon", type, noColon, 1},
        {"a nested multipart", type, nested, 1},
        {"a part without headers", type, noHeaders, 0},
        {"a delimiter inside a line", type, inner, 1},
        {"a boundary of 70 characters", "multipart/form-data; boundary=" + std::string(70, 'b'),
         "--" + std::string(70, 'b') + "\r\n\r\nv\r\n--" + std::string(70, 'b') + "--\r\n", 0},
        {"a boundary of 71 characters", "multipart/form-data; boundary=" + std::string(71, 'b'),
         "--" + std::string(71, 'b') + "\r\n\r\nv\r\n--" + std::string(71, 'b') + "--\r\n", 1},
        {"a quoted boundary", "multipart/form-data; boundary=\"a b\"", quotedBody, 0},
        {"a quoted boundary ending in a space", "multipart/form-data; boundary=\"a \"", quotedBody, 1},
        {"no parts", type, "--XyZ--\r\n", 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(UrlRequests::parseMultipartBody(row.type.c_str(), reinterpret_cast<const uint8_t*>(row.body.data()),
                                                  row.body.size()),
                  row.result)
            << row.name;
    }
    const uint8_t byte = 'x';
    EXPECT_EQ(UrlRequests::parseMultipartBody(type.c_str(), &byte, 0), 0) << "an empty body";
    EXPECT_EQ(UrlRequests::parseMultipartBody(nullptr, &byte, 1), 1);
    EXPECT_EQ(UrlRequests::parseMultipartBody("", &byte, 1), 1);
    EXPECT_EQ(UrlRequests::parseMultipartBody(type.c_str(), nullptr, 1), 1);
}

TEST(UrlDomainTest, DomainsAndSameDomain)
{
    struct Row {
        const char* url;
        bool exact;
        const char* domain;
    };
    const Row rows[] = {
        {"http://shop.site.test:8080/a/b", false, "site.test"},
        {"http://shop.site.test:8080/a/b", true, "shop.site.test"},
        {"http://a.b.site.test/", false, "b.site.test"},
        {"http://10.0.0.1/x", false, "10.0.0.1"},
        {"xmlsocket://host.site.test:1024", false, "site.test"},
        {"HTTPS://site.test./", false, "site.test"},
        {"http://a%2e.b.test/", false, "a%2e.b.test"},
        {"mailto:x@y.test", false, "mailto:x@y.test"},
    };
    for (const Row& row : rows) {
        std::string url = row.url;
        UrlRequests::urlToDomain(url, row.exact);
        EXPECT_EQ(url, row.domain) << row.url << (row.exact ? " exact" : "");
    }
    EXPECT_TRUE(UrlRequests::sameDomain("http://www.site.test/a", "https://SHOP.site.test:81/", false));
    EXPECT_FALSE(UrlRequests::sameDomain("http://www.site.test/a", "https://shop.site.test/", true));
    EXPECT_FALSE(UrlRequests::sameDomain(nullptr, "http://a.test/", false));
}

TEST_F(UrlRequestsTest, HostPageScriptingTable)
{
    // Movie by page (localWithFile, localTrusted, remote), mode 3 then mode 1, from
    // "DDNYDDNNNYNYNdNYXX"; remote on remote is the domain rule's.
    struct Row {
        int32_t movie;
        int32_t page;
        int32_t mode;
        bool allowed;
    };
    const int32_t movies[] = {kSandboxLocalWithFile, kSandboxLocalWithNetwork, kSandboxRemote};
    const int32_t pages[] = {kSandboxLocalWithFile, kSandboxLocalTrusted, kSandboxRemote};
    const char table[] = "DDNYDDNNNYNYNdNYXX";
    for (int32_t m = 0; m < 3; ++m) {
        for (int32_t p = 0; p < 3; ++p) {
            for (int32_t modeIndex = 0; modeIndex < 2; ++modeIndex) {
                if (movies[m] == kSandboxRemote && pages[p] == kSandboxRemote)
                    continue;
                const char cell = table[6 * m + 2 * p + modeIndex];
                SecurityContext* const movie = context(movies[m], "movie");
                // A page URL of each sandbox of its own, so the lookup finds that one.
                const std::string site = "page" + std::to_string(pages[p]);
                SecurityContext* const page = context(pages[p], site.c_str());
                player().pageStatus = 0;
                player().pageUrl = page->getUrl().m_url.c_str();
                player().security().m_scriptAccess = modeIndex == 1 ? 1 : 3;
                EXPECT_EQ(requests().canScriptHostPage(movie, 0), cell == 'Y')
                    << "movie " << movies[m] << " page " << pages[p] << " cell " << cell;
            }
        }
    }
    struct Other {
        const char* name;
        int32_t movie;
        int32_t status;
        int32_t mode;
        int32_t relaxed;
        bool allowed;
    };
    const Other others[] = {
        {"localTrusted movie", kSandboxLocalTrusted, 2, 3, 0, true},
        {"never", kSandboxLocalTrusted, 1, 2, 0, false},
        {"runtime movie, unknown page", kSandboxRuntime, 1, 3, 0, true},
        {"localWithFile movie, unknown page", kSandboxLocalWithFile, 1, 3, 0, false},
        {"localWithFile movie, unknown page, relaxed", kSandboxLocalWithFile, 1, 3, 1, true},
        {"a page that refuses", kSandboxRemote, 2, 3, 0, false},
    };
    for (const Other& row : others) {
        player().pageStatus = row.status;
        player().pageUrl.clear();
        player().security().m_scriptAccess = row.mode;
        EXPECT_EQ(requests().canScriptHostPage(context(row.movie), row.relaxed), row.allowed) << row.name;
    }
    // Remote on remote: the same exact domain, and an https page wants an https movie.
    player().pageStatus = 0;
    player().security().m_scriptAccess = 3;
    SecurityContext* const remote = context(kSandboxRemote, "site");
    player().pageUrl = "http://site.example/page.html";
    EXPECT_TRUE(requests().canScriptHostPage(remote, 0));
    player().pageUrl = "https://site.example/page.html";
    EXPECT_FALSE(requests().canScriptHostPage(remote, 0));
    player().pageUrl = "http://other.example/page.html";
    EXPECT_FALSE(requests().canScriptHostPage(remote, 0));
    player().security().m_scriptAccess = 1;
    EXPECT_TRUE(requests().canScriptHostPage(remote, 0));
    player().security().m_networkingMode = 1;
    EXPECT_FALSE(requests().canScriptHostPage(remote, 0));
    player().security().m_networkingMode = 0;
    EXPECT_FALSE(requests().canScriptHostPage(nullptr, 0));
}

TEST_F(UrlRequestsTest, LoadDecisions)
{
    struct Row {
        const char* name;
        SecurityContext* caller;
        const char* url;
        int32_t kind;
        int32_t result;
    };
    // Handed to the policy files, which wait for files no frame loads here.
    constexpr int32_t kWaits = -1;
    const Row rows[] = {
        {"the player's own interface", player().securityContexts().getPlayerUiContext(), "http://x.example/", 1, 1},
        {"localWithFile", context(kSandboxLocalWithFile), "http://x.example/", 1, 1},
        {"localTrusted", context(kSandboxLocalTrusted), "http://x.example/", 1, 1},
        {"a relative URL of a remote movie", context(kSandboxRemote, "site"), "data.txt", 1, 1},
        {"the remote movie's own domain", context(kSandboxRemote, "site"), "http://site.example/d", 1, 1},
        {"another domain: the policy files", context(kSandboxRemote, "site"), "http://x.example/", 1, kWaits},
        {"neither network nor socket", context(kSandboxRemote, "site"), "mailto:a@b", 1, 0},
        {"a socket URL", context(kSandboxRemote, "site"), "xmlsocket://site.example:1024", 1, kWaits},
        {"https from an http movie, exact", context(kSandboxRemote, "site"), "https://site.example/d", 1, kWaits},
        {"https from an http movie, superdomains", context(kSandboxRemote, "site"), "https://site.example/d", 2, 1},
        {"localWithNetwork reading a file", context(kSandboxLocalWithNetwork), "file:///d/x.txt", 1, 1},
        {"localWithNetwork reading the network", context(kSandboxLocalWithNetwork), "http://site.example/", 1, kWaits},
    };
    // A waiting request keeps its result word until the manager lets it go.
    int32_t results[std::size(rows)];
    for (const Row& row : rows) {
        int32_t& result = results[&row - rows];
        result = kWaits;
        auto* const request = new SecurityCallbackData(
            player(), row.caller,
            [](SecurityCallbackData& record, int32_t decided) { *record.m_resultWord = decided; },
            row.caller->getUrl().m_url.c_str(), row.url, row.caller->getOriginUrl().m_url.c_str(), row.url, row.kind,
            true, false);
        request->m_resultWord = &result;
        requests().checkSecureLoad(*request);
        EXPECT_EQ(result, row.result) << row.name;
    }

    auto* const callout = new (player().gc()) FixedCallout();
    player().callout = callout;
    SecurityContext* const runtime = context(kSandboxRuntime);
    for (const auto& [answer, expected] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {5, 0}, {2, 0}}) {
        callout->loadAnswer = answer;
        int32_t result = -1;
        auto* const request = new SecurityCallbackData(
            player(), runtime, [](SecurityCallbackData& record, int32_t decided) { *record.m_resultWord = decided; },
            "http://a.example/m.swf", "http://a.example/d", "", "", 1, true, false);
        request->m_resultWord = &result;
        requests().checkSecureLoad(*request);
        EXPECT_EQ(result, expected) << "callout answer " << answer;
    }
    player().callout = nullptr;
}

TEST_F(UrlRequestsTest, ConsentWhenNoPolicyGrants)
{
    SecurityContext* const caller = context(kSandboxRemote, "site", 6);
    SecurityDomain* const domain = caller->getSecurityDomain(SecurityContext::kDomainOfRule);
    ASSERT_NE(domain, nullptr);
    struct Row {
        const char* name;
        int32_t global;
        int32_t stored;
        int32_t kind;
        bool consentFlag;
        const char* target;
        bool result;
        int32_t decided;
        size_t pending;
    };
    const Row rows[] = {
        {"kind 1 is never asked", 0, 3, 1, true, "http://data.site.example/", false, 0, 0},
        {"no consent flag", 0, 3, 2, false, "http://data.site.example/", false, 0, 0},
        {"another superdomain", 0, 3, 2, true, "http://other.test/", false, 0, 0},
        {"denied for everyone", 2, 3, 2, true, "http://data.site.example/", false, 0, 0},
        {"allowed for everyone", 3, 2, 2, true, "http://data.site.example/", true, 1, 0},
        {"allowed for the domain", 0, 3, 2, true, "http://data.site.example/", true, 1, 0},
        {"denied for the domain", 0, 2, 2, true, "http://data.site.example/", false, 0, 0},
        {"waiting for an answer", 0, 1, 2, true, "http://data.site.example/", true, -1, 1},
        {"asked", 0, 0, 2, true, "http://data.site.example/", true, -1, 2},
    };
    for (const Row& row : rows) {
        globals().crossDomainConsent = row.global;
        domain->setConsentSetting(row.stored);
        int32_t decided = -1;
        auto* const request = new SecurityCallbackData(
            player(), caller, [](SecurityCallbackData& record, int32_t result) { *record.m_resultWord = result; },
            "http://www.site.example/movie.swf", row.target, "", "", row.kind, row.consentFlag, false);
        request->m_resultWord = &decided;
        EXPECT_EQ(requests().decideConsent(*request), row.result) << row.name;
        EXPECT_EQ(decided, row.decided) << row.name;
        EXPECT_EQ(requests().pendingConsentCount(domain), row.pending) << row.name;
    }
    globals().crossDomainConsent = 0;
    // The waiting ones go with the player, their completions never run.
    requests().dropPendingConsents();
    EXPECT_EQ(requests().pendingConsentCount(domain), 0u);
}

TEST_F(UrlRequestsTest, ADataLoadHeldByItsDecisionGoesWhenThePlayerShutsDownFirst)
{
    player().version().setCurrentSwfVersion(9);
    SecurityContext* const remote = context(kSandboxRemote, "site");
    ScriptObject* const object = player().newScriptObject();
    object->setSecurityContext(remote);
    // The test's own reference keeps the object readable through the shutdown.
    object->incrementRef();
    auto request = std::make_unique<URLRequest>(player());
    request->url = "http://x.example/data";
    request->setSecurityContext(remote);
    request->setTargetObject(object);
    request->hasTarget = true;
    request->flags = URLRequest::kVariables;
    EXPECT_TRUE(requests().postUrlRequest(std::move(request)));
    requests().processUrlRequests(false);
    // Another domain: the decision waits for its policy files, which no frame loads here.
    EXPECT_EQ(requests().queueHead(), nullptr);
    EXPECT_EQ(object->refCount(), 2u) << "the waiting request holds the object";

    player().shutdownRelease();
    EXPECT_EQ(object->refCount(), 1u) << "the request went with its decision";
    object->decrementRef();
}

TEST_F(UrlRequestsTest, QueueReplacementAndLimits)
{
    SecurityContext* const remote = context(kSandboxRemote, "site");
    player().version().setCurrentSwfVersion(9);
    const auto request = [&](const char* url, ScriptObject* object, const char* target = nullptr) {
        auto made = std::make_unique<URLRequest>(player());
        made->url = url;
        made->setSecurityContext(remote);
        made->setTargetObject(object);
        made->hasTarget = target != nullptr;
        made->target = target ? target : "";
        return made;
    };
    const auto queued = [&] {
        std::vector<std::string> urls;
        for (const URLRequest* at = requests().queueHead(); at; at = at->next)
            urls.push_back(at->url);
        return urls;
    };
    ScriptObject* const vars = player().newScriptObject();
    ScriptObject* const other = player().newScriptObject();
    EXPECT_TRUE(requests().postUrlRequest(request("a", vars)));
    EXPECT_TRUE(requests().postUrlRequest(request("b", other)));
    EXPECT_TRUE(requests().postUrlRequest(request("c", vars)));
    EXPECT_EQ(queued(), (std::vector<std::string>{"c", "b"})) << "the second for the same object takes the first's place";
    EXPECT_TRUE(requests().postUrlRequest(request("d", nullptr, "_level3")));
    EXPECT_TRUE(requests().postUrlRequest(request("e", nullptr, "_level3")));
    EXPECT_EQ(queued(), (std::vector<std::string>{"c", "b", "e"})) << "the same target name";

    auto headers = request("f", nullptr);
    headers->headers.assign(UrlRequests::kMaxHeaderText - 1, 'h');
    EXPECT_TRUE(requests().postUrlRequest(std::move(headers)));
    auto tooLong = request("g", nullptr);
    tooLong->headers.assign(UrlRequests::kMaxHeaderText, 'h');
    EXPECT_FALSE(requests().postUrlRequest(std::move(tooLong)));
    EXPECT_EQ(queued(), (std::vector<std::string>{"c", "b", "e", "f"}));

    // Cancelling drains everything and loads nothing.
    auto withLoader = request("http://site.example/m.swf", nullptr, "_level1");
    withLoader->loader = std::make_unique<MovieClipLoader>(player().gc(), other);
    EXPECT_TRUE(requests().postUrlRequest(std::move(withLoader)));
    requests().processUrlRequests(true);
    EXPECT_EQ(requests().queueHead(), nullptr);
    EXPECT_TRUE(player().broadcasts.empty());
    EXPECT_EQ(vars->refCount(), 0u) << "the requests dropped their references";
}

TEST_F(UrlRequestsTest, DrainRefusalsAndNavigation)
{
    player().version().setCurrentSwfVersion(9);
    SecurityContext* const remote = context(kSandboxRemote, "site");
    const auto post = [&](const char* url, const char* target, bool user, uint32_t flags = 0) {
        auto made = std::make_unique<URLRequest>(player());
        made->url = url;
        made->setSecurityContext(remote);
        made->hasTarget = target != nullptr;
        made->target = target ? target : "";
        made->userInitiated = user;
        made->flags = flags;
        return made;
    };
    struct Row {
        const char* name;
        const char* url;
        const char* target;
        bool user;
        int32_t scriptAccess;
        std::vector<std::string> opened;
    };
    const Row rows[] = {
        {"remote navigation without a user action", "http://x.example/page", "_blank", false, 3, {}},
        {"remote navigation with a user action", "http://x.example/page", "_blank", true, 3, {"http://x.example/page"}},
        {"ftp without a user action", "ftp://x.example/f", "_blank", false, 3, {}},
        {"ftp with a user action", "ftp://x.example/f", "_blank", true, 3, {}},
        {"_self from a movie that may not script the page", "http://x.example/page", "_self", true, 2, {}},
        {"_self from a movie that may", "http://x.example/page", "_self", true, 3, {"http://x.example/page"}},
        {"print: in lower case", "print:", "_blank", true, 3, {}},
        {"FSCommand:", "FSCommand:quit", "_blank", true, 3, {}},
        {"a script link without a user action", "asfunction:f,hello", "_self", false, 3, {}},
    };
    for (const Row& row : rows) {
        player().opened.clear();
        player().security().m_scriptAccess = row.scriptAccess;
        EXPECT_TRUE(requests().postUrlRequest(post(row.url, row.target, row.user)));
        requests().processUrlRequests(false);
        EXPECT_EQ(player().opened, row.opened) << row.name;
        EXPECT_EQ(requests().queueHead(), nullptr) << row.name;
    }

    // A movie loader refused by the filter hears "IllegalRequest".
    ScriptObject* const listener = player().newScriptObject();
    auto refused = post("MHTML:x", "_level2", false, URLRequest::kClipTarget);
    refused->loader = std::make_unique<MovieClipLoader>(player().gc(), listener);
    EXPECT_TRUE(requests().postUrlRequest(std::move(refused)));
    requests().processUrlRequests(false);
    EXPECT_EQ(player().broadcasts, std::vector<std::string>{"onLoadError undefined IllegalRequest 0"});
}

} // namespace
} // namespace vello
