// The player's life: its construction in two phases, its shutdown and the release of
// what shutdown leaves to the destructor.
#include "player/display/Surface.h"
#include "net/http/security/PolicyFileManager.h"
#include "net/http/security/SignedLibraryCache.h"
#include "player/host/ASyncManager.h"
#include "player/display/ThreadLists.h"
#include "player/host/IntervalMgr.h"
#include "player/host/CTGlobals.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/View.h"
#include "player/host/TouchPoints.h"
#include "player/script2/ScriptServices.h"
#include "player/host/InertServices.h"
#include "player/host/PlayerCapabilities.h"
#include "player/host/PlayerEntry.h"
#include "player/host/PlayerSupport.h"
#include "player/host/Profiler.h"
#include "player/host/SettingsManager.h"
#include "player/script2/ScriptPaths.h"
#include "player/sound/MicrophoneManager.h"
#include "player/sound/SpeakerManager.h"

#include "player/core/CString.h"
#include "player/objects/ScriptObject.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/display/DisplayList.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/RuntimeClocks.h"
#include "memory/SystemAlloc.h"
#include "platform/SpinLock.h"
#include "vm/core/AvmCore.h"

#include <atomic>
#include <cstdio>

namespace vello {

namespace {

std::atomic<CorePlayer::LifecycleObserver> g_lifecycleObserver{nullptr};

// The records display-list nodes share until they change a setting: made once per
// process by the first player, under the globals' lock, and kept in static storage.
struct NodeDefaultRecord {
    int32_t first = -1;
    int32_t second = 0;
    void* third = nullptr;
    int32_t fourth = 2;
    void* fifth = nullptr;
    void* sixth = nullptr;
    int32_t zeros[5] = {};
    void* last = nullptr;
};
NodeDefaultRecord g_nodeDefaults;
bool g_nodeDefaultsMade = false;

// The gradient ramps the player's rasterisers share, keyed by their stops.
GradRampHashTable* makeGradRamps(CorePlayer&)
{
    constexpr int32_t kFirstSlots = 64;
    return new GradRampHashTable(kFirstSlots);
}

CTFileManager* makeFileManager(CorePlayer& player)
{
    (void)player;
    return new CTFileManager();
}

DoActionsManager* makeDoActions(CorePlayer&)
{
    return new OsXDoActionsManager();
}

// The manager is collected; the player's record, a root, keeps it until shutdown.
DisplayListManager* makeDisplayLists(CorePlayer& player)
{
    return new (player.gc(), Gelmo::GCAllocFlags::ContainsPointers) DisplayListManager(player.gc());
}

CoreMicrophoneManager* makeMicrophones(CorePlayer& player) { return new CoreMicrophoneManager(player); }
PolicyFileManager* makePolicyFiles(CorePlayer& player) { return new PolicyFileManager(player); }
SignedLibraryCache* makeSignedLibraries(CorePlayer& player) { return new SignedLibraryCache(player); }

template <class T>
void deleteMember(T* member)
{
    // The factory's deleter: `PlayerOwned` hands back here what the factory made.
    delete member;
}

// The stage's display list, a collected object. Its release only unbinds it from the
// player: the collector reclaims it with the nodes that still point at it.
DisplayList* makeStageDisplayList(CorePlayer& player)
{
    return DisplayList::create(dynamic_cast<CTGlobals*>(player.globals()), player.gc());
}

void unbindStageDisplayList(DisplayList* list)
{
    list->player = nullptr;
    list->rootScriptPlayer = nullptr;
    if (list->stageSurface)
        list->stageSurface->player = nullptr;
}

// The root movie player (level 0), a collected object heading the player's movie list.
ScriptPlayer* makeRootMovie(CorePlayer& player)
{
    ScriptPlayer* const movie = player.movieLoading().newMovie();
    if (!movie)
        return nullptr;
    movie->rootMovie = true;
    movie->nextMovie = player.loading().m_movieList;
    player.loading().m_movieList = movie;
    return movie;
}

void deleteRootMovie(ScriptPlayer* movie)
{
    if (DisplayList* list = movie->display; list && list->rootScriptPlayer == movie)
        list->rootScriptPlayer = nullptr;
    // The factory's deleter; the movie is collected, and freed at once.
    Gelmo::freeNow(movie);
}

// The root character every stage's root node shows: id 65525, type 98, flag bit 0,
// owned by the root movie and freed with the display list. The list's root node, made
// with the list, takes it now; a reset's new root node reads it again.
constexpr uint16_t kRootCharacterId = 65525;

// The tag the file API's manager gives the system ("VAPI"); it has no effect here.
constexpr uint32_t kFileApiCallerTag = 0x56415049;

void makeRootCharacter(DisplayList* stage, ScriptPlayer* rootMovie)
{
    if (!stage || !rootMovie || stage->rootCharacter)
        return;
    SCharacter* const character = allocCharacter(kRootCharacterId, rootMovie);
    character->type = CharacterType::Reserved98;
    character->flags |= 0x01;
    stage->rootCharacter = character;
    if (SObject* const root = stage->root.value())
        root->setCharacter(character);
}

// Releases a plain member through its factory and clears it.
template <class T>
void release(PlayerOwned<T>& member)
{
    member.reset();
}

} // namespace

PlayerFactories PlayerFactories::standard()
{
    PlayerFactories factories;
    factories.displayList = {&makeStageDisplayList, &unbindStageDisplayList};
    factories.displayLists = {&makeDisplayLists, &Gelmo::freeNow<DisplayListManager>};
    factories.rootPlayer = {&makeRootMovie, &deleteRootMovie};
    factories.fileManager = {&makeFileManager, &deleteMember<CTFileManager>};
    factories.doActions = {&makeDoActions, &deleteMember<DoActionsManager>};
    factories.intervals = {&IntervalMgr::create, &IntervalMgr::destroy};
    factories.gradRamps = {&makeGradRamps, &deleteMember<GradRampHashTable>};
    factories.touchPoints = {&TouchPointMap::create, &TouchPointMap::destroy};
    factories.profiler = {&Profiler::create, &Profiler::destroy};
    factories.settings = {&SettingsManager::create, &SettingsManager::destroy};
    factories.microphones = {&makeMicrophones, &deleteMember<CoreMicrophoneManager>};
    factories.policyFiles = {&makePolicyFiles, &deleteMember<PolicyFileManager>};
    factories.signedLibraries = {&makeSignedLibraries, &deleteMember<SignedLibraryCache>};
    return factories;
}

void CorePlayer::setLifecycleObserver(LifecycleObserver observer)
{
    g_lifecycleObserver.store(observer, std::memory_order_release);
}

void CorePlayer::lifecycleStep(const char* step)
{
    if (LifecycleObserver observer = g_lifecycleObserver.load(std::memory_order_acquire))
        observer(step);
}

// ---- Construction.

CorePlayer::CorePlayer(CoreGlobals* globals, Gelmo::GC* gc)
    : CorePlayer(gc, RecordOnly{})
{
    // First phase: what needs no heap entry. The collector root over the record.
    GCRoot::set(this, sizeof(CorePlayer));
    m_globals = globals;
    // The administrator's key decides over what Security.disableAVM1Loading sets.
    m_intake.disableAvm1LoadingSetting = m_globals->disableAVM1Loading;
    const PlayerFactories& make = m_globals->factories.playerMembers;
    // Live audio reaches the process's managers through the sound floor.
    m_sound.m_speakerManager = m_globals->speakerManager;
    m_sound.m_microphoneManager = m_globals->microphoneManager;
    m_sound.m_convertLiveAudio = m_globals->convert8kAnd16kAudio;

    m_services.m_ownedDebugger.make(make.debugger, *this);
    if (m_services.m_ownedDebugger)
        setDebugger(m_services.m_ownedDebugger.get());
    m_displayList.make(make.displayList, *this);
    m_displayLists.make(make.displayLists, *this);
    m_services.m_editTexts = std::make_unique<EditTextTable>(15);
    m_services.m_profiler.make(make.profiler, *this);
    m_services.m_policyFiles.make(make.policyFiles, *this);
    m_services.m_signedLibraries.make(make.signedLibraries, *this);
    // A load with a library digest asks the cache, whose folder is made then: a player
    // whose loads carry no digest leaves nothing on disk.
    loading().m_loading.lookupSignedLibrary = [this](const std::array<uint8_t, 32>& digest, const char* url) {
        SignedLibraryCache* const cache = signedLibraryCache();
        if (!cache || !cache->openOnce(SignedLibraryCache::kFolderName))
            return std::string();
        return cache->lookup(digest, url);
    };
    // A load into a clip puts a new movie in the clip's place.
    loading().m_loading.newLoadTarget = [this](uint32_t, const ScriptAtom& target) {
        return movieLoading().newClipTarget(target);
    };
    // The value stacks are roots already (empty); the running averages, the last key
    // and the sound transform hold their starting values.
    m_version.m_apiVersion = PlayerVersion::kInitialApiVersion;
    m_urlMappings.m_pathList = m_globals->adminTrustPaths.get();
    m_preloadSwfs = m_globals->preloadSwfPaths;
    makeActionLists();
    lifecycleStep("first phase");

    // The entry phase. A constructor never deletes its own object: after an abort the
    // creator destroys the player.
    if (shouldDestroyAfterAbort()) {
        m_life.m_destroyPending = true;
        return;
    }
    // An abort pending: the player keeps the first phase only.
    {
        platform::SpinLockGuard lock(Gelmo::GCHeap::globalLock());
        if (Gelmo::GCHeap::isAbortPending())
            return;
    }
    // Aborted half-way, the player keeps what it has, and the next entry tears it down.
    runPlayerEntry(this, [this] { buildEntryPhase(); });
}

void CorePlayer::buildEntryPhase()
{
    const PlayerFactories& make = m_globals->factories.playerMembers;

    // The out-of-memory callback; the collector observer follows below.
    if (!m_life.m_oomRegistered) {
        m_heap->addOOMCallback(this);
        m_life.m_oomRegistered = true;
        lifecycleStep("out-of-memory callback added");
    }
    m_version.m_apiVersion = PlayerVersion::kApiVersion;
    m_services.m_touchPoints.make(make.touchPoints, *this);
    m_pointer.m_inputMode = 0;
    m_services.m_fileManager.make(make.fileManager, *this);
    m_services.m_fileManager2.make(make.fileManager, *this);
    // The second serves the script file API; the tag marks its caller to the system.
    if (m_services.m_fileManager2)
        m_services.m_fileManager2->setCallerTag(kFileApiCallerTag);
    statistics().resetStatistics();
    {
        Gelmo::CriticalSectionGuard guard(*m_globals->globalLock);
        if (!g_nodeDefaultsMade) {
            g_nodeDefaults = NodeDefaultRecord{};
            g_nodeDefaultsMade = true;
            lifecycleStep("node default records made");
        }
    }
    m_scriptRun.m_actionContext = nullptr;
    m_scriptRun.actionContextDepth = 0;
    if (!m_collectorHooks.m_gcInterface)
        m_collectorHooks.m_gcInterface = std::make_unique<GCInterface>(m_gc, this);
    m_rootPlayer.make(make.rootPlayer, *this);
    m_rootMovie = m_rootPlayer.get();
    makeRootCharacter(m_displayList.get(), m_rootPlayer.get());
    m_playerScriptObject.release();
    m_host.m_hostData = nullptr;
    m_avmCore = nullptr;
    m_pointer.m_lastClickTime = 0;
    m_services.m_requestHead = m_services.m_requestTail = m_services.m_requestCursor = nullptr;
    m_services.m_gradRamps.make(make.gradRamps, *this);
    // The stage's list serves this player, its root movie the root player.
    if (DisplayList* stage = m_displayList.get())
        stage->setPlayer(this);
    m_scriptRun.m_maxActionDepth = ScriptRunState::kMaxActionDepth;
    m_scriptRun.m_scriptTimeLimit = ScriptRunState::kScriptTimeLimitMs;
    m_life.m_shutDown = false;
    m_life.m_playbackAborted = false;
    m_security.m_currentContext = nullptr;
    m_secondPlayer = nullptr;
    m_stage.m_quality = 1;
    m_stage.m_qualitySamples = 1000;
    m_stage.m_autoQuality = false;
    m_stage.m_bestQuality = false;
    m_sound.m_soundBufferTime = 5;
    m_life.m_creationTime = Gelmo::timerMilliseconds();
    m_services.m_microphones.make(make.microphones, *this);
    m_services.m_cameras.make(make.cameras, *this);
    m_services.m_sharedObjects.make(make.sharedObjects, *this);
    m_settings.make(make.settings, *this);
    // The stage's list is one of the display lists the player walks.
    if (m_displayList && m_displayLists)
        m_displayLists->add(m_displayList.get());
    // The root movie's timeline plays on the stage.
    movieReset().attachMovieRoot(m_rootMovie);
    makeEmptyStringAndTables();
    setCallDepth(0);
    m_pointer.m_pointerState = -1;
    m_pacing.m_scheduledFrameTime = 0;
    m_life.m_moviePlaying = false;
    m_pacing.m_frameClockStarted = false;
    render::rectSetEmpty(&m_drag.m_dragBounds);
    m_doActions.make(make.doActions, *this);
    m_scriptNames.allocateStringTables();
    m_scriptNames.makeVersionNames();
    setRootVersionVariable();
    ScriptObject* const playerObject = ScriptObject::create(*this, 0);
    playerObject->setType(4);
    m_playerScriptObject.assignObject(playerObject);
    m_scriptNames.makeNameConstants();
    m_scriptNames.fillPropertyNames();
    m_services.m_assetCache.make(make.assetCache, *this);
    m_services.m_intervals.make(make.intervals, *this);
    m_render.clearAllocatorArrays();
    m_globals->addPlayer(this);
    m_pacing.m_pacer->m_fullRateWhenHidden.store(m_globals->fullFramerateWhenInvisible);
    m_pacing.m_pacerThread = std::make_unique<Gelmo::TSafeThread>(FramePacer::kThreadType);
    m_pacing.m_inTick = false;
    m_pacing.m_limitFrameRate = m_globals->limitFramerate;
    m_timers.m_alignToRefresh = m_globals->limitFramerate;
    m_host.m_platformHook = nullptr;
    m_life.m_entryPhaseComplete = true;
    lifecycleStep("entry phase");
}

void CorePlayer::setRootVersionVariable()
{
    // The root movie's global object: the script object of its root clip, once the root
    // movie player has one.
    setVersionVariable(*this, timelineObject(m_rootPlayer.get()));
}

void CorePlayer::noteScriptProblem(int problem)
{
    if (m_debugger)
        m_debugger->noteScriptProblem(problem);
    m_scriptRun.m_recursionLimitHit = true;
}

void CorePlayer::noteScriptProblem()
{
    if (m_debugger)
        m_debugger->noteScriptProblem(ScriptRunState::kProblemRecursionLimit);
    m_scriptRun.m_recursionLimitHit = true;
}

// ---- Shutdown.

void CorePlayer::stopMovie()
{
    m_life.m_moviePlaying = false;
    m_drag.m_dragNode = nullptr;
    m_drag.m_isDragging = false;
}

void CorePlayer::markShuttingDown()
{
    m_life.m_shutDown = true;
    m_intake.shuttingDown = true;
}

void CorePlayer::shutdownRelease()
{
    if (m_life.m_released)
        return;
    m_life.m_released = true;
    markShuttingDown();
    stopFramePacer();
    // No tick runs from here: the last chunk of the profile goes out.
    if (Profiler* profiler = m_services.m_profiler.get())
        profiler->stop();
    textScratchCanvas().destroyTextScratch();
    m_render.m_keepTextScratch = false;
    m_render.m_display = nullptr;
    {
        Gelmo::GCAutoEnter collector(m_gc);
        // The nodes' colours give back their bitmaps and gradient ramps while the movies
        // and the ramp cache live.
        if (DisplayList* stage = m_displayList.get())
            stage->dropRenderCaches();
        // The connections go before the detector that their transports ask.
        if (m_services.m_rtmpConnections) {
            m_services.m_rtmpConnections->shutdown();
            m_services.m_rtmpConnections.reset();
        }
        m_services.m_networkDetector.reset();
        m_services.m_externalInterface.reset();
        // The XML sockets' connects in progress go unreported.
        m_services.m_socketRecords.reset();
        m_services.m_serviceSocketRecords = nullptr;
        // Queued requests and streams go unloaded, with their loaders; decisions waiting
        // for the user go without their completions.
        urlRequests().processUrlRequests(true);
        urlStreamQueue().clear();
        urlRequests().dropPendingConsents();
        // The file references abort their downloads while the message queue knows them.
        m_services.m_fileReferences.reset();
        {
            Gelmo::CriticalSectionGuard guard(m_pacing.m_pacer->m_pacingLock);
            release(m_services.m_intervals);
        }
        // Queued shader jobs go unfinished; their workers end here.
        if (m_services.m_shaderJobs) {
            m_services.m_shaderJobs->shutdown();
            m_services.m_shaderJobs.reset();
        }
        m_security.m_currentContext = nullptr;
        m_security.m_rootContext = nullptr;
        m_security.m_loaderContext = nullptr;
        m_security.m_executingContext = nullptr;
        release(m_doActions);
        release(m_settings);
        release(m_services.m_cameras);
        release(m_services.m_microphones);
        release(m_services.m_sharedObjects);
        ASyncManager* const queue = existingMessageManager();
        if (queue)
            queue->shutdownPlayer(this);
        if (queue)
            queue->reapClients(this);
        m_securityContexts.releaseNameTables();
        m_securityContexts.clear();
        if (PolicyFileManager* policyFiles = m_services.m_policyFiles.get())
            policyFiles->shutdown();
        release(m_services.m_policyFiles);
        release(m_services.m_signedLibraries);
        if (m_services.m_editTexts)
            m_services.m_editTexts->removeAll();
        m_scriptNames.forgetCollectedTables();
        // Loaded movies: their sounds go with them.
        parkedSounds().releasePlayerSounds();
        stopSoundStreams();
        // A timeline of a player being destroyed asks nothing of it as it dies, so the
        // live list lets go of the root movie first.
        if (ScriptPlayer* root = m_rootPlayer.get(); root && m_life.m_beingDestroyed)
            timelines().m_newThreads.remove(root);
        release(m_rootPlayer);
        m_rootMovie = nullptr;
        m_secondPlayer = nullptr;
        m_preloadViews.clear();
        release(m_displayLists);
        m_pointer.m_pointerDisplayList = nullptr;
        m_host.m_hostData = nullptr;
        lifecycleStep("display lists released");
        if (ovrik::AvmCore* core = std::exchange(m_avmCore, nullptr)) {
            // The core attached at the end is the player's; `attachAvmCore` hands a core
            // over and takes it back without deleting, so the slot stays plain.
            delete core;
            lifecycleStep("virtual machine core destroyed");
        }
        freeCString(std::exchange(m_urlMappings.m_baseUrlText, nullptr));
        m_security.m_activeScriptPlayer = nullptr;
        m_sound.m_soundSyncThread = nullptr;
        while (std::unique_ptr<DeadScriptElt> dead = std::move(m_scriptRun.m_deadScripts)) {
            m_scriptRun.m_deadScripts = std::move(dead->next);
            Gelmo::systemFree(dead->buffer);
        }
        m_render.m_canvas = nullptr;
        release(m_services.m_assetCache);
        m_services.m_crossDomainCache2 = nullptr;
        clearActionLists();
        releaseActionLists();
        // Their roots leave the collector with them.
        playerTimers().clearDeferredCalls();
        release(m_displayList);
        m_stack.release();
        m_stack2.release();
        m_playerScriptObject.release();
        m_scriptGlobals.releaseServices();
        timelines().m_newThreads.clear();
        // The record, its observer and its other roots leave the collector.
        GCRoot::unregister();
        m_emptyStringRoot.unregister();
        m_scriptNames.unregisterRoot();
        if (m_collectorHooks.m_gcInterface)
            m_collectorHooks.m_gcInterface->unregister();
        m_stack.unregisterRoot();
        m_stack2.unregisterRoot();
        // The saved roll-over chain's array and root go while the collector is there.
        m_pointer.m_savedRollOverChain.reset();
        m_life.m_unloadDeferred = false;
        m_life.m_suppressUnload = false;
        release(m_services.m_touchPoints);
        collector.leave();
    }
    lifecycleStep("shutdown");
}

// Streams stop while their player lives: a clip the collector finalises once the player
// is gone then has no channel left to stop and asks the player nothing.
void CorePlayer::stopSoundStreams()
{
    ScriptThreadList::Iterator streams(timelines().m_soundStreamThreads);
    while (auto* timeline = static_cast<ScriptThread*>(streams.next()))
        timeline->stopStreamSound();
}

void CorePlayer::shutdown()
{
    shutdownRelease();
    deleteOwnedCollector();
}

void CorePlayer::deleteOwnedCollector()
{
    if (m_ownedGC) {
        leavePlayerList();
        if (m_life.m_collectorLeftToExit) {
            (void)m_ownedGC.release();
            lifecycleStep("collector left to the exit");
            return;
        }
        m_ownedGC.reset();
        lifecycleStep("collector deleted");
    }
}

void CorePlayer::stopFramePacer()
{
    // The block stays with the player (it holds the schedule the player reads), closed.
    if (!m_pacing.m_pacerThread) {
        m_pacing.m_pacer->closeHost();
        return;
    }
    const bool running = m_pacing.m_pacerThread->isRunning();
    m_pacing.m_pacer->m_pacerQuit.store(true, std::memory_order_release);
    // A pacer blocked in a frame request waits for this very thread: free it first.
    if (running)
        cancelFrameRequests(true);
    m_pacing.m_pacer->signalBoth();
    if (!m_pacing.m_pacerThread->stop(FramePacer::kStopMilliseconds))
        std::fprintf(stderr, "The frame pacer did not stop within %u ms; it ends on its own.\n",
            FramePacer::kStopMilliseconds);
    m_pacing.m_pacerThread.reset();
    // From here a pacer body that runs on reaches no player.
    m_pacing.m_pacer->closeHost();
    if (running)
        cancelFrameRequests(false);
    lifecycleStep("pacer stopped");
}

void CorePlayer::releaseRecord()
{
    m_scriptNames.freeStringTables();
    lifecycleStep("string tables freed");
    m_collectorHooks.m_gcInterface.reset();
    m_collectorHooks.m_gcCycles = 0;
    release(m_services.m_gradRamps);
    freeCString(std::exchange(m_host.m_trustPath, nullptr));
    freeCString(std::exchange(m_host.m_trustText, nullptr));
    while (std::unique_ptr<WindowNameMapElt> element = std::move(m_urlMappings.m_windowNames)) {
        m_urlMappings.m_windowNames = std::move(element->next);
        freeCString(element->name);
        freeCString(element->value);
    }
    release(m_services.m_fileManager);
    release(m_services.m_fileManager2);
    m_render.clearAllocatorArrays();
    m_scriptNames.clearConstants();
    release(m_services.m_profiler);
    m_services.m_editTexts.reset();
    setDebugger(nullptr);
    release(m_services.m_ownedDebugger);
    parkedSounds().releaseParkedSounds();
    releaseActionLists();
}

} // namespace vello
