// The platform stream's network road over the HTTP transport, against a scripted server
// the test starts on 127.0.0.1: the request's headers on the wire, responses, redirects
// and challenges as the player's handlers see them, the time-out table, synchronous
// loads on the waiting thread, certificates, the proxy settings, a slow player's
// back-pressure, a stream that goes while its transfer runs, and the frame's sweep that
// cancels a load whose weakly held target object is gone.

#include "player/host/PlatformUrlStream.h"
#include "player/host/tests/RecordingStreamPlayer.h"
#include "player/objects/ScriptObject.h"

#include "net/http/ProxyServer.h"
#include "net/http/RequestHeaders.h"
#include "testsupport/LocalHttpServer.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vello {
namespace {

using Log = std::vector<std::string>;

using test::waitFor;

// Keeps the body bytes and the thread of each handler call besides the record.
class CollectingPlayer : public test::RecordingStreamPlayer {
public:
    using RecordingStreamPlayer::RecordingStreamPlayer;
    void onStreamData(URLStream& stream, const uint8_t* bytes, int32_t count) override
    {
        body.append(reinterpret_cast<const char*>(bytes), size_t(count));
        threads.push_back(std::this_thread::get_id());
        RecordingStreamPlayer::onStreamData(stream, bytes, count);
    }
    void onStreamFinished(URLStream& stream) override
    {
        threads.push_back(std::this_thread::get_id());
        RecordingStreamPlayer::onStreamFinished(stream);
    }
    // Runs of data calls as one entry of their total, as chunking is the network's.
    Log merged() const
    {
        Log out;
        for (const std::string& entry : log) {
            if (entry.rfind("data ", 0) == 0 && !out.empty() && out.back().rfind("data ", 0) == 0) {
                out.back() = "data " + std::to_string(std::stoi(out.back().substr(5)) + std::stoi(entry.substr(5)));
                continue;
            }
            out.push_back(entry);
        }
        // An empty data call ends some bodies; it says nothing of the response.
        std::erase(out, std::string("data 0"));
        return out;
    }
    std::string body;
    std::vector<std::thread::id> threads;
};

// Counts the restarts and sees the status while a redirect is decided.
class ProbedStream : public PlatformURLStream {
public:
    using PlatformURLStream::PlatformURLStream;
    bool onRedirect(int32_t status) override
    {
        statusAtRedirect = int32_t(m_httpStatus);
        return PlatformURLStream::onRedirect(status);
    }
    bool restartRequest(bool redirecting) override
    {
        ++restarts;
        return PlatformURLStream::restartRequest(redirecting);
    }
    // The base lets the response's headers go when the load ends.
    bool checkResponseUrl(const char* url) override
    {
        headers = m_responseHeaderText;
        return PlatformURLStream::checkResponseUrl(url);
    }
    std::string headers;
    int32_t statusAtRedirect = -1;
    int32_t restarts = 0;
};

class NetworkUrlStreamTest : public test::ScriptPlayerTest {
protected:
    NetworkUrlStreamTest()
    {
        m_player = std::make_unique<CollectingPlayer>(m_gc.get());
        player().makesTargets = false;
        m_contexts.emplace(player());
    }
    ~NetworkUrlStreamTest() override
    {
        m_contexts.reset();
        m_player.reset();
    }
    CollectingPlayer& player() { return static_cast<CollectingPlayer&>(ScriptPlayerTest::player()); }

    ProbedStream& open(const std::string& url, const std::function<void(UrlStreamRequest&)>& fill = {})
    {
        player().log.clear();
        player().body.clear();
        player().threads.clear();
        auto* const stream = new ProbedStream(&player());
        UrlStreamRequest request;
        request.url.setUrl(url.c_str(), UrlResolution::kUtf8Mode, false);
        if (fill)
            fill(request);
        stream->open(std::move(request));
        return *stream;
    }
    // Starts the load and delivers its messages until it has ended.
    void run(ProbedStream& stream)
    {
        stream.startLoad();
        EXPECT_TRUE(waitFor([&] {
            player().drainMessages();
            return stream.isClosedStream() && stream.idle.load();
        }));
    }
    SecurityHolder security(SecurityContext* context)
    {
        return std::make_unique<UrlStreamSecurity>(gc(), context, UrlStreamSecurity::kSameOrigin);
    }

    test::LocalHttpServer m_server;
    std::optional<test::TestSecurityContexts> m_contexts;
};

TEST_F(NetworkUrlStreamTest, RequestsCarryTheirHeadersOnTheWire)
{
    const uint8_t body[] = "a=1";
    struct Row {
        const char* name;
        std::function<void(UrlStreamRequest&)> fill;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Row rows[] = {
        {"a POST names its content type and joins repeated headers",
         [&](UrlStreamRequest& r) {
             r.body = body;
             r.bodyLength = 3;
             r.headers = "text/plain\r\nX-A: 1\r\nX-A: 2";
         },
         {"POST /echo", "Content-Type: text/plain", "X-A: 1, 2", "User-Agent: " + defaultUserAgent(),
          "x-vello-version: 10,2,153,1"},
         {}},
        {"a GET sends no content type", [](UrlStreamRequest& r) { r.headers = "text/plain\r\nX-A: 1\r\nX-A: 2"; },
         {"GET /echo", "X-A: 1, 2"}, {"Content-Type:"}},
        {"a remoting POST without header text is AMF",
         [&](UrlStreamRequest& r) {
             r.body = body;
             r.bodyLength = 3;
             r.kindFlags = URLStream::kRemoting;
         },
         {"Content-Type: application/x-amf"}, {}},
        {"a plain POST without header text is a form",
         [&](UrlStreamRequest& r) {
             r.body = body;
             r.bodyLength = 3;
         },
         {"Content-Type: application/x-www-form-urlencoded"}, {}},
        {"an http movie names itself as referrer",
         [&](UrlStreamRequest& r) { r.security = security(m_contexts->make(kSandboxRemote, 10, "h")); },
         {"Referer: http://h.example/movie.swf"}, {}},
        {"a local-file movie names no referrer, its own line neither",
         [&](UrlStreamRequest& r) {
             r.headers = "\r\nReferer: http://chosen.example/";
             r.security = security(m_contexts->make(kSandboxLocalWithFile, 10, "h"));
         },
         {}, {"Referer:"}},
        {"a secure movie names no referrer to a plain server",
         [&](UrlStreamRequest& r) { r.security = security(m_contexts->forUrl("https://s.example/movie.swf", 10)); },
         {}, {"Referer:"}},
        {"the application's own Referer line is sent",
         [&](UrlStreamRequest& r) {
             r.headers = "\r\nReferer: http://chosen.example/";
             r.security = security(m_contexts->make(kSandboxApplication, 10, "h"));
         },
         {"Referer: http://chosen.example/"}, {}},
        {"a user agent of the request", [](UrlStreamRequest& r) { r.userAgent = "Tester/1"; }, {"User-Agent: Tester/1"},
         {"QuenbyTarmo"}},
    };
    for (const Row& row : rows) {
        ProbedStream& stream = open(m_server.url("/echo"), row.fill);
        run(stream);
        const std::string& echoed = player().body;
        EXPECT_EQ(player().log.back(), "finished") << row.name;
        for (const std::string& line : row.present)
            EXPECT_NE(echoed.find(line), std::string::npos) << row.name << ": " << line << " in\n" << echoed;
        for (const std::string& line : row.absent)
            EXPECT_EQ(echoed.find(line), std::string::npos) << row.name << ": " << line << " in\n" << echoed;
    }
}

TEST_F(NetworkUrlStreamTest, ResponsesRedirectsAndChallengesReachThePlayerInOrder)
{
    struct Row {
        const char* name;
        std::string path;
        // What the request and then the opened stream are given.
        std::function<void(UrlStreamRequest&)> request;
        std::function<void(ProbedStream&)> stream;
        Log log;
        uint32_t status;
        const char* responseHeader = nullptr;
        int32_t restarts = 0;
        int32_t statusAtRedirect = -1;
    };
    const auto plain = [](UrlStreamRequest&) {};
    const auto as = [](ProbedStream&) {};
    const std::string echoTo = "/redirect/301?to=" + m_server.url("/bytes?size=40");
    const Row rows[] = {
        {"a body with its length", "/bytes?size=70000", plain, as, {"opened", "length 70000", "data 70000", "finished"}, 200},
        {"an error status delivers no body", "/status/404", plain, as, {"opened", "failed"}, 404, "X-Status: 404"},
        {"unless the stream takes every body", "/status/404",
         plain, [](ProbedStream& s) { s.m_bodyRegardlessOfStatus = true; },
         {"opened", "length 10", "data 10", "finished"}, 404},
        {"or its load kind is above 9", "/status/404", plain,
         [](ProbedStream& s) { s.m_loadKind = 10; },
         {"opened", "length 10", "data 10", "failed"}, 404},
        {"a chunked body with pauses", "/chunked?n=3&size=1000&pause=30", plain, as,
         {"opened", "length -1", "data 3000", "finished"}, 200},
        {"a body without a length", "/nolength?size=5000", plain, as, {"opened", "length -1", "data 5000", "finished"}, 200},
        {"a 301 is followed on the same stream", echoTo, plain, as, {"opened", "length 40", "data 40", "finished"}, 200,
         nullptr, 0, 301},
        {"a 302 not followed ends the load as the 302", "/redirect/302?to=/echo",
         [](UrlStreamRequest& r) { r.followRedirects = false; }, as, {"opened", "length 5", "failed"}, 302,
         "Location: /echo"},
        {"custom headers of a remote movie go to the redirect check", "/redirect/302?to=/bytes%3Fsize%3D8",
         [&](UrlStreamRequest& r) {
             r.headers = "\r\nX-Custom: 1";
             r.security = security(m_contexts->forUrl(m_server.url("/movie.swf").c_str(), 10));
         },
         as,
         {"opened", "length 8", "data 8", "finished"}, 200, nullptr, 1, 302},
        {"an application's custom headers follow like any redirect", "/redirect/302?to=/bytes%3Fsize%3D8",
         [&](UrlStreamRequest& r) {
             r.headers = "\r\nX-Custom: 1";
             r.security = security(m_contexts->make(kSandboxApplication, 10, "h"));
         },
         as,
         {"opened", "length 8", "data 8", "finished"}, 200, nullptr, 0, 302},
        {"a challenge is answered once with the stored credentials", "/auth",
         plain,
         [](ProbedStream& s) {
             s.m_userName = "user";
             s.m_password = "secret";
         },
         {"opened", "length 7", "data 7", "finished"}, 200},
        {"a second challenge ends as 401 with the server's headers", "/auth",
         plain,
         [](ProbedStream& s) {
             s.m_userName = "user";
             s.m_password = "wrong";
         },
         {"opened", "failed"}, 401, "X-Challenge: 1"},
        {"without the authenticate flag the challenge is cancelled at once", "/auth",
         [](UrlStreamRequest& r) { r.authenticate = false; },
         [](ProbedStream& s) {
             s.m_userName = "user";
             s.m_password = "secret";
         },
         {"opened", "failed"}, 401, "X-Challenge: 1"},
    };
    for (const Row& row : rows) {
        ProbedStream& stream = open(m_server.url(row.path), row.request);
        row.stream(stream);
        run(stream);
        EXPECT_EQ(player().merged(), row.log) << row.name;
        EXPECT_EQ(stream.m_httpStatus, row.status) << row.name;
        if (row.responseHeader) {
            EXPECT_NE(stream.headers.find(row.responseHeader), std::string::npos) << row.name << ": " << stream.headers;
        }
        EXPECT_EQ(stream.restarts, row.restarts) << row.name;
        EXPECT_EQ(stream.statusAtRedirect, row.statusAtRedirect) << row.name;
    }
}

TEST_F(NetworkUrlStreamTest, TheRequestUrlTheTimeOutAndTheFailuresOfATransfer)
{
    // A text that is no UTF-8 but ISO Latin 1 loads, its byte escaped.
    ProbedStream& latin = open(m_server.url("/echo/caf\xE9"));
    run(latin);
    EXPECT_EQ(player().body.rfind("GET /echo/caf%E9", 0), 0u) << player().body;

    // Nothing listens on the port of a server that went.
    int closedPort = 0;
    {
        const test::LocalHttpServer gone;
        closedPort = gone.port();
    }
    ProbedStream& refused = open("http://127.0.0.1:" + std::to_string(closedPort) + "/x");
    run(refused);
    EXPECT_EQ(player().log, Log({"opened", "failed"}));
    EXPECT_EQ(refused.getErrorCode(), TransferError::kCannotConnectToHost);

    struct Row {
        int32_t level;
        std::optional<double> idleMs;
        double seconds;
    };
    const Row rows[] = {{666, std::nullopt, 3600}, {667, 30'000, 3600}, {668, 30'000, 30},
                        {668, std::nullopt, 0},    {665, 30'000, 0},    {671, 1'500, 1.5}};
    for (const Row& row : rows) {
        player().version().m_descriptorApiLevel = row.level;
        ProbedStream& stream = open(m_server.url("/echo"), [&](UrlStreamRequest& r) {
            r.idleTimeout = row.idleMs.value_or(0);
            r.idleTimeoutGiven = row.idleMs.has_value();
        });
        ASSERT_EQ(stream.createRequest(m_server.url("/echo").c_str()), 0);
        EXPECT_EQ(stream.request().timeoutSeconds, row.seconds) << "level " << row.level;
        stream.abort();
    }
    player().drainMessages();
}

TEST_F(NetworkUrlStreamTest, SynchronousLoadsDeliverEveryMessageOnTheWaitingThread)
{
    for (const bool background : {false, true}) {
        ProbedStream& stream = open(m_server.url("/chunked?n=4&size=500&pause=20"),
                                    [](UrlStreamRequest& r) { r.synchronous = true; });
        std::thread::id waiting;
        const auto load = [&] {
            waiting = std::this_thread::get_id();
            // The final message is handled while the load counts as running: it finishes.
            EXPECT_TRUE(stream.startLoad());
        };
        if (background)
            std::thread(load).join();
        else
            load();
        EXPECT_EQ(player().merged(), Log({"opened", "length -1", "data 2000", "finished"}))
            << (background ? "background" : "main") << ", before the load returned";
        for (const std::thread::id thread : player().threads)
            EXPECT_EQ(thread, waiting) << (background ? "background" : "main");
        EXPECT_TRUE(stream.isClosedStream());
    }
}

TEST_F(NetworkUrlStreamTest, AnUntrustedCertificateFailsTheLoad)
{
    const auto folder = std::filesystem::temp_directory_path()
                        / ("tarmo-cert-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);
    const std::string cert = (folder / "cert.pem").string();
    const std::string key = (folder / "key.pem").string();
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key
                             + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "the openssl tool makes the certificate";
    {
        const test::LocalHttpServer secure({"--tls", cert, key});
        ProbedStream& stream = open(secure.url("/echo", true));
        run(stream);
        EXPECT_EQ(player().log, Log({"opened", "failed"}));
        EXPECT_EQ(stream.getErrorCode(), TransferError::kServerCertificateUntrusted);
    }
    std::filesystem::remove_all(folder);
}

TEST_F(NetworkUrlStreamTest, TheProxySettingsRouteLoadsAndExceptionsGoDirect)
{
    const test::LocalHttpServer proxy({"--proxy"});
    LinuxProxyServer proxies;
    ProxyServer::Settings settings;
    settings.httpEnabled = true;
    settings.httpHost = "127.0.0.1";
    settings.httpPort = proxy.port();
    settings.exceptions = {"LOCALHOST"};
    ProxyServer::setSettings(settings);
    ProxyServer::setProcessProxy(&proxies);

    // The proxy answers for the host itself: nothing is asked of the name.
    ProbedStream& routed = open("http://tarmo.invalid/x");
    run(routed);
    EXPECT_EQ(player().body, "proxied http://tarmo.invalid/x");

    ProbedStream& direct = open("http://localhost:" + std::to_string(m_server.port()) + "/echo");
    run(direct);
    EXPECT_EQ(player().body.rfind("GET /echo", 0), 0u) << player().body;
    ProxyServer::setProcessProxy(nullptr);
}

TEST_F(NetworkUrlStreamTest, ASlowPlayerPausesTheTransferAndAStreamThatGoesHearsNoMore)
{
    constexpr int32_t kSize = 4 << 20;
    ProbedStream& stream = open(m_server.url("/bytes?size=" + std::to_string(kSize)));
    ASSERT_TRUE(stream.startLoad());
    ASyncManager& queue = player().messageManager();
    int32_t most = 0;
    while (!stream.isClosedStream()) {
        most = std::max({most, stream.messagesQueued(), int32_t(queue.queuedCount())});
        queue.processMessages(0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_LE(most, PlatformURLStream::kMaxQueuedDataMessages + 1) << "four data messages and the response";
    EXPECT_EQ(player().merged(), Log({"opened", "length " + std::to_string(kSize), "data " + std::to_string(kSize),
                                      "finished"}));

    // A stream closed and deleted while its chunks still come: later events do nothing.
    ProbedStream& going = open(m_server.url("/chunked?n=20&size=100&pause=10"));
    ASSERT_TRUE(going.startLoad());
    ASSERT_TRUE(waitFor([&] {
        player().drainMessages();
        return !player().body.empty();
    }));
    going.abort();
    EXPECT_TRUE(waitFor([&] { return going.idle.load(); }));
    queue.reapClients(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    player().drainMessages();
    EXPECT_EQ(player().log.back(), "failed");
}

// Made out of line, so that no word of the test's frame keeps the target object alive for
// the collector's scan of the stack: a load into an object held only through a weak handle.
[[gnu::noinline]] ProbedStream* openForLostObject(CorePlayer& player, const std::string& url)
{
    auto* const stream = new ProbedStream(&player);
    UrlStreamRequest request;
    request.url.setUrl(url.c_str(), UrlResolution::kUtf8Mode, false);
    // The bare word: the request counts no reference to the object.
    request.target.setWord(uintptr_t(ScriptObject::create(player, 0)) | ScriptAtom::kObject);
    request.countedHandle = false;
    stream->open(std::move(request));
    return stream;
}

// Overwrites the stack below the caller's frame, where the maker's words were.
[[gnu::noinline]] void clobberStack()
{
    volatile uintptr_t words[256];
    for (auto& word : words)
        word = 0;
}

TEST_F(NetworkUrlStreamTest, TheFramesSweepCancelsALoadWhoseWeaklyHeldTargetIsGone)
{
    ASyncManager& queue = player().messageManager();
    ProbedStream* const stream = openForLostObject(player(), m_server.url("/slow?ms=5000"));
    clobberStack();
    const int32_t id = stream->clientId;
    ASSERT_TRUE(stream->startLoad());
    EXPECT_FALSE(stream->idle.load()) << "the transfer runs";
    ASSERT_NE(stream->asyncOwner(), nullptr);
    EXPECT_EQ(stream->asyncOwner()->displayObject(), nullptr) << "no movie is filled yet";

    player().log.clear();
    // While the object lives the load goes on.
    EXPECT_TRUE(stream->asyncOwner()->keepRunningFor(&player(), stream));
    queue.pollClientsOfPlayer(&player());
    EXPECT_FALSE(stream->isClosedStream());

    gc()->collect();
    ASSERT_FALSE(stream->asyncOwner()->keepRunningFor(&player(), stream)) << "the object was collected";
    queue.pollClientsOfPlayer(&player());
    EXPECT_TRUE(stream->isClosedStream());
    EXPECT_EQ(stream->asyncOwner(), nullptr) << "a closed stream is nobody's to sweep";
    EXPECT_TRUE(stream->idle.load()) << "the transfer was stopped";
    player().drainMessages();
    EXPECT_EQ(player().log, Log{}) << "quietly: the target had gone";
    queue.reapClients(&player());
    EXPECT_EQ(queue.findClosedClient(id), nullptr);
}

TEST_F(NetworkUrlStreamTest, ChunksThatComeWhileTheirMessageWaitsJoinItUpToTheLimit)
{
    constexpr int32_t kSize = 4 << 20;
    constexpr size_t kLimit = PlatformURLStream::kMaxGatheredBytes;
    ProbedStream& stream = open(m_server.url("/bytes?size=" + std::to_string(kSize)));
    ASSERT_TRUE(stream.startLoad());
    ASyncManager& queue = player().messageManager();
    // The player looks away: the chunks gather behind one data message, and the transfer
    // pauses short of the limit (a chunk is at most 64 KB).
    ASSERT_TRUE(waitFor([&] { return stream.gatheredBytes() > kLimit - 65'536; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(stream.gatheredBytes(), kLimit);
    EXPECT_EQ(stream.messagesQueued(), 1);
    EXPECT_LE(queue.queuedCount(), 2u) << "the response and one data message";

    // One delivery takes them all, and the transfer goes on to the end.
    player().drainMessages();
    ASSERT_GE(player().log.size(), 2u);
    EXPECT_EQ(player().log[0], "opened");
    const auto firstData = std::find_if(player().log.begin(), player().log.end(),
                                        [](const std::string& entry) { return entry.rfind("data ", 0) == 0; });
    ASSERT_NE(firstData, player().log.end());
    EXPECT_GT(std::stoul(firstData->substr(5)), kLimit - 65'536) << *firstData;
    EXPECT_TRUE(waitFor([&] {
        player().drainMessages();
        return stream.isClosedStream() && stream.idle.load();
    }));
    EXPECT_EQ(player().merged(), Log({"opened", "length " + std::to_string(kSize), "data " + std::to_string(kSize),
                                      "finished"}));
    ASSERT_EQ(player().body.size(), size_t(kSize));
    size_t wrong = 0;
    for (size_t i = 0; i < player().body.size(); ++i)
        wrong += uint8_t(player().body[i]) != uint8_t(i);
    EXPECT_EQ(wrong, 0u) << "the bytes come in order";
}

} // namespace
} // namespace vello
