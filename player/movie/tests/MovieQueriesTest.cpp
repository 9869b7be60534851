// A movie as an object of its player: its construction and teardown, its handle, the
// scans over its tags and the small queries other code asks of it.

#include "player/core/CString.h"
#include "testsupport/RecordingLoaderLink.h"
#include "testsupport/AppUrlStream.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptProperty.h"
#include "player/objects/ScriptStandIns.h"
#include "player/core/tests/ScriptTestPlayer.h"

#include "memory/GCRoot.h"
#include "memory/SystemAlloc.h"
#include "testsupport/CollectorFixture.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;

// Labels "a" on frames 1 and 4, "b" on frame 2, frame 3 without one, EnableDebugger2
// in frame 0.
Bytes labelsMovie(bool actionScript3 = true)
{
    swfgen::Movie movie;
    movie.version = 10;
    movie.timeline.add(swfgen::tags::fileAttributes(actionScript3 ? 0x08 : 0));
    movie.timeline.add(swfgen::rawTag(9, std::vector<uint8_t>(40, 1), true));
    movie.timeline.add(swfgen::tags::enableDebugger2(""));
    movie.timeline.showFrame();
    movie.timeline.add(swfgen::tags::frameLabel("a"));
    movie.timeline.showFrame();
    movie.timeline.add(swfgen::tags::frameLabel("b"));
    movie.timeline.showFrame();
    movie.timeline.showFrame();
    movie.timeline.add(swfgen::tags::frameLabel("a"));
    movie.timeline.showFrame();
    return movie.build();
}

class MovieQueriesTest : public test::ScriptPlayerTest {
protected:
    // A movie of the player fed all of `bytes`.
    ScriptPlayer* loadedMovie(const Bytes& bytes, int32_t level = 0)
    {
        ScriptPlayer* movie = player().movieLoading().newLevelMovie(level);
        AppUrlStream(bytes).deliver(*movie, 7);
        return movie;
    }

    // A clip at `path` and a handle to its script object; only the handle outlives the
    // call.
    __attribute__((noinline)) ScriptObjectHandle* handleOfDoomedClip(const char* path, SecurityContext* context)
    {
        SObject* clip = displayObject(6, 10, context);
        clip->targetPathCache[1] = duplicateCString(path);
        ScriptAtom atom;
        atom.setMovieClip(clip);
        return new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptObjectHandle(clip->getScriptObject());
    }
    __attribute__((noinline)) ScriptObjectHandle* handleOfDoomedObject()
    {
        return new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptObjectHandle(ScriptObject::create(player(), 0));
    }
};

TEST_F(MovieQueriesTest, LabelScansFindFramesAndLeaveThePositionAlone)
{
    ScriptPlayer* movie = loadedMovie(labelsMovie());
    ASSERT_EQ(movie->framesLoaded, ScriptPlayer::kAllFramesLoaded);
    const int32_t before = movie->startPos + 3;
    movie->setPos(before);
    struct Row {
        const char* label;
        int32_t first;
        bool caseSensitive;
        int32_t frame;
    };
    const Row rows[] = {
        {"a", 0, true, 1}, {"a", 3, true, 4}, {"b", 0, true, 2}, {"b", 3, true, -1}, {"A", 0, true, -1},
        {"A", 0, false, 1}, {"B", 2, false, 2}, {"zz", 0, false, -1}, {"", 0, true, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(movie->findLabel(row.label, row.first, row.caseSensitive), row.frame)
            << row.label << " from " << row.first;
        EXPECT_EQ(movie->pos(), before);
    }
    const char* const labels[] = {nullptr, "a", "b", nullptr, "a", nullptr};
    for (int32_t frame = 0; frame < 6; ++frame) {
        const char* label = movie->frameLabelAt(frame);
        if (labels[frame]) {
            EXPECT_STREQ(label, labels[frame]) << "frame " << frame;
        } else {
            EXPECT_EQ(label, nullptr) << "frame " << frame;
        }
        EXPECT_EQ(movie->pos(), before);
    }
    EXPECT_FALSE(player().invalidData());
}

TEST_F(MovieQueriesTest, TagStreamLengthEndsAtTheEndTagOrRaisesInvalidData)
{
    ScriptPlayer* movie = player().movieLoading().newLevelMovie(0);
    struct Row {
        const char* name;
        Bytes data;
        int32_t length;
        bool invalid;
    };
    const Row rows[] = {
        {"End only", {0, 0}, 2, false},
        {"a short tag, End, trailing bytes", {0x42, 0x00, 1, 2, 0, 0, 9, 9}, 6, false},
        {"no End tag", {0x42, 0x00, 1, 2}, 0, false},
        {"a cut tag", {0x45, 0x00, 1}, 0, false},
        {"a long length with bit 31", {0x3f, 0x00, 0, 0, 0, 0x80, 0, 0}, 0, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(movie->tagStreamLength(row.data.data(), static_cast<int32_t>(row.data.size())), row.length)
            << row.name;
        EXPECT_EQ(player().invalidData(), row.invalid) << row.name;
    }
}

TEST_F(MovieQueriesTest, DebuggerScanDecidesAnUndecidedStateOnceTheFirstFrameIsIn)
{
    struct Row {
        const char* name;
        bool actionScript3;
        int32_t state;
        int32_t requests;
    };
    const Row rows[] = {
        // A script-3 movie asks for no companion file.
        {"an ActionScript 3 movie", true, LoadingState::kDebuggerOn, 0},
        {"an older movie", false, LoadingState::kDebuggerOff, 1},
    };
    struct Debugger final : PlayerDebugger {
        void noteScriptProblem(int) override {}
        void noteMemberDeleted(ScriptObject*, StringRep16*) override {}
        void debugInfoRequested() override { ++requests; }
        int32_t requests = 0;
    };
    for (const Row& row : rows) {
        player().loading().m_debuggerState = LoadingState::kDebuggerUndecided;
        Debugger debugger;
        player().setDebugger(&debugger);
        int32_t& requests = debugger.requests;
        player().m_rootMovie = nullptr;
        const Bytes bytes = labelsMovie(row.actionScript3);
        ScriptPlayer* movie = player().movieLoading().newLevelMovie(0);
        movie->finalUrl = "http://a.example/labels.swf";
        player().m_rootMovie = movie;
        // The header and part of the first frame's long tag.
        movie->streamData(bytes.data(), 40);
        ASSERT_TRUE(movie->headerParsed) << row.name;
        movie->scanDebuggerTags();
        EXPECT_TRUE(movie->debuggerScanPending) << row.name << ": incomplete data keep the scan pending";
        EXPECT_EQ(player().loading().m_debuggerState, LoadingState::kDebuggerUndecided);

        movie->streamData(bytes.data() + 40, static_cast<int32_t>(bytes.size()) - 40);
        movie->scanDebuggerTags();
        EXPECT_FALSE(movie->debuggerScanPending) << row.name;
        EXPECT_EQ(movie->actionScript3, row.actionScript3) << row.name;
        EXPECT_EQ(player().loading().m_debuggerState, row.state) << row.name;
        EXPECT_EQ(requests, row.requests) << row.name;
        player().setDebugger(nullptr);
        delete movie;
    }
}

TEST_F(MovieQueriesTest, Avm1ContextCases)
{
    // What the movie's domain environment is does not matter, only that it has one.
    char domain = 0;
    test::RecordingLoaderLink loader;
    struct Row {
        const char* name;
        std::function<ScriptPlayer*()> make;
        bool avm1;
    };
    ScriptPlayer* root = player().movieLoading().newLevelMovie(0);
    player().m_rootMovie = root;
    root->depth = ScriptPlayer::kReservedDepthLow;
    auto target = [&] { return player().movieLoading().newTargetMovie(ScriptAtom()); };
    const Row rows[] = {
        {"the root movie", [&] { return root; }, false},
        {"a redirected movie with a domain environment",
         [&] {
             ScriptPlayer* movie = target();
             movie->redirected = true;
             movie->domainEnvironment = &domain;
             return movie;
         },
         false},
        {"a redirected movie without one",
         [&] {
             ScriptPlayer* movie = target();
             movie->redirected = true;
             return movie;
         },
         true},
        {"a movie at a non-zero depth",
         [&] {
             ScriptPlayer* movie = target();
             movie->depth = 3;
             return movie;
         },
         true},
        {"load flag 0x8",
         [&] {
             ScriptPlayer* movie = target();
             movie->loadFlags = 0x8;
             return movie;
         },
         false},
        {"no loader object", target, true},
        {"a loader object",
         [&] {
             ScriptPlayer* movie = target();
             movie->loaderObject = &loader;
             return movie;
         },
         false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.make()->isAvm1Context(), row.avm1) << row.name;

    // Once a movie is loaded into a level, every movie's script content is ignored.
    ScriptPlayer* level = player().movieLoading().newLevelMovie(1);
    EXPECT_TRUE(root->isAvm1Context());
    EXPECT_TRUE(level->isAvm1Context());
}

TEST_F(MovieQueriesTest, SmallQueries)
{
    ScriptPlayer* movie = player().movieLoading().newLevelMovie(0);
    int32_t width = -1;
    int32_t height = -1;
    EXPECT_FALSE(movie->stagePixelSize(width, height)) << "before the header";
    AppUrlStream(labelsMovie()).deliver(*movie, 1000);
    ASSERT_TRUE(movie->stagePixelSize(width, height));
    EXPECT_EQ(width, 550);
    EXPECT_EQ(height, 400);
    movie->depth = 2;
    EXPECT_FALSE(movie->stagePixelSize(width, height)) << "a level other than 0";

    EXPECT_EQ(movie->playerglobalPool(), nullptr) << "no virtual machine";
    movie->createObjectTables();
    EXPECT_EQ(movie->classBindings.value(), nullptr) << "no tables without a virtual machine";

    for (auto [version, level] : {std::pair{5, 0}, {9, 0}, {10, 1}, {11, 2}, {40, 2}})
        EXPECT_EQ(apiLevelOfVersion(version), level) << version;

    const int32_t fallback[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 3, 1}, {0, 1, 2}};
    for (int32_t style = 0; style < 4; ++style) {
        for (int32_t attempt = 0; attempt < 3; ++attempt)
            EXPECT_EQ(CorePlayer::fontStyleFallback(style, attempt), fallback[style][attempt]);
        EXPECT_EQ(CorePlayer::fontStyleFallback(style, 3), style) << "attempt 3 tries the style asked for";
    }

    movie->requestedUrl = "app:/first.swf";
    movie->finalUrl = "app:/final.swf";
    EXPECT_EQ(movie->effectiveUrl(), "app:/first.swf");
    movie->redirected = true;
    EXPECT_EQ(movie->effectiveUrl(), "app:/final.swf");

    movie->setAccumulateMode(4);
    const uint8_t chunk[3] = {1, 2, 3};
    movie->streamData(chunk, 3);
    EXPECT_EQ(movie->accumulateLength, 3);
    movie->deferredCompletion = true;
    movie->setAccumulateMode(4);
    EXPECT_EQ(movie->accumulateLength, 0);
    EXPECT_EQ(movie->accumulateBlock, nullptr);
    EXPECT_FALSE(movie->deferredCompletion);

    EXPECT_FALSE(movie->streamPending());
    movie->setStreamPending();
    EXPECT_TRUE(movie->streamPending());
    movie->clearStreamPending();
    EXPECT_FALSE(movie->streamPending());
}

TEST_F(MovieQueriesTest, ConstructionValues)
{
    ScriptPlayer* movie = player().movieLoading().newLevelMovie(4);
    EXPECT_EQ(movie->player, movie) << "the main timeline is its own movie";
    EXPECT_EQ(movie->splayer, &player());
    EXPECT_EQ(movie->declaredLength, -1);
    EXPECT_EQ(movie->framesLoaded, -1);
    EXPECT_EQ(movie->frameSize.xmin, 0);
    EXPECT_EQ(movie->frameSize.xmax, 1440);
    EXPECT_EQ(movie->frameSize.ymax, 1440);
    EXPECT_EQ(movie->firstSettingsWord, 999);
    EXPECT_EQ(movie->secondSettingsWord, 4);
    EXPECT_TRUE(movie->debuggerScanPending);
    EXPECT_TRUE(movie->copyMode);
    EXPECT_EQ(movie->waitedForLevel, -1);
    EXPECT_TRUE(movie->loadTarget.isUndefined());
    EXPECT_TRUE(movie->preloaded);
    EXPECT_EQ(movie->depth, 4);
    EXPECT_EQ(movie->display, player().mainDisplayList());
    EXPECT_NE(movie->collectorAccount, nullptr) << "owned bytes weigh on the movie's collector";

    struct Row {
        const char* name;
        ScriptPlayer* loader;
        bool netStream;
        bool debugInfo;
    };
    ApplicationLoader application(&player());
    DebugInfoLoader debugInfo(&player());
    NetStreamFileLoader netStream(&player());
    PolicyFileLoader policy(&player());
    const Row rows[] = {
        {"application", &application, false, false},
        {"debug information", &debugInfo, false, true},
        {"NetStream", &netStream, true, false},
        {"policy file", &policy, false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.loader->isNetStreamLoader(), row.netStream) << row.name;
        EXPECT_EQ(row.loader->isDebugInfoLoader(), row.debugInfo) << row.name;
    }
    EXPECT_EQ(debugInfo.movieHandle.get(), nullptr);
    application.setBytesTotal(77);
    EXPECT_EQ(application.expectedLength, 77);
}

TEST_F(MovieQueriesTest, AnObjectLoadedIntoHearsTheTotalAsAHiddenFixedMember)
{
    ScriptPlayer* movie = player().movieLoading().newLevelMovie(5);
    ScriptObject* target = ScriptObject::create(player(), 0);
    movie->loadTarget.copy(objectAtom(target));
    const struct {
        int32_t count;
        int32_t member;
    } rows[] = {{1200, 1200}, {-4, 0}};
    for (const auto& row : rows) {
        movie->setBytesTotal(row.count);
        ScriptProperty* slot = target->findMemberByName("_bytesTotal");
        ASSERT_NE(slot, nullptr) << row.count;
        EXPECT_EQ(slot->m_value.intValue(), row.member) << row.count;
        EXPECT_EQ(slot->getFlags() & 3, 3) << "neither enumerated nor deleted";
    }
    EXPECT_EQ(target->recordCount(), 1);
    movie->loadTarget.release();
}

// The stream of a movie as the movie floor knows it: it delivers to its movie until the
// movie goes.
struct FeedingStream : MovieStream {
    ScriptPlayer* consumer() const override { return movie; }
    void movieGone(ScriptPlayer& gone) override
    {
        if (movie == &gone)
            movie = nullptr;
        ++goneCalls;
    }
    ScriptPlayer* movie = nullptr;
    int goneCalls = 0;
};

// A movie held only by the test's frames, so that the collection finds it dead once
// the frames are scrubbed; answers its weak reference.
__attribute__((noinline)) Gelmo::GCWeakRef* doomedMovie(CorePlayer& player, FeedingStream& stream)
{
    ScriptPlayer* movie = player.movieLoading().newTargetMovie(ScriptAtom());
    movie->statisticsBlock = Gelmo::systemAlloc(64, Gelmo::AllocFlags::Zero);
    stream.movie = movie;
    movie->setUrlStream(&stream);
    (void)movie->getHandle();
    return player.gc()->weakRefFor(movie);
}

TEST_F(MovieQueriesTest, TeardownAtEveryStageFreesWhatTheMovieOwns)
{
    const Bytes bytes = labelsMovie();
    const int32_t half = static_cast<int32_t>(bytes.size() / 2);
    struct Row {
        const char* name;
        int32_t delivered;
    };
    const Row rows[] = {{"before any data", 0}, {"after a partial load", half}, {"after a full load", -1}};
    for (const Row& row : rows) {
        ScriptPlayer* movie = player().movieLoading().newLevelMovie(1);
        if (row.delivered < 0)
            AppUrlStream(bytes).deliver(*movie, 5);
        else if (row.delivered > 0)
            movie->streamData(bytes.data(), row.delivered);
        movie->setAccumulateMode(4);
        const uint8_t held[2] = {1, 2};
        movie->streamData(held, 2);
        movie->statisticsBlock = Gelmo::systemAlloc(64, Gelmo::AllocFlags::Zero);
        delete movie;
        EXPECT_EQ(CorePlayer::findLevel(player().loading().m_movieList, 1), nullptr) << row.name << ": the list forgot it";
    }

    // While a stream still delivers: the stream that fed it is told, and delivers nothing
    // more.
    ScriptPlayer* fed = player().movieLoading().newLevelMovie(2);
    FeedingStream delivering;
    delivering.movie = fed;
    fed->setUrlStream(&delivering);
    fed->streamData(bytes.data(), half);
    delete fed;
    EXPECT_EQ(delivering.goneCalls, 1);
    EXPECT_EQ(delivering.consumer(), nullptr);
    EXPECT_EQ(player().forwardStreamData(&delivering, bytes.data() + half, 4), 0);

}

TEST_F(MovieQueriesTest, AMovieFoundDeadByACollectionFreesWhatItOwns)
{
    // Off the stack, which the collection scans: the stream's pointer keeps nothing alive.
    const auto stream = std::make_unique<FeedingStream>();
    Gelmo::GCWeakRef* dead = doomedMovie(player(), *stream);
    ovrik::test::collectWithScrubbedStack(gc());
    EXPECT_FALSE(ovrik::test::isAlive(dead));
    EXPECT_EQ(stream->goneCalls, 1) << "its stream heard that it went";
}

TEST_F(MovieQueriesTest, AMovieHandleOutlivesItsMovieAndACurrentTargetFallsBackToTheRoot)
{
    ScriptPlayer* root = player().movieLoading().newLevelMovie(0);
    player().m_rootMovie = root;
    ScriptPlayer* movie = player().movieLoading().newLevelMovie(3);
    ScriptPlayerHandle* handle = movie->getHandle();
    EXPECT_EQ(movie->getHandle(), handle) << "made once";
    EXPECT_EQ(handle->references(), 1);
    handle->addRef();
    player().m_targetMovies = {movie, movie};
    delete movie;
    EXPECT_EQ(handle->movie(), nullptr);
    EXPECT_EQ(handle->references(), 1) << "the movie dropped its own reference";
    handle->release();
    EXPECT_EQ(player().m_targetMovies[0], root);
    EXPECT_EQ(player().m_targetMovies[1], root);
}

TEST_F(MovieQueriesTest, ClipHandlesResolveByPathOnceTheirClipIsGone)
{
    // The current context keeps it alive through the collections.
    SecurityContext* const context = test::newTestContext(player(), "http://movie.example/movie.swf", 10);
    player().security().setCurrentContext(context);
    ScriptPlayer* root = player().movieLoading().newLevelMovie(0);
    player().m_rootMovie = root;
    SObject* rootClip = displayObject(6, 10, context);
    ScriptAtom rootAtom;
    rootAtom.setMovieClip(rootClip);
    root->rootObject = rootClip;
    // The clip that takes the doomed one's place at its path: "a" under the root clip.
    SObject* successor = displayObject(6, 10, context);
    player().scriptNames().makeName(successor->name, "a");
    successor->parent = rootClip;
    rootClip->firstChild = successor;
    ScriptAtom successorAtom;
    successorAtom.setMovieClip(successor);
    ScriptObject* replacement = successor->getScriptObject();
    ASSERT_NE(replacement, nullptr);
    // The root movie and its clips stay through the collection.
    const void* kept[] = {root, rootClip, successor, replacement};
    Gelmo::GCRoot keep(gc(), kept, sizeof kept);

    ScriptObjectHandle* clipHandle = handleOfDoomedClip("_level0.a", context);
    ScriptObjectHandle* plainHandle = handleOfDoomedObject();
    EXPECT_STREQ(clipHandle->path(), "_level0.a");
    EXPECT_EQ(plainHandle->path(), nullptr) << "no timeline, no path";
    EXPECT_TRUE(plainHandle->byPath());
    ovrik::test::collectWithScrubbedStack(gc());

    EXPECT_EQ(clipHandle->getScriptObject(false), replacement) << "the clip now at its path";
    clipHandle->setByPath(false);
    EXPECT_EQ(clipHandle->getScriptObject(false), nullptr) << "without byPath a dead clip is gone";
    EXPECT_EQ(plainHandle->getScriptObject(false), nullptr);
    successor->parent = nullptr;
    rootClip->firstChild = nullptr;
}

TEST_F(MovieQueriesTest, FindTimelineSkipsTheGlobalLevelAndScriptObjectOfReadsValues)
{
    // The current context keeps it alive through the collections.
    SecurityContext* const context = test::newTestContext(player(), "http://movie.example/movie.swf", 10);
    player().security().setCurrentContext(context);
    ScriptThread globalThread;
    globalThread.depth = ScriptThread::kGlobalLevel;
    ScriptThread clipThread;
    clipThread.depth = 3;
    SObject* globalClip = displayObject(6, 10, context);
    globalClip->timeline = &globalThread;
    SObject* clip = displayObject(6, 10, context);
    clip->timeline = &clipThread;
    ScriptAtom globalAtom;
    globalAtom.setMovieClip(globalClip);
    ScriptAtom clipAtom;
    clipAtom.setMovieClip(clip);
    ScriptObject* plain = ScriptObject::create(player(), 0);

    ScopeChain* onlyGlobal = ScopeChain::push(globalClip->getScriptObject(), nullptr, 0, 1);
    EXPECT_EQ(onlyGlobal->findTimeline(), nullptr) << "the only timeline is _global's";
    ScopeChain* withPlain = ScopeChain::push(plain, onlyGlobal, 0, 1);
    EXPECT_EQ(withPlain->findTimeline(), nullptr);
    ScopeChain* outer = ScopeChain::push(clip->getScriptObject(), nullptr, 0, 1);
    ScopeChain* inner = ScopeChain::push(globalClip->getScriptObject(), outer, 0, 1);
    EXPECT_EQ(inner->findTimeline(), &clipThread);

    struct Row {
        const char* name;
        ScriptAtom value;
        ScriptObject* object;
    };
    const Row rows[] = {
        {"a clip", clipAtom, clip->getScriptObject()},
        {"an object", objectAtom(plain), plain},
        {"an integer", integer(4), nullptr},
        {"undefined", ScriptAtom(), nullptr},
    };
    for (const Row& row : rows) {
        ScriptProperty record;
        record.m_value.setWord(row.value.word());
        EXPECT_EQ(record.scriptObjectOf(), row.object) << row.name;
        record.m_value.setWord(ScriptAtom::kUndefined);
    }
}

} // namespace
} // namespace vello
