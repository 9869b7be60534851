// The URL stream's own rules: the method and body a request settles on and keeps through
// a redirect, the targets it makes by kind, and, through a player that writes down what
// it is made to do, the response-URL, redirect and sandbox checks, the policy decisions
// it waits for and the older engine's loader events.

#include "player/host/tests/RecordingStreamPlayer.h"

#include "player/movie/MovieClipLoader.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "testsupport/FedUrlStream.h"

#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vello {
namespace {

using Log = std::vector<std::string>;

std::vector<uint8_t> sampleMovie()
{
    swfgen::Movie movie;
    movie.version = 10;
    movie.timeline.add(swfgen::tags::fileAttributes(0));
    movie.timeline.showFrame();
    return movie.build();
}

class UrlStreamTest : public test::ScriptPlayerTest {
protected:
    UrlStreamTest()
    {
        m_player = std::make_unique<test::RecordingStreamPlayer>(m_gc.get());
        m_contexts.emplace(player());
    }
    ~UrlStreamTest() override
    {
        m_contexts.reset();
        m_player.reset();
    }
    test::RecordingStreamPlayer& player() { return static_cast<test::RecordingStreamPlayer&>(ScriptPlayerTest::player()); }

    // A stream of the test, opened with what `fill` sets and started (it only opens);
    // the queue owns it.
    test::FedUrlStream& start(const std::function<void(UrlStreamRequest&)>& fill)
    {
        auto* const stream = new test::FedUrlStream(&player());
        UrlStreamRequest request;
        request.url.resolveRelative("http://h.example/a.swf", nullptr, false);
        fill(request);
        stream->open(std::move(request));
        stream->startLoad();
        return *stream;
    }
    SecurityHolder security(int32_t sandbox, int32_t mode)
    {
        return std::make_unique<UrlStreamSecurity>(gc(), m_contexts->make(sandbox, 10, "h"), mode);
    }
    static ScriptAtom level(int32_t number)
    {
        ScriptAtom atom;
        atom.setWord(uintptr_t(uint32_t(number) << 3));
        return atom;
    }

    std::optional<test::TestSecurityContexts> m_contexts;
};

TEST_F(UrlStreamTest, MethodsAndBodiesAtOpeningAndThroughRedirects)
{
    const uint8_t body[] = "abcdef";
    struct Row {
        const char* name;
        const char* method;
        bool withBody;
        uint32_t length;
        int32_t descriptorLevel;
        const char* opened;
        size_t openedBody;
        int32_t redirect;
        bool followed;
        const char* redirected;
        size_t redirectedBody;
    };
    const Row rows[] = {
        {"a GET keeps no body", "get", true, 3, 659, "GET", 0, 301, true, "GET", 0},
        {"no method and no length is a GET", nullptr, false, 0, 659, "GET", 0, 302, true, "GET", 0},
        {"no method, a body text without length", nullptr, true, 0, 659, "GET", 6, 302, true, "GET", 0},
        {"no method with a length is a POST", nullptr, true, 3, 659, "POST", 3, 302, true, "GET", 0},
        {"a POST without body below level 668 is a GET", "POST", false, 0, 667, "GET", 0, 302, true, "GET", 0},
        {"a POST without body at level 668 stays", "post", false, 0, 668, "POST", 0, 303, true, "GET", 0},
        {"a POST with a length stays", "POST", true, 3, 659, "POST", 3, 302, true, "GET", 0},
        {"a POST is not redirected with 307", "POST", true, 3, 659, "POST", 3, 307, false, "POST", 3},
        {"a HEAD loses its body", "HEAD", true, 2, 659, "HEAD", 2, 302, true, "HEAD", 0},
        {"another method is kept and not redirected", "PUT", true, 2, 659, "PUT", 2, 302, false, "PUT", 2},
    };
    for (const Row& row : rows) {
        player().version().m_descriptorApiLevel = row.descriptorLevel;
        test::FedUrlStream& stream = start([&](UrlStreamRequest& request) {
            request.method = row.method;
            request.body = row.withBody ? body : nullptr;
            request.bodyLength = row.length;
        });
        EXPECT_EQ(stream.m_method, row.opened) << row.name;
        EXPECT_EQ(stream.m_body.size(), row.openedBody) << row.name;
        EXPECT_EQ(stream.onRedirect(row.redirect), row.followed) << row.name;
        EXPECT_EQ(stream.m_method, row.redirected) << row.name;
        EXPECT_EQ(stream.m_body.size(), row.redirectedBody) << row.name;
        stream.abort();
    }
}

TEST_F(UrlStreamTest, TargetsByKindInTheStreamsOrder)
{
    std::vector<uint32_t> asked;
    // Only a load into a clip still asks the seam.
    player().loading().m_loading.newLoadTarget = [&](uint32_t kind, const ScriptAtom&) {
        asked.push_back(kind);
        return nullptr;
    };
    ScriptObject* const object = player().newScriptObject();
    ScriptAtom objectAtom;
    objectAtom.setWord(uintptr_t(object) | ScriptAtom::kObject);
    ScriptPlayer* const root = player().movieLoading().levelTarget(0);
    struct Row {
        const char* name;
        uint32_t flags;
        ScriptAtom target;
        std::vector<uint32_t> asked;
        const char* loader;
        bool levelTwo;
        bool dataLoad;
        bool rootMovie;
        bool levelZero;
    };
    const Row rows[] = {
        {"debugger information before the root", URLStream::kDebugInfo | URLStream::kRootMovie, level(2), {},
         "debug information", false, true, false, false},
        {"the root movie itself", URLStream::kRootMovie | URLStream::kDataLoad, level(2), {}, "", false, false, true,
         false},
        {"a stream file before the loaders", URLStream::kNetStreamFile | URLStream::kApplicationLoader, level(2), {},
         "stream file", false, true, false, false},
        {"the second application kind first", URLStream::kApplicationLoaderSecond | URLStream::kApplicationLoader,
         level(2), {}, "application 0", false, false, false, false},
        {"the first application kind", URLStream::kApplicationLoader | URLStream::kPolicyFile, level(2), {},
         "application 1", false, false, false, false},
        {"a data load before the policy file", URLStream::kDataLoad | URLStream::kPolicyFile, objectAtom, {}, "",
         false, true, false, false},
        {"a policy file", URLStream::kPolicyFile, level(2), {}, "policy file", false, false, false, false},
        {"a movie for a level", URLStream::kLevelMovie, level(2), {}, "", true, false, false, false},
        {"a level by its number", 0, level(2), {}, "", true, false, false, false},
        {"a clip by its path", 0, ScriptAtom(), {0}, "", false, false, false, false},
        {"level 0 without a kind", 0, level(0), {}, "", false, false, true, true},
    };
    // Which loader a movie is.
    auto loaderKind = [](ScriptPlayer* movie) -> std::string {
        if (auto* application = dynamic_cast<ApplicationLoader*>(movie))
            return "application " + std::to_string(application->applicationFlag);
        if (dynamic_cast<DebugInfoLoader*>(movie))
            return "debug information";
        if (dynamic_cast<NetStreamFileLoader*>(movie))
            return "stream file";
        if (dynamic_cast<PolicyFileLoader*>(movie))
            return "policy file";
        return "";
    };
    for (const Row& row : rows) {
        asked.clear();
        if (row.levelZero) {
            // Before it starts (and makes its target) a load into level 0 replaces the root.
            auto* const fresh = new test::FedUrlStream(&player());
            UrlStreamRequest request;
            request.target.setWord(row.target.word());
            fresh->open(std::move(request));
            EXPECT_TRUE(fresh->loadsIntoLevelZero()) << row.name;
            fresh->abort();
        }
        test::FedUrlStream& stream = start([&](UrlStreamRequest& request) {
            request.kindFlags = row.flags;
            request.target.setWord(row.target.word());
        });
        EXPECT_EQ(asked, row.asked) << row.name;
        ScriptPlayer* const movie = stream.targetPlayer();
        EXPECT_EQ(loaderKind(movie), row.loader) << row.name;
        EXPECT_EQ(movie != nullptr && movie->depth == 2 && movie != root, row.levelTwo) << row.name;
        EXPECT_EQ(movie != nullptr && movie->loadTarget.word() == row.target.word() && movie != root, row.dataLoad)
            << row.name;
        EXPECT_EQ(movie == root, row.rootMovie) << row.name;
        EXPECT_FALSE(stream.loadsIntoLevelZero()) << row.name << ": a target exists or a kind is set";
        if (movie) {
            EXPECT_TRUE(movie->loadedByStream) << row.name;
            EXPECT_EQ(movie->streamClientId, stream.clientId) << row.name;
            EXPECT_EQ(movie->requestedUrl, "http://h.example/a.swf") << row.name;
        }
        stream.abort();
    }
}

TEST_F(UrlStreamTest, ResponsesRedirectsDecisionsAndLoaderEventsInOrder)
{
    const std::vector<uint8_t> movieBytes = sampleMovie();
    std::vector<SecurityCallbackData*> decisions;
    player().m_onSecureLoad = [&](SecurityCallbackData& decision) {
        player().log.push_back("decision " + decision.m_targetUrl + " " + decision.m_hookTarget + " "
                               + std::to_string(decision.m_value) + (decision.m_flags[0] ? " redirect" : ""));
        decisions.push_back(&decision);
    };
    bool localFilesDisabled = false;
    player().m_localFilesDisabled = [&](const SecurityContext*) { return localFilesDisabled; };
    ScriptObject* const xml = player().newScriptObject();
    xml->setType(MovieLoading::kXmlDocumentType);
    ScriptAtom xmlAtom;
    xmlAtom.setWord(uintptr_t(xml) | ScriptAtom::kObject);
    ScriptObject* const loaderObject = player().newScriptObject();
    // Each row loads into a level of its own.
    int32_t rowLevel = 1;
    const auto withLoader = [&](UrlStreamRequest& request) {
        request.target.setWord(level(rowLevel).word());
        request.loader = std::make_unique<MovieClipLoader>(gc(), loaderObject);
        request.loader->m_level = rowLevel;
    };
    const auto feedMovie = [&](test::FedUrlStream& stream) {
        stream.setLength(int32_t(movieBytes.size()));
        stream.writeData(movieBytes.data(), int32_t(movieBytes.size()));
    };
    const std::string size = std::to_string(movieBytes.size());
    struct Row {
        const char* name;
        std::function<void(UrlStreamRequest&)> request;
        std::function<void(test::FedUrlStream&)> drive;
        Log log;
        std::string targetUrl;
    };
    const Row rows[] = {
        {"a wrapped response URL is checked as the URL it wraps",
         [&](UrlStreamRequest& request) { request.target.setWord(level(rowLevel).word()); },
         [&](test::FedUrlStream& stream) { EXPECT_TRUE(stream.checkResponseUrl("mhtml:http://h.example/a.swf!x")); },
         {"opened"}, "http://h.example/a.swf"},
        {"a response URL that climbs is refused whatever its host",
         [&](UrlStreamRequest& request) { request.target.setWord(level(rowLevel).word()); },
         [&](test::FedUrlStream& stream) { EXPECT_FALSE(stream.checkResponseUrl("http://other.example/a/../../b.swf")); },
         {"opened", "host hook http://other.example/a/../../b.swf ", "failed"}, ""},
        {"a script URL answering a same-origin load is refused",
         [&](UrlStreamRequest& request) {
             request.target.setWord(level(rowLevel).word());
             request.security = security(kSandboxRemote, UrlStreamSecurity::kSameOrigin);
         },
         [&](test::FedUrlStream& stream) { EXPECT_FALSE(stream.checkResponseUrl("javascript:x()")); },
         {"opened", "failed"}, ""},
        {"a local answer for a context that may not read local files is refused",
         [&](UrlStreamRequest& request) {
             localFilesDisabled = true;
             request.target.setWord(level(rowLevel).word());
             request.security = security(kSandboxRemote, UrlStreamSecurity::kSameOrigin);
         },
         [&](test::FedUrlStream& stream) {
             EXPECT_FALSE(stream.checkResponseUrl("file:///tmp/a.swf"));
             localFilesDisabled = false;
         },
         {"opened", "failed"}, ""},
        {"a remote context's local answer is refused where local security is enforced",
         [&](UrlStreamRequest& request) {
             player().localSecurityEnforcement() = {true, true, false};
             request.target.setWord(level(rowLevel).word());
             request.security = security(kSandboxRemote, UrlStreamSecurity::kSameOrigin);
         },
         [&](test::FedUrlStream& stream) { EXPECT_FALSE(stream.checkResponseUrl("file:///tmp/a.swf")); },
         {"opened", "host hook file:///tmp/a.swf http://h.example/movie.swf", "failed"}, ""},
        {"a same-origin answer records the redirect",
         [&](UrlStreamRequest& request) {
             request.target.setWord(level(rowLevel).word());
             request.security = security(kSandboxRemote, UrlStreamSecurity::kSameOrigin);
         },
         [&](test::FedUrlStream& stream) {
             EXPECT_TRUE(stream.checkResponseUrl("http://h.example:80/b.swf"));
             EXPECT_TRUE(stream.targetPlayer()->redirected);
             feedMovie(stream);
             stream.finish();
         },
         {"opened", "length " + size, "data " + size, "finished"}, "http://h.example:80/b.swf"},
        {"a policy decision allowed after the stream ended completes the load",
         [&](UrlStreamRequest& request) {
             request.target.setWord(level(rowLevel).word());
             request.security = security(kSandboxRemote, UrlStreamSecurity::kPolicyDecision);
         },
         [&](test::FedUrlStream& stream) {
             EXPECT_TRUE(stream.checkResponseUrl("http://other.example/b.swf?q"));
             feedMovie(stream);
             stream.finish();
             EXPECT_FALSE(stream.isClosedStream()) << "waits for the decision";
             player().log.push_back("allowed");
             decisions.back()->complete(1);
         },
         {"opened", "decision http://other.example/b.swf?q http://other.example/b.swf 1", "length " + size,
          "data " + size, "allowed", "finished"},
         "http://other.example/b.swf?q"},
        {"a refused policy decision tells the data object and ends the load",
         [&](UrlStreamRequest& request) {
             request.kindFlags = URLStream::kDataLoad;
             request.target.setWord(xmlAtom.word());
             request.security = security(kSandboxRemote, UrlStreamSecurity::kPolicyDecisionNoScripts);
         },
         [&](test::FedUrlStream& stream) {
             EXPECT_TRUE(stream.checkResponseUrl("http://other.example/d.xml"));
             decisions.back()->complete(0);
             EXPECT_TRUE(stream.isClosedStream());
         },
         {"opened", "decision http://other.example/d.xml http://other.example/d.xml 1",
          "host hook http://h.example/movie.swf http://other.example/d.xml", "call onData undefined",
          "call onHTTPStatus 0", "failed", "call onData undefined"},
         ""},
        {"a redirect in the first URL's domain restarts the request",
         [&](UrlStreamRequest& request) { request.target.setWord(level(rowLevel).word()); },
         [&](test::FedUrlStream& stream) {
             EXPECT_TRUE(stream.checkRedirect("http://h.example/c.swf"));
             EXPECT_EQ(stream.restarts, std::vector<bool>({true}));
             EXPECT_STREQ(stream.m_requestUrl.m_url.c_str(), "http://h.example/c.swf");
         },
         {"opened"}, ""},
        {"a cross-domain redirect without custom headers ends the load",
         [&](UrlStreamRequest& request) {
             request.target.setWord(level(rowLevel).word());
             request.headers = "application/x-www-form-urlencoded";
             request.security = security(kSandboxRemote, UrlStreamSecurity::kSameOrigin);
         },
         [&](test::FedUrlStream& stream) { EXPECT_FALSE(stream.checkRedirect("http://other.example/c.swf")); },
         {"opened", "failed"}, ""},
        {"a cross-domain redirect with custom headers waits for its decision",
         [&](UrlStreamRequest& request) {
             request.target.setWord(level(rowLevel).word());
             request.headers = "text/plain\r\nX-A: 1\r\nX-B: 2";
             request.security = security(kSandboxRemote, UrlStreamSecurity::kSameOrigin);
         },
         [&](test::FedUrlStream& stream) {
             EXPECT_TRUE(stream.checkRedirect("http://other.example/c.swf"));
             const HttpHeaderName* names = decisions.back()->m_headerList.get();
             ASSERT_NE(names, nullptr);
             EXPECT_EQ(names->name, "X-A");
             ASSERT_NE(names->next, nullptr);
             EXPECT_EQ(names->next->name, "X-B");
             decisions.back()->complete(1);
             EXPECT_EQ(stream.restarts, std::vector<bool>({true}));
             EXPECT_STREQ(stream.m_requestUrl.m_url.c_str(), "http://other.example/c.swf");
         },
         {"opened", "decision http://other.example/c.swf  0 redirect"}, ""},
        {"a loader hears URLNotFound when the load fails before it started", withLoader,
         [&](test::FedUrlStream& stream) { stream.abort(); }, {"opened", "failed", "broadcast onLoadError URLNotFound 0"},
         ""},
        {"a loader hears LoadNeverCompleted once it started", withLoader,
         [&](test::FedUrlStream& stream) {
             stream.setLength(100);
             stream.writeData(movieBytes.data(), 8);
             stream.abort();
         },
         {"opened", "length 100", "broadcast onLoadStart", "data 8", "broadcast onLoadProgress 8 100", "failed",
          "broadcast onLoadError LoadNeverCompleted 0"},
         ""},
        {"a loader hears nothing after its load completed", withLoader,
         [&](test::FedUrlStream& stream) {
             ScriptPlayer* const movie = stream.targetPlayer();
             feedMovie(stream);
             stream.finish();
             EXPECT_NE(movie->movieClipLoader, nullptr) << "the movie took the record over";
             stream.abort();
             stream.writeData(movieBytes.data(), 8);
         },
         {"opened", "length " + size, "broadcast onLoadStart", "data " + size,
          "broadcast onLoadProgress " + size + " " + size, "finished", "broadcast onLoadComplete 0"},
         ""},
        {"a finish with status 404 is a loader's error", withLoader,
         [&](test::FedUrlStream& stream) {
             feedMovie(stream);
             stream.m_httpStatus = 404;
             stream.finish();
         },
         {"opened", "length " + size, "broadcast onLoadStart", "data " + size,
          "broadcast onLoadProgress " + size + " " + size, "finished", "broadcast onLoadError LoadNeverCompleted 404"},
         ""},
        {"a data object hears its HTTP status before the end",
         [&](UrlStreamRequest& request) {
             request.kindFlags = URLStream::kDataLoad;
             request.target.setWord(xmlAtom.word());
         },
         [&](test::FedUrlStream& stream) {
             player().version().setCurrentSwfVersion(8);
             stream.m_httpStatus = 200;
             stream.finish();
             player().version().setCurrentSwfVersion(0);
         },
         {"opened", "call onHTTPStatus 200", "finished", "call onData undefined"}, ""},
    };
    for (const Row& row : rows) {
        ++rowLevel;
        player().log.clear();
        decisions.clear();
        player().localSecurityEnforcement() = {false, false, false};
        test::FedUrlStream& stream = start(row.request);
        ScriptPlayer* const movie = stream.targetPlayer();
        row.drive(stream);
        EXPECT_EQ(player().log, row.log) << row.name;
        if (!row.targetUrl.empty()) {
            ASSERT_NE(movie, nullptr) << row.name;
            EXPECT_EQ(movie->url, row.targetUrl) << row.name;
        }
        stream.abort();
    }
}

} // namespace
} // namespace vello
