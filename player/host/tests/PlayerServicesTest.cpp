#include "player/host/AtomArrays.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerSupport.h"
#include "player/host/View.h"
#include "player/host/tests/CountingCacheItem.h"
#include "player/display/ActionContext.h"
#include "player/display/DisplayList.h"
#include "player/display/SubDisp.h"
#include "player/display/Surface.h"
#include "player/display/ThreadLists.h"
#include "player/host/DisplayContext.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script2/ScriptServices.h"
#include "player/script3/BroadcastRegistries.h"

#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/objects/ScriptStandIns.h"
#include "player/core/StringRep16.h"
#include "player/core/VelloString.h"
#include "player/script2/DeferredCalls.h"
#include "player/sound/SoundChannel.h"

#include "memory/GC.h"
#include "memory/HeapEntryRecord.h"
#include "memory/RuntimeClocks.h"
#include "memory/SizeClassMalloc.h"
#include "memory/ZeroCountTable.h"
#include "testsupport/CoreTestSupport.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>


namespace {

using namespace vello;

// A player that records its statistics reports.
class ReportingPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    void reportStatistics(int32_t kind, int32_t periodMs) override { reports.push_back({kind, periodMs}); }
    std::vector<std::pair<int32_t, int32_t>> reports;
};

class PlayerServicesTest : public test::ProcessHeapTest {
protected:
    PlayerServicesTest()
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<ReportingPlayer>(m_gc.get());
        m_player->attachSupportHooks();
    }
    ~PlayerServicesTest() override
    {
        setNumberToText(nullptr);
        m_player.reset();
        m_gc.reset();
    }

    ReportingPlayer& player() { return *m_player; }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<ReportingPlayer> m_player;
};

// A new object whose only trace is the uncounted word left in `slot`; a weak reference
// tells whether it lives.
__attribute__((noinline)) Gelmo::GCWeakRef* objectHeldOnlyBy(CorePlayer& player, ScriptAtom* slot)
{
    ScriptObject* object = player.newScriptObject();
    slot->setWord(uintptr_t(object) | ScriptAtom::kObject);
    return player.gc()->weakRefFor(object);
}

__attribute__((noinline)) Gelmo::GCWeakRef* objectOnlyListed(CorePlayer& player)
{
    return player.gc()->weakRefFor(player.newLinkedScriptObject());
}

__attribute__((noinline)) void reapWithCleanStack(Gelmo::GC* gc)
{
    coretest::clearStackBelow();
    gc->zeroCountTable().reap();
}

// An action context of a body whose registers and arguments the test owns.
ActionContext* pushContext(CorePlayer& player, ScriptAtom* registers, uint32_t registerCount, ScriptAtom* arguments,
                           int32_t argumentCount)
{
    auto* const context = new (player.gc()) ActionContext(player);
    context->ownsResources = 0;
    context->buffer1 = registers;
    context->registerCount = registerCount;
    context->m_arguments = arguments;
    context->m_argumentCount = argumentCount;
    player.pushActionContext(context);
    return context;
}

TEST_F(PlayerServicesTest, ValuesOnlyTheActionContextsHoldSurviveAReapAndLoseThePin)
{
    // The outer context is found through the inner one's link.
    enum class Where { InnerRegisters, InnerArguments, OuterRegisters, OuterArguments };
    for (Where where : {Where::InnerRegisters, Where::InnerArguments, Where::OuterRegisters, Where::OuterArguments}) {
        ScriptAtom* arrays[4] = {AtomArrays::newAtomArray(3), AtomArrays::newAtomArray(2), AtomArrays::newAtomArray(2),
                                 AtomArrays::newAtomArray(1)};
        pushContext(player(), arrays[2], 2, arrays[3], 1);
        pushContext(player(), arrays[0], 3, arrays[1], 2);
        ScriptAtom* const slots[4] = {&arrays[0][2], &arrays[1][1], &arrays[2][0], &arrays[3][0]};
        Gelmo::GCWeakRef* ref = objectHeldOnlyBy(player(), slots[int(where)]);
        reapWithCleanStack(m_gc.get());
        auto* object = static_cast<ScriptObject*>(ref->get());
        ASSERT_NE(object, nullptr) << int(where);
        EXPECT_FALSE(object->hasReapPin()) << int(where);
        player().popActionContext();
        player().popActionContext();
        for (ScriptAtom* array : arrays)
            AtomArrays::freeAtomArray(array);
        reapWithCleanStack(m_gc.get());
    }
}

// A deferred call whose only trace of a collected block is its own field.
struct HeldCall : DoLaterNode {
    HeldCall(Gelmo::GC* gc, void* held)
        : DoLaterNode(gc)
        , m_held(held)
    {
    }
    void* m_held;
};

__attribute__((noinline)) Gelmo::GCWeakRef* queueCallHolding(Gelmo::GC* gc, HeldCall** node)
{
    void* block = gc->alloc(48);
    *node = new HeldCall(gc, block);
    return gc->weakRefFor(block);
}

TEST_F(PlayerServicesTest, ADeferredCallKeepsWhatItHoldsWhileItLives)
{
    HeldCall* node = nullptr;
    Gelmo::GCWeakRef* ref = queueCallHolding(m_gc.get(), &node);
    // The node is an item of the size-class allocator, rooted over its whole block.
    EXPECT_GE(Gelmo::SizeClassMalloc::global()->size(node), sizeof(HeldCall));
    EXPECT_GE(node->size(), sizeof(HeldCall));
    coretest::collectWithCleanStack(m_gc.get());
    EXPECT_NE(ref->get(), nullptr);
    EXPECT_TRUE(node->isRegistered());
    // Deleting it leaves the root list and returns the block (the sanitizer build
    // catches a root left behind on freed memory at the next collection).
    delete node;
    coretest::collectWithCleanStack(m_gc.get());
}

TEST_F(PlayerServicesTest, RenderListenersMatchLiveObjectsOfTheirToplevel)
{
    int toplevelA = 0, toplevelB = 0;
    void* kept = m_gc->alloc(32);
    void* other = m_gc->alloc(32);
    Gelmo::GCRoot keeper(m_gc.get(), &kept, sizeof(kept));
    Gelmo::GCRoot otherKeeper(m_gc.get(), &other, sizeof(other));
    // The first record has no object yet.
    std::vector<RenderListener> listeners(4);
    Gelmo::GCRoot listenersRoot(m_gc.get(), listeners.data(), listeners.size() * sizeof(RenderListener));
    initRenderListener(listeners[1], m_gc.get(), kept, &toplevelB);
    initRenderListener(listeners[2], m_gc.get(), kept, &toplevelA);
    initRenderListener(listeners[3], m_gc.get(), other, &toplevelA);
    EXPECT_EQ(listeners[2].m_count, 1);
    coretest::collectWithCleanStack(m_gc.get());

    struct Case {
        const void* object;
        const void* toplevel;
        int32_t index;
    };
    const Case cases[] = {
        {kept, &toplevelB, 1}, {kept, &toplevelA, 2}, {other, &toplevelA, 3},
        {other, &toplevelB, -1}, {kept, nullptr, -1}, {nullptr, nullptr, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findRenderListener(listeners, c.object, c.toplevel), c.index) << c.index;
    EXPECT_EQ(findRenderListener({}, kept, &toplevelA), -1);
}

TEST_F(PlayerServicesTest, ObjectsOfThePlayersListSurviveAReap)
{
    Gelmo::GCWeakRef* ref = objectOnlyListed(player());
    reapWithCleanStack(m_gc.get());
    ASSERT_NE(ref->get(), nullptr);
    EXPECT_EQ(player().collectorHooks().m_objectList.size(), 1u);
}

__attribute__((noinline)) void internTemporaryNames(CorePlayer& player)
{
    for (const char* text : {"alpha", "beta", "12"}) {
        ScriptAtom name;
        player.scriptNames().makeName(name, text);
    }
}

TEST_F(PlayerServicesTest, BeforeASweepUnmarkedNamesLeaveBothTables)
{
    ScriptAtom kept;
    player().scriptNames().makeName(kept, "kept");
    StringRep16* keptName = kept.stringRep();
    internTemporaryNames(player());
    const uint32_t live = player().scriptNames().liveNameCount();
    const uint32_t deleted = player().scriptNames().deletedNameCount();
    std::vector<int> sweptShared;
    player().collectorHooks().m_sweepSharedObjects = [&](bool (*)(const void*)) { sweptShared.push_back(1); };
    const uint32_t cycles = player().collectorHooks().collectionCount();
    coretest::collectWithCleanStack(m_gc.get());
    EXPECT_EQ(player().collectorHooks().collectionCount(), cycles + 1);
    EXPECT_EQ(sweptShared.size(), 1u);
    // "alpha", "beta" and "12" (and their lower twins, when distinct) go; "kept" stays.
    EXPECT_LT(player().scriptNames().liveNameCount(), live);
    EXPECT_EQ(player().scriptNames().liveNameCount() + player().scriptNames().deletedNameCount(), live + deleted);
    EXPECT_EQ(player().scriptNames().cachedIndexName(12), nullptr);
    bool found = false;
    for (uint32_t i = 0; i < player().scriptNames().nameTableSize(); ++i)
        found |= (player().scriptNames().nameSlot(i) & ~uintptr_t(7)) == uintptr_t(keptName);
    EXPECT_TRUE(found);
}

TEST_F(PlayerServicesTest, ReleaseRequestPurgesWhenIdleAndMarksThePurge)
{
    enum State { Playing, Paused, Stopped, ShutDown };
    struct Case {
        bool collecting;
        State state;
        bool purged;
        bool pending;
    };
    const Case cases[] = {
        {false, Playing, true, true}, {false, Paused, true, true}, {false, Stopped, true, false}, {false, ShutDown, true, false},
        {true, Playing, false, true}, {true, Paused, false, true}, {true, Stopped, false, false}, {true, ShutDown, false, false},
    };
    for (const Case& c : cases) {
        test::CountingCacheItem purges(player().render().bitmapStoreCache());
        // Paused keeps the movie playing: the frame clock stops, not the movie.
        player().life().m_moviePlaying = c.state == Playing || c.state == Paused || c.state == ShutDown;
        player().life().m_shutDown = c.state == ShutDown;
        player().life().m_memoryPurgePending = false;
        if (c.collecting) {
            // The heap asks while the collector runs: from inside a collection hook.
            struct AskWhileCollecting : Gelmo::GCCallback {
                using Gelmo::GCCallback::GCCallback;
                void weakTableHook() override { Gelmo::GCHeap::instance()->releaseMemory(SIZE_MAX / 8192); }
            } asker(m_gc.get());
            m_gc->collect();
        } else {
            Gelmo::GCHeap::instance()->releaseMemory(SIZE_MAX / 8192);
        }
        EXPECT_EQ(purges.frees > 0, c.purged) << c.collecting << " " << c.state;
        EXPECT_EQ(player().life().m_memoryPurgePending, c.pending) << c.collecting << " " << c.state;
    }
}

TEST_F(PlayerServicesTest, OtherStatusesChangeNothing)
{
    test::CountingCacheItem purges(player().render().bitmapStoreCache());
    player().life().m_moviePlaying = true;
    for (auto status : {Gelmo::MemoryStatus::Normal, Gelmo::MemoryStatus::SoftLimitReached})
        player().memoryStatusChange(Gelmo::MemoryStatus::Normal, status);
    EXPECT_EQ(purges.frees, 0);
    EXPECT_FALSE(player().life().m_memoryPurgePending);
    EXPECT_FALSE(player().life().m_playbackAborted);
    EXPECT_FALSE(player().invalidData());
}

TEST_F(PlayerServicesTest, TooLargeAtomArrayAbortsAndTheAbortStopsPlayback)
{
    const bool completed = Gelmo::runEntered([] { AtomArrays::newAtomArray(0x40000000); }, m_gc.get());
    EXPECT_FALSE(completed);
    EXPECT_EQ(Gelmo::GCHeap::instance()->status(), Gelmo::MemoryStatus::Aborted);
    EXPECT_TRUE(player().life().m_playbackAborted);
    EXPECT_TRUE(player().invalidData());
}

TEST_F(PlayerServicesTest, AtomArraysStartUndefinedOrEmpty)
{
    ScriptAtom* undefinedAtoms = AtomArrays::newAtomArray(4);
    ScriptAtom* emptyAtoms = AtomArrays::newReleasedAtomArray(4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(undefinedAtoms[i].isUndefined());
        EXPECT_EQ(emptyAtoms[i].word(), 0u);
    }
    AtomArrays::freeAtomArray(undefinedAtoms);
    AtomArrays::freeAtomArray(emptyAtoms);
}

TEST_F(PlayerServicesTest, HitTestDepthNeverGoesBelowZero)
{
    player().adjustHitTestDepth(true);
    EXPECT_EQ(player().hitTestDepth(), 0);
    player().adjustHitTestDepth(false);
    player().adjustHitTestDepth(false);
    player().adjustHitTestDepth(true);
    EXPECT_EQ(player().hitTestDepth(), 1);
    player().adjustHitTestDepth(true);
    player().adjustHitTestDepth(true);
    EXPECT_EQ(player().hitTestDepth(), 0);
}

TEST_F(PlayerServicesTest, FullScreenSourceRectIsClampedTo2880)
{
    struct Case {
        int32_t width, height, clampedWidth, clampedHeight;
    };
    for (const Case& c : {Case{3000, 100, 2880, 100}, Case{100, 3000, 100, 2880}, Case{2880, 2879, 2880, 2879}}) {
        player().stage().m_fullScreenSourceRect = {7, 7 + c.width, 9, 9 + c.height};
        player().clampFullScreenSourceRect();
        const SRECT& rect = player().stage().m_fullScreenSourceRect;
        EXPECT_EQ(rect.xmax - rect.xmin, c.clampedWidth);
        EXPECT_EQ(rect.ymax - rect.ymin, c.clampedHeight);
        EXPECT_EQ(rect.xmin, 7);
        EXPECT_EQ(rect.ymin, 9);
    }
    player().stage().m_fullScreenSourceRect = StageState::kEmptyStageRect;
    player().clampFullScreenSourceRect();
    EXPECT_TRUE(render::rectIsEmpty(player().stage().m_fullScreenSourceRect)) << "an unset rectangle stays unset";
}

TEST_F(PlayerServicesTest, GesturesFollowTheCapability)
{
    const std::vector<std::string> all{"gestureZoom", "gesturePan", "gestureRotate", "gestureTwoFingerTap", "gestureSwipe"};
    auto gestures = player().getSupportedGestures();
    ASSERT_NE(gestures, nullptr);
    EXPECT_EQ(*gestures, all);

    const std::vector<std::string> empty;
    player().setSupportedGestures(&empty);
    EXPECT_EQ(player().stage().displayCapabilities() & StageState::kGestureCapability, 0u);
    gestures = player().getSupportedGestures();
    EXPECT_TRUE(!gestures || gestures->empty());

    const std::vector<std::string> pan{"gesturePan"};
    player().setSupportedGestures(&pan);
    EXPECT_NE(player().stage().displayCapabilities() & StageState::kGestureCapability, 0u);
    EXPECT_EQ(*player().getSupportedGestures(), pan);
    player().setSupportedGestures(nullptr);
    EXPECT_EQ(player().stage().displayCapabilities() & StageState::kGestureCapability, 0u);
}

TEST_F(PlayerServicesTest, WithoutTheCapabilityNoGesturesAreBuilt)
{
    player().setSupportedGestures(nullptr);
    EXPECT_EQ(player().getSupportedGestures(), nullptr);
}

TEST_F(PlayerServicesTest, HostRecordQueriesAnswerNullForAMissingLink)
{
    ScriptObject* object = player().newScriptObject();
    ScriptAtom holder;
    holder.assignObject(object);
    HostPlayerRecord playerRecord{m_gc->weakRefFor(object)};
    HostInnerRecord inner{&playerRecord};
    HostRecord record{&inner};
    player().setHostRecord(&record);
    EXPECT_EQ(player().hostRecordInner(), &inner);
    EXPECT_EQ(player().hostRecordOuter(), &playerRecord);
    EXPECT_EQ(player().hostScriptObject(), object);

    playerRecord.m_object = nullptr;
    EXPECT_EQ(player().hostScriptObject(), nullptr);
    inner.m_playerRecord = nullptr;
    EXPECT_EQ(player().hostRecordOuter(), nullptr);
    EXPECT_EQ(player().hostScriptObject(), nullptr);
    record.m_inner = nullptr;
    EXPECT_EQ(player().hostRecordInner(), nullptr);
    EXPECT_EQ(player().hostRecordOuter(), nullptr);
    player().setHostRecord(nullptr);
    EXPECT_EQ(player().hostRecordInner(), nullptr);
    EXPECT_EQ(player().hostScriptObject(), nullptr);
    EXPECT_FALSE(player().hostActionsPending());
    holder.release();
}

TEST_F(PlayerServicesTest, RenderModeIsStored)
{
    // Without a main view a change only stores the mode (the view's part is in ViewTest).
    for (const auto& [from, to] : {std::pair{0, 3}, {3, 3}, {2, 2}, {3, 0}}) {
        player().setRenderMode(from);
        player().setRenderMode(to);
        EXPECT_EQ(player().stage().renderMode(), to) << from << " " << to;
    }
}

TEST_F(PlayerServicesTest, TotalMemoryIsResidentPagesTimesPageSize)
{
    double bytes = 0;
    CorePlayer::totalMemoryGetter(bytes);
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(std::fmod(bytes, 4096.0), 0.0);
}

TEST_F(PlayerServicesTest, CompletedChannelsComeNewestFirstAndNoneIsLost)
{
    std::vector<CSoundChannel*> channels;
    for (int i = 0; i < 3; ++i) {
        channels.push_back(new CSoundChannel(&player(), nullptr));
        player().addCompletedSound(channels.back());
    }
    for (int i = 2; i >= 0; --i)
        EXPECT_EQ(player().takeCompletedChannel(), channels[size_t(i)]);
    EXPECT_EQ(player().takeCompletedChannel(), nullptr);
    for (CSoundChannel* channel : channels)
        channel->release();

    // A second thread adds while this one takes.
    constexpr size_t kChannels = 2000;
    channels.clear();
    for (size_t i = 0; i < kChannels; ++i)
        channels.push_back(new CSoundChannel(&player(), nullptr));
    std::atomic<bool> done{false};
    std::thread mixer([&] {
        for (CSoundChannel* channel : channels)
            player().addCompletedSound(channel);
        done = true;
    });
    std::vector<CSoundChannel*> taken;
    while (!done || taken.size() < kChannels) {
        if (CSoundChannel* channel = player().takeCompletedChannel())
            taken.push_back(channel);
        else if (done)
            break;
    }
    mixer.join();
    while (CSoundChannel* channel = player().takeCompletedChannel())
        taken.push_back(channel);
    std::sort(taken.begin(), taken.end());
    std::vector<CSoundChannel*> expected = channels;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(taken, expected);
    for (CSoundChannel* channel : channels)
        channel->release();
}

// A view client that makes software scratch canvases and counts them.
struct CanvasClient final : coreplayer::ViewClientEmpty {
    render::Canvas* createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags) override
    {
        EXPECT_EQ(flags, coreplayer::View::kClientCanvas);
        auto canvas = std::make_unique<SoftwareCanvas>(nullptr, width, height, format, 0);
        if (!canvas->createContext())
            return nullptr;
        ++made;
        return canvas.release();
    }
    int made = 0;
};

TEST_F(PlayerServicesTest, TextScratchIsReusedWhileLargeEnoughAndOfItsFormat)
{
    coreplayer::View view(&player(), nullptr);
    auto* const client = new CanvasClient;
    view.setClient(client);
    BitmapCache& cache = player().render().bitmapStoreCache();
    PlayerTextScratch& scratch = player().textScratchCanvas();
    TextScratchDevice* device = scratch.acquireTextScratch(&view, {0, 0, 100, 50}, 8);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->canvas->lockCount(), 1) << "locked";
    EXPECT_EQ(cache.bmHead, device->item.get());
    EXPECT_EQ(cache.totalCount[14], 1u);
    EXPECT_EQ(device->item->kind(), 14);
    EXPECT_EQ(device->item->byteSize(), device->canvas->byteSize());
    EXPECT_GE(device->item->byteSize(), 100u * 50u * 4u);
    EXPECT_EQ(scratch.acquireTextScratch(&view, {0, 0, 10, 10}, 8), nullptr) << "in use";

    // Once its use ends, the device serves the next text that fits, and its item is touched.
    test::CountingCacheItem newer(cache);
    player().render().releaseTextScratch();
    EXPECT_EQ(scratch.acquireTextScratch(&view, {0, 0, 80, 50}, 8), device);
    EXPECT_EQ(cache.bmHead, device->item.get()) << "touched";
    EXPECT_EQ(client->made, 1);

    struct Case {
        ScratchRect rect;
        int32_t format;
    };
    for (const Case& c : {Case{{0, 0, 101, 50}, 8}, Case{{0, 0, 101, 51}, 8}, Case{{0, 0, 10, 10}, 7}}) {
        player().render().releaseTextScratch();
        const int made = client->made;
        TextScratchDevice* replaced = scratch.acquireTextScratch(&view, c.rect, c.format);
        ASSERT_NE(replaced, nullptr);
        EXPECT_EQ(client->made, made + 1);
        EXPECT_EQ(replaced->canvas->format(), c.format);
        EXPECT_EQ(cache.totalCount[14], 1u) << "the old item left the cache";
    }

    // The cache frees the item only while the player does not keep it; freeing it
    // frees the device.
    player().render().m_keepTextScratch = true;
    cache.purge();
    ASSERT_NE(player().render().textScratch(), nullptr) << "kept";
    player().render().m_keepTextScratch = false;
    cache.purge();
    EXPECT_EQ(player().render().textScratch(), nullptr);
    EXPECT_FALSE(player().render().textScratchInUse());
    EXPECT_EQ(cache.totalCount[14], 0u);
    EXPECT_EQ(cache.bmHead, &newer) << "only the other item stays";

    // The release of the buffer ends the keep flag with the device; shutdown's destroy
    // frees the device alone.
    ASSERT_NE(scratch.acquireTextScratch(&view, {0, 0, 10, 10}, 8), nullptr);
    player().render().m_keepTextScratch = true;
    scratch.releaseTextScratchBuffer();
    EXPECT_FALSE(player().render().m_keepTextScratch);
    EXPECT_EQ(player().render().textScratch(), nullptr);
    ASSERT_NE(scratch.acquireTextScratch(&view, {0, 0, 10, 10}, 8), nullptr);
    player().render().m_keepTextScratch = true;
    scratch.destroyTextScratch();
    EXPECT_TRUE(player().render().m_keepTextScratch);
    EXPECT_EQ(player().render().textScratch(), nullptr);
    EXPECT_FALSE(player().render().textScratchInUse());
    EXPECT_EQ(cache.totalCount[14], 0u);
    player().render().m_keepTextScratch = false;

    // Without a view, or when the view makes no canvas, there is none.
    EXPECT_EQ(scratch.acquireTextScratch(nullptr, {0, 0, 10, 10}, 8), nullptr);
    EXPECT_EQ(scratch.acquireTextScratch(&view, {0, 0, 0, 10}, 8), nullptr);
    EXPECT_EQ(player().render().textScratch(), nullptr);
}

TEST_F(PlayerServicesTest, BandAllocatorsAreTheSlotsOfThePlayersRasterPools)
{
    RenderSupport& render = player().render();
    render::RRunAllocator* run[2] = {};
    render::RActiveEdgeAllocator* edge[2] = {};
    render::TempAlloc* temporary[2] = {};
    ASSERT_TRUE(render.getBandAllocators(15, &run[0], &edge[0], &temporary[0]));
    ASSERT_TRUE(render.getBandAllocators(15, &run[1], &edge[1], &temporary[1]));
    EXPECT_EQ(run[0], run[1]) << "made once per slot";
    EXPECT_EQ(edge[0], edge[1]);
    EXPECT_EQ(temporary[0], temporary[1]);
    render::RasterPools::Slot& slot = render.rasterPools().slot(15);
    EXPECT_EQ(run[0], &slot.runs) << "the renderer's own pools";
    EXPECT_EQ(edge[0], &slot.edges);
    EXPECT_EQ(temporary[0], &slot.temp);

    // A run pool already given leaves every output as it is.
    render::RActiveEdgeAllocator* untouched = nullptr;
    render::TempAlloc* untouchedArena = nullptr;
    ASSERT_TRUE(render.getBandAllocators(0, &run[1], &untouched, &untouchedArena));
    EXPECT_EQ(untouched, nullptr);
    run[1] = nullptr;
    ASSERT_TRUE(render.getBandAllocators(0, &run[1], &edge[1], &temporary[1]));
    EXPECT_NE(run[0], run[1]);
    run[1] = nullptr;
    EXPECT_FALSE(render.getBandAllocators(16, &run[1], &edge[1], &temporary[1]));
    EXPECT_FALSE(render.getBandAllocators(-1, &run[1], &edge[1], &temporary[1]));
}


// Display lists of the bare player, listed in a manager of their own.
struct TwoDisplayLists {
    explicit TwoDisplayLists(CorePlayer& player)
        : manager(new (player.gc(), Gelmo::GCAllocFlags::ContainsPointers) DisplayListManager(player.gc()))
    {
        for (DisplayList*& list : lists) {
            list = DisplayList::create(nullptr, player.gc());
            list->player = &player;
            list->stageSurface->active = true;
            list->stageSurface->updateBounds();
            manager->add(list);
        }
    }
    ~TwoDisplayLists()
    {
        for (DisplayList* list : lists) {
            manager->remove(list);
            delete list;
        }
        Gelmo::freeNow(manager);
    }
    DisplayListManager* manager;
    DisplayList* lists[2] = {};
};

TEST_F(PlayerServicesTest, TurningRedrawRegionsOffRedrawsEveryDisplayList)
{
    TwoDisplayLists displays(player());
    struct Step {
        bool show;
        bool dirty;
    };
    // Only the change from shown to hidden marks the lists.
    const Step steps[] = {{true, false}, {true, false}, {false, true}, {false, false}, {true, false}};
    for (const Step& step : steps) {
        for (DisplayList* list : displays.lists)
            list->stageSurface->dirtyCount = 0;
        player().stage().setRedrawRegionsShown(step.show, displays.manager);
        EXPECT_EQ(player().stage().redrawRegionsShown(), step.show);
        for (DisplayList* list : displays.lists)
            EXPECT_EQ(list->stageSurface->dirtyCount > 0, step.dirty) << step.show;
    }
    player().stage().setRedrawRegionsShown(true, nullptr);
    player().stage().setRedrawRegionsShown(false, nullptr);
    EXPECT_FALSE(player().stage().redrawRegionsShown()) << "no lists: only the switch";
    StageState::setAllDisplayListsFlag(0xFF00FF00, displays.manager);
    for (DisplayList* list : displays.lists)
        EXPECT_EQ(list->outlineColour, 0xFF00FF00u);
}

// A view client whose host queries answer what the test sets; it makes no canvas.
struct QueryClient final : coreplayer::ViewClientEmpty {
    int queryA() override { return a; }
    int queryB() override { return b; }
    int a = 7;
    int b = 9;
};

TEST_F(PlayerServicesTest, ViewClientQueriesAskTheStageViewsClientOrAnswerTheirDefaults)
{
    EXPECT_EQ(player().viewClientQueryA(), 1) << "no stage";
    EXPECT_EQ(player().viewClientQueryB(), 0) << "no stage";
    player().m_displayList.make({[](CorePlayer& p) { return DisplayList::create(nullptr, p.gc()); },
                                 [](DisplayList* list) { delete list; }},
                                player());
    DisplayList* const stage = player().mainDisplayList();
    Gelmo::GCRoot stageRoot(m_gc.get(), &stage, sizeof stage);
    EXPECT_EQ(player().viewClientQueryA(), 1) << "no view";
    EXPECT_EQ(player().viewClientQueryB(), 0) << "no view";
    {
        coreplayer::View view(&player(), stage);
        stage->setView(&view);
        EXPECT_EQ(player().viewClientQueryA(), 1) << "the empty client answers as none";
        EXPECT_EQ(player().viewClientQueryB(), 0) << "the empty client answers as none";
        view.setClient(new QueryClient);
        EXPECT_EQ(player().viewClientQueryA(), 7);
        EXPECT_EQ(player().viewClientQueryB(), 9);
        stage->setView(nullptr);
    }
    player().m_displayList.reset();
}

// A movie of the bare player, bound to a node of its own when `bound`.
struct OwnerMovie {
    OwnerMovie(CorePlayer& player, bool bound)
        : movie(new (player.gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player))
    {
        movie->rootObject = bound ? reinterpret_cast<SObject*>(&node) : nullptr;
    }
    ~OwnerMovie() { movie->rootObject = nullptr; }
    std::unique_ptr<ScriptPlayer> movie;
    uintptr_t node = 0;
};

TEST_F(PlayerServicesTest, ContextRootIsTheListsRootUntilTheOwnerMovieHasItsTimeline)
{
    test::TestSecurityContexts contexts(player());
    DisplayList* const list = DisplayList::create(nullptr, m_gc.get());
    const uintptr_t listRootWord = reinterpret_cast<uintptr_t>(list->root.value());
    ASSERT_NE(listRootWord, 0u);
    OwnerMovie unbound(player(), false), bound(player(), true);
    const uintptr_t unboundWord = reinterpret_cast<uintptr_t>(unbound.movie.get());
    const uintptr_t boundWord = reinterpret_cast<uintptr_t>(bound.movie.get());
    struct Case {
        uintptr_t ownerWord;
        uintptr_t root;
    };
    // A context's owner word is its movie.
    const Case cases[] = {{0, listRootWord}, {unboundWord, listRootWord}, {boundWord, boundWord}};
    for (const Case& c : cases) {
        auto* const movie = reinterpret_cast<ScriptPlayer*>(c.ownerWord);
        SecurityContext* const context = contexts.make(kSandboxRemote, 10, "movie", movie ? movie->getHandle() : nullptr);
        uintptr_t owner = 1, root = 1;
        player().contextRoot(*list, owner, root, context, false);
        EXPECT_EQ(owner, c.ownerWord);
        EXPECT_EQ(root, c.root) << c.ownerWord;
    }
    delete list;
}

TEST_F(PlayerServicesTest, SettingTheContextsPointsTheGlobalObjectBackAtTheCurrentOne)
{
    test::TestSecurityContexts contexts(player());
    SecurityContext& current = *contexts.make(kSandboxRemote, 10);
    SecurityContext& loader = *contexts.make(kSandboxRemote, 9);
    player().scriptGlobals().setSecurityContexts(&current, &loader);
    EXPECT_EQ(player().security().currentContext(), &current);
    EXPECT_EQ(player().security().loaderContext(), &loader);
    EXPECT_EQ(player().scriptGlobals().madeServices(), nullptr) << "setting the contexts makes no globals";

    ScriptObject* global = player().newScriptObject();
    player().scriptGlobals().scriptServices().globalObject.assignObject(global);
    player().scriptGlobals().setSecurityContexts(&current, &loader);
    EXPECT_EQ(global->securityContext(), &current);
    player().scriptGlobals().setSecurityContexts(&loader, nullptr);
    EXPECT_EQ(global->securityContext(), &loader);
    EXPECT_EQ(player().security().loaderContext(), nullptr);
    player().scriptGlobals().setSecurityContexts(nullptr, nullptr);
    EXPECT_EQ(global->securityContext(), nullptr);
    player().scriptGlobals().releaseServices();
}

TEST_F(PlayerServicesTest, AClosingViewIsForgottenWithTheFocusItHeld)
{
    int window = 0, view = 0, otherView = 0;
    player().viewState().m_view = &view;
    player().viewState().m_focus = {&window, &otherView};
    player().viewState().forwardWindowClosed(&window, &view);
    EXPECT_EQ(player().viewState().m_view, nullptr);
    EXPECT_EQ(player().viewState().m_focus.window, &window) << "the focus is another view's";

    player().viewState().m_view = &view;
    player().viewState().forwardWindowClosed(&window, &otherView);
    EXPECT_EQ(player().viewState().m_view, &view);
    EXPECT_EQ(player().viewState().m_focus.window, nullptr);
    EXPECT_EQ(player().viewState().m_focus.view, nullptr);
}

TEST_F(PlayerServicesTest, DebuggerNoticesCarryTheArgumentsUpToTheFirstMissing)
{
    struct Debugger final : PlayerDebugger {
        void noteScriptProblem(int) override {}
        void noteMemberDeleted(ScriptObject*, StringRep16*) override {}
        void message(const Message& m) override { messages.push_back(m); }
        std::vector<Message> messages;
    } debugger;
    player().debuggerNotices().debuggerNotice(5, "lost");
    EXPECT_TRUE(debugger.messages.empty()) << "no debugger, no message";
    player().setDebugger(&debugger);
    const DebuggerRect rect{1, 2, 3, 4};
    struct Case {
        const char* first;
        const char* second;
        const DebuggerRect* rect;
        std::optional<bool> flag;
        int count;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, std::nullopt, 0}, {"a", nullptr, nullptr, std::nullopt, 1},
        {"a", "b", nullptr, true, 2},                 {"a", "b", &rect, std::nullopt, 3},
        {"a", "b", &rect, true, 4},                   {nullptr, "b", &rect, true, 0},
    };
    for (const Case& c : cases)
        player().debuggerNotices().debuggerNotice(42, c.first, c.second, c.rect, c.flag);
    ASSERT_EQ(debugger.messages.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const PlayerDebugger::Message& m = debugger.messages[i];
        EXPECT_EQ(m.kind, 3);
        EXPECT_EQ(m.value, 42);
        EXPECT_EQ(m.count, cases[i].count) << i;
        EXPECT_EQ(m.second != nullptr, cases[i].count >= 2) << i;
    }
    EXPECT_EQ(debugger.messages[4].rect.ymax, 4);
    EXPECT_TRUE(debugger.messages[4].flag);
    player().setDebugger(nullptr);
}

TEST_F(PlayerServicesTest, TheCallbackRecordAndTheNetworkDetectorAreMadeOnce)
{
    EXPECT_EQ(&player().services().externalInterface(player()), &player().services().externalInterface(player()));
    EXPECT_EQ(&player().services().networkDetector(), &player().services().networkDetector());
}

std::atomic<uint64_t> statisticsMicroseconds{0};
uint64_t statisticsClock()
{
    return statisticsMicroseconds.load();
}

TEST_F(PlayerServicesTest, RenderAccountingSumsTimesSamplesTheHeapAndReportsEveryTenSeconds)
{
    statisticsMicroseconds = 1'000'000;
    Gelmo::setTimerSource(&statisticsClock);
    const auto at = [](uint32_t milliseconds) { statisticsMicroseconds = 1'000'000 + uint64_t(milliseconds) * 1000; };
    FrameStatistics& statistics = player().timing().m_statistics;
    uint32_t renderSum = 0, scriptSum = 0;
    // Frames 500 ms apart: script work 30 ms from the frame start, rendering 20 ms.
    for (uint32_t frame = 0; frame <= 40; ++frame) {
        const uint32_t start = 1000 + frame * 500;
        player().pacing().m_frameStartTime = int32_t(start);
        statistics.displayUpdateStart = start + 30;
        at(start + 50);
        player().statistics().renderAccounting();
        renderSum += 20;
        scriptSum += 30;
        if (frame == 0) {
            EXPECT_EQ(statistics.start, 1050u);
            EXPECT_GT(statistics.heapPeak, 0u);
            EXPECT_EQ(statistics.heapPeak % Gelmo::GCHeap::kBlockSize, 0u);
        }
    }
    EXPECT_EQ(statistics.renderTotal, renderSum);
    EXPECT_EQ(statistics.scriptTotal, scriptSum);
    // 20 s of frames after the first: two reports, each of kind 2 over 10 s.
    const std::vector<std::pair<int32_t, int32_t>> twoReports = {{2, 10000}, {2, 10000}};
    EXPECT_EQ(player().reports, twoReports);

    statistics.framesPlayed = 3;
    statistics.skippedUpdates = 4;
    player().timing().m_framesAdvanced = 5;
    player().timing().m_framesSkipped = 6;
    player().statistics().resetStatistics();
    EXPECT_EQ(statistics.start, 0u);
    EXPECT_EQ(statistics.heapPeak, 0u);
    EXPECT_EQ(statistics.renderTotal + statistics.scriptTotal + uint32_t(statistics.framesPlayed) +
                  uint32_t(statistics.skippedUpdates) + statistics.displayUpdateStart,
              0u);
    EXPECT_EQ(player().timing().m_framesAdvanced, 0);
    EXPECT_EQ(player().timing().m_framesSkipped, 0);
    Gelmo::setTimerSource(nullptr);
}

} // namespace
