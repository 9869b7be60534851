// The four loaders through URL streams the test feeds: a policy file's collection, its
// growth and its terminating 0, an empty and a failed load, a collection that cannot
// grow; debugger information handed to the player's debugger, for a movie that lives
// and for one that died; a NetStream's file source fed to its end or missing; an
// application's bytes counted. Every loader ends destroyed with its stream.
#include "player/host/tests/RecordingStreamPlayer.h"

#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/UrlRequests.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/objects/ScriptStandIns.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "testsupport/FedUrlStream.h"
#include "testsupport/SecurityContexts.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <utility>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vello {
namespace {

// What the player's debugger hears of debugger information.
struct RecordingDebugger final : PlayerDebugger {
    void noteScriptProblem(int) override {}
    void noteMemberDeleted(ScriptObject*, StringRep16*) override {}
    void debugInfoRequested() override { calls.push_back("requested"); }
    void debugInfoArrived() override { calls.push_back("arrived"); }
    void debugInfoLoaded(const uint8_t* data, int32_t length, ScriptPlayerHandle* movie) override
    {
        calls.push_back("loaded " + std::string(reinterpret_cast<const char*>(data), size_t(length)));
        handle = movie;
    }
    std::vector<std::string> calls;
    ScriptPlayerHandle* handle = nullptr;
};

// A NetStream's file source that writes down what it is given.
struct RecordingFileSource final : NetStreamFileSource {
    void append(const uint8_t* data, int32_t length, int64_t total) override
    {
        calls.push_back(data ? "data " + std::string(reinterpret_cast<const char*>(data), size_t(length)) + " of "
                                   + std::to_string(total)
                             : "end of " + std::to_string(total));
    }
    std::vector<std::string> calls;
};

// What a policy file's loader handed over, copied.
struct PolicyHandOver {
    std::string requestUrl;
    std::string finalUrl;
    bool success = false;
    std::optional<std::string> text;
    // The byte after the text.
    int terminator = -1;
    int32_t recordLength = 0;
};

// The player of these tests: what a policy file's loader hands over is copied down.
class LoaderTestPlayer final : public test::RecordingStreamPlayer {
public:
    LoaderTestPlayer(Gelmo::GC* gc, std::vector<PolicyHandOver>& handedOver)
        : RecordingStreamPlayer(gc)
        , m_handedOver(handedOver)
    {
    }
    void policyFileLoaded(const PolicyFileLoad& load) override
    {
        PolicyHandOver copy;
        copy.requestUrl = load.requestUrl;
        copy.finalUrl = load.finalUrl;
        copy.success = load.success;
        if (load.text) {
            copy.text = load.text;
            copy.terminator = load.text[copy.text->size()];
        }
        copy.recordLength = load.buffer ? load.buffer->length : 0;
        m_handedOver.push_back(copy);
    }

private:
    std::vector<PolicyHandOver>& m_handedOver;
};

class MovieLoadersTest : public test::ScriptPlayerTest {
protected:
    MovieLoadersTest()
    {
        m_player = std::make_unique<LoaderTestPlayer>(m_gc.get(), handedOver);
        m_contexts.emplace(player());
        m_keptRoot = std::make_unique<Gelmo::GCRoot>(m_gc.get(), m_kept, sizeof m_kept);
        player().setDebugger(&debugger);
    }
    ~MovieLoadersTest() override
    {
        player().setDebugger(nullptr);
        m_contexts.reset();
        m_keptRoot.reset();
        m_player.reset();
    }
    test::RecordingStreamPlayer& player() { return static_cast<test::RecordingStreamPlayer&>(ScriptPlayerTest::player()); }

    template <class T>
    T* keep(T* object)
    {
        m_kept[m_keptCount++] = object;
        return object;
    }

    // A started stream of `kind` for `target`; its loader exists once it opened.
    test::FedUrlStream& start(uint32_t kind, const ScriptAtom& target, const char* url = "http://h.example/file")
    {
        auto* const stream = new test::FedUrlStream(&player());
        UrlStreamRequest request;
        request.url.resolveRelative(url, nullptr, false);
        request.kindFlags = kind;
        request.target.setWord(target.word());
        stream->open(std::move(request));
        stream->startLoad();
        return *stream;
    }
    static void feedBytes(test::FedUrlStream& stream, const std::string& bytes, size_t chunk)
    {
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            const size_t size = std::min(chunk, bytes.size() - at);
            stream.writeData(reinterpret_cast<const uint8_t*>(bytes.data() + at), int32_t(size));
        }
    }
    // A movie with a root clip on a display list of its own, and the clip's object.
    ScriptPlayer* movieWithClip(ScriptAtom& clipAtom)
    {
        ScriptPlayer* const movie = keep(player().movieLoading().newMovie());
        movie->setDisplayList(keep(DisplayList::create(nullptr, gc())));
        SObject* const root = movie->placeRootObject();
        clipAtom = objectAtom(player().clipObjectOf(root));
        return movie;
    }
    size_t liveMovies() const { return m_player->loading().m_liveMovies.size(); }

    std::optional<test::TestSecurityContexts> m_contexts;
    RecordingDebugger debugger;
    std::vector<PolicyHandOver> handedOver;
    static constexpr int kMaxKept = 32;
    void* m_kept[kMaxKept] = {};
    int m_keptCount = 0;
    std::unique_ptr<Gelmo::GCRoot> m_keptRoot;
};

TEST_F(MovieLoadersTest, PolicyFilesAreCollectedEndedByAZeroAndHandedOver)
{
    std::string longText;
    for (int i = 0; i < 5000; ++i)
        longText += char('a' + i % 26);
    struct Row {
        const char* name;
        std::string bytes;
        size_t chunk;
        // The collection limit set once the loader exists (0: none).
        uint32_t limit;
        bool fails;
        std::vector<int32_t> capacities;
        std::optional<std::string> text;
        int32_t recordLength;
        int16_t loadState;
    };
    const Row rows[] = {
        {"one byte at a time grows once per 2049 bytes", longText, 1, 0, false, {2050, 4099, 6148}, longText, 6148, 0},
        {"chunks take what they need and 2049 more", longText, 3000, 0, false, {5049}, longText, 5049, 0},
        {"no bytes hand an empty record and no text", "", 1, 0, false, {}, std::nullopt, 0, 0},
        {"a full block that cannot grow keeps what it had, its 0 after it, and takes no more", longText, 1, 3000,
         false, {2050}, longText.substr(0, 2049), 2050, ScriptPlayer::kNoMemory},
        {"a failed stream still hands its text over", "<cross-domain-policy/>", 5, 0, true, {2054},
         std::string("<cross-domain-policy/>"), 2054, 0},
    };
    for (const Row& row : rows) {
        handedOver.clear();
        const size_t before = liveMovies();
        test::FedUrlStream& stream = start(URLStream::kPolicyFile, ScriptAtom(), "http://h.example/crossdomain.xml");
        auto* const loader = dynamic_cast<PolicyFileLoader*>(stream.targetPlayer());
        ASSERT_NE(loader, nullptr) << row.name;
        EXPECT_EQ(liveMovies(), before + 1) << row.name;
        if (row.limit)
            loader->maxDeclaredLength = row.limit;
        std::vector<int32_t> capacities;
        for (size_t at = 0; at < row.bytes.size(); at += row.chunk) {
            const size_t size = std::min(row.chunk, row.bytes.size() - at);
            stream.writeData(reinterpret_cast<const uint8_t*>(row.bytes.data() + at), int32_t(size));
            if (capacities.empty() || capacities.back() != loader->bodyCapacity())
                capacities.push_back(loader->bodyCapacity());
        }
        EXPECT_EQ(capacities, row.capacities) << row.name;
        EXPECT_EQ(loader->loadState, row.loadState) << row.name;
        if (row.fails)
            stream.abort();
        else
            stream.finish();

        ASSERT_EQ(handedOver.size(), 1u) << row.name;
        const PolicyHandOver& load = handedOver[0];
        EXPECT_EQ(load.requestUrl, "http://h.example/crossdomain.xml") << row.name;
        EXPECT_EQ(load.success, !row.fails) << row.name;
        EXPECT_EQ(load.text, row.text) << row.name;
        EXPECT_EQ(load.terminator, row.text ? 0 : -1) << row.name;
        EXPECT_EQ(load.recordLength, row.recordLength) << row.name;
        EXPECT_EQ(liveMovies(), before) << row.name << ": the loader is gone";
        EXPECT_EQ(stream.targetPlayer(), nullptr) << row.name;
    }
}

TEST_F(MovieLoadersTest, DebuggerInformationReachesTheDebuggerWhileItsMovieLives)
{
    struct Row {
        const char* name;
        bool movieDies;
        bool fails;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"the bytes go to the debugger with the movie's handle", false, false, {"arrived", "loaded swd-bytes"}},
        {"a failed load hands no bytes", false, true, {"arrived"}},
        {"a movie that died only has its handle released", true, false, {"arrived"}},
    };
    for (const Row& row : rows) {
        debugger.calls.clear();
        debugger.handle = nullptr;
        ScriptAtom clip;
        ScriptPlayer* const movie = movieWithClip(clip);
        CountedPtr<ScriptPlayerHandle> handle(movie->getHandle());
        const int32_t references = handle->references();
        const size_t before = liveMovies();
        test::FedUrlStream& stream = start(URLStream::kDebugInfo, clip, "http://h.example/movie.swd");
        auto* const loader = dynamic_cast<DebugInfoLoader*>(stream.targetPlayer());
        ASSERT_NE(loader, nullptr) << row.name;
        EXPECT_EQ(loader->movieHandle.get(), handle.get()) << row.name;
        EXPECT_EQ(handle->references(), references + 1) << row.name << ": the loader holds one reference";
        feedBytes(stream, "swd-bytes", 4);
        if (row.movieDies) {
            for (void*& slot : m_kept) {
                if (slot == movie)
                    slot = nullptr;
            }
            movie->destroyUnloaded();
        }
        if (row.fails)
            stream.abort();
        else
            stream.finish();
        EXPECT_EQ(debugger.calls, row.calls) << row.name;
        if (!row.movieDies && !row.fails) {
            EXPECT_EQ(debugger.handle, handle.get()) << row.name;
        }
        EXPECT_EQ(handle->movie() == nullptr, row.movieDies) << row.name;
        EXPECT_EQ(handle->references(), row.movieDies ? 1 : references) << row.name << ": released";
        EXPECT_EQ(liveMovies(), before - (row.movieDies ? 1 : 0)) << row.name << ": the loader is gone";
    }
}

TEST_F(MovieLoadersTest, ACollectionThatCannotGrowTriesAgainWithTheNextChunk)
{
    test::FedUrlStream& stream = start(URLStream::kDebugInfo, ScriptAtom());
    auto* const loader = dynamic_cast<DebugInfoLoader*>(stream.targetPlayer());
    ASSERT_NE(loader, nullptr);
    loader->maxDeclaredLength = 4000;
    const std::string chunk(1000, 'x');
    for (int i = 0; i < 3; ++i)
        feedBytes(stream, chunk, chunk.size());
    EXPECT_EQ(loader->scriptLen, 3000);
    feedBytes(stream, chunk, chunk.size());
    EXPECT_EQ(loader->loadState, ScriptPlayer::kNoMemory);
    EXPECT_EQ(loader->scriptLen, 3000);
    loader->maxDeclaredLength = ScriptPlayer::kMaxDeclaredLength;
    feedBytes(stream, chunk, chunk.size());
    EXPECT_EQ(loader->scriptLen, 4000) << "the next chunk grows the block";
    stream.finish();
    EXPECT_TRUE(debugger.calls.empty()) << "no movie, no debugger";
}

TEST_F(MovieLoadersTest, ANetStreamsFileSourceIsFedToItsEnd)
{
    SecurityContext* const netStreamContext = m_contexts->make(kSandboxRemote, 8, "h");
    struct Row {
        const char* name;
        bool hasSource;
        bool fails;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"the bytes and the end with the total", true, false, {"data abcd of 6", "data ef of 6", "end of 6"}},
        {"a failed stream ends the file too", true, true, {"data abcd of 6", "data ef of 6", "end of 6"}},
        {"a NetStream that lost its native stream ignores the bytes", false, false, {}},
    };
    for (const Row& row : rows) {
        RecordingFileSource source;
        ScriptObject* const netStream = player().newScriptObject();
        player().loading().m_loading.netStreamFileSource = [&](ScriptObject* object) -> NetStreamFileSource* {
            return row.hasSource && object == netStream ? &source : nullptr;
        };
        const size_t before = liveMovies();
        test::FedUrlStream& stream = start(URLStream::kNetStreamFile, objectAtom(netStream),
                                           "http://media.example/clip.flv");
        auto* const loader = dynamic_cast<NetStreamFileLoader*>(stream.targetPlayer());
        ASSERT_NE(loader, nullptr) << row.name;
        auto* const object = static_cast<ScriptObject*>(loader->scriptObject);
        ASSERT_NE(object, nullptr) << row.name << ": the loader has its own object";
        object->setSecurityContext(netStreamContext);
        loader->finalUrl = "http://media.example/clip.flv";
        stream.setLength(6);
        feedBytes(stream, "abcdef", 4);
        if (row.hasSource) {
            EXPECT_EQ(source.url, "http://media.example/clip.flv") << row.name;
            ASSERT_NE(source.securityContext, nullptr) << row.name;
            EXPECT_EQ(object->securityContext(), source.securityContext) << row.name;
            EXPECT_TRUE(source.securityContext->isAccessibleByAll()) << row.name << ": looked up once";
            EXPECT_EQ(source.securityContext->getSandboxType(), kSandboxRemote) << row.name;
        }
        if (row.fails)
            stream.abort();
        else
            stream.finish();
        EXPECT_EQ(source.calls, row.calls) << row.name;
        EXPECT_EQ(liveMovies(), before) << row.name << ": the loader is gone";
    }
}

TEST_F(MovieLoadersTest, AnApplicationsBytesAreCountedAndKeptUntilTheLoaderEnds)
{
    const size_t before = liveMovies();
    test::FedUrlStream& stream = start(URLStream::kApplicationLoader, ScriptAtom());
    auto* const loader = dynamic_cast<ApplicationLoader*>(stream.targetPlayer());
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->applicationFlag, 1);
    stream.setLength(9);
    EXPECT_EQ(loader->expectedLength, 9);
    feedBytes(stream, "app-bytes", 2);
    EXPECT_EQ(loader->totalBytesReceived, 9);
    ASSERT_EQ(loader->sniffLength, 9);
    EXPECT_EQ(std::memcmp(loader->sniffBuffer, "app-bytes", 9), 0);
    EXPECT_EQ(loader->scriptLen, 0) << "nothing is pushed";
    stream.finish();
    EXPECT_EQ(liveMovies(), before);
}

TEST_F(MovieLoadersTest, AMovieAsksForItsCompanionFileThroughTheRequestQueue)
{
    player().feedsStreams = true;
    player().settingsUrl = "https://settings.example/velloplayer/";
    SecurityContext* const context = m_contexts->make(kSandboxRemote, 8, "h");
    struct Row {
        const char* name;
        const char* url;
        bool actionScript3;
        // The companion file asked for; empty: no request.
        const char* companion;
    };
    const Row rows[] = {
        {"an older movie asks beside itself", "http://h.example/dir/movie.swf?a=1", false,
         "http://h.example/dir/movie.swd?a=1"},
        {"a script-3 movie asks nothing", "http://h.example/movie.swf", true, ""},
        {"a movie without URL asks nothing", "", false, ""},
        {"the settings manager's page asks nothing", "https://settings.example/velloplayer/", false, ""},
        {"a built-in resource asks nothing", "RES://resource_id_12", false, ""},
    };
    for (const Row& row : rows) {
        debugger.calls.clear();
        player().lastStream = nullptr;
        ScriptAtom clip;
        ScriptPlayer* const movie = movieWithClip(clip);
        ScriptObject* const object = clip.object();
        movie->setScriptObject(object);
        object->setSecurityContext(context);
        movie->finalUrl = row.url;
        movie->actionScript3 = row.actionScript3;
        movie->requestDebugInfo();
        EXPECT_EQ(player().urlRequests().queueHead(), nullptr) << row.name << ": processed at once, none kept";
        test::FedUrlStream* const stream = player().lastStream;
        if (!*row.companion) {
            EXPECT_EQ(stream, nullptr) << row.name;
            EXPECT_TRUE(debugger.calls.empty()) << row.name;
            continue;
        }
        ASSERT_NE(stream, nullptr) << row.name;
        EXPECT_EQ(debugger.calls, std::vector<std::string>{"requested"}) << row.name;
        EXPECT_EQ(stream->m_requestUrl.m_url.c_str(), std::string(row.companion)) << row.name;
        EXPECT_TRUE(stream->m_kindFlags & URLStream::kDebugInfo) << row.name;
        EXPECT_EQ(stream->targetAtom().word(), clip.word()) << row.name << ": the movie's object is the target";
        auto* const loader = dynamic_cast<DebugInfoLoader*>(stream->targetPlayer());
        ASSERT_NE(loader, nullptr) << row.name;
        EXPECT_EQ(loader->movieHandle.get(), movie->getHandle()) << row.name;
        EXPECT_FALSE(object->getHandle()->byPath()) << row.name;
        stream->deliver({'s', 'w', 'd'}, 2, true);
        EXPECT_EQ(debugger.calls, (std::vector<std::string>{"requested", "arrived", "loaded swd"})) << row.name;
    }
}

// The root movie of the older engine with a debugger tag in its first frame asks for its
// companion file as it arrives: the request's loader is a DebugInfoLoader that keeps the
// root's handle, and the bytes reach the debugger with it.
TEST_F(MovieLoadersTest, TheRootMoviesDebugRequestReachesADebugInfoLoader)
{
    swfgen::Movie made;
    made.version = 8;
    made.timeline.add(swfgen::tags::enableDebugger2(""));
    made.timeline.showFrame();
    player().feedsStreams = true;
    SecurityHolder security = std::make_unique<UrlStreamSecurity>(gc(), m_contexts->make(kSandboxRemote, 8, "h"), 0);
    player().movieLoading().loadRootMovie("http://h.example/dir/root.swf", false, 0, security, nullptr);
    test::FedUrlStream* const rootStream = player().lastStream;
    ASSERT_NE(rootStream, nullptr);
    ScriptPlayer* const root = rootStream->consumer();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(player().m_rootMovie, root);
    // The response names the URL the movie's companion is formed from.
    ASSERT_TRUE(rootStream->checkResponseUrl("http://h.example/dir/root.swf"));
    // Its clip on the stage's list (this player has no stage: a list of its own), and no
    // object of the older engine yet.
    root->setDisplayList(keep(DisplayList::create(nullptr, gc())));
    ASSERT_NE(root->placeRootObject(), nullptr);
    ASSERT_EQ(root->scriptObject, nullptr);
    player().lastStream = nullptr;
    int64_t delivered = 0;
    const std::vector<uint8_t> bytes = made.build();
    rootStream->feed(bytes, delivered, int32_t(bytes.size()), true);
    test::FedUrlStream* const request = player().lastStream;
    ASSERT_NE(request, nullptr) << "the root asked for its companion file";
    EXPECT_EQ(request->m_requestUrl.m_url.c_str(), std::string("http://h.example/dir/root.swd"));
    EXPECT_TRUE(request->m_kindFlags & URLStream::kDebugInfo);
    EXPECT_EQ(debugger.calls, std::vector<std::string>{"requested"});
    auto* const loader = dynamic_cast<DebugInfoLoader*>(request->targetPlayer());
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->movieHandle.get(), root->getHandle());
    ASSERT_NE(root->scriptObject, nullptr) << "the root got its object before it asked";
    EXPECT_EQ(request->targetAtom().word(), objectAtom(static_cast<ScriptObject*>(root->scriptObject)).word())
        << "its object is the target";
    request->deliver({'s', 'w', 'd'}, 2, true);
    EXPECT_EQ(debugger.calls, (std::vector<std::string>{"requested", "arrived", "loaded swd"}));
    EXPECT_EQ(debugger.handle, root->getHandle());
}

TEST_F(MovieLoadersTest, ARootMovieGetsItsObjectBeforeItAsksForItsCompanionFile)
{
    player().feedsStreams = true;
    SecurityContext* const context = m_contexts->make(kSandboxRemote, 8, "h");
    ScriptPlayer* const movie = keep(player().movieLoading().newMovie());
    ScriptPlayer* const formerRoot = std::exchange(player().m_rootMovie, movie);
    movie->rootMovie = true;
    movie->securityContext = context;
    movie->finalUrl = "http://h.example/movie.swf";
    ASSERT_EQ(movie->scriptObject, nullptr);
    movie->requestDebugInfo();
    auto* const object = static_cast<ScriptObject*>(movie->scriptObject);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->securityContext(), context) << "in the movie's own context";
    test::FedUrlStream* const stream = player().lastStream;
    ASSERT_NE(stream, nullptr) << "the request ran";
    EXPECT_STREQ(stream->m_requestUrl.m_url.c_str(), "http://h.example/movie.swd");
    EXPECT_EQ(stream->targetAtom().word(), objectAtom(object).word()) << "the object is the target";
    EXPECT_NE(dynamic_cast<DebugInfoLoader*>(stream->targetPlayer()), nullptr);
    stream->abort();
    player().m_rootMovie = formerRoot;
}

TEST_F(MovieLoadersTest, TheCompanionFileOfAMoviesUrl)
{
    struct Row {
        const char* url;
        const char* companion;
    };
    const Row rows[] = {
        {"http://h.example/movie.swf", "http://h.example/movie.swd"},
        {"http://h.example/movie.swf?a=1", "http://h.example/movie.swd?a=1"},
        {"http://h.example/dir/movie", "http://h.example/dir/movie.swd"},
        {"http://h.example/dir/movie?a=1", "http://h.example/dir/movie.swd?a=1"},
        {"http://h.example/movie.SWF", "http://h.example/movie.SWF.swd"},
        {"http://h.example/a.swf?b.swf", "http://h.example/a.swd?b.swf"},
        {".sw", ".sw.swd"},
        {"swf", "swf.swd"},
        {".swf", ".swd"},
        {"?x", ".swd?x"},
    };
    for (const Row& row : rows) {
        const std::string companion = ScriptPlayer::debugInfoUrl(row.url);
        EXPECT_EQ(companion, row.companion) << row.url;
        EXPECT_EQ(std::strlen(companion.c_str()), companion.size()) << row.url << ": ends after its last character";
    }
}

} // namespace
} // namespace vello
