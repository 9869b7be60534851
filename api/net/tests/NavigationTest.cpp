// navigateToURL and sendToURL as script calls them, through the block's package functions:
// the refusals in their order with their message arguments, a navigation that reaches the
// host once (whose backend logs it), the player's refusal of a local target, and requests
// sent to a scripted HTTP server the test starts on 127.0.0.1, which counts what arrives.
#include "testsupport/LocalHttpServer.h"
#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"

#include "api/net/URLRequestObject.h"

#include "platform/Application.h"
#include "platform/HeadlessBackend.h"
#include "player/host/ASyncManager.h"
#include "player/host/UrlStreamQueue.h"
#include "player/host/UrlRequests.h"
#include "net/http/security/PolicyFileManager.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include "net/http/security/SecurityDecisionCallout.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ovrik::test {
namespace {

// The player's script-access and networking settings.
constexpr int32_t kScriptAccessNever = 2;
constexpr int32_t kNetworkingInternal = 1;

std::string text(String* s)
{
    const Utf8StringHolder held(s);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string("(null)");
}

// The body of a plain GET of `path` on 127.0.0.1:`port`, read to the connection's end.
std::string fetch(int port, const std::string& path)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return "";
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)!write(fd, request.data(), request.size());
    std::string answer;
    char buffer[512];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        answer.append(buffer, size_t(got));
    close(fd);
    const size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? "" : answer.substr(body + 4);
}

// The decision callout of a domain whose URL-scheme answer the test sets; no opinion on
// anything else.
class SchemeCallout final : public vello::SecurityDecisionCallout {
public:
    int32_t checkUrlScheme(const vello::SecurityContext*, const char*) override { return answer; }
    int32_t checkSecureLoad(const vello::SecurityContext*, const char*) override { return 0; }
    int32_t checkReserved() override { return 0; }
    int32_t checkLoad(const vello::SecurityContext*, const vello::SecurityContext*) override { return 0; }
    int32_t checkRequest(const vello::SecurityContext*, const char*) override { return 0; }
    int32_t accessorDecision(const vello::SecurityDomain*, const vello::SecurityDomain*) override { return 0; }
    int32_t targetDecision(const vello::SecurityDomain*, const vello::SecurityDomain*) override { return 0; }
    int32_t checkLocalContent(const vello::SecurityContext*) override { return 0; }
    int32_t checkDisplayObjectAccess(const vello::SecurityContext*, const void*) override { return 0; }
    int32_t matchUrl(const vello::SecurityDomain*, const char*, bool) override { return kMatchNoOpinion; }
    std::optional<std::string> getDomainName(const vello::SecurityContext*) override { return std::nullopt; }
    std::optional<std::string> getSharedObjectStore(const vello::SecurityContext*) override { return std::nullopt; }
    std::optional<std::string> getSharedObjectFolder(const vello::SecurityContext*) override { return std::nullopt; }
    std::optional<std::string> getApplicationValue(const vello::SecurityContext*) override { return std::nullopt; }
    int32_t getSetting(const vello::SecurityContext*, const char*, vello::SecuritySettingValue&) override { return 0; }
    int32_t setSetting(const vello::SecurityContext*, const char*, const vello::SecuritySettingValue&) override
    {
        return 0;
    }

    int32_t answer = kNoOpinion;
};

class NavigationTest : public PlayerApiTest {
protected:
    NavigationTest()
    {
        // Content of the server's own host, and remote, runtime and local trusted content.
        serverCode =
            codeOf(vello::test::newTestContext(player, server.url("/movie.swf").c_str(), 10, movie->getHandle()));
        runtimeCode = codeOf(contexts.make(vello::kSandboxRuntime, 10, "shell", movie->getHandle()));
        trustedCode = codeOf(contexts.make(vello::kSandboxLocalTrusted, 10, "disk", movie->getHandle()));
        // Runtime content whose scheme filter answers what the test sets.
        callout = new (gc()) SchemeCallout();
        player.testDecisionCallout = callout;
        calloutCode = codeOf(contexts.make(vello::kSandboxRuntime, 10, "ports", movie->getHandle()));
        player.testDecisionCallout = nullptr;
    }
    PlayerCodeContext* codeOf(vello::SecurityContext* context)
    {
        return new (gc()) PlayerCodeContext(libraryEnv, toplevel, context);
    }

    // The outcome of a call as "Class id: message", or "" when nothing was thrown.
    std::string outcome(PlayerCodeContext* code, const std::function<void()>& body)
    {
        ExceptionRecord* const thrown = core.callInFrame(code, body);
        if (!thrown)
            return "";
        const Atom error = thrown->atom();
        const std::pair<const char*, ClassClosure*> classes[] = {
            {"SecurityError", toplevel->securityErrorClass()},
            {"IOError", toplevel->ioErrorClass()},
            {"TypeError", toplevel->typeErrorClass()},
        };
        for (const auto& [name, cls] : classes) {
            if (isObject(error) && atomPtr<ScriptObject>(error)->vtable()->traits() == cls->ivtable()->traits())
                return std::string(name) + " "
                       + text(core.atomToString(toplevel->getPublicProperty(error, str("message"))));
        }
        return "another value: " + text(core.atomToString(error));
    }
    // The package function `name` of vello.net called as script calls it.
    void callNet(const char* name, std::vector<Atom> args)
    {
        const Atom function =
            toplevel->resolveDefinitionByName(toplevel->playerGlobalEnv()->domainEnv(), core.newStringUTF8(name));
        Atom argv[4] = {nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom};
        for (size_t i = 0; i < args.size(); ++i)
            argv[i + 1] = args[i];
        atomPtr<ScriptObject>(function)->call(int32_t(args.size()), argv);
    }
    std::string navigate(PlayerCodeContext* code, Atom request, Atom window = nullObjectAtom)
    {
        return outcome(code, [&] { callNet("vello.net.navigateToURL", {request, window}); });
    }
    std::string send(PlayerCodeContext* code, Atom request)
    {
        return outcome(code, [&] { callNet("vello.net.sendToURL", {request}); });
    }

    URLRequestObject* request(const std::string& url)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(core.callInFrame(serverCode,
                                   [&] {
                                       made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::URLRequest),
                                                                        "S", core.newStringUTF8(url.c_str()));
                                   }),
                  nullptr);
        return dynamic_cast<URLRequestObject*>(made);
    }
    URLRequestObject* withHeader(URLRequestObject* made)
    {
        ArrayObject* const list = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
        Atom header =
            toplevel->constructObject(toplevel->getPlayerClass(pg::cid::URLRequestHeader), "SS", str("X-A"), str("1"))
                ->atom();
        list->push(&header, 1);
        made->setRequestHeaders(list);
        return made;
    }
    Atom window(const char* name) { return stringAtom(core.newStringUTF8(name)); }

    // Drains the request and stream queues and the messages until `done` or `limit`
    // passed.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            core.callInFrame(serverCode, [&] {
                player.urlRequests().processUrlRequests(false);
                player.urlStreamQueue().startQueued();
                if (vello::PolicyFileManager* policyFiles = player.policyFileManager())
                    policyFiles->service();
                player.messageManager().processMessages(1e12);
            });
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Lets what is under way settle.
    void settle()
    {
        pump([] { return false; }, std::chrono::seconds(1));
    }
    int hits(const std::string& key) { return std::atoi(fetch(server.port(), "/count/" + key + "?peek=1").c_str()); }

    vello::test::LocalHttpServer server;
    vello::test::TestSecurityContexts contexts{player};
    PlayerCodeContext* serverCode = nullptr;
    PlayerCodeContext* runtimeCode = nullptr;
    PlayerCodeContext* trustedCode = nullptr;
    PlayerCodeContext* calloutCode = nullptr;
    SchemeCallout* callout = nullptr;
    Gelmo::GCRoot m_ownRoot{gc(), &serverCode, sizeof(void*) * 5};
};

TEST_F(NavigationTest, NavigationRefusesInItsOrder)
{
    const std::string caller = server.url("/movie.swf");
    const std::string page = server.url("/page.html");
    URLRequestObject* const signed_ = request(page);
    signed_->set_digest(str("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(navigate(serverCode, nullObjectAtom), "TypeError Error #2007: Parameter request must be non-null.");
    EXPECT_EQ(navigate(serverCode, signed_->atom()),
              "IOError Error #2042: The digest property is not supported by this load operation.");
    EXPECT_EQ(navigate(serverCode, request(page)->atom()),
              "SecurityError Error #2193: Security sandbox violation: navigateToURL: " + caller + " cannot access "
                  + page + ".")
        << "remote content navigates only upon a user's action";

    player.security().m_networkingMode = kNetworkingInternal;
    EXPECT_EQ(navigate(serverCode, request(page)->atom()),
              "SecurityError Error #2146: Security sandbox violation: " + caller
                  + " cannot call navigateToURL because the HTML/container parameter allowNetworking has the value "
                    "internal.");
    player.security().m_networkingMode = 0;

    // The filter's refusal of a port names the port and the protocol of the target.
    callout->answer = vello::kUrlPortRefused;
    EXPECT_EQ(navigate(calloutCode, request("https://127.0.0.1:8080/a")->atom()),
              "SecurityError Error #2156: Port 8080 may not be accessed using protocol https. Calling SWF was "
              "http://ports.runtime.example/runtime.swf.");
    EXPECT_TRUE(player.navigations.empty());
    EXPECT_EQ(player.urlRequests().queueHead(), nullptr);
}

TEST_F(NavigationTest, ScriptingSchemesNeedScriptAccessToThePage)
{
    // Runtime content may navigate to any scheme: what it may not is script the page.
    player.security().m_scriptAccess = kScriptAccessNever;
    const std::string caller = "http://shell.runtime.example/runtime.swf";
    auto scripting = [&](const char* target) {
        return "SecurityError Error #2051: Security sandbox violation: " + caller
               + " cannot evaluate scripting URLs within <unknown> (allowScriptAccess is never). Attempted URL was "
               + target + ".";
    };
    struct Row {
        const char* target;
        const char* window;
        std::string expected;
    };
    const Row rows[] = {
        {"AsFunction:go", nullptr,
         "SecurityError Error #2157: Rejecting URL AsFunction:go because the 'asfunction:' protocol may only be used "
         "for link targets, not for networking APIs."},
        {"javascript:go()", nullptr, scripting("javascript:go()")},
        {"VBScript:go", "_blank", scripting("VBScript:go")},
        {"data:text/html,x", nullptr, scripting("data:text/html,x")},
        {"script:go", nullptr, scripting("script:go")},
        {"x-script:go", nullptr, scripting("x-script:go")},
        {"http://127.0.0.1/a", "_SELF",
         "SecurityError Error #2137: Security sandbox violation: " + caller
             + " cannot navigate window _SELF within <unknown> (allowScriptAccess is never). Attempted URL was "
               "http://127.0.0.1/a."},
        {"mailto:someone@example.org", nullptr, ""},
        {"http://127.0.0.1/b", nullptr, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        EXPECT_EQ(navigate(runtimeCode, request(row.target)->atom(), row.window ? window(row.window) : nullObjectAtom),
                  row.expected);
    }
    // Both accepted ones went to the queue for "_blank", where the later replaced the
    // earlier.
    vello::URLRequest* const queued = player.urlRequests().queueHead();
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->next, nullptr);
    EXPECT_EQ(queued->url, "http://127.0.0.1/b");
    EXPECT_EQ(queued->target, "_blank");
}

TEST_F(NavigationTest, AnAcceptedNavigationReachesTheHostOnce)
{
    const std::string page = server.url("/count/page?x=1");
    std::vector<std::string> log;
    platform::HeadlessConfig config;
    config.log = [&](const std::string& line) { log.push_back(line); };
    platform::HeadlessBackend backend(config, platform::InputScript{});
    struct Delegate final : platform::ApplicationDelegate {
        std::function<void()> body;
        bool didFinishLaunching(platform::Application& application) override
        {
            body();
            application.terminate(0);
            return true;
        }
    };
    auto run = [&] {
        player.pointer().m_userEvent = true;
        EXPECT_EQ(navigate(serverCode, request(page)->atom()), "");
        player.pointer().m_userEvent = false;
        EXPECT_TRUE(player.navigations.empty()) << "the request waits for the frame";
        EXPECT_TRUE(pump([&] { return !player.navigations.empty(); }));
        settle();
    };
    EXPECT_EQ(platform::applicationMain(0, nullptr, backend, nullptr,
                                        [&](platform::Application&) {
                                            auto delegate = std::make_unique<Delegate>();
                                            delegate->body = run;
                                            return delegate;
                                        }),
              0);
    EXPECT_EQ(player.navigations, std::vector<std::string>{page});
    EXPECT_EQ(std::count(log.begin(), log.end(), "openURL " + page), 1);
    EXPECT_EQ(hits("page"), 0) << "the player itself loads nothing";
}

TEST_F(NavigationTest, ALocalTargetIsRefusedWhileLocalFilesMayNotBeRead)
{
    player.pointer().m_userEvent = true;
    player.localFileReadDisabled = true;
    EXPECT_EQ(navigate(trustedCode, request("file:///disk/page.html")->atom()),
              "IOError Error #2026: An error occurred navigating to the URL file:///disk/page.html.");
    player.localFileReadDisabled = false;
    EXPECT_EQ(navigate(trustedCode, request("file:///disk/page.html")->atom()), "");
    EXPECT_NE(player.urlRequests().queueHead(), nullptr);
}

TEST_F(NavigationTest, NavigationWithHeadersWaitsForItsDecision)
{
    // A movie of another site: the server's policy file grants no headers to it.
    player.pointer().m_userEvent = true;
    EXPECT_EQ(navigate(codeOf(&context), withHeader(request(server.url("/count/nav")))->atom()), "");
    EXPECT_EQ(player.urlRequests().queueHead(), nullptr);
    settle();
    EXPECT_TRUE(player.navigations.empty());
    // The server's own movie is granted at once.
    EXPECT_EQ(navigate(serverCode, withHeader(request(server.url("/count/nav")))->atom()), "");
    EXPECT_NE(player.urlRequests().queueHead(), nullptr);
}

TEST_F(NavigationTest, SendToURLReachesTheServerOnceAndDispatchesNothing)
{
    URLRequestObject* const signed_ = request(server.url("/count/never"));
    signed_->set_digest(str("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(send(serverCode, nullObjectAtom), "TypeError Error #2007: Parameter request must be non-null.");
    EXPECT_EQ(send(serverCode, signed_->atom()),
              "IOError Error #2042: The digest property is not supported by this load operation.");
    EXPECT_EQ(send(serverCode, request("mhtml:" + server.url("/count/never"))->atom()),
              "SecurityError Error #2147: Forbidden protocol in URL mhtml:" + server.url("/count/never") + ".");

    EXPECT_EQ(send(serverCode, request(server.url("/count/sent"))->atom()), "");
    EXPECT_FALSE(player.urlStreamQueue().empty());
    EXPECT_TRUE(pump([&] { return hits("sent") == 1; }));
    settle();
    EXPECT_EQ(hits("sent"), 1);
    EXPECT_EQ(hits("never"), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(NavigationTest, SendToURLWithHeadersWaitsForItsDecision)
{
    // Another site's movie: without headers its request goes; with them the policy file,
    // which grants it no headers, keeps it.
    PlayerCodeContext* const other = codeOf(&context);
    EXPECT_EQ(send(other, withHeader(request(server.url("/count/held")))->atom()), "");
    EXPECT_TRUE(player.urlStreamQueue().empty()) << "the stream waits for the decision";
    EXPECT_EQ(send(other, request(server.url("/count/plain"))->atom()), "");
    EXPECT_TRUE(pump([&] { return hits("plain") == 1; }));
    settle();
    EXPECT_EQ(hits("held"), 0);
    // The server's own movie is granted at once.
    EXPECT_EQ(send(serverCode, withHeader(request(server.url("/count/granted")))->atom()), "");
    EXPECT_FALSE(player.urlStreamQueue().empty());
    EXPECT_TRUE(pump([&] { return hits("granted") == 1; }));
}

} // namespace
} // namespace ovrik::test
