// The player's loads: streams opened for the older engine's loads, the root movie fed
// through a stream the test feeds, the completion and failure of streams, and the level
// and stream services, over a player whose stream factory records.

#include "testsupport/AppUrlStream.h"
#include "testsupport/FedUrlStream.h"
#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptProperty.h"
#include "player/core/tests/ScriptTestPlayer.h"
#include "player/host/CorePlayer.h"
#include "net/http/security/SecurityScopes.h"

#include "tools/swfgen/Movie.h"
#include "memory/GCRoot.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;

class LoadingPlayer : public test::ScriptTestPlayer {
public:
    using ScriptTestPlayer::ScriptTestPlayer;
    URLStream* newUrlStream() override
    {
        auto* const stream = new test::FedUrlStream(this);
        stream->startResult = startResult;
        opened.push_back(stream);
        return stream;
    }
    void unloadClipMovie(ScriptThread* timeline, uint8_t, uint8_t) override { unloadedClips.push_back(timeline); }
    void unloadLevel(int32_t level) override { unloadedLevels.push_back(level); }
    // Streams the queue deletes once closed at its next reaping (the next load's open).
    std::vector<test::FedUrlStream*> opened;
    bool startResult = true;
    std::vector<ScriptThread*> unloadedClips;
    std::vector<int32_t> unloadedLevels;
};

Bytes sampleMovie(int frames)
{
    swfgen::Movie movie;
    movie.version = 10;
    movie.timeline.add(swfgen::tags::fileAttributes(0));
    for (int i = 0; i < frames; ++i) {
        movie.timeline.add(swfgen::rawTag(9, std::vector<uint8_t>(30, uint8_t(i))));
        movie.timeline.showFrame();
    }
    return movie.build();
}

// The player's connections as the remoting road reaches them, each call a line.
struct RecordingConnections final : NetConnectionService {
    std::vector<std::string> told;
    void serviceFrame() override {}
    void shutdown() override {}
    void closeForOwner(uint32_t) override {}
    double earliestStreamDeadline() override { return 4294967295.0; }
    int32_t countActiveStreams() override { return 0; }
    void remotingData(ScriptObject*, const uint8_t*, int32_t count) override
    {
        told.push_back("data " + std::to_string(count));
    }
    void remotingFinished(ScriptObject*) override { told.push_back("complete"); }
    void remotingFailed(ScriptObject*, int32_t status) override { told.push_back("failed " + std::to_string(status)); }
    void remotingRefused(ScriptObject*, const char* requester, const char* target) override
    {
        told.push_back(std::string("refused ") + (requester ? requester : "-") + " " + (target ? target : "-"));
    }
    bool remotingIdleTimeout(ScriptObject*, double&) override { return false; }
};

class PlayerLoadingTest : public test::ScriptPlayerTest {
protected:
    PlayerLoadingTest()
    {
        m_player = std::make_unique<LoadingPlayer>(m_gc.get());
        m_contexts.emplace(player());
        m_context = m_contexts->make(kSandboxRemote, 10);
    }
    ~PlayerLoadingTest() override { m_contexts.reset(); }
    LoadingPlayer& player() { return static_cast<LoadingPlayer&>(ScriptPlayerTest::player()); }
    SecurityHolder holder() { return std::make_unique<UrlStreamSecurity>(gc(), m_context, 0); }
    // A stream of the test's own, opened with `flags` and `target` (the queue owns it).
    test::FedUrlStream* openStream(uint32_t flags, const ScriptAtom& target = ScriptAtom(), const char* url = "")
    {
        auto* const stream = new test::FedUrlStream(&player());
        UrlStreamRequest request;
        request.url.resolveRelative(url, nullptr, false);
        request.kindFlags = flags;
        request.target.setWord(target.word());
        stream->open(std::move(request));
        return stream;
    }

    // The player's connections, owned by the player.
    RecordingConnections& installConnections()
    {
        auto connections = std::make_unique<RecordingConnections>();
        RecordingConnections& recording = *connections;
        player().services().m_rtmpConnections = std::move(connections);
        return recording;
    }

    std::optional<test::TestSecurityContexts> m_contexts;
    // The requesting code's context: remote content whose version no load reads.
    SecurityContext* m_context = nullptr;
};

TEST_F(PlayerLoadingTest, TheRootMovieLoadsAtLevelZeroInOnePushAndInChunks)
{
    const Bytes bytes = sampleMovie(6);
    std::mt19937 random(1234);
    struct Row {
        const char* name;
        std::function<int32_t()> chunk;
    };
    const Row rows[] = {
        {"one push", [&] { return static_cast<int32_t>(bytes.size()); }},
        {"1-byte chunks", [] { return 1; }},
        {"7-byte chunks", [] { return 7; }},
        {"seeded random chunks", [&] { return static_cast<int32_t>(random() % 23 + 1); }},
    };
    for (const Row& row : rows) {
        m_player.reset();
        m_player = std::make_unique<LoadingPlayer>(m_gc.get());
        SecurityHolder security = holder();
        player().movieLoading().loadRootMovie("app:/m.swf", false, 0, security, nullptr);
        ASSERT_EQ(player().opened.size(), 1u) << row.name;
        test::FedUrlStream* stream = player().opened[0];
        EXPECT_EQ(security, nullptr) << row.name << ": the stream took the holder";
        EXPECT_NE(stream->m_security, nullptr);
        EXPECT_STREQ(stream->m_requestUrl.m_url.c_str(), "app:/m.swf");
        EXPECT_STREQ(stream->m_firstUrl.m_url.c_str(), "app:/m.swf");
        EXPECT_EQ(stream->m_userAgent, "QuenbyTarmo/2.6");
        EXPECT_EQ(stream->m_target.word(), ScriptAtom::fromWord(0).word()) << "level 0";
        EXPECT_EQ(stream->m_method, "GET");
        EXPECT_EQ(stream->m_callerNumber, -1);
        EXPECT_EQ(stream->m_loadKind, 10) << "the requester's SWF version";
        // The options every load of the older engine asks for.
        EXPECT_TRUE(stream->m_manageCookies && stream->m_followRedirects && stream->m_useCache
                    && stream->m_cacheResponse && stream->m_authenticate);
        EXPECT_FALSE(stream->m_idleTimeoutGiven || stream->m_synchronous || stream->m_reportStatus);

        ScriptPlayer* movie = stream->consumer();
        ASSERT_NE(movie, nullptr) << "the stream's opening made its target";
        EXPECT_EQ(player().m_rootMovie, movie);
        EXPECT_EQ(movie->urlStream(), stream) << "the movie points at the stream that feeds it";
        EXPECT_EQ(movie->url, "app:/m.swf");
        EXPECT_TRUE(movie->loadedByStream);
        EXPECT_TRUE(movie->opened);
        std::set<int32_t> seen;
        int32_t last = -1;
        bool monotonic = true;
        int64_t delivered = 0;
        while (stream->feed(bytes, delivered, row.chunk(), false)) {
            monotonic = monotonic && movie->framesLoaded >= last;
            last = movie->framesLoaded;
            seen.insert(last);
        }
        EXPECT_TRUE(movie->headerParsed) << row.name;
        EXPECT_TRUE(monotonic) << row.name;
        if (row.name != rows[0].name) {
            EXPECT_GE(seen.size(), 4u) << row.name << ": frames arrive one by one";
        }
        EXPECT_EQ(movie->framesLoaded, ScriptPlayer::kAllFramesLoaded) << row.name;
        EXPECT_TRUE(movie->loaded) << row.name << ": the finished stream completed its movie";
        EXPECT_TRUE(stream->m_done) << row.name;
        EXPECT_TRUE(stream->isClosedStream()) << row.name;
        EXPECT_EQ(movie->urlStream(), nullptr) << row.name << ": the closed stream let go of its movie";
    }
}

TEST_F(PlayerLoadingTest, LoadsIntoTargetsLevelsAndRefusals)
{
    // The root movie's clip holds the clip "clip" on its own timeline.
    ScriptThread clip;
    SObject* rootClip = displayObject(int(CharacterType::Reserved98), 6, m_context);
    SObject* clipNode = displayObject(int(CharacterType::Sprite), 6, m_context);
    player().scriptNames().makeName(clipNode->name, "clip");
    clipNode->parent = rootClip;
    rootClip->firstChild = clipNode;
    clipNode->timeline = &clip;
    clip.rootObject = clipNode;
    auto* rootMovie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(nullptr);
    rootMovie->rootObject = rootClip;
    const void* kept[] = {rootMovie, rootClip, clipNode};
    Gelmo::GCRoot keep(gc(), kept, sizeof kept);
    player().m_rootMovie = rootMovie;
    std::vector<ScriptThread*>& unloadedClips = player().unloadedClips;
    std::vector<int32_t>& unloadedLevels = player().unloadedLevels;
    bool localFilesDisabled = false;
    player().m_localFilesDisabled = [&](const SecurityContext*) { return localFilesDisabled; };

    const std::string url4094 = "http://a.example/" + std::string(4094 - 17, 'x');
    const std::string url4095 = url4094 + "y";
    struct Row {
        const char* name;
        std::string url;
        ScriptAtom target;
        uint32_t flags;
        int rootVersion;
        bool localDisabled;
        bool stream;
        size_t clipUnloads;
        std::vector<int32_t> levelUnloads;
    };
    ScriptAtom level2;
    level2.setInt(2, player());
    const Row rows[] = {
        {"empty URL into a clip, SWF 6 root", "", name("_root.clip"), 0, 6, false, false, 1, {}},
        {"empty URL into a clip, SWF 5 root", "", name("_root.clip"), 0, 5, false, true, 1, {}},
        {"empty URL into level 2", "", level2, 0, 6, false, false, 0, {2}},
        {"loadVariables into a clip", "http://a.example/v.txt", name("_root.clip"), 0x80, 6, false, true, 0, {}},
        {"a clip path that names nothing", "http://a.example/m.swf", name("_root.none"), 0, 6, false, false, 0, {}},
        {"a URL of 4094 bytes", url4094, level2, 0, 6, false, true, 0, {}},
        {"a URL of 4095 bytes", url4095, level2, 0, 6, false, false, 0, {}},
        {"a file URL without local reading", "file:///movies/m.swf", level2, 0, 6, true, false, 0, {}},
        {"the same URL with local reading", "file:///movies/m.swf", level2, 0, 6, false, true, 0, {}},
    };
    for (const Row& row : rows) {
        player().opened.clear();
        unloadedClips.clear();
        unloadedLevels.clear();
        player().version().setRootSwfVersion(row.rootVersion);
        localFilesDisabled = row.localDisabled;
        SecurityHolder security = holder();
        URLStream* stream = player().movieLoading().loadMovieIntoTarget(row.url.c_str(), row.target, nullptr, 0, row.flags,
                                                                        nullptr, nullptr, security, false, nullptr,
                                                                        nullptr, 0, 0);
        EXPECT_EQ(stream != nullptr, row.stream) << row.name;
        EXPECT_EQ(player().opened.size(), row.stream ? 1u : 0u) << row.name;
        EXPECT_EQ(security, nullptr) << row.name << ": the holder was handed over or destroyed";
        EXPECT_EQ(unloadedClips.size(), row.clipUnloads) << row.name;
        EXPECT_EQ(unloadedLevels, row.levelUnloads) << row.name;
        if (stream) {
            EXPECT_EQ(stream->m_userAgent, LoadingState::kUserAgent) << row.name;
            EXPECT_EQ(stream->m_kindFlags, row.flags) << row.name;
        }
    }

    clipNode->timeline = nullptr;
    player().m_rootMovie = nullptr;

    player().opened.clear();
    std::vector<std::string> requests;
    // Level 2 holds the movie a row above loaded: the next load passes it over.
    const int32_t levels[] = {0, 1, 3};
    for (size_t load = 0; load < std::size(levels); ++load) {
        EXPECT_EQ(player().movieLoading().loadIntoNextLevel("http://a.example/lib.swf", 0, m_context), levels[load]);
        ASSERT_EQ(player().opened.size(), load + 1);
        const URLStream& stream = *player().opened.back();
        requests.push_back(std::to_string(stream.targetAtom().intValue()) + " " + std::to_string(stream.m_kindFlags));
    }
    EXPECT_EQ(requests, std::vector<std::string>({"0 256", "1 256", "3 256"}));
}

TEST_F(PlayerLoadingTest, AStreamThatCannotStartFailsWithCodeFourAndIsStillAnswered)
{
    player().startResult = false;
    std::vector<std::string> notes;
    player().loading().m_loading.noteScriptProblem = [&](int32_t kind, const std::string& url) {
        notes.push_back(std::to_string(kind) + " " + url);
    };
    SecurityHolder security = holder();
    player().movieLoading().loadRootMovie("app:/m.swf", false, 0, security, nullptr);
    ASSERT_EQ(player().opened.size(), 1u);
    EXPECT_TRUE(player().opened[0]->isClosedStream()) << "the failure ended the load";
    EXPECT_EQ(player().opened[0]->m_failureCode, 4);
    EXPECT_TRUE(player().opened[0]->m_reported);
    EXPECT_EQ(notes, std::vector<std::string>({"4 app:/m.swf"}));

    SecurityHolder unparsable = holder();
    player().movieLoading().loadRootMovie("", false, 0, unparsable, nullptr);
    EXPECT_EQ(unparsable, nullptr);
    EXPECT_EQ(player().opened.size(), 1u) << "no URL, no stream";
}

TEST_F(PlayerLoadingTest, CompletionAndFailureReachWhatAskedForTheLoad)
{
    RecordingConnections& connection = installConnections();
    std::vector<std::string> calls;
    player().m_onCall = [&](ScriptObject*, const std::vector<ScriptAtom>& arguments) {
        calls.push_back("onData " + std::to_string(arguments.size()) + (arguments[0].isUndefined() ? " undefined" : ""));
        return ScriptAtom();
    };

    struct Row {
        const char* name;
        uint8_t type;
        int32_t version;
        bool allowed;
        std::vector<std::string> calls;
        std::vector<std::string> told;
        int runs;
    };
    const Row rows[] = {
        {"a refused LoadVars load", 25, 8, false, {"onData 1 undefined"}, {}, 0},
        {"a refused XML load", 10, 8, false, {"onData 1 undefined"}, {}, 0},
        {"an allowed LoadVars load", 25, 8, true, {}, {}, 1},
        {"a refused remoting call from SWF 6", 24, 6, false, {}, {}, 0},
        {"a refused remoting call from SWF 7", 24, 7, false, {}, {"refused http://a.example/m.swf http://b.example/data"}, 0},
        {"a refused load of another object", 3, 9, false, {}, {}, 0},
    };
    for (const Row& row : rows) {
        calls.clear();
        connection.told.clear();
        player().opened.clear();
        SecurityContext* const context = m_contexts->make(kSandboxRemote, row.version, "a");
        ScriptObject* object = player().newScriptObject();
        object->setType(row.type);
        // The decision carries the request and deletes itself once completed.
        auto* const decision = new SecurityCallbackData(player(), context, &MovieLoading::completeDataLoadDecision,
                                                        "http://a.example/m.swf", "http://b.example/data", nullptr,
                                                        nullptr, 0, false, false);
        auto request = std::make_unique<URLRequest>(player());
        request->url = "http://b.example/data";
        request->setTargetObject(object);
        request->setSecurityContext(context);
        decision->holdRelated(std::move(request));
        decision->complete(row.allowed ? 1 : 0);
        EXPECT_EQ(calls, row.calls) << row.name;
        EXPECT_EQ(connection.told, row.told) << row.name;
        EXPECT_EQ(int(player().opened.size()), row.runs) << row.name << ": an allowed load runs";
        for (URLStream* stream : player().opened)
            stream->abort();
        EXPECT_EQ(object->refCount(), 0u) << row.name << ": the request's reference was dropped";
    }

    EXPECT_TRUE(player().movieLoading().isSameDomainNetworkUrl("HTTPS://a.example/x", "https://a.example/y", false));
    EXPECT_TRUE(player().movieLoading().isSameDomainNetworkUrl("rtmp://a.example/x", "rtmp://a.example/y", true));
    EXPECT_FALSE(player().movieLoading().isSameDomainNetworkUrl("file:///x", "file:///y", false));
    EXPECT_TRUE(player().movieLoading().isSameDomainNetworkUrl("//a.example/x", "http://a.example/y", false))
        << "a network path names a host";
    EXPECT_FALSE(player().movieLoading().isSameDomainNetworkUrl("//server/x", "http://server/y", false)) << "a share names none";

    // After playback was aborted nothing is delivered.
    // (Reported already: the check answers without resetting.)
    player().life().m_playbackAborted = true;
    player().life().m_abortReported = true;
    int forwarded = 0;
    player().loading().m_loading.forwardToTarget = [&](URLStream&, int32_t, const char*) { ++forwarded; };
    ScriptPlayer* movie = player().movieLoading().newLevelMovie(1);
    test::FedUrlStream* stream = openStream(0);
    stream->setTargetPlayer(movie);
    AppUrlStream(sampleMovie(2)).deliver(*movie, 9);
    movie->loaded = false;
    EXPECT_FALSE(player().finishRequest(*stream));
    EXPECT_FALSE(movie->loaded);
    player().movieLoading().deliverStreamError(*stream, 2, "gone");
    EXPECT_EQ(forwarded, 0);
    player().life().m_playbackAborted = false;
    player().movieLoading().deliverStreamError(*stream, 2, "gone");
    EXPECT_EQ(forwarded, 1);

    // A remoting stream's error is no status: its failure reaches the packet with the
    // HTTP status.
    ScriptObject* packet = player().newScriptObject();
    packet->setType(24);
    ScriptAtom packetAtom;
    packetAtom.setWord(uintptr_t(packet) | ScriptAtom::kObject);
    test::FedUrlStream* remoting = openStream(URLStream::kRemoting, packetAtom);
    connection.told.clear();
    player().movieLoading().deliverStreamError(*remoting, 7, "refused");
    EXPECT_TRUE(connection.told.empty());
    player().movieLoading().reportRemotingFailure(*remoting);
    EXPECT_EQ(connection.told, std::vector<std::string>({"failed 0"}));
    EXPECT_EQ(forwarded, 1);

    // Without a movie: the listener is told under flag 0x80 and the request released.
    std::vector<std::string> listeners;
    player().loading().m_loading.loadListenerCompleted = [&](const std::string& url, int32_t) { listeners.push_back(url); };
    test::FedUrlStream* data = openStream(URLStream::kDataLoad, ScriptAtom(), "http://a.example/d.txt");
    data->m_request = std::make_unique<URLRequest>(player());
    EXPECT_FALSE(player().finishRequest(*data));
    EXPECT_TRUE(data->m_done);
    EXPECT_EQ(data->m_request, nullptr);
    EXPECT_EQ(listeners, std::vector<std::string>({"http://a.example/d.txt"}));
}

TEST_F(PlayerLoadingTest, LevelAndStreamServices)
{
    ScriptPlayer* level5 = player().movieLoading().newLevelMovie(5);
    ASSERT_NE(level5, nullptr);
    EXPECT_TRUE(level5->preloaded);
    EXPECT_EQ(player().loading().m_movieList, level5) << "at the head of the list";
    ScriptPlayer* level7 = player().movieLoading().newLevelMovie(7);
    EXPECT_EQ(level7->nextMovie, level5);
    EXPECT_EQ(CorePlayer::findLevel(player().loading().m_movieList, 5), level5);
    EXPECT_EQ(CorePlayer::findLevel(player().loading().m_movieList, 3), nullptr);
    player().m_failMayFail = true;
    EXPECT_EQ(player().movieLoading().newLevelMovie(8), nullptr) << "a refused allocation gives no movie";
    EXPECT_EQ(player().movieLoading().newTargetMovie(ScriptAtom()), nullptr);
    player().m_failMayFail = false;

    RecordingConnections& connection = installConnections();
    ScriptObject* packet = player().newScriptObject();
    ScriptAtom packetAtom;
    packetAtom.setWord(uintptr_t(packet) | ScriptAtom::kObject);

    const Bytes bytes = sampleMovie(2);
    const Bytes garbage(100, 'x');
    struct Row {
        const char* name;
        int32_t expected;
        bool sniffed;
        bool fed;
        int version;
        uint32_t flags;
        int32_t total;
        bool completed;
    };
    const Row rows[] = {
        {"a 100-byte sniff buffer", 0, true, false, 9, 0, 100, true},
        {"a clip path under SWF 9", 0, false, true, 9, 0, 0, true},
        {"the buffered length under SWF 8", 0, false, true, 8, 0, static_cast<int32_t>(bytes.size()), true},
        {"a known expected length", 500, false, true, 9, 0, 500, true},
        {"a remoting stream", 0, false, false, 8, URLStream::kRemoting, 0, false},
    };
    for (const Row& row : rows) {
        ScriptPlayer* movie = player().movieLoading().newTargetMovie(name("_root.clip"));
        test::FedUrlStream& stream =
            *openStream(row.flags, row.flags & URLStream::kRemoting ? packetAtom : ScriptAtom());
        stream.setTargetPlayer(movie);
        if (row.fed)
            movie->streamData(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (row.sniffed)
            movie->appendSniffData(garbage.data(), 100);
        movie->expectedLength = row.expected;
        player().version().setCurrentSwfVersion(row.version);
        connection.told.clear();
        bool ended = false;
        {
            // Held as the stream would, so that the ended movie can still be looked at.
            const ScriptPlayer::StreamCall call(*movie);
            player().completeStream(stream);
            EXPECT_EQ(movie->expectedLength, row.total) << row.name;
            EXPECT_EQ(stream.m_done, row.completed) << row.name;
            // A data load ends there: its movie goes, never loaded.
            ended = call.ended();
            EXPECT_EQ(ended, row.completed) << row.name;
            EXPECT_FALSE(movie->loaded) << row.name;
            EXPECT_EQ(connection.told.size(), row.completed ? 0u : 1u) << row.name;
        }
        if (!ended)
            delete movie;
    }

    ScriptObject* target = player().newScriptObject();
    ScriptAtom targetAtom;
    targetAtom.setWord(uintptr_t(target) | ScriptAtom::kObject);
    // The total reaches the movie and its target object with the stream's flags; the
    // response headers go too, the first ones staying, unless the flag that keeps them
    // back is set, which records the request body's length instead.
    struct HeadersRow {
        const char* name;
        uint32_t flags;
        std::optional<std::string> headers;
        int32_t bodyLength;
    };
    const HeadersRow headerRows[] = {
        {"headers handed over", 0x4, "A: 1\r\n", 0},
        {"headers kept back", URLStream::kNoResponseHeaders | 0x4, std::nullopt, 3},
    };
    for (const HeadersRow& row : headerRows) {
        ScriptPlayer* movie = player().movieLoading().newTargetMovie(targetAtom);
        test::FedUrlStream& stream = *openStream(row.flags);
        stream.setTargetPlayer(movie);
        stream.m_body = {1, 2, 3};
        stream.m_responseHeaders = std::make_unique<HttpHeaders>("A: 1", HttpHeaders::kHeaderBlock);
        player().movieLoading().streamTotalKnown(stream, 1234);
        stream.m_responseHeaders = std::make_unique<HttpHeaders>("B: 2", HttpHeaders::kHeaderBlock);
        player().movieLoading().streamTotalKnown(stream, 1234);
        ScriptProperty* total = target->findMemberByName("_bytesTotal");
        ASSERT_NE(total, nullptr) << row.name;
        EXPECT_EQ(player().scriptConversions().toNumber(total->m_value), 1234) << row.name;
        EXPECT_EQ(movie->expectedLength, 1234) << row.name;
        EXPECT_EQ(movie->loadFlags, row.flags) << row.name;
        EXPECT_EQ(movie->requestBodyLength, row.bodyLength) << row.name;
        EXPECT_EQ(movie->responseHeaders, row.headers) << row.name;
        delete movie;
    }
}

} // namespace
} // namespace vello
