// The player's life: construction in both phases through recording member makers, the
// starting values of the record, the abort cases, shutdown and destruction in order,
// and repeated life cycles in one process.
#include "GlobalsTestSupport.h"

#include "player/host/LinuxPlayer.h"
#include "net/http/security/PolicyFileManager.h"
#include "player/host/PlayerEntry.h"
#include "player/host/Profiler.h"
#include "player/host/SettingsManager.h"

#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/ThreadLists.h"

#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "player/objects/ScriptStandIns.h"
#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"
#include "memory/HeapEntryRecord.h"
#include "vm/exec/ExecCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vello;
using test::globalsEvents;
using test::recordGlobalsEvent;

void recordStep(const char* step)
{
    recordGlobalsEvent(std::string("step ") + step);
}

// A maker of an opaque token the player never looks into.
#define TARMO_RECORDING_MEMBER(Type, label)                                                                       \
    ::vello::PlayerMemberFactory<Type>                                                                            \
    {                                                                                                             \
        [](::vello::CorePlayer&) {                                                                                \
            static char token;                                                                                    \
            recordGlobalsEvent("make " label);                                                                    \
            return reinterpret_cast<Type*>(&token);                                                               \
        },                                                                                                        \
            [](Type*) { recordGlobalsEvent("destroy " label); }                                                   \
    }

// A maker of a real object, deleted by its destroy.
#define TARMO_RECORDING_OWNED(Type, label, made)                                                                  \
    ::vello::PlayerMemberFactory<Type>                                                                            \
    {                                                                                                             \
        [](::vello::CorePlayer&) -> Type* {                                                                       \
            recordGlobalsEvent("make " label);                                                                    \
            return made;                                                                                          \
        },                                                                                                        \
            [](Type* member) {                                                                                    \
                recordGlobalsEvent("destroy " label);                                                             \
                delete member;                                                                                    \
            }                                                                                                     \
    }

class RecordingDebugger : public PlayerDebugger {
public:
    void noteScriptProblem(int problem) override { problems.push_back(problem); }
    void noteMemberDeleted(ScriptObject*, StringRep16*) override {}
    std::vector<int> problems;
};

// The root movie's global object, the script object of its root clip, which the test
// keeps alive with the clip (the stand-in movie player does not hold them for the
// collector).
ScriptAtom g_rootGlobal;
Gelmo::GCRoot* g_rootGlobalRoot = nullptr;
SObject* g_rootClip = nullptr;
Gelmo::GCRoot* g_rootClipRoot = nullptr;

PlayerFactories recordingMembers()
{
    PlayerFactories make = PlayerFactories::standard();
    make.debugger = TARMO_RECORDING_OWNED(PlayerDebugger, "debugger", new RecordingDebugger());
    // A real list: the entry phase binds it to the player and the root movie to it.
    make.displayList = {[](CorePlayer& player) {
                            recordGlobalsEvent("make display list");
                            return DisplayList::create(nullptr, player.gc());
                        },
        [](DisplayList*) { recordGlobalsEvent("destroy display list"); }};
    make.displayLists = {[](CorePlayer& player) {
                             recordGlobalsEvent("make display list manager");
                             return new (player.gc(), Gelmo::GCAllocFlags::ContainsPointers) DisplayListManager(player.gc());
                         },
        [](DisplayListManager* manager) {
            recordGlobalsEvent("destroy display list manager");
            delete manager;
        }};
    // A real one: the shutdown stops the profiler.
    make.profiler = {[](CorePlayer& player) {
                         recordGlobalsEvent("make profiler");
                         return Profiler::create(player);
                     },
        [](Profiler* profiler) {
            recordGlobalsEvent("destroy profiler");
            Profiler::destroy(profiler);
        }};
    make.policyFiles = {[](CorePlayer& player) {
                            recordGlobalsEvent("make policy files");
                            return new PolicyFileManager(player);
                        },
        [](PolicyFileManager* manager) {
            recordGlobalsEvent("destroy policy files");
            delete manager;
        }};
    make.touchPoints = TARMO_RECORDING_MEMBER(TouchPointMap, "touch points");
    make.fileManager = TARMO_RECORDING_OWNED(CTFileManager, "file manager", new CTFileManager());
    make.rootPlayer = {[](CorePlayer& player) {
                           recordGlobalsEvent("make root movie");
                           auto* root = new (player.gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                               ScriptPlayer(&player);
                           g_rootGlobalRoot = new Gelmo::GCRoot(player.gc(), &g_rootGlobal, sizeof g_rootGlobal);
                           g_rootGlobal.setObject(player.newScriptObject());
                           g_rootClipRoot = new Gelmo::GCRoot(player.gc(), &g_rootClip, sizeof g_rootClip);
                           g_rootClip = new (player.gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                               SObject();
                           g_rootClip->setScriptObject(g_rootGlobal.object());
                           root->setRootObject(g_rootClip);
                           return root;
                       },
        [](ScriptPlayer* root) {
            recordGlobalsEvent("destroy root movie");
            root->setRootObject(nullptr);
            g_rootClip = nullptr;
            delete std::exchange(g_rootClipRoot, nullptr);
            g_rootGlobal.release();
            delete std::exchange(g_rootGlobalRoot, nullptr);
            delete root;
        }};
    make.gradRamps = TARMO_RECORDING_MEMBER(GradRampHashTable, "gradient ramps");
    make.microphones = TARMO_RECORDING_MEMBER(CoreMicrophoneManager, "microphones");
    make.cameras = TARMO_RECORDING_MEMBER(CameraInstanceManager, "cameras");
    make.sharedObjects = TARMO_RECORDING_MEMBER(SharedObjectRegistry, "shared objects");
    // A real one: the view reads the settings.
    make.settings = {[](CorePlayer& player) {
                         recordGlobalsEvent("make settings");
                         return SettingsManager::create(player);
                     },
        [](SettingsManager* settings) {
            recordGlobalsEvent("destroy settings");
            SettingsManager::destroy(settings);
        }};
    make.assetCache = TARMO_RECORDING_MEMBER(CrossDomainCache, "asset cache");
    make.intervals = TARMO_RECORDING_MEMBER(IntervalMgr, "intervals");
    return make;
}

// A virtual machine core that records its destruction.
class RecordingCore : public ovrik::ExecCore {
public:
    using ovrik::ExecCore::ExecCore;
    ~RecordingCore() override { recordGlobalsEvent("destroy virtual machine core"); }
};

// Takes the heap's last page under its limit away and asks the collector for more.
void allocatePastTheLimit(Gelmo::GC* gc)
{
    Gelmo::GCHeap* heap = Gelmo::GCHeap::instance();
    heap->setHardLimit(heap->usedPages());
    gc->alloc(4 * Gelmo::GCHeap::kBlockSize);
}

// The heap's out-of-memory abort, raised on a thread of its own.
void abortHeapElsewhere(Gelmo::GC* gc)
{
    std::thread([gc] { Gelmo::runEntered([gc] { allocatePastTheLimit(gc); }, gc); }).join();
    // Teardown may still take memory.
    Gelmo::GCHeap::instance()->setHardLimit(0);
}

class PlayerLifeTest : public test::GlobalsTest {
protected:
    PlayerLifeTest() { CorePlayer::setLifecycleObserver(&recordStep); }
    ~PlayerLifeTest() override
    {
        CorePlayer::setLifecycleObserver(nullptr);
        g_rootGlobal = ScriptAtom();
    }

    CTGlobals& recordingGlobals()
    {
        CTGlobals& globals = makeGlobals();
        globals.factories.playerMembers = recordingMembers();
        return globals;
    }

    // The recorded events from the first that starts with `from`, without the
    // globals' own ones.
    static std::vector<std::string> playerEvents(const std::string& from)
    {
        static const std::vector<std::string> globalsLabels = {"clipboard", "async manager", "security",
            "camera manager", "microphone manager", "speaker manager", "proxy server", "sound mix", "charset handler",
            "virtual globals"};
        std::vector<std::string> events;
        bool on = false;
        for (const std::string& event : globalsEvents()) {
            on = on || event.rfind(from, 0) == 0;
            const std::string label = event.substr(event.find(' ') + 1);
            const bool ofGlobals = event.rfind("oem", 0) == 0 || event == "close async clients"
                || std::find(globalsLabels.begin(), globalsLabels.end(), label) != globalsLabels.end();
            // Made by the process's first player only.
            const bool once = event == "step node default records made";
            if (on && !ofGlobals && !once)
                events.push_back(event);
        }
        return events;
    }

    static size_t indexOf(const std::vector<std::string>& events, const std::string& event)
    {
        return size_t(std::find(events.begin(), events.end(), event) - events.begin());
    }
};

TEST_F(PlayerLifeTest, ConstructionMakesTheMembersInOrderInBothPhases)
{
    CTGlobals& globals = recordingGlobals();
    CorePlayer* player = globals.createPlayer(nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->life().entryPhaseComplete());
    const std::vector<std::string> expected = {
        "make debugger", "make display list", "make display list manager", "make profiler", "make policy files",
        "step first phase", "step out-of-memory callback added", "make touch points",
        "make file manager", "make file manager", "make root movie", "make gradient ramps", "make microphones",
        "make cameras", "make shared objects", "make settings", "make asset cache", "make intervals",
        "step entry phase"};
    EXPECT_EQ(playerEvents("make debugger"), expected);
    EXPECT_NE(player->initActions(), nullptr);
    EXPECT_NE(player->deferredActions(), nullptr);
    EXPECT_EQ(globals.players()->count(), 1);
    EXPECT_NE(player->pacing().pacerThread(), nullptr);
    EXPECT_FALSE(player->pacing().pacerThread()->isRunning());
    // The stage's list is the one display list the player walks.
    {
        DisplayListManager::Cursor walk(*player->m_displayLists.get());
        EXPECT_EQ(walk.next(), player->mainDisplayList());
        EXPECT_EQ(walk.next(), nullptr);
    }
    player->shutdown();
    CorePlayer::destroy(player);
}

TEST_F(PlayerLifeTest, ShutdownReleasesInOrderAndTheDestructorFinishes)
{
    CTGlobals& globals = recordingGlobals();
    CorePlayer* player = globals.createPlayer(nullptr);
    ASSERT_NE(player, nullptr);
    player->attachAvmCore(new RecordingCore(player->gc()));
    globalsEvents().clear();
    player->shutdown();
    const std::vector<std::string> shutdown = {"step pacer stopped", "destroy intervals", "destroy settings",
        "destroy cameras", "destroy microphones", "destroy shared objects",
        "destroy policy files", "destroy root movie", "destroy display list manager",
        "step display lists released", "destroy virtual machine core", "step virtual machine core destroyed",
        "destroy asset cache", "destroy display list", "destroy touch points", "step shutdown",
        "step collector deleted"};
    EXPECT_EQ(playerEvents("step pacer"), shutdown);

    // A second shutdown changes nothing.
    globalsEvents().clear();
    player->shutdown();
    EXPECT_TRUE(globalsEvents().empty());

    CorePlayer::destroy(player);
    const std::vector<std::string> destruction = {"step out-of-memory callback removed", "step string tables freed",
        "destroy gradient ramps", "destroy file manager", "destroy file manager", "destroy profiler",
        "destroy debugger"};
    EXPECT_EQ(playerEvents("step out-of-memory"), destruction);
    // The last player's release took the globals down.
    EXPECT_EQ(globals.playerRefCount, 0);
}

TEST_F(PlayerLifeTest, DestroyingWithoutShutdownRunsItAndAGivenCollectorSurvives)
{
    CTGlobals& globals = recordingGlobals();
    Gelmo::GC given(Gelmo::GCHeap::instance(), 3);
    CorePlayer* player = globals.createPlayer(&given);
    ASSERT_NE(player, nullptr);
    globalsEvents().clear();
    CorePlayer::destroy(player);
    const std::vector<std::string> events = playerEvents("step");
    EXPECT_LT(indexOf(events, "step out-of-memory callback removed"), indexOf(events, "step pacer stopped"));
    EXPECT_LT(indexOf(events, "step shutdown"), indexOf(events, "step string tables freed"));
    EXPECT_EQ(indexOf(events, "step collector deleted"), events.size());
    EXPECT_EQ(std::count(events.begin(), events.end(), "step shutdown"), 1);
}

TEST_F(PlayerLifeTest, AFreshPlayerHoldsTheStartingValues)
{
    CTGlobals& globals = recordingGlobals();
    CorePlayer* player = globals.createPlayer(nullptr);
    ASSERT_NE(player, nullptr);
    const ScriptNameConstants& names = player->scriptNames().names();

    int named = 0;
    for (int i = 0; i < ScriptNameConstants::kClipEventCount; ++i)
        named += names.m_clipEventNames[i].word() != names.m_emptyStringAtom.word();
    EXPECT_EQ(named, ScriptNameConstants::kClipEventCount - 1);
    EXPECT_EQ(names.m_clipEventNames[ScriptNameConstants::kNamelessClipEvent].word(), names.m_emptyStringAtom.word());

    const struct {
        const char* name;
        bool found;
        uintptr_t number;
    } properties[] = {{"_x", true, 1}, {"_ymouse", true, 22}, {"_foo", false, 0}};
    for (const auto& row : properties) {
        ScriptAtom name;
        player->scriptNames().makeName(name, row.name);
        uintptr_t number = 0;
        EXPECT_EQ(player->scriptNames().propertyNames()->lookup(name, number, true), row.found) << row.name;
        EXPECT_EQ(number, row.number) << row.name;
    }

    const media::SoundXform& sound = player->sound().m_globalSoundXform;
    EXPECT_EQ((std::vector<int32_t>{sound.volume, sound.ll, sound.lr, sound.rl, sound.rr}),
        (std::vector<int32_t>{100, 100, 0, 0, 100}));
    EXPECT_EQ(player->scriptRun().m_maxActionDepth, 256);
    EXPECT_EQ(player->scriptRun().m_scriptTimeLimit, 15000);
    EXPECT_EQ(player->version().m_apiVersion, 673);
    EXPECT_EQ(player->stage().m_quality, 1);
    EXPECT_EQ(player->stage().m_qualitySamples, 1000);
    EXPECT_EQ(player->sound().m_soundBufferTime, 5);
    EXPECT_EQ(player->pointer().m_pointerState, -1);
    EXPECT_EQ(player->pointer().m_lastKey.scanValue, -1);
    EXPECT_TRUE(player->pointer().m_lastKey.isDown);
    EXPECT_FALSE(player->life().m_moviePlaying);
    const render::SRECT& drag = player->drag().m_dragBounds;
    EXPECT_EQ((std::vector<int32_t>{drag.xmin, drag.xmax, drag.ymin, drag.ymax}),
        (std::vector<int32_t>(4, render::kRectEmpty)));

    // The record is a root of its collector: what only the record holds survives a
    // collection.
    runPlayerEntry(player, [player] { player->gc()->collect(); });
    ASSERT_EQ(player->m_playerScriptObject.kind(), ScriptAtom::kObject);
    EXPECT_EQ(player->m_playerScriptObject.object()->type(), 4);

    // "$version" on the root movie's global object, the script object of its root clip
    // (the clip itself is a display node, never a script object).
    SObject* const rootClip = player->m_rootPlayer->rootObject;
    ASSERT_NE(rootClip, nullptr);
    ScriptObject* const global = rootClip->getScriptObject();
    ASSERT_EQ(global, g_rootGlobal.object());
    ScriptProperty* version = global->findMember(names.m_nameVersion);
    ASSERT_NE(version, nullptr);
    char* text = version->m_value.toUTF8CString();
    EXPECT_STREQ(text, PlayerVersion::kVersionText);
    freeCString(text);

    // The action depth stays below its limit.
    auto* debugger = static_cast<RecordingDebugger*>(player->debugger());
    EXPECT_TRUE(player->setCallDepth(255));
    EXPECT_FALSE(player->scriptRun().m_recursionLimitHit);
    EXPECT_FALSE(player->setCallDepth(256));
    EXPECT_EQ(player->scriptRun().actionDepth(), 255);
    EXPECT_TRUE(player->scriptRun().m_recursionLimitHit);
    EXPECT_EQ(debugger->problems, std::vector<int>{ScriptRunState::kProblemRecursionLimit});
    // Without a debugger a problem only sets the flag.
    player->scriptRun().m_recursionLimitHit = false;
    player->setDebugger(nullptr);
    player->noteScriptProblem();
    EXPECT_TRUE(player->scriptRun().m_recursionLimitHit);
    EXPECT_EQ(debugger->problems.size(), 1u);
    player->setDebugger(debugger);

    player->shutdown();
    CorePlayer::destroy(player);
}

// The stage's root node shows the root character, owned by the root movie; a reset that
// replaces an ActionScript 3 root hands the character to the new root.
TEST_F(PlayerLifeTest, TheStageRootShowsTheRootCharacterOfTheCurrentRootMovie)
{
    CTGlobals& globals = recordingGlobals();
    CorePlayer* player = globals.createPlayer(nullptr);
    ASSERT_NE(player, nullptr);
    DisplayList* const stage = player->mainDisplayList();
    ASSERT_NE(stage, nullptr);
    const SCharacter* const character = stage->rootCharacter;
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->id, 65525);
    EXPECT_EQ(character->type, CharacterType::Reserved98);
    EXPECT_EQ(character->flags & 0x01, 0x01);
    EXPECT_EQ(character->movie, player->m_rootPlayer.get());
    EXPECT_EQ(stage->root->characterType, 98);

    ScriptPlayer* const first = player->m_rootPlayer.get();
    runPlayerEntry(player, [player, first] {
        first->actionScript3 = true;
        player->movieReset().clearLevels();
    });
    ASSERT_NE(player->m_rootPlayer.get(), first) << "an ActionScript 3 root is not used again";
    EXPECT_EQ(stage->rootCharacter, character);
    EXPECT_EQ(character->movie, player->m_rootPlayer.get());
    EXPECT_EQ(stage->root->characterType, 98);

    player->shutdown();
    CorePlayer::destroy(player);
}

TEST_F(PlayerLifeTest, ThreeLifeCyclesLeakNothingAndShareTheNodeDefaults)
{
    Gelmo::GCHeap::destroy();
    for (int cycle = 0; cycle < 3; ++cycle) {
        globalsEvents().clear();
        CTGlobals globals;
        globals.factories = test::recordingFactories();
        globals.factories.player = &LinuxPlayer::createHeadless;
        globals.createsHeap = true;
        globals.init();
        CorePlayer* first = globals.createPlayer(nullptr);
        EXPECT_LE(std::count(globalsEvents().begin(), globalsEvents().end(), "step node default records made"),
            cycle == 0 ? 1 : 0);
        globalsEvents().clear();
        CorePlayer* second = globals.createPlayer(nullptr);
        // The second player reuses the records the first made.
        EXPECT_EQ(std::count(globalsEvents().begin(), globalsEvents().end(), "step node default records made"), 0);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->version().m_apiVersion, 673);
        first->shutdown();
        CorePlayer::destroy(first);
        CorePlayer::destroy(second);
        globals.leakReport = true;
        globals.shutdown();
        EXPECT_EQ(fileContents(logs() / "leaks.txt"), "Leaked bytes: 0") << cycle;
    }
}

TEST_F(PlayerLifeTest, AnAbortPendingAtTheEntryPhaseLeavesTheFirstPhaseOnly)
{
    CTGlobals& globals = recordingGlobals();
    globals.addRef();
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    CorePlayer* player = nullptr;
    Gelmo::runEntered(
        [&] {
            abortHeapElsewhere(&gc);
            // This thread's entry is marked aborting now: the entry phase is barred.
            player = new CorePlayer(&globals, &gc);
        },
        &gc);
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->life().destroyPending());
    EXPECT_FALSE(player->life().entryPhaseComplete());
    EXPECT_FALSE(player->m_rootPlayer);
    EXPECT_EQ(player->version().m_apiVersion, 659);
    EXPECT_EQ(std::count(globalsEvents().begin(), globalsEvents().end(), "make root movie"), 0);
    CorePlayer::destroy(player);
    globals.release();
}

// A player that counts its destructions.
class CountingPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    ~CountingPlayer() override { ++destroyed; }
    static inline int destroyed = 0;
};

TEST_F(PlayerLifeTest, AnAbortDuringTheEntryPhaseLeavesAPlayerTheNextEntryDestroysOnce)
{
    CTGlobals& globals = recordingGlobals();
    globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
        return new CountingPlayer(&owner, gc);
    };
    globals.factories.playerMembers.intervals = {[](CorePlayer& player) -> IntervalMgr* {
                                                     allocatePastTheLimit(player.gc());
                                                     return nullptr;
                                                 },
        nullptr};
    CountingPlayer::destroyed = 0;
    CorePlayer* player = globals.createPlayer(nullptr);
    ASSERT_NE(player, nullptr);
    Gelmo::GCHeap::instance()->setHardLimit(0);
    EXPECT_FALSE(player->life().entryPhaseComplete());
    EXPECT_EQ(Gelmo::GCHeap::instance()->status(), Gelmo::MemoryStatus::Aborted);
    EXPECT_EQ(CountingPlayer::destroyed, 0);
    EXPECT_FALSE(runPlayerEntry(player, [] {}));
    EXPECT_EQ(CountingPlayer::destroyed, 1);
}

TEST_F(PlayerLifeTest, APlayerMadeOutsideAnEntryAfterAnAbortIsDestroyedByItsCreator)
{
    CTGlobals& globals = recordingGlobals();
    globals.addRef();
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    abortHeapElsewhere(&gc);
    CountingPlayer::destroyed = 0;
    auto* player = new CountingPlayer(&globals, &gc);
    EXPECT_EQ(CountingPlayer::destroyed, 0);
    EXPECT_TRUE(player->life().destroyPending());
    EXPECT_FALSE(player->life().entryPhaseComplete());
    CorePlayer::destroy(player);
    EXPECT_EQ(CountingPlayer::destroyed, 1);
    globals.release();
}

} // namespace
