// What a movie's intake and tag loop hand to the rest of the player: clip events queued
// on the player's action lists, the construct event's own context, the endings of the
// older engine's data loads, the code-page reading of loaded text, the query string
// under the movie's strict mode, and the security contexts a load gives its movie.

#include "player/movie/tests/TimelineFixture.h"

#include "player/core/CString.h"
#include "player/script3/DisplayObjectStandIns.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/display/ActionContext.h"
#include "player/display/ZLibVideoDecompressor.h"
#include "player/display/SObject.h"
#include "net/http/security/SecurityScopes.h"

#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vello {
namespace {

using test::Bytes;

constexpr uint32_t kEventPress = 0x0400;

Bytes framesOfVersion(uint8_t version, int frames, const char* labelOfSecond = nullptr, uint32_t attributes = 0)
{
    swfgen::Movie movie;
    movie.version = version;
    if (attributes)
        movie.timeline.add(swfgen::tags::fileAttributes(attributes));
    for (int i = 0; i < frames; ++i) {
        if (i == 1 && labelOfSecond)
            movie.timeline.add(swfgen::tags::frameLabel(labelOfSecond));
        movie.timeline.showFrame();
    }
    return movie.build();
}

// Sees the variables set, the contexts asked for and the policy-file registrations.
class EndingsHost : public test::RecordingIntakeHost {
public:
    void setUrlVariables(const std::string& query, int32_t version, ScriptObject* object,
                         ovrik::ScriptObject*) override
    {
        variables.push_back({query, version, object});
    }
    SecurityContext* securityContextFor(ScriptPlayer& movie, const std::string& url, int32_t mode) override
    {
        asked.push_back(url + " " + std::to_string(mode));
        return given ? given : movie.securityContext;
    }
    void registerPolicyFileUrl(const std::string& url, int32_t code) override
    {
        policies.push_back(url + " " + std::to_string(code));
    }
    void reportSandboxViolation(int32_t code) override { violations.push_back(code); }

    struct Variables {
        std::string query;
        int32_t version;
        ScriptObject* object;
    };
    std::vector<Variables> variables;
    std::vector<std::string> asked;
    std::vector<std::string> policies;
    std::vector<int32_t> violations;
    SecurityContext* given = nullptr;
    void resizeEditTexts(ScriptPlayer&, int32_t width, int32_t height) override
    {
        resized.push_back({width, height});
    }
    std::vector<std::vector<int32_t>> resized;
};

class IntakeEndingsTest : public test::TimelineFixture {
protected:
    ScriptPlayer* newMovie()
    {
        auto* movie = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                               ScriptPlayer(&player()));
        movie->host = &endings;
        movie->securityContext = context;
        return movie;
    }
    // A data load's movie, which its completion deletes: not kept.
    ScriptPlayer* newDataLoad()
    {
        auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            ScriptPlayer(&player());
        movie->host = &endings;
        movie->securityContext = context;
        return movie;
    }
    ScriptPlayer* loaded(const Bytes& bytes)
    {
        ScriptPlayer* movie = newMovie();
        AppUrlStream(bytes).deliver(*movie, 1 << 20);
        movie->setDisplayList(keep(DisplayList::create(nullptr, gc())));
        return movie;
    }
    // A script object of the context that declares handlers for `events`.
    ScriptObject* objectWithHandlers(uint32_t events)
    {
        ScriptObject* object = ScriptObject::create(player(), 0);
        object->setSecurityContext(context);
        object->setStoredEventFlags(events);
        return object;
    }
    // The movie's older-engine object, of a context other than the movie's.
    ScriptObject* giveScriptObject(ScriptPlayer* movie)
    {
        ScriptObject* object = ScriptObject::create(player(), 0);
        object->setSecurityContext(otherContext);
        movie->scriptObject = object;
        return object;
    }
    struct Queued {
        ScriptThread* thread;
        int32_t methodIndex;
        bool operator==(const Queued&) const = default;
    };
    static std::vector<Queued> records(const ActionList* list)
    {
        std::vector<Queued> out;
        for (ActionRecord* record = list->head.value(); record; record = record->next.value())
            out.push_back({static_cast<ScriptThread*>(record->thread.value()), record->methodIndex});
        return out;
    }

    EndingsHost endings;
    // Remote content of another site, of SWF 8.
    SecurityContext* otherContext = keep(test::newTestContext(player(), "http://other.example/movie.swf", 8));
};

TEST_F(IntakeEndingsTest, ClipEventsQueueTheirMethodsOnThePlayersLists)
{
    ScriptPlayer* movie = loaded(framesOfVersion(8, 1));
    ScriptObject* object = objectWithHandlers(ScriptThread::kEventEnterFrame | ScriptThread::kEventInitialize);
    movie->scriptObject = object;
    player().actions()->clear();
    player().initActions()->clear();

    EXPECT_TRUE(movie->triggerClipEvent(ScriptThread::kEventEnterFrame));
    EXPECT_FALSE(movie->triggerClipEvent(ScriptThread::kEventData)) << "no handler declared";
    EXPECT_TRUE(movie->triggerClipEvent(ScriptThread::kEventInitialize));
    EXPECT_EQ(records(player().actions()), (std::vector<Queued>{{movie, 1}}));
    EXPECT_EQ(records(player().initActions()), (std::vector<Queued>{{movie, 9}}));
    EXPECT_EQ(player().actions()->head.value()->length, ActionRecord::kToEndAction);
    EXPECT_EQ(player().actions()->head.value()->actions, nullptr);

    // A list given by the caller takes the event instead.
    auto* own = keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ActionList());
    EXPECT_TRUE(movie->triggerClipEvent(ScriptThread::kEventEnterFrame, 0, ScriptThread::kNoButtonState, false, own));
    EXPECT_EQ(records(own), (std::vector<Queued>{{movie, 1}}));
    EXPECT_EQ(records(player().actions()).size(), 1u);
}

TEST_F(IntakeEndingsTest, WithoutAScriptObjectOnlyLoadIsQueuedInTheMoviesContext)
{
    ScriptPlayer* movie = loaded(framesOfVersion(8, 1));
    player().actions()->clear();
    EXPECT_FALSE(movie->triggerClipEvent(ScriptThread::kEventEnterFrame));
    EXPECT_TRUE(movie->triggerClipEvent(ScriptThread::kEventLoad));
    EXPECT_EQ(records(player().actions()), (std::vector<Queued>{{movie, 0}}));
    EXPECT_EQ(player().actions()->head.value()->securityContext, context);
}

TEST_F(IntakeEndingsTest, OldMoviesAndUnfocusedKeysQueueNothing)
{
    ScriptPlayer* old = loaded(framesOfVersion(5, 1));
    player().actions()->clear();
    endings.events.clear();
    old->firedClipEvents = 0;
    EXPECT_FALSE(old->triggerClipEvent(ScriptThread::kEventLoad));
    EXPECT_EQ(endings.events, (std::vector<uint32_t>{ScriptThread::kEventLoad})) << "the handlers still ran";

    ScriptPlayer* movie = loaded(framesOfVersion(8, 1));
    ASSERT_EQ(movie->buildFrame(0), 0);
    movie->scriptObject = objectWithHandlers(ScriptThread::kEventKeyDown);
    player().actions()->clear();
    EXPECT_FALSE(movie->triggerClipEvent(ScriptThread::kEventKeyDown)) << "its root has not the focus";
    EXPECT_TRUE(records(player().actions()).empty());
}

TEST_F(IntakeEndingsTest, AButtonEventSeeksTheLabelOfItsState)
{
    ScriptPlayer* movie = loaded(framesOfVersion(8, 3, "_over"));
    ASSERT_EQ(movie->buildFrame(0), 0);
    movie->scriptObject = objectWithHandlers(kEventPress);
    EXPECT_TRUE(movie->triggerClipEvent(kEventPress, 0, 1));
    EXPECT_EQ(movie->curFrame, 1);
}

TEST_F(IntakeEndingsTest, TheConstructEventRunsInAContextOfItsOwn)
{
    ScriptPlayer* movie = loaded(framesOfVersion(8, 1));
    const size_t aborts = player().abortSnapshots.size();
    movie->queueConstructEvent();
    EXPECT_EQ(player().abortSnapshots.size(), aborts) << "nothing queued: no context, no abort";

    movie->scriptObject = objectWithHandlers(ScriptThread::kEventConstruct);
    movie->firedClipEvents = 0;
    movie->queueConstructEvent();
    EXPECT_EQ(player().abortSnapshots.size(), aborts + 1);
    EXPECT_EQ(player().scriptRun().actionContext(), nullptr) << "the context ended with its list";
    EXPECT_TRUE(records(player().actions()).empty()) << "the event went to the context's own list";
}

TEST_F(IntakeEndingsTest, AnObjectTargetHearsTheTextThroughOnData)
{
    for (const bool success : {true, false}) {
        ScriptPlayer* movie = newDataLoad();
        ScriptPlayerHandle* const handle = movie->getHandle();
        handle->addRef();
        ScriptObject* target = ScriptObject::create(player(), 0);
        ScriptAtom value;
        value.setObject(target);
        movie->loadTarget.copy(value);
        std::vector<std::string> calls;
        player().onCallMethod = [&](ScriptObject* object, const ScriptAtom& name, int32_t argc) {
            char* method = name.toCString();
            const ScriptAtom& argument = player().stack().at(player().stack().count() - 1);
            char* text = argument.isUndefined() ? nullptr : argument.toCString();
            calls.push_back(std::string(object == target ? "target." : "?.") + method + "("
                            + (text ? text : "undefined") + ") " + std::to_string(argc));
            freeCString(method);
            freeCString(text);
            return false;
        };
        const std::string body = "a=1&b=two";
        movie->streamData(reinterpret_cast<const uint8_t*>(body.data()), int32_t(body.size()));
        movie->streamComplete(success, 8);
        player().onCallMethod = nullptr;
        EXPECT_EQ(calls, std::vector<std::string>{success ? "target.onData(a=1&b=two) 1"
                                                          : "target.onData(undefined) 1"});
        EXPECT_EQ(handle->movie(), nullptr) << "the load ended the movie";
        handle->release();
        value.release();
    }
}

TEST_F(IntakeEndingsTest, AMovieItsLoadEndsGoesOnlyOnceItsStreamsCallsClose)
{
    const std::string body = "a=1";
    const auto feed = [&](ScriptPlayer& movie) {
        movie.streamData(reinterpret_cast<const uint8_t*>(body.data()), int32_t(body.size()));
    };
    struct Row {
        const char* name;
        bool dataLoad;
        std::function<void(ScriptPlayer&)> end;
    };
    const Row rows[] = {
        {"a data load completed", true, [](ScriptPlayer& movie) { movie.streamComplete(true, 8); }},
        {"a movie marked to go completed", false, [](ScriptPlayer& movie) { movie.streamComplete(false, 8); }},
        {"a deferred completion at the stream's end", true,
         [&](ScriptPlayer& movie) {
             movie.setAccumulateMode(4);
             feed(movie);
             movie.streamComplete(true, 8);
             ASSERT_TRUE(movie.deferredCompletion);
             movie.streamEnded(true);
         }},
        {"a failed stream's end", true, [](ScriptPlayer& movie) { movie.streamEnded(false); }},
    };
    for (const Row& row : rows) {
        ScriptPlayer* movie = newDataLoad();
        if (row.dataLoad)
            movie->loadTarget.copy(ScriptAtom::fromWord(ScriptAtom::kTrue));
        else
            movie->deleteOnCompletion = true;
        ScriptPlayerHandle* const handle = movie->getHandle();
        handle->addRef();
        {
            const ScriptPlayer::StreamCall call(*movie);
            feed(*movie);
            row.end(*movie);
            EXPECT_TRUE(call.ended()) << row.name;
            EXPECT_EQ(handle->movie(), movie) << row.name << ": alive while its caller runs";
        }
        EXPECT_EQ(handle->movie(), nullptr) << row.name;
        handle->release();
    }

    // The in-memory stream ends a data load without calling the gone movie again.
    ScriptPlayer* movie = newDataLoad();
    movie->loadTarget.copy(ScriptAtom::fromWord(ScriptAtom::kTrue));
    ScriptPlayerHandle* const handle = movie->getHandle();
    handle->addRef();
    AppUrlStream(Bytes(body.begin(), body.end())).deliver(*movie, 2);
    EXPECT_EQ(handle->movie(), nullptr);
    handle->release();

    // A movie load is not ended by its completion.
    ScriptPlayer* kept = loaded(framesOfVersion(8, 1));
    EXPECT_TRUE(kept->loaded);
}

TEST_F(IntakeEndingsTest, ALevelPathWithoutAMovieGetsAnEmptyLevelMovie)
{
    // Level names follow the root movie's case rule.
    struct Row {
        const char* path;
        int rootVersion;
        int32_t level;
    };
    const Row rows[] = {{"_level5", 7, 5},  {"_LEVEL7/", 6, 7},  {"_level5", 7, 5},
                        {"_LEVEL6", 7, -1}, {"_level", 7, -1}, {"_level3x", 7, -1}};
    ScriptPlayer* made[8] = {};
    for (const Row& row : rows) {
        player().version().setRootSwfVersion(row.rootVersion);
        endings.variables.clear();
        endings.events.clear();
        ScriptPlayer* load = newDataLoad();
        ScriptAtom value;
        value.setCString(player(), row.path, 8);
        load->loadTarget.copy(value);
        value.release();
        const std::string body = "v=1";
        load->streamData(reinterpret_cast<const uint8_t*>(body.data()), int32_t(body.size()));
        load->streamComplete(true, 8);
        if (row.level < 0) {
            EXPECT_TRUE(endings.variables.empty()) << row.path;
            continue;
        }
        ScriptPlayer* const level = CorePlayer::findLevel(player().loading().m_movieList, row.level);
        ASSERT_NE(level, nullptr) << row.path;
        const bool found = made[row.level] != nullptr;
        if (found) {
            EXPECT_EQ(level, made[row.level]) << row.path << ": the level made before is found";
        }
        made[row.level] = level;
        auto* const root = static_cast<SObject*>(level->rootObject);
        ASSERT_NE(root, nullptr) << row.path;
        EXPECT_EQ(root->character->id, ScriptThread::kRootCharacterId) << row.path;
        EXPECT_EQ(root->depth, row.level) << row.path;
        ASSERT_EQ(endings.variables.size(), 1u) << row.path;
        EXPECT_EQ(endings.variables[0].query, "v=1") << row.path;
        EXPECT_NE(level->scriptObject, nullptr) << row.path;
        EXPECT_EQ(endings.variables[0].object, level->scriptObject) << row.path;
        // The data and load events, of a movie not loaded yet, fire once a frame: only the
        // new level hears them here.
        const std::vector<uint32_t> events{ScriptThread::kEventData, ScriptThread::kEventLoad};
        EXPECT_EQ(endings.events, found ? std::vector<uint32_t>{} : events) << row.path;
    }
}

TEST_F(IntakeEndingsTest, AClipTargetTakesTheVariablesAndItsDataAndLoadEvents)
{
    ScriptPlayer* target = loaded(framesOfVersion(8, 1));
    ASSERT_EQ(target->buildFrame(0), 0);
    auto* root = static_cast<SObject*>(target->rootObject);
    ASSERT_NE(root, nullptr);
    ScriptObject* clip = new (gc()) ThreadScriptObject(player(), root);
    root->setScriptObject(clip);
    target->scriptObject = clip;

    ScriptPlayer* load = newMovie();
    ScriptAtom value;
    value.setObject(clip);
    load->loadTarget.copy(value);
    value.release();
    // A new frame, in a target movie still loading.
    endings.events.clear();
    target->firedClipEvents = 0;
    target->loaded = false;
    const std::string body = "x=1";
    load->streamData(reinterpret_cast<const uint8_t*>(body.data()), int32_t(body.size()));
    load->streamComplete(true, 7);
    ASSERT_EQ(endings.variables.size(), 1u);
    EXPECT_EQ(endings.variables[0].query, "x=1");
    EXPECT_EQ(endings.variables[0].version, 7);
    EXPECT_EQ(endings.variables[0].object, clip);
    EXPECT_EQ(endings.events, (std::vector<uint32_t>{ScriptThread::kEventData, ScriptThread::kEventLoad}));
}

TEST_F(IntakeEndingsTest, TheLoadListenerHearsOfTheRootClip)
{
    ScriptPlayer* movie = loaded(framesOfVersion(8, 1));
    ASSERT_EQ(movie->buildFrame(0), 0);
    ScriptObject* listener = ScriptObject::create(player(), 0);
    movie->loadListener = keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptObjectHandle(listener));
    std::vector<std::string> calls;
    player().onCallMethod = [&](ScriptObject* object, const ScriptAtom& name, int32_t) {
        char* method = name.toCString();
        calls.push_back(std::string(object == listener ? "listener." : "?.") + method);
        freeCString(method);
        return false;
    };
    movie->streamComplete(true, 8);
    player().onCallMethod = nullptr;
    EXPECT_EQ(calls, std::vector<std::string>{"listener.onLoad"});
    EXPECT_EQ(movie->incompleteDataTime, -1);
    EXPECT_TRUE(movie->loaded);
}

TEST_F(IntakeEndingsTest, LoadedTextInTheSystemCodePage)
{
    // 0x8E is e-acute in the system code page.
    const std::string body = "a=caf\x8e&b=1";
    struct Row {
        bool useCodePage;
        bool asVariables;
        const char* text;
        bool codePageUsed;
    } rows[] = {
        {false, false, "a=caf\x8e&b=1", false},
        {true, false, "a=caf\xc3\xa9&b=1", true},
        {true, true, "a=caf\xc3\xa9&b=1", false},
    };
    for (const Row& row : rows) {
        endings.useCodePage = row.useCodePage;
        endings.codePageUsed = false;
        ScriptPlayer* movie = newMovie();
        movie->dataLoad = true;
        movie->streamData(reinterpret_cast<const uint8_t*>(body.data()), int32_t(body.size()));
        char* text = movie->loadedText(row.asVariables);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, row.text) << row.useCodePage << row.asVariables;
        EXPECT_EQ(endings.codePageUsed, row.codePageUsed);
        freeCString(text);
    }
}

TEST_F(IntakeEndingsTest, TheQueryStringIsSetUnderTheMoviesOwnContext)
{
    ScriptPlayer* movie = newMovie();
    ScriptObject* object = giveScriptObject(movie);
    SecurityContext* seen = nullptr;
    struct Probe : EndingsHost {
        CorePlayer* player = nullptr;
        SecurityContext** seen = nullptr;
        void setUrlVariables(const std::string& query, int32_t version, ScriptObject* target,
                             ovrik::ScriptObject* parameters) override
        {
            *seen = player->security().currentContext();
            EndingsHost::setUrlVariables(query, version, target, parameters);
        }
    } probe;
    probe.player = &player();
    probe.seen = &seen;
    movie->host = &probe;
    movie->parseQueryString("http://example.com/movie.swf?a=1&b=2", 10);
    ASSERT_EQ(probe.variables.size(), 1u);
    EXPECT_EQ(probe.variables[0].query, "a=1&b=2");
    EXPECT_EQ(probe.variables[0].object, object);
    EXPECT_EQ(seen, otherContext);
    EXPECT_EQ(player().security().currentContext(), nullptr) << "the strict mode ended with the call";
}

TEST_F(IntakeEndingsTest, TheEarlyChecksGiveTheMovieItsContext)
{
    // Local content in the two untrusted local sandboxes (local security is enforced).
    SecurityContext* const fileContext = keep(test::newTestContext(player(), "file:///local/m.swf", 10, nullptr, 1));
    SecurityContext* const networkContext = keep(test::newTestContext(player(), "file:///local/n.swf", 10, nullptr, 2));
    ASSERT_EQ(fileContext->getSandboxType(), kSandboxLocalWithFile);
    ASSERT_EQ(networkContext->getSandboxType(), kSandboxLocalWithNetwork);

    struct Row {
        const char* name;
        const char* url;
        uint32_t attributes;
        int32_t depth;
        bool root;
        SecurityContext* loading;
        std::vector<std::string> asked;
        std::vector<std::string> policies;
        std::vector<int32_t> violations;
    } rows[] = {
        {"remote", "http://a.example/m.swf", 0x01, 0, false, nullptr, {"http://a.example/m.swf 1"}, {}, {}},
        {"local file asking for the network", "file:///m.swf", 0x01, 0, false, nullptr, {"file:///m.swf 2"}, {}, {}},
        {"local file", "file:///m.swf", 0, 0, false, nullptr, {"file:///m.swf 1"}, {}, {}},
        {"internal depth", "http://a.example/m.swf", 0, ScriptThread::kGlobalLevel, false, nullptr, {}, {}, {}},
        {"root", "http://a.example/r.swf", 0, 0, true, nullptr, {"http://a.example/r.swf 1"},
         {"http://a.example/r.swf 66"}, {}},
        {"local kinds differ", "file:///m.swf", 0x01, 0, false, fileContext, {"file:///m.swf 2"}, {}, {2140}},
    };
    for (const Row& row : rows) {
        EndingsHost host;
        host.given = networkContext;
        ScriptPlayer* movie = newMovie();
        movie->host = &host;
        movie->url = row.url;
        movie->depth = row.depth;
        movie->rootMovie = row.root;
        player().security().setSecurityContexts(nullptr, row.loading);
        AppUrlStream(framesOfVersion(10, 2, nullptr, row.attributes)).deliver(*movie, 1 << 20);
        player().security().setSecurityContexts(nullptr, nullptr);
        EXPECT_EQ(host.asked, row.asked) << row.name;
        EXPECT_EQ(host.policies, row.policies) << row.name;
        EXPECT_EQ(host.violations, row.violations) << row.name;
        EXPECT_EQ(movie->refusedMovie, !row.violations.empty()) << row.name;
        if (!row.asked.empty()) {
            EXPECT_EQ(movie->securityContext, networkContext) << row.name;
        }
    }
}

TEST_F(IntakeEndingsTest, AStreamOpenedBeforeTheKindIsKnownGivesTheContext)
{
    ScriptPlayer* movie = newMovie();
    movie->url = "http://a.example/data";
    const uint8_t unknown[] = {1, 2, 3, 4};
    movie->streamData(unknown, sizeof unknown);
    movie->streamOpened();
    EXPECT_EQ(endings.asked, std::vector<std::string>{"http://a.example/data 1"});
}

TEST_F(IntakeEndingsTest, ARedirectedMovieKeepsItsScriptObjectsContext)
{
    ScriptPlayer* movie = newMovie();
    giveScriptObject(movie);
    movie->redirected = true;
    movie->url = "http://a.example/m.swf";
    AppUrlStream(framesOfVersion(10, 2)).deliver(*movie, 1 << 20);
    EXPECT_TRUE(endings.asked.empty());
    EXPECT_EQ(movie->securityContext, otherContext);
}

TEST_F(IntakeEndingsTest, VideoObjectsStopAtTheEndAndPlayAgain)
{
    ScriptPlayer* movie = loaded(framesOfVersion(8, 1));
    ASSERT_EQ(movie->buildFrame(0), 0);
    auto* root = static_cast<SObject*>(movie->rootObject);
    SCharacter* video = movie->createCharacter(40);
    ASSERT_NE(video, nullptr);
    uintptr_t frames[2] = {1, 2};
    uintptr_t sizes[2] = {3, 4};
    video->type = CharacterType::Video;
    video->area.video = VideoFields{frames, sizes, 2, -1, 2, 0};
    SCharacter* const own = root->character;
    root->character = video;
    auto* decoder = new ZLibVideoDecompressor(nullptr, nullptr);
    root->storeVideoDecompressor(decoder);

    movie->updateVideoObjects(false);
    EXPECT_FALSE(decoder->playbackState().active()) << "a stopped video is hidden";
    movie->play(false);
    EXPECT_TRUE(decoder->playbackState().active()) << "play sets its videos playing";
    video->area.video.codec = 0;
    movie->updateVideoObjects(false);
    EXPECT_TRUE(decoder->playbackState().active()) << "a stream without a codec is passed over";

    video->area.video = VideoFields{};
    root->storeVideoDecompressor(nullptr);
    root->character = own;
}

TEST_F(IntakeEndingsTest, ALoadedMovieResizesTheEditTextsOfItsDisplay)
{
    ScriptPlayer* holder = loaded(framesOfVersion(8, 1));
    ASSERT_EQ(holder->buildFrame(0), 0);
    auto* node = static_cast<SObject*>(holder->rootObject);
    DisplayList* list = node->getDisplayList();
    ASSERT_NE(list, nullptr);
    for (const uint8_t placed : {0, 1}) {
        list->editTextPlaced = placed;
        endings.resized.clear();
        ScriptPlayer* movie = newMovie();
        movie->rootObject = node;
        swfgen::Movie described;
        described.version = 8;
        described.frameSize = swfgen::Rect{0, 320 * 20, 0, 240 * 20};
        described.timeline.showFrame();
        AppUrlStream(described.build()).deliver(*movie, 1 << 20);
        movie->rootObject = nullptr;
        const std::vector<std::vector<int32_t>> expected =
            placed ? std::vector<std::vector<int32_t>>{{320, 240}} : std::vector<std::vector<int32_t>>{};
        EXPECT_EQ(endings.resized, expected);
    }
    list->editTextPlaced = 0;
}

} // namespace
} // namespace vello
