// The request side of HTTP: the header set a stream's request goes out with (one table
// over its rules), the proxy settings and their query, and the small request object
// against a scripted server the test starts on 127.0.0.1.

#include "net/http/PlatformHttpRequest.h"
#include "net/http/ProxyServer.h"
#include "net/http/RequestHeaders.h"
#include "platform/SocketStream.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/TestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vello {
namespace {

std::string shown(const HttpHeaderFields& fields)
{
    std::string text;
    for (const auto& [name, value] : fields.fields())
        text += name + ": " + value + "\n";
    return text;
}

TEST(RequestHeadersTest, TheHeaderSetFollowsTheRequestsTextFlagsAndContext)
{
    struct Row {
        const char* name;
        RequestHeaderInput input;
        std::string fields;
        CachePolicy policy = CachePolicy::UseProtocol;
    };
    const std::string tail = "User-Agent: " + defaultUserAgent() + "\nx-vello-version: 10,2,153,1\n";
    const auto input = [](auto fill) {
        RequestHeaderInput made;
        made.requestUrl = "http://server.example/data";
        fill(made);
        return made;
    };
    const Row rows[] = {
        {"a POST's content type and one joined field", input([](RequestHeaderInput& i) {
             i.headerText = "text/plain\r\nX-A: 1\r\nX-A: 2";
             i.hasPostData = true;
         }),
         "Content-Type: text/plain\nX-A: 1, 2\n" + tail},
        {"a GET names no content type", input([](RequestHeaderInput& i) { i.headerText = "text/plain\r\nX-A: 1\r\nX-A: 2"; }),
         "X-A: 1, 2\n" + tail},
        {"unless the flag asks for it", input([](RequestHeaderInput& i) {
             i.headerText = "text/plain\n\nX-B:   spaced";
             i.contentTypeWithoutBody = true;
         }),
         "Content-Type: text/plain\nX-B: spaced\n" + tail},
        {"lines without a colon are dropped and no value carries a line end",
         input([](RequestHeaderInput& i) { i.headerText = "\r\nnot a header\rX-C: a\r\r\nX-D: b\n"; }),
         "X-C: a\nX-D: b\n" + tail},
        {"an AMF body", input([](RequestHeaderInput& i) {
             i.hasPostData = true;
             i.amfBody = true;
         }),
         "Content-Type: application/x-amf\n" + tail},
        {"a form body", input([](RequestHeaderInput& i) { i.hasPostData = true; }),
         "Content-Type: application/x-www-form-urlencoded\n" + tail},
        {"a Range asks for a reload", input([](RequestHeaderInput& i) { i.headerText = "\r\nRange: bytes=0-9"; }),
         "Range: bytes=0-9\n" + tail, CachePolicy::ReloadIgnoringCache},
        {"so does a conditional header in any case",
         input([](RequestHeaderInput& i) { i.headerText = "\r\nif-none-match: x"; }), "if-none-match: x\n" + tail,
         CachePolicy::ReloadIgnoringCache},
        {"unless the cache is off anyway", input([](RequestHeaderInput& i) { i.useCache = false; }), tail,
         CachePolicy::ReloadIgnoringCache},
        {"a local movie names no referrer, its own line neither", input([](RequestHeaderInput& i) {
             i.headerText = "\r\nReferer: http://chosen/";
             i.hasContext = true;
             i.contextUrl = "file:///movie.swf";
         }),
         tail},
        {"an allowed context's own Referer line, the last one", input([](RequestHeaderInput& i) {
             i.headerText = "\r\nReferer: http://first/\r\nReferer: http://chosen/";
             i.hasContext = true;
             i.contextUrl = "app:/movie.swf";
             i.calloutAllowsReferer = true;
         }),
         tail.substr(0, tail.find('\n') + 1) + "Referer: http://chosen/\n" + tail.substr(tail.find('\n') + 1)},
        {"an https movie to an http server", input([](RequestHeaderInput& i) {
             i.hasContext = true;
             i.contextUrl = "https://secure.example/movie.swf";
         }),
         tail},
        {"an http movie to an https server names itself", input([](RequestHeaderInput& i) {
             i.requestUrl = "https://server.example/data";
             i.hasContext = true;
             i.contextUrl = "http://plain.example/movie.swf";
         }),
         tail.substr(0, tail.find('\n') + 1) + "Referer: http://plain.example/movie.swf\n" + tail.substr(tail.find('\n') + 1)},
        {"no context, no referrer", input([](RequestHeaderInput& i) { i.headerText = "\r\nReferer: http://chosen/"; }),
         tail},
        {"a user agent of its own", input([](RequestHeaderInput& i) { i.userAgent = "Tester/1"; }),
         "User-Agent: Tester/1\nx-vello-version: 10,2,153,1\n"},
        {"line ends inside a user agent or a referrer add no header line", input([](RequestHeaderInput& i) {
             i.userAgent = "Tester/1\r\nX-Injected: 1";
             i.hasContext = true;
             i.contextUrl = "http://movie/\nX-Other: 2";
         }),
         "User-Agent: Tester/1X-Injected: 1\nReferer: http://movie/X-Other: 2\nx-vello-version: 10,2,153,1\n"},
    };
    for (const Row& row : rows) {
        HttpHeaderFields fields;
        EXPECT_EQ(buildRequestHeaders(row.input, fields), row.policy) << row.name;
        EXPECT_EQ(shown(fields), row.fields) << row.name;
    }
}

TEST(ProxyServerTest, TheSettingsAnswerPerSchemeAndHostAndComeFromTheEnvironment)
{
    LinuxProxyServer proxies;
    EXPECT_EQ(proxies.startMonitoring(&ProxyServer::settingsChanged), ProxyServer::kMonitoringNotSupported);
    struct Row {
        const char* name;
        ProxyServer::Settings settings;
        const char* host;
        bool secure;
        bool answers;
        std::string proxyHost;
        int32_t proxyPort;
    };
    ProxyServer::Settings both;
    both.httpEnabled = true;
    both.httpHost = "proxy.example";
    both.httpPort = 3128;
    both.httpsEnabled = true;
    both.httpsHost = "secure-proxy.example";
    both.httpsPort = 8443;
    both.exceptions = {"Direct.Example"};
    ProxyServer::Settings noPort = both;
    noPort.httpPort = 0;
    const Row rows[] = {
        {"nothing configured", {}, "a.example", false, false, "untouched", -5},
        {"nothing configured, secure", {}, "a.example", true, false, "untouched", -5},
        {"the HTTP proxy", both, "a.example", false, true, "proxy.example", 3128},
        {"the HTTPS proxy", both, "a.example", true, true, "secure-proxy.example", 8443},
        {"an exception in another case", both, "DIRECT.example", false, false, "untouched", -5},
        {"only whole names are exceptions", both, "sub.direct.example", false, true, "proxy.example", 3128},
        {"a proxy on port 0", noPort, "a.example", false, false, "untouched", -5},
    };
    for (const Row& row : rows) {
        ProxyServer::setSettings(row.settings);
        std::string host = "untouched";
        int32_t port = -5;
        EXPECT_EQ(proxies.getProxy(row.host, 80, row.secure, host, port), row.answers) << row.name;
        EXPECT_EQ(host, row.proxyHost) << row.name;
        EXPECT_EQ(port, row.proxyPort) << row.name;
    }

    const std::map<std::string, std::string> environment = {
        {"http_proxy", "http://user:pw@proxy.example:3128/"},
        {"HTTPS_PROXY", "secure.example"},
        {"no_proxy", "localhost, intranet.example"},
    };
    const ProxyServer::Settings read = LinuxProxyServer::settingsFromEnvironment([&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
    EXPECT_TRUE(read.httpEnabled);
    EXPECT_EQ(read.httpHost, "proxy.example");
    EXPECT_EQ(read.httpPort, 3128);
    EXPECT_TRUE(read.httpsEnabled);
    EXPECT_EQ(read.httpsHost, "secure.example");
    EXPECT_EQ(read.httpsPort, 80);
    EXPECT_EQ(read.exceptions, (std::vector<std::string>{"localhost", "intranet.example"}));
    const ProxyServer::Settings upper = LinuxProxyServer::settingsFromEnvironment(
        [](const char* name) -> const char* { return std::string(name) == "HTTP_PROXY" ? "evil.example:1" : nullptr; });
    EXPECT_FALSE(upper.httpEnabled) << "the upper-case HTTP_PROXY is not read";
}

TEST(PlatformHttpRequestTest, MessagesResponsesAndTheSynchronousPost)
{
    const test::LocalHttpServer server;
    PlatformHttpRequest request;
    ASSERT_TRUE(request.setServer("127.0.0.1", server.port(), false));
    EXPECT_FALSE(request.prepare("/echo", "text/plain\r\nX-Empty:", 0, "GET")) << "an empty value fails the request";
    EXPECT_FALSE(request.prepare("/echo", "text/plain\r\nX-Caf\xC3\xA9: 1", 0, "GET")) << "not ASCII";
    EXPECT_FALSE(request.createMessage("no-host", nullptr, 0, "GET")) << "no network location";
    EXPECT_EQ(request.startStreamed(), 1) << "nothing to send";

    // A streamed POST: its fixed header set, its body, the response collected as text.
    ASSERT_TRUE(request.setServer("127.0.0.1", server.port(), false));
    ASSERT_TRUE(request.prepare("/echo", "text/plain\r\nX-A: 1\r\nX-A:  2", 5, "POST"));
    request.appendBody(reinterpret_cast<const uint8_t*>("hel"), 3);
    request.appendBody(reinterpret_cast<const uint8_t*>("lo!!"), 4);
    ASSERT_EQ(request.startStreamed(), 0);
    for (int waited = 0; waited < 10'000 && !request.done(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(request.statusCode(), 200);
    const std::string echoed = request.responseBody();
    const std::string agent = "User-Agent: " + defaultUserAgent();
    for (const char* line : {"POST /echo", "Connection: Close", agent.c_str(),
                             "x-vello-version: 10,2,153,1", "Accept-Types: text/*", "Content-Type: text/plain",
                             "X-A: 2", "Content-Length: 5"})
        EXPECT_NE(echoed.find(line), std::string::npos) << line << " in\n" << echoed;
    EXPECT_EQ(echoed.find("X-A: 1"), std::string::npos) << "a later line replaces an earlier one";
    EXPECT_EQ(echoed.substr(echoed.size() - 5), "hello") << "the body stops at its declared length";
    EXPECT_GE(request.getBytesWritten(), 5);
    EXPECT_NE(request.responseHeaders().find("Content-Type: text/plain\r\n"), std::string::npos);
    request.close();

    // Bodies of whole kilobytes and not; a redirect and a challenge are kept as the
    // response without their bodies.
    struct Row {
        std::string path;
        int32_t status;
        size_t bodyLength;
        const char* location;
    };
    const Row rows[] = {{"/bytes?size=3072", 200, 3072, ""},
                        {"/bytes?size=3077", 200, 3077, ""},
                        {"/redirect/302?to=/elsewhere", 302, 0, "/elsewhere"},
                        {"/auth", 401, 0, ""},
                        {"/status/404", 404, 10, ""}};
    for (const Row& row : rows) {
        PlatformHttpRequest streamed;
        streamed.setServer("127.0.0.1", server.port(), false);
        ASSERT_TRUE(streamed.prepare(row.path.c_str(), nullptr, 0, "GET"));
        ASSERT_EQ(streamed.startStreamed(), 0);
        for (int waited = 0; waited < 10'000 && !streamed.done(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(streamed.statusCode(), row.status) << row.path;
        EXPECT_EQ(streamed.responseBody().size(), row.bodyLength) << row.path;
        EXPECT_EQ(streamed.location(), row.location) << row.path;
    }

    // One synchronous POST read back in pieces.
    PlatformHttpRequest posting;
    const uint8_t body[] = "payload";
    ASSERT_TRUE(posting.postSync("127.0.0.1", "/echo", server.port(), body, 7, false, "application/octet-stream"));
    std::string answer;
    uint8_t buffer[16];
    for (int32_t read = 0; (read = posting.read(buffer, sizeof buffer)) > 0;)
        answer.append(reinterpret_cast<const char*>(buffer), size_t(read));
    EXPECT_EQ(answer.rfind("POST /echo", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-Type: application/octet-stream"), std::string::npos);
    EXPECT_EQ(answer.substr(answer.size() - 7), "payload");
    EXPECT_FALSE(posting.postSync("127.0.0.1", "/echo", 1, body, 7, false, nullptr)) << "nothing listens";
}

// Runs one streamed GET to the end; false when it could not start.
bool fetch(PlatformHttpRequest& request, int port, const char* path)
{
    if (!request.setServer("127.0.0.1", port, false) || !request.prepare(path, nullptr, 0, "GET")
        || request.startStreamed() != 0)
        return false;
    for (int waited = 0; waited < 10'000 && !request.done(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return request.done();
}

// What an upload reads back: the status (0 until known, -1 after a failed stream, a
// Continue replaced by the status after it) and whether stored cookies go out.
TEST(PlatformHttpRequestTest, TheStatusAndTheCookieFlag)
{
    const test::LocalHttpServer server;
    PlatformHttpRequest fresh;
    EXPECT_EQ(fresh.statusCode(), 0);

    PlatformHttpRequest setter;
    ASSERT_TRUE(fetch(setter, server.port(), "/cookie?set=flavour=oat"));
    ASSERT_EQ(setter.statusCode(), 200);
    struct Row {
        bool manage;
        bool carries;
    };
    for (const Row row : {Row{false, false}, Row{true, true}}) {
        PlatformHttpRequest request;
        request.setManageCookies(row.manage);
        ASSERT_TRUE(fetch(request, server.port(), "/echo"));
        EXPECT_EQ(request.responseBody().find("Cookie: flavour=oat") != std::string::npos, row.carries)
            << (row.manage ? "managed" : "unmanaged") << "\n" << request.responseBody();
    }

    PlatformHttpRequest continued;
    ASSERT_TRUE(fetch(continued, server.port(), "/continue?ms=50"));
    EXPECT_EQ(continued.statusCode(), 201) << "the status line after the Continue";

    PlatformHttpRequest failed;
    ASSERT_TRUE(fetch(failed, 1, "/echo"));
    EXPECT_EQ(failed.statusCode(), -1) << "nothing listens on port 1";
}

// The process's extra trust anchors reach the HTTP transport too: a server whose
// certificate our own authority signed is refused until the authority is trusted.
TEST(PlatformHttpRequestTest, TheExtraTrustAnchorsLetATestAuthorityIn)
{
    test::TestCertificates certificates;
    ASSERT_TRUE(certificates.make()) << "the openssl tool makes the certificates";
    const test::LocalHttpServer server({"--tls", certificates.file("trusted.pem"), certificates.file("trusted.key")});
    const auto fetchSecure = [&](PlatformHttpRequest& request) {
        if (!request.setServer("127.0.0.1", server.port(), true) || !request.prepare("/echo", nullptr, 0, "GET")
            || request.startStreamed() != 0)
            return false;
        for (int waited = 0; waited < 10'000 && !request.done(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return request.done();
    };
    PlatformHttpRequest untrusted;
    ASSERT_TRUE(fetchSecure(untrusted));
    EXPECT_EQ(untrusted.statusCode(), -1);
    platform::setExtraTrustAnchors(certificates.file("ca.pem"));
    PlatformHttpRequest trusted;
    ASSERT_TRUE(fetchSecure(trusted));
    EXPECT_EQ(trusted.statusCode(), 200);
    platform::setExtraTrustAnchors("");
}

TEST(PlatformHttpRequestTest, TheContinueRuleAndTheBusyGuard)
{
    const auto status = [](int32_t before, const char* chunk) {
        return PlatformHttpRequest::statusAfterContinue(before, reinterpret_cast<const uint8_t*>(chunk),
                                                        std::char_traits<char>::length(chunk));
    };
    EXPECT_EQ(status(100, "HTTP/1.1 200 OK\r\n"), 200);
    EXPECT_EQ(status(200, "HTTP/1.1 404 No\r\n"), 200) << "only after a Continue";
    EXPECT_EQ(status(100, "<html>body</html>"), 100);
    EXPECT_EQ(status(100, "HTTP/1.1 2"), 100) << "shorter than a status line";

    Gelmo::CriticalSection section;
    uint8_t busy = 0;
    HttpBusyGuard first(&section, &busy);
    EXPECT_EQ(busy, 1);
    std::thread other([&] {
        HttpBusyGuard second(&section, &busy);
        second.release();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(busy, 1) << "the other user waits";
    first.release();
    other.join();
    EXPECT_EQ(busy, 0);
}

} // namespace
} // namespace vello
