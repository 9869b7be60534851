// The frame tick on a virtual clock, through recording fakes of the seams: the order of
// one tick's steps, the gate and due tests, the frame advance's counters, the
// streaming-sound synchronisation, the playback abort, the movie reset and the levels,
// the sound-completion notices and the activation entries.
#include "GlobalsTestSupport.h"
#include "HookedSeams.h"
#include "VirtualTime.h"

#include "player/host/ASyncManager.h"
#include "player/host/tests/CountingCacheItem.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContextTable.h"
#include "player/movie/ScriptThread.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/ThreadLists.h"
#include "player/movie/LoadingSeams.h"
#include "player/host/PlayerEntry.h"
#include "player/host/PlayerWindow.h"
#include "player/host/View.h"
#include "player/movie/IntakeStandIns.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/movie/MovieClipLoader.h"
#include "testsupport/FedUrlStream.h"
#include "player/sound/SoundChannel.h"

#include "memory/RuntimeClocks.h"
#include "vm/exec/ExecCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vello;

using test::advanceClock;
using test::clockNow;
using test::idleBody;

std::vector<std::string> g_steps;

class TickPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    bool usesFramePacerThread() override { return pacerThread; }
    bool startPlatformFrameTimer(int32_t, int32_t) override { return true; }
    void stopPlatformFrameTimer() override {}
    void hostCommand(const char* command, const char*, bool) override { commands.emplace_back(command); }
    void frameAdvancedHook() override { g_steps.emplace_back("hook"); }
    // With fedStreams, a load's stream stays open for the test to feed.
    URLStream* newUrlStream() override
    {
        return fedStreams ? new test::FedUrlStream(this) : CorePlayer::newUrlStream();
    }

    bool pacerThread = false;
    bool fedStreams = false;
    std::vector<std::string> commands;
};

// The ActionScript 3 side of a channel, recording its event.
class RecordingScriptChannel : public SoundChannelLink {
public:
    RecordingScriptChannel(CorePlayer* owner, std::string label)
        : m_owner(owner)
        , m_label(std::move(label))
    {
    }
    CorePlayer* player() const override { return m_owner; }
    void soundComplete() override
    {
        g_steps.push_back("sound " + m_label);
        if (onComplete)
            onComplete();
    }
    std::function<void()> onComplete;

private:
    CorePlayer* m_owner;
    std::string m_label;
};

class RecordingSoundObject : public ScriptSoundObject {
public:
    void soundComplete() override { g_steps.emplace_back("onSoundComplete"); }
};

class FrameTickTest : public test::GlobalsTest {
protected:
    FrameTickTest()
    {
        test::startVirtualClock();
        g_steps.clear();
    }
    ~FrameTickTest() override
    {
        m_seams.hooks = {};
        dropPlayer();
        Gelmo::setTimerSource(nullptr);
    }

    void dropPlayer()
    {
        test::destroyTestPlayer(std::exchange(m_player, nullptr), m_movieRoot);
        m_globals.reset();
    }

    // A playing player whose root movie runs at `framePeriod`; its first frame is due one
    // period on.
    TickPlayer& makePlayer(double framePeriod, bool pacerThread = false)
    {
        dropPlayer();
        CTGlobals& globals = makeGlobals();
        globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
            return new TickPlayer(&owner, gc);
        };
        m_player = static_cast<TickPlayer*>(globals.createPlayer(nullptr));
        m_seams.install(*m_player);
        m_player->pacerThread = pacerThread;
        m_player->pacing().m_pacerBody = &idleBody;
        m_movie = m_player->m_rootMovie;
        m_movieRoot = std::make_unique<Gelmo::GCRoot>(m_player->gc(), &m_movie, sizeof m_movie);
        m_movie->framePeriod = framePeriod;
        m_movie->frameRate = 1000.0 / framePeriod;
        m_player->pacing().m_movieReady = true;
        EXPECT_TRUE(m_player->framePacing().startPlayingOnce());
        g_steps.clear();
        return *m_player;
    }

    double dueTime() const { return m_player->pacing().framePacer()->m_nextFrameTime.load(); }
    // To the first whole millisecond at or after the due time, plus `offset`.
    void toDueTime(double offset = 0) { advanceClock(std::ceil(dueTime()) + offset - clockNow()); }

    // A channel handed to the player as finished, with the AS3 side recording `label`.
    CSoundChannel* finishChannel(RecordingScriptChannel* script)
    {
        auto* channel = new CSoundChannel(m_player, nullptr);
        channel->m_scriptChannel = script;
        m_player->addCompletedSound(channel);
        return channel;
    }

    void recordFrameSeams()
    {
        test::SeamHooks& hooks = m_seams.hooks;
        hooks.enterFrameEvent = [](DisplayList&) { g_steps.emplace_back("enterFrame"); };
        hooks.executeQueued = [] { g_steps.emplace_back("executeQueued"); };
        hooks.recordFrameStatistics = [] { g_steps.emplace_back("statistics"); };
        hooks.mouseRetest = [](DisplayList&, int32_t kind, int32_t, int32_t) {
            g_steps.push_back("mouse " + std::to_string(kind));
        };
        m_player->m_flushSharedObjects = [](int32_t mode) { g_steps.push_back("flush " + std::to_string(mode)); };
    }

    // The stage's display list under the pointer, with a view.
    DisplayList* addPointerList()
    {
        DisplayList* list = m_player->mainDisplayList();
        list->view = &m_view;
        m_player->pointer().m_pointerDisplayList = list;
        m_player->pointer().m_pointerState = 1;
        return list;
    }

    // Every player the fixture makes answers through these fakes.
    test::HookedSeams m_seams;
    TickPlayer* m_player = nullptr;
    ScriptPlayer* m_movie = nullptr;
    std::unique_ptr<Gelmo::GCRoot> m_movieRoot;
    // The pointer list's view records the display update.
    struct DisplayRecordingView : coreplayer::View {
        void updateDisplay() override { g_steps.emplace_back("display"); }
    };
    DisplayRecordingView m_view;
};

TEST_F(FrameTickTest, OneTickRunsTheGateTheServicesTheFrameAndTheDisplayInOrder)
{
    TickPlayer& player = makePlayer(1000.0 / 24.0);
    EXPECT_EQ(FrameTick::messageBudget(1000.0 / 24.0), 13);
    player.attachAvmCore(new ovrik::ExecCore(player.gc()));
    recordFrameSeams();
    addPointerList();
    RecordingScriptChannel early(&player, "early");
    finishChannel(&early);
    // 5 ms early: the due services run, no frame.
    toDueTime(-5);
    player.frameTick().tick(false);
    EXPECT_EQ(g_steps, std::vector<std::string>({"sound early"}));
    g_steps.clear();
    toDueTime();
    player.frameTick().tick(false);
    EXPECT_EQ(g_steps, std::vector<std::string>({"enterFrame", "hook", "executeQueued", "flush 2", "mouse 2",
                                                 "display", "statistics"}));
    EXPECT_FALSE(player.pacing().m_inTick);
    EXPECT_EQ(player.timing().m_framesAdvanced, 1);
    EXPECT_EQ(player.globals()->asyncManager->inTickCount.load(), 0);
    // Without the pointer over the stage, no re-test.
    g_steps.clear();
    player.pointer().m_pointerState = 0;
    toDueTime();
    player.frameTick().tick(false);
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "mouse 2"), 0);
}

TEST_F(FrameTickTest, TheGateAndTheDueTestDecideWhatATickRuns)
{
    struct Case {
        const char* name;
        std::function<void(TickPlayer&)> arrange;
        // After the tick: frames advanced, and whether the services ran (the tick time).
        int32_t frames;
        bool services;
    };
    const Case cases[] = {
        {"paused", [](TickPlayer& p) { p.pacing().m_paused = true; }, 0, false},
        {"blocked", [](TickPlayer& p) { p.life().m_blockCount = 1; }, 0, false},
        {"suspended", [](TickPlayer& p) { p.life().m_suspendCount = 1; }, 0, false},
        {"device request", [](TickPlayer& p) { p.life().m_deviceRequestActive = true; }, 0, false},
        {"not playing", [](TickPlayer& p) { p.life().m_moviePlaying = false; }, 0, false},
        {"inside a script", [](TickPlayer& p) { p.setCallDepth(1); }, 0, true},
        {"due", [](TickPlayer&) {}, 1, true},
    };
    for (const Case& c : cases) {
        TickPlayer& player = makePlayer(100.0);
        c.arrange(player);
        toDueTime(1);
        const double before = player.pacing().m_tickTime;
        player.frameTick().tick(false);
        EXPECT_EQ(player.timing().m_framesAdvanced, c.frames) << c.name;
        EXPECT_EQ(player.pacing().m_tickTime != before, c.services) << c.name;
        EXPECT_EQ(player.life().ticksRun(), 1u) << c.name;
        player.setCallDepth(0);
    }
    // A pending purge purges once and the frame still runs.
    TickPlayer& player = makePlayer(100.0);
    test::CountingCacheItem purges(player.render().bitmapStoreCache());
    player.life().m_memoryPurgePending = true;
    toDueTime();
    player.frameTick().tick(false);
    player.frameTick().tick(false);
    EXPECT_EQ(purges.frees, 1);
    EXPECT_FALSE(player.life().m_memoryPurgePending);
    EXPECT_EQ(player.timing().m_framesAdvanced, 1);
}

TEST_F(FrameTickTest, CatchUpFramesRunWholePassesAndNoFrameStillServicesTheRest)
{
    TickPlayer& player = makePlayer(100.0);
    player.attachAvmCore(new ovrik::ExecCore(player.gc()));
    recordFrameSeams();
    addPointerList();
    const uint32_t cacheFrames = player.render().bitmapStoreCache().frameCount;
    player.pacing().m_framesToAdvance = 3;
    player.pacing().m_tickTime = clockNow();
    EXPECT_TRUE(player.frameTick().advanceFrame());
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "enterFrame"), 3);
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "executeQueued"), 3);
    EXPECT_EQ(player.timing().m_framesSkipped, 2);
    EXPECT_EQ(player.timing().m_framesAdvanced, 3);
    EXPECT_EQ(player.pacing().m_framesToAdvance, 0);
    EXPECT_EQ(player.render().bitmapStoreCache().frameCount, cacheFrames + 1) << "aged once per advance";
    g_steps.clear();
    player.pacing().m_framesToAdvance = 0;
    EXPECT_TRUE(player.frameTick().advanceFrame());
    EXPECT_EQ(g_steps, std::vector<std::string>({"flush 2", "mouse 2"}));
    EXPECT_EQ(player.timing().m_framesAdvanced, 3);
}

TEST_F(FrameTickTest, AThrowingStepStillClearsTheTickAndSignalsThePacer)
{
    TickPlayer& player = makePlayer(100.0, true);
    ASSERT_TRUE(player.pacing().framePacer()->m_requestingFrames.load());
    m_seams.hooks.recordFrameStatistics = [] { throw std::runtime_error("service failed"); };
    player.pacing().framePacer()->m_frameConsumed.reset();
    const double consumedBefore = player.pacing().framePacer()->m_frameConsumedTime.load();
    toDueTime();
    EXPECT_THROW(player.frameTick().tick(false), std::runtime_error);
    EXPECT_FALSE(player.pacing().m_inTick);
    EXPECT_EQ(player.globals()->asyncManager->inTickCount.load(), 0);
    EXPECT_GT(player.pacing().framePacer()->m_frameConsumedTime.load(), consumedBefore);
    EXPECT_FALSE(player.pacing().framePacer()->m_frameConsumed.wait(0)) << "signalled";
}

TEST_F(FrameTickTest, AStreamingSoundSetsHowManyFramesATickPlays)
{
    TickPlayer& player = makePlayer(1000.0 / 24.0, true);
    player.version().setRootSwfVersion(9);
    ScriptThread timeline;
    timeline.curFrame = 10;
    player.timelines().m_soundStreamThreads.add(&timeline);
    tickseams::StreamSync sync;
    sync.attached = sync.running = sync.blockReady = true;
    sync.samplesPerBlock = 1837;
    sync.rateCode = 3;
    sync.waitMs = 30;
    m_seams.hooks.streamSync = [&](ScriptThread&) { return sync; };
    EXPECT_EQ(FrameTick::streamBlockMs(1837, 3), 41);

    const auto syncAt = [&](int32_t lateness, int32_t position) {
        player.pacing().m_tickTime = std::round(dueTime()) + lateness;
        sync.framePosition = position;
        return player.frameTick().syncToSoundStream();
    };
    // Four samples kept, the tick's own the fifth. 0, 12, 13, 14, 200: the largest is
    // dropped, the average 9 adds nothing and the samples are cleared.
    const auto keepSamples = [&](std::array<int32_t, 4> samples) {
        std::copy(samples.begin(), samples.end(), player.stage().m_lateness);
        player.stage().m_latenessIndex = 4;
    };
    keepSamples({0, 12, 13, 14});
    EXPECT_EQ(syncAt(200, 11), std::optional<bool>(true));
    EXPECT_EQ(player.pacing().m_framesToAdvance, 1);
    for (int32_t sample : player.stage().m_lateness)
        EXPECT_EQ(sample, 0);
    // Five samples of 20: (41 + 21 + 20) / 41 = 2 frames more.
    keepSamples({20, 20, 20, 20});
    EXPECT_EQ(syncAt(20, 11), std::optional<bool>(true));
    EXPECT_EQ(player.pacing().m_framesToAdvance, 3);
    EXPECT_EQ(player.sound().m_soundSyncThread, &timeline);
    std::fill(std::begin(player.stage().m_lateness), std::end(player.stage().m_lateness), 0);
    // Two frames behind: two frames in one tick.
    EXPECT_EQ(syncAt(0, 12), std::optional<bool>(true));
    EXPECT_EQ(player.pacing().m_framesToAdvance, 2);
    // Ahead: no frame, the next one planned at the stream's next block.
    EXPECT_EQ(syncAt(0, 10), std::optional<bool>(false));
    EXPECT_DOUBLE_EQ(dueTime(), player.pacing().m_tickTime + 30);
    // No stream drives: the frame is due by time.
    sync.blockReady = false;
    EXPECT_EQ(player.frameTick().syncToSoundStream(), std::nullopt);
    player.timelines().m_soundStreamThreads.remove(&timeline);
}

TEST_F(FrameTickTest, AnAbortIsReportedOnceAfterTheIntervalsAndResetsThePlayer)
{
    TickPlayer& player = makePlayer(100.0);
    UrlResolution url;
    url.setUrl("http://a.example/m.swf", UrlResolution::kUtf8Mode, false);
    const auto listed = [&](const SecurityContext* context) {
        const std::list<SecurityContext*>& contexts = player.securityContexts().contexts();
        return std::find(contexts.begin(), contexts.end(), context) != contexts.end();
    };
    const SecurityContext* const before = player.securityContexts().getContextForUrl(url, 10);
    player.life().m_playbackAborted = true;
    player.timers().m_intervalsRunning = true;
    EXPECT_FALSE(player.movieReset().checkPlaybackAbort()) << "not during an interval pass";
    EXPECT_TRUE(player.commands.empty());
    player.timers().m_intervalsRunning = false;
    EXPECT_TRUE(player.movieReset().checkPlaybackAbort());
    EXPECT_TRUE(player.movieReset().checkPlaybackAbort());
    EXPECT_EQ(player.commands, std::vector<std::string>({"FSCommand:quit"}));
    EXPECT_FALSE(player.life().m_moviePlaying);
    // The abort reset started the security contexts over; unloading level 0 keeps them.
    EXPECT_FALSE(listed(before));
    const SecurityContext* const after = player.securityContexts().getContextForUrl(url, 10);
    player.unloadLevel(0);
    EXPECT_TRUE(listed(after));
    // An aborted player plays no frame.
    toDueTime();
    player.frameTick().tick(false);
    EXPECT_EQ(player.timing().m_framesAdvanced, 0);
}

TEST_F(FrameTickTest, LoadsIntoLevelsReplaceOrLinkAfterTheRoot)
{
    TickPlayer& player = makePlayer(100.0);
    EXPECT_EQ(player.prepareLevel("http://a.example/ui.swf", CorePlayer::kReservedLevel, false, false), nullptr);
    ScriptPlayer* level3 = player.prepareLevel("http://a.example/three.swf", 3, false, false);
    ASSERT_NE(level3, nullptr);
    EXPECT_EQ(m_movie->nextMovie, level3) << "linked after the root";
    EXPECT_EQ(level3->depth, 3);
    level3->headerCollected = 8;
    EXPECT_EQ(player.prepareLevel("http://a.example/again.swf", 3, false, false), level3);
    EXPECT_EQ(level3->headerCollected, 0) << "its content replaced";
    player.unloadLevel(3);
    EXPECT_EQ(CorePlayer::findLevel(player.loading().m_movieList, 3), nullptr);
    EXPECT_EQ(player.m_rootMovie, m_movie);
}

TEST_F(FrameTickTest, ALevelUnloadedUnderItsOwnStreamCallGoesWhenTheCallReturns)
{
    // What a chunk of the stream runs in the player: here the intake's first step.
    struct Handler : IntakeHost {
        void preloadStep() override
        {
            if (auto run = std::exchange(onChunk, nullptr))
                run();
        }
        std::function<void()> onChunk;
    };
    struct Stream : MovieStream {
        ScriptPlayer* consumer() const override { return movie; }
        void movieGone(ScriptPlayer&) override { movie = nullptr; }
        ScriptPlayer* movie = nullptr;
    };
    struct Row {
        const char* name;
        int32_t unloaded;
    };
    const Row rows[] = {
        {"the handler unloads the movie's own level", 3},
        {"the handler unloads level 0, which clears every level", 0},
    };
    const uint8_t header[] = {'F', 'W', 'S', 10, 30, 0, 0, 0};
    for (const Row& row : rows) {
        TickPlayer& player = makePlayer(100.0);
        ScriptPlayer* const level3 = player.prepareLevel("http://a.example/three.swf", 3, false, false);
        ASSERT_NE(level3, nullptr) << row.name;
        ScriptPlayerHandle* const handle = level3->getHandle();
        handle->addRef();
        Handler handler;
        level3->host = &handler;
        Stream stream;
        stream.movie = level3;
        bool ran = false;
        handler.onChunk = [&] {
            ran = true;
            player.unloadLevel(row.unloaded);
            EXPECT_EQ(handle->movie(), level3) << row.name << ": alive while its stream's call runs";
            EXPECT_EQ(CorePlayer::findLevel(player.loading().m_movieList, 3), nullptr) << row.name;
            // A load into the level meanwhile gets a movie of its own.
            ScriptPlayer* const again = player.prepareLevel("http://a.example/again.swf", 3, false, false);
            EXPECT_NE(again, nullptr) << row.name;
            EXPECT_NE(again, level3) << row.name;
        };
        player.forwardStreamData(&stream, header, int32_t(sizeof header));
        EXPECT_TRUE(ran) << row.name;
        EXPECT_EQ(handle->movie(), nullptr) << row.name << ": freed once the call returned";
        handle->release();
        ScriptPlayer* const level = CorePlayer::findLevel(player.loading().m_movieList, 3);
        ASSERT_NE(level, nullptr) << row.name;
        EXPECT_EQ(level->url, "http://a.example/again.swf") << row.name;
        EXPECT_EQ(level->headerCollected, 0) << row.name << ": the unloaded movie's chunk went nowhere";
    }
}

TEST_F(FrameTickTest, AResetGivesAnActionScript3RootAnEmptyMovieInItsPlace)
{
    struct Case {
        bool actionScript3;
        bool invalidData;
        bool replaced;
    };
    for (const Case& c : {Case{false, false, false}, Case{true, false, true}, Case{true, true, false}}) {
        TickPlayer& player = makePlayer(100.0);
        ScriptPlayer* const old = player.m_rootMovie;
        old->actionScript3 = c.actionScript3;
        ASSERT_NE(player.prepareLevel("http://a.example/three.swf", 3, false, false), nullptr);
        player.viewState().m_cursorHidden = true;
        if (c.invalidData)
            player.raiseInvalidData();
        player.unloadLevel(0);
        ScriptPlayer* const root = player.m_rootMovie;
        EXPECT_EQ(root != old, c.replaced) << c.actionScript3 << c.invalidData;
        EXPECT_EQ(player.loading().m_movieList, root) << "the root alone heads the list";
        EXPECT_EQ(root->nextMovie, nullptr);
        EXPECT_EQ(player.m_rootPlayer.get(), root);
        EXPECT_TRUE(root->isRootMovie());
        EXPECT_EQ(root->display, player.mainDisplayList());
        EXPECT_EQ(player.mainDisplayList()->rootScriptPlayer, root);
        EXPECT_NE(root->newThreadSlot, 0u) << "its timeline plays";
        EXPECT_FALSE(player.viewState().m_cursorHidden);
    }
}

TEST_F(FrameTickTest, SoundNoticesAreAllDeliveredNewestFirst)
{
    TickPlayer& player = makePlayer(100.0);
    RecordingScriptChannel first(&player, "first");
    RecordingScriptChannel second(&player, "second");
    RecordingScriptChannel late(&player, "late");
    RecordingSoundObject sound;
    CSoundChannel* a = finishChannel(&first);
    a->m_soundObject = &sound;
    finishChannel(&second);
    // A notice queued by a handler comes in the same call.
    second.onComplete = [&] { finishChannel(&late); };
    // The second channel's Sound object was collected: only its script event.
    a->addRef();
    player.frameTick().dispatchSoundCompletions();
    EXPECT_EQ(g_steps, std::vector<std::string>({"sound second", "sound late", "onSoundComplete", "sound first"}));
    EXPECT_EQ(a->refCount(), 1) << "released by the queue";
    EXPECT_EQ(a->m_scriptChannel, nullptr);
    a->release();
}

TEST_F(FrameTickTest, DeactivationPutsTheFocusAsideAndDropsItFromSwf11)
{
    TickPlayer& player = makePlayer(100.0);
    player.attachAvmCore(new ovrik::ExecCore(player.gc()));
    std::vector<bool> activations;
    m_seams.hooks.windowActivateEvent = [&](ovrik::ScriptObject*, bool active) { activations.push_back(active); };
    coreplayer::Window window(&player);
    window.displayList = DisplayList::create(m_globals.get(), player.gc());
    window.displayList->player = &player;
    Gelmo::GCRoot listRoot(player.gc(), &window.displayList, sizeof window.displayList);
    window.hasScriptWindow = true;
    window.displayList->focusTargetRect = {1, 2, 3, 4};
    // A focus assignment leaves the pointer state at -1.
    constexpr int32_t kUntouched = 7;
    for (const auto& [version, drops] : {std::pair{10, false}, std::pair{11, true}}) {
        player.version().setRootSwfVersion(version);
        window.setActive(true);
        EXPECT_EQ(player.getHostRecord(), &window.hostRecord);
        player.pointer().m_pointerState = kUntouched;
        window.setActive(false);
        EXPECT_EQ(player.pointer().m_pointerState, drops ? -1 : kUntouched) << version;
        EXPECT_EQ(window.displayList->savedFocusRect.xmin, 1);
        EXPECT_EQ(player.getHostRecord(), nullptr);
    }
    EXPECT_EQ(activations, std::vector<bool>({true, false, true, false}));
}

TEST_F(FrameTickTest, LoadedMoviesSendOnLoadInitOnceTheyHaveLoaded)
{
    TickPlayer& player = makePlayer(100.0);
    std::vector<std::pair<ScriptObject*, std::string>> broadcasts;
    m_seams.hooks.broadcastByName = [&](ScriptObject* listener, const char* event, SObject*) {
        broadcasts.emplace_back(listener, event);
    };
    player.fedStreams = true;
    ScriptObject* const listener = player.newScriptObject();
    // Two loads into levels 2 and 3, their streams still open; only the first movie took
    // a loader record over. A load lists its movie among those owing the notice.
    const auto load = [&](int32_t level) {
        ScriptAtom target;
        target.setInt(level, player);
        SecurityHolder noRequester;
        URLStream* stream = player.movieLoading().loadMovieIntoTarget(
            "http://a.example/level.swf", target, nullptr, 0, 0, nullptr, nullptr, noRequester, false, nullptr, nullptr, 0, 0);
        return stream->consumer();
    };
    ScriptPlayer* const told = load(2);
    ScriptPlayer* const silent = load(3);
    ASSERT_NE(told, nullptr);
    ASSERT_NE(silent, nullptr);
    told->movieClipLoader = std::make_unique<MovieClipLoader>(player.gc(), listener);
    // Still loading: nothing completes.
    player.frameTick().completeLoads();
    EXPECT_TRUE(broadcasts.empty());
    EXPECT_FALSE(player.timelines().m_pendingLoads.isEmpty());
    told->loaded = true;
    silent->loaded = true;
    player.frameTick().completeLoads();
    EXPECT_EQ(broadcasts, (std::vector<std::pair<ScriptObject*, std::string>>{{listener, "onLoadInit"}}));
    EXPECT_TRUE(told->loadInitSent);
    EXPECT_TRUE(silent->loadInitSent) << "completed without a loader record";
    EXPECT_TRUE(player.timelines().m_pendingLoads.isEmpty());
    // Once only, even when listed again.
    player.timelines().m_pendingLoads.add(told);
    player.frameTick().completeLoads();
    EXPECT_EQ(broadcasts.size(), 1u);
    player.timelines().m_pendingLoads.remove(told);
    // The root timeline of a level is among the live timelines the frame advance moves.
    EXPECT_NE(told->newThreadSlot, 0u);
}

// A bare player that counts its destructions.
class CountingPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    ~CountingPlayer() override { ++destroyed; }
    static inline int destroyed = 0;
};

TEST(FrameTickAbortTest, AfterAHeapAbortAnActivationDestroysThePlayerAndDispatchesNothing)
{
    using Gelmo::GCHeap;
    if (GCHeap::instance())
        GCHeap::destroy();
    ASSERT_TRUE(GCHeap::create({}));
    {
        auto gc = std::make_unique<Gelmo::GC>(GCHeap::instance(), 3);
        auto* player = new CountingPlayer(gc.get());
        CountingPlayer::destroyed = 0;
        player->attachAvmCore(new ovrik::ExecCore(player->gc()));
        int dispatched = 0;
        test::HookedSeams seams;
        seams.install(*player);
        seams.hooks.windowActivateEvent = [&](ovrik::ScriptObject*, bool) { ++dispatched; };
        coreplayer::Window window(player);
        window.hasScriptWindow = true;
        window.setActive(true);
        EXPECT_EQ(dispatched, 1);
        // The heap runs out of memory inside an entry.
        runPlayerEntry(player, [&] {
            GCHeap::instance()->setHardLimit(GCHeap::instance()->usedPages());
            gc->alloc(4 * GCHeap::kBlockSize);
        });
        ASSERT_EQ(GCHeap::instance()->status(), Gelmo::MemoryStatus::Aborted);
        GCHeap::instance()->setHardLimit(0);
        window.setActive(false);
        EXPECT_EQ(dispatched, 1);
        EXPECT_EQ(CountingPlayer::destroyed, 1);
        seams.hooks = {};
        gc.reset();
    }
    GCHeap::destroy();
}

} // namespace
