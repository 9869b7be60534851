// The player's timers on a driven clock and a fake root movie: ids, due times on the
// refresh grid, the two kinds of pass, clearing and release, the older engine's native
// family, and the deferred completions of timers.
#include "player/core/tests/ScriptTestPlayer.h"

#include "player/host/IntervalMgr.h"
#include "player/display/DisplayList.h"
#include "player/script2/DeferredCalls.h"
#include "player/host/View.h"

#include "memory/RuntimeClocks.h"
#include "memory/SizeClassMalloc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace vello;
using namespace vello::test;

namespace {

constexpr double kRefresh = IntervalMgr::kRefreshPeriod;

std::atomic<uint64_t> g_microseconds{0};

uint64_t fakeMicroseconds()
{
    return g_microseconds.load();
}

// A timer kind that records its firings and runs a callback.
class RecordingInterval final : public IntervalMgr::Interval {
public:
    RecordingInterval(double period, bool repeat, CorePlayer* player, ScriptPlayer* owner)
        : Interval(period, repeat, player, owner, nullptr)
    {
    }
    void fire() override
    {
        ++fired;
        if (onFire)
            onFire();
        if (!repeat)
            dead = true;
    }
    int fired = 0;
    std::function<void()> onFire;
};

class IntervalTest : public ScriptPlayerTest {
protected:
    IntervalTest()
    {
        g_microseconds = 5'000'000'000;
        Gelmo::setTimerSource(&fakeMicroseconds);
        m_root = newMovie();
        player().m_rootMovie = m_root;
        setFramePeriod(1000.0 / 24.0);
        player().services().m_intervals.make({&IntervalMgr::create, &IntervalMgr::destroy}, player());
    }
    ~IntervalTest() override
    {
        player().services().m_intervals.reset();
        player().m_rootMovie = nullptr;
        Gelmo::setTimerSource(nullptr);
    }

    ScriptPlayer* newMovie()
    {
        auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(nullptr);
        m_movies[m_movieCount++] = movie;
        return movie;
    }
    void setFramePeriod(double period) { m_root->framePeriod = period; }
    // Moves the clock on to `ms` milliseconds after the start.
    void at(double ms) { g_microseconds = 5'000'000'000 + uint64_t(ms * 1000); }
    IntervalMgr& intervals() { return *player().services().m_intervals.get(); }

    RecordingInterval* add(double period, bool repeat = true, ScriptPlayer* owner = nullptr, double* id = nullptr)
    {
        auto* interval = new (gc(), Gelmo::GCAllocFlags::ContainsPointers)
            RecordingInterval(period, repeat, &player(), owner);
        double newId = 0;
        EXPECT_TRUE(intervals().addInterval(interval, newId));
        if (id)
            *id = newId;
        m_kept.push_back(interval);
        return interval;
    }

    ScriptObject* function()
    {
        ScriptObject* object = ScriptObject::create(player(), 0);
        object->ownNativeRecord()->m_function = [](Script2Host&, ScriptObject*, uintptr_t) {};
        return object;
    }

    ScriptPlayer* m_root = nullptr;
    std::vector<RecordingInterval*> m_kept;
};

TEST_F(IntervalTest, IdsStartAtOneAndAreNeverReused)
{
    double first = 0;
    double second = 0;
    double third = 0;
    add(100, true, nullptr, &first);
    add(100, true, nullptr, &second);
    EXPECT_EQ(first, 1.0);
    EXPECT_EQ(second, 2.0);
    EXPECT_TRUE(intervals().clearInterval(first));
    EXPECT_FALSE(intervals().clearInterval(first)) << "a dead interval is not cleared twice";
    EXPECT_TRUE(intervals().hasInterval(first)) << "the entry stays until the next removal";
    intervals().fireFrameIntervals();
    EXPECT_FALSE(intervals().hasInterval(first));
    add(100, true, nullptr, &third);
    EXPECT_EQ(third, 3.0);
    EXPECT_FALSE(intervals().clearInterval(99));
}

TEST_F(IntervalTest, TickPatternsAndTheAlignedPeriod)
{
    struct Row {
        const char* name;
        double period;
        bool align;
        double effective;
        std::string pattern;  // the first twelve slots
    };
    const Row rows[] = {
        {"50 ms marks every third tick from tick 2", 50, false, 50, "001001001001"},
        {"20 ms", 20, false, 20, "011111011111"},
        {"600 ms marks no tick", 600, false, 600, "000000000000"},
        {"5 ms without alignment", 5, false, 5, "111111111111"},
        {"5 ms with alignment counts as one refresh", 5, true, kRefresh, "111111111111"},
        {"a period above the refresh keeps itself with alignment", 20, true, 20, "011111011111"},
    };
    for (const Row& row : rows) {
        player().timers().m_alignToRefresh = row.align;
        RecordingInterval* interval = add(row.period);
        EXPECT_EQ(interval->effectivePeriod(), row.effective) << row.name;
        std::string pattern;
        for (int k = 0; k < 12; ++k)
            pattern += char('0' + interval->tickSlots[size_t(k)]);
        EXPECT_EQ(pattern, row.pattern) << row.name;
    }
    player().timers().m_alignToRefresh = false;
}

TEST_F(IntervalTest, AFastIntervalIsDueOnItsNextMarkedTickOrTheNextFrame)
{
    // Frames of a second: 600 ms is fast and marks no tick, so it is due 33 ticks on.
    setFramePeriod(1000);
    player().pacing().framePacer()->m_nextFrameTime = 1'000'000;
    at(1000);
    RecordingInterval* slowGrid = add(600);
    const double now = double(Gelmo::timerMilliseconds64());
    const auto t = int64_t((now + 1) * 0.06);
    EXPECT_EQ(slowGrid->nextTick, double(t + 33) * kRefresh);
    EXPECT_FALSE(slowGrid->frameSynced);

    // A tick that is also the next frame's: due with the frame.
    RecordingInterval* everyTick = add(5);
    player().pacing().framePacer()->m_nextFrameTime = double(t + 1) * kRefresh + 3;
    everyTick->schedule();
    EXPECT_EQ(everyTick->nextTick, player().pacing().framePacer()->m_nextFrameTime.load());
    EXPECT_TRUE(everyTick->frameSynced);

    player().timers().m_alignToRefresh = true;
    EXPECT_EQ(everyTick->nextFireTime(), player().pacing().framePacer()->m_nextFrameTime.load());
    player().timers().m_alignToRefresh = false;
    EXPECT_EQ(everyTick->nextFireTime(), everyTick->lastFire + 5);
}

TEST_F(IntervalTest, ZeroAndNegativePeriodsWithoutAlignment)
{
    RecordingInterval* zero = add(0);
    RecordingInterval* negative = add(-5);
    intervals().fireDueIntervals();
    EXPECT_EQ(zero->fired, 1) << "period 0 fires in the pass current when it registered";
    EXPECT_EQ(negative->fired, 0) << "a negative period waits for the next pass";
    intervals().fireDueIntervals();
    intervals().fireFrameIntervals();
    EXPECT_EQ(zero->fired, 3);
    EXPECT_EQ(negative->fired, 2);
}

TEST_F(IntervalTest, AFastIntervalRegisteredBetweenPassesWaitsOnePass)
{
    RecordingInterval* fast = add(10);
    at(500);
    intervals().fireDueIntervals();
    EXPECT_EQ(fast->fired, 0);
    intervals().fireDueIntervals();
    EXPECT_EQ(fast->fired, 1);
    EXPECT_EQ(intervals().passCount(), 2);
}

TEST_F(IntervalTest, AnIntervalOfTheFramePeriodIsNotFast)
{
    setFramePeriod(50);
    RecordingInterval* framely = add(50);
    EXPECT_FALSE(framely->isFast());
    at(100);
    intervals().fireDueIntervals();
    intervals().fireDueIntervals();
    EXPECT_EQ(framely->fired, 0) << "no fast interval: the per-tick pass costs a comparison";
    EXPECT_EQ(intervals().passCount(), 0);

    add(10);
    at(200);
    intervals().fireDueIntervals();
    intervals().fireDueIntervals();
    EXPECT_EQ(framely->fired, 1) << "serviced by per-tick passes once a fast interval exists";
    at(300);
    intervals().fireFrameIntervals();
    EXPECT_EQ(framely->fired, 2);
}

TEST_F(IntervalTest, AtTwelveFramesASecondASlowIntervalFiresOnlyAtFrameAdvances)
{
    setFramePeriod(1000.0 / 12.0);
    RecordingInterval* second = add(1000);
    std::vector<double> fireTimes;
    second->onFire = [&] { fireTimes.push_back(double(Gelmo::timerMilliseconds64())); };
    std::vector<double> frames;
    for (int frame = 1; frame <= 40; ++frame) {
        // Per-tick passes between the frames.
        for (int tick = 0; tick < 5; ++tick) {
            at(std::floor((frame - 1) * 1000.0 / 12.0) + tick * 16);
            intervals().fireDueIntervals();
        }
        const double time = std::floor(frame * 1000.0 / 12.0);
        at(time);
        frames.push_back(time);
        intervals().fireFrameIntervals();
    }
    ASSERT_EQ(fireTimes.size(), 3u);
    double due = 0 + 1000;
    for (double fired : fireTimes) {
        double expected = 0;
        for (double frame : frames) {
            if (frame >= due) {
                expected = frame;
                break;
            }
        }
        EXPECT_EQ(fired, expected);
        due = fired + 1000;
    }
}

TEST_F(IntervalTest, ClearedOrReleasedDuringAPassIsRemovedByTheNextFramePass)
{
    double id = 0;
    ScriptPlayer* movie = newMovie();
    RecordingInterval* self = add(10, true, nullptr, &id);
    RecordingInterval* oneShot = add(10, false);
    RecordingInterval* ofMovie = add(10, true, movie);
    self->onFire = [&] { EXPECT_TRUE(intervals().clearInterval(id)); };
    oneShot->onFire = [&] { player().playerTimers().releaseMovie(movie); };
    at(100);
    intervals().fireDueIntervals();
    at(200);
    intervals().fireDueIntervals();
    EXPECT_EQ(self->fired, 1);
    EXPECT_EQ(oneShot->fired, 1);
    EXPECT_TRUE(self->dead);
    EXPECT_TRUE(oneShot->dead);
    EXPECT_TRUE(ofMovie->dead) << "a movie released during a pass kills its intervals";
    EXPECT_EQ(intervals().count(), 3) << "nothing is removed by a per-tick pass";
    intervals().fireDueIntervals();
    EXPECT_EQ(self->fired, 1) << "dead intervals do not fire";
    EXPECT_EQ(oneShot->fired, 1);
    EXPECT_EQ(ofMovie->fired, 0);
    intervals().fireFrameIntervals();
    EXPECT_EQ(intervals().count(), 0);
    m_kept.clear();

    // Outside a pass, a release removes at once.
    add(10, true, movie);
    player().playerTimers().releaseMovie(movie);
    EXPECT_EQ(intervals().count(), 0);
    EXPECT_EQ(intervals().fastCount(), 0);
}

TEST_F(IntervalTest, TheNextDueTimeCountsOnlyFastUnsynchronisedIntervals)
{
    EXPECT_EQ(intervals().nextDueTime(), Gelmo::kNoDeadline) << "no interval";
    add(1000);
    EXPECT_EQ(intervals().nextDueTime(), Gelmo::kNoDeadline) << "only a slow interval";

    player().timers().m_alignToRefresh = true;
    const double now = double(Gelmo::timerMilliseconds64());
    const auto t = int64_t((now + 1) * 0.06);
    player().pacing().framePacer()->m_nextFrameTime = double(t + 1) * kRefresh;
    RecordingInterval* synced = add(5);
    EXPECT_TRUE(synced->frameSynced);
    EXPECT_EQ(intervals().nextDueTime(), Gelmo::kNoDeadline) << "only a frame-synchronised fast interval";

    player().pacing().framePacer()->m_nextFrameTime = 0;
    RecordingInterval* fast = add(20);
    EXPECT_FALSE(fast->frameSynced);
    EXPECT_EQ(intervals().nextDueTime(), fast->nextFireTime());
    player().timers().m_alignToRefresh = false;

    // A longer frame period makes the slow one fast: the count follows.
    EXPECT_EQ(intervals().fastCount(), 2);
    setFramePeriod(2000);
    EXPECT_EQ(intervals().nextDueTime(), fast->lastFire + 20);
    EXPECT_EQ(intervals().fastCount(), 3);
}

// A 1,000 ms interval of a 24 fps game, driven by 24 frame passes a simulated second
// (and a per-tick pass between each two), on a clock that starts at `startMs`.
TEST_F(IntervalTest, TheGamesSecondTimerKeepsItsRateAcrossTheClockWrap)
{
    double expectedId = 1;
    for (const double start : {0.0, double(uint64_t(1) << 31) - 10'000}) {
        at(start);
        RecordingInterval* interval = add(1000);
        int firedInPass = 0;
        int doubleFirings = 0;
        interval->onFire = [&] { ++firedInPass; };
        for (int frame = 1; frame <= 180 * 24; ++frame) {
            at(start + std::floor((frame - 0.5) * 1000.0 / 24.0));
            intervals().fireDueIntervals();
            at(start + std::floor(frame * 1000.0 / 24.0));
            firedInPass = 0;
            intervals().fireFrameIntervals();
            doubleFirings += firedInPass > 1 ? 1 : 0;
        }
        EXPECT_EQ(interval->fired, 180) << "clock from " << start;
        EXPECT_EQ(doubleFirings, 0) << "clock from " << start;
        EXPECT_TRUE(intervals().clearInterval(expectedId++));
        intervals().fireFrameIntervals();
    }
    m_kept.clear();
}

// ---- The older engine's native family.

TEST_F(IntervalTest, TheNativeFamilyOverItsArgumentShapes)
{
    player().version().setCurrentSwfVersion(9);
    ScriptObject* fn = function();
    ScriptObject* object = ScriptObject::create(player(), 0);
    ScriptAtom number;
    number.setNumber(player(), 4294967396.0);
    const ScriptAtom undefined;
    struct Row {
        const char* name;
        int32_t selector;
        std::vector<ScriptAtom> args;
        bool registers;
        int32_t period;
        bool named;
        uint32_t extra;
    };
    const Row rows[] = {
        {"too few arguments", 0, {objectAtom(fn)}, false, 0, false, 0},
        {"a period of undefined", 0, {objectAtom(fn), undefined}, false, 0, false, 0},
        {"not an object", 0, {integer(3), integer(100)}, false, 0, false, 0},
        {"a function", 0, {objectAtom(fn), integer(100), integer(7)}, true, 100, false, 1},
        {"an object with a method name", 2, {objectAtom(object), name("tick"), integer(200), integer(1), integer(2)},
         true, 200, true, 2},
        {"an object without a period", 0, {objectAtom(object), name("tick")}, false, 0, false, 0},
        {"an integer period of -5", 0, {objectAtom(fn), integer(-5)}, true, -5, false, 0},
        {"a number period wraps to 32 bits", 0, {objectAtom(fn), number}, true, 100, false, 0},
        {"selector 3 does nothing", 3, {objectAtom(fn), integer(100)}, false, 0, false, 0},
    };
    for (const Row& row : rows) {
        const int32_t before = intervals().count();
        ScriptAtom result;
        intervalNative(player(), int32_t(row.args.size()), row.args.data(), row.selector, result);
        EXPECT_EQ(intervals().count(), before + (row.registers ? 1 : 0)) << row.name;
        if (!row.registers) {
            EXPECT_TRUE(result.isUndefined()) << row.name;
            continue;
        }
        const double id = player().scriptConversions().toNumber(result);
        auto* interval = static_cast<IntervalMgr::ClassicInterval*>(intervals().find(id));
        ASSERT_NE(interval, nullptr) << row.name;
        EXPECT_EQ(interval->period, double(row.period)) << row.name;
        EXPECT_EQ(interval->repeat, row.selector == 0) << row.name;
        EXPECT_EQ(!interval->name.isUndefined(), row.named) << row.name;
        EXPECT_EQ(interval->argc, row.extra) << row.name;
    }

    // Selector 1 clears by id; an unknown id changes nothing.
    const ScriptAtom clearFirst[] = {integer(1)};
    ScriptAtom result;
    intervalNative(player(), 1, clearFirst, 1, result);
    EXPECT_TRUE(intervals().find(1)->dead);
    EXPECT_TRUE(result.isUndefined());
    const ScriptAtom clearUnknown[] = {integer(77)};
    intervalNative(player(), 1, clearUnknown, 1, result);
    EXPECT_FALSE(intervals().find(2)->dead);
}

TEST_F(IntervalTest, AClassicTimerCallsItsMethodWithItsArgumentsFirstOnTop)
{
    ScriptObject* object = ScriptObject::create(player(), 0);
    std::vector<int32_t> seen;
    player().m_onCall = [&](ScriptObject* target, const std::vector<ScriptAtom>& args) {
        EXPECT_EQ(target, object);
        for (const ScriptAtom& arg : args)
            seen.push_back(arg.intValue());
        return integer(42);
    };
    // The stage's view counts its updates.
    struct CountingView : coreplayer::View {
        void updateDisplay() override { ++updates; }
        int updates = 0;
    } view;
    player().m_displayList.make({[](CorePlayer& p) { return DisplayList::create(nullptr, p.gc()); },
                                 [](DisplayList* list) { delete list; }},
                                player());
    player().mainDisplayList()->view = &view;
    const int& updates = view.updates;
    player().m_onCall = [&, call = player().m_onCall](ScriptObject* target, const std::vector<ScriptAtom>& args) {
        player().timers().m_displayChanged = true;
        return call(target, args);
    };
    const ScriptAtom args[] = {objectAtom(object), name("tick"), integer(10), integer(1), integer(2)};
    ScriptAtom result;
    intervalNative(player(), 5, args, 0, result);
    at(100);
    intervals().fireDueIntervals();
    intervals().fireDueIntervals();
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(player().stack().count(), 0u) << "the result is popped";
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(player().timers().m_displayChanged);
    player().m_displayList.reset();
}

TEST_F(IntervalTest, ADeniedClearLeavesTheTimerRunning)
{
    test::TestSecurityContexts contexts(player());
    SecurityContext& owner = *contexts.make(kSandboxRemote, 9, "mine");
    SecurityContext& stranger = *contexts.make(kSandboxRemote, 9, "theirs");
    player().version().setCurrentSwfVersion(9);
    player().security().setCurrentContext(&owner);
    const ScriptAtom args[] = {objectAtom(function()), integer(10)};
    ScriptAtom result;
    intervalNative(player(), 2, args, 0, result);
    const double id = player().scriptConversions().toNumber(result);
    player().security().setCurrentContext(&stranger);
    EXPECT_TRUE(intervals().isClearDenied(id, &stranger));
    const ScriptAtom clear[] = {result};
    intervalNative(player(), 1, clear, 1, result);
    EXPECT_FALSE(intervals().find(id)->dead);
    player().security().setCurrentContext(&owner);
    intervalNative(player(), 1, clear, 1, result);
    EXPECT_TRUE(intervals().find(id)->dead);
    player().security().setCurrentContext(nullptr);
}

TEST_F(IntervalTest, AQuitAskedByATimerRunsAfterThePass)
{
    RecordingInterval* asker = add(10);
    bool quitSeenInPass = true;
    asker->onFire = [&] {
        player().timers().m_quitRequested = true;
        quitSeenInPass = player().playerTimers().checkQuit();
    };
    add(10);
    at(100);
    intervals().fireDueIntervals();
    intervals().fireDueIntervals();
    EXPECT_FALSE(quitSeenInPass);
    EXPECT_TRUE(player().timers().m_quitHandled);
    EXPECT_EQ(intervals().count(), 0) << "the quit drops the timers";
    m_kept.clear();
}

// ---- Deferred calls.

TEST_F(IntervalTest, DeferredCompletionsAreCancelledAndStayListed)
{
    ScriptObject* object = ScriptObject::create(player(), 0);
    auto* call = new DoCallFunctionNode(gc());
    ASSERT_TRUE(player().addDeferredCall(call));
    player().playerTimers().cancelIntervalCompletions(object);
    EXPECT_FALSE(call->cancelled) << "cancelling without a pending completion changes nothing";
    EXPECT_EQ(player().timers().m_doLaterNodes.size(), 1);

    // The host defers: the result stays on the stack until the completion.
    bool pending = true;
    player().m_hostPending = [&] { return pending; };
    const ScriptAtom args[] = {objectAtom(function()), integer(10)};
    ScriptAtom result;
    intervalNative(player(), 2, args, 0, result);
    const double id = player().scriptConversions().toNumber(result);
    at(100);
    intervals().fireDueIntervals();
    intervals().fireDueIntervals();
    ASSERT_EQ(player().timers().m_doLaterNodes.size(), 2);
    auto* node = static_cast<DoLaterNode*>(player().timers().m_doLaterNodes.get(1));
    EXPECT_EQ(node->kind, DoLaterNode::kIntervalComplete);
    EXPECT_EQ(node->target, intervals().find(id));
    EXPECT_EQ(player().stack().count(), 1u);
    static_cast<IntervalMgr::Interval*>(node->target)->complete();
    EXPECT_EQ(player().stack().count(), 0u);

    // Clearing removes the interval at the next frame pass and cancels its completion.
    intervals().clearInterval(id);
    intervals().fireFrameIntervals();
    EXPECT_TRUE(node->cancelled);
    EXPECT_FALSE(call->cancelled);
    EXPECT_EQ(player().timers().m_doLaterNodes.size(), 2) << "a cancelled node stays listed";
    pending = false;
    player().playerTimers().clearDeferredCalls();
}

// A completion the full list refuses is not kept: the call finishes at once and the
// node goes.
TEST_F(IntervalTest, ACompletionTheFullListRefusesFinishesAtOnceAndIsFreed)
{
    for (int32_t i = 0; i < TimerState::kMaxDeferredCalls; ++i)
        ASSERT_TRUE(player().addDeferredCall(new DoCallFunctionNode(gc())));
    player().m_hostPending = [] { return true; };
    const ScriptAtom args[] = {objectAtom(function()), integer(10)};
    ScriptAtom result;
    intervalNative(player(), 2, args, 0, result);
    auto* interval = intervals().find(player().scriptConversions().toNumber(result));
    ASSERT_NE(interval, nullptr);
    Gelmo::SizeClassMalloc* small = Gelmo::SizeClassMalloc::global();
    interval->fire();
    const size_t before = small->smallBytesInUse();
    for (int i = 0; i < 16; ++i)
        interval->fire();
    EXPECT_EQ(small->smallBytesInUse(), before) << "a refused completion node stays behind";
    EXPECT_EQ(player().stack().count(), 0u) << "each call finished";
    EXPECT_EQ(player().timers().m_doLaterNodes.size(), TimerState::kMaxDeferredCalls);
    player().m_hostPending = nullptr;
    player().playerTimers().clearDeferredCalls();
}

TEST_F(IntervalTest, TheDeferredCallListHoldsAtMost2048Nodes)
{
    for (int32_t i = 0; i < TimerState::kMaxDeferredCalls; ++i)
        ASSERT_TRUE(player().addDeferredCall(new DoCallFunctionNode(gc())));
    auto* refused = new DoCallFunctionNode(gc());
    EXPECT_FALSE(player().addDeferredCall(refused));
    EXPECT_EQ(player().timers().m_doLaterNodes.size(), TimerState::kMaxDeferredCalls);
    delete refused;
    player().playerTimers().clearDeferredCalls();
    EXPECT_EQ(player().timers().m_doLaterNodes.size(), 0);
}

} // namespace
