// Timers and the interval functions over both real libraries, their intervals in a real
// interval manager on a driven clock with a 24 fps root movie: the delay checks, the
// counted timer's events, restarts and stops, listener failures, the ids of setInterval
// and setTimeout, and the game's one-second clock.
#include "api/system/TimerObject.h"
#include "testsupport/PlayerApiTest.h"

#include "player/host/IntervalMgr.h"
#include "player/host/PlayerServices.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/TryFrame.h"

#include "memory/RuntimeClocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ovrik::test {
namespace {

std::atomic<uint64_t> g_microseconds{0};
constexpr uint64_t kStartMicroseconds = 7'000'000'000;

uint64_t fakeMicroseconds()
{
    return g_microseconds.load();
}

// What an ArgumentsFunction keeps: the arguments of each call, and what it does then.
struct ArgumentsRecord {
    std::vector<std::vector<Atom>> calls;
    std::function<void()> action;
};
std::unordered_map<const ScriptObject*, ArgumentsRecord>* g_argumentRecords = nullptr;

// A function that keeps the arguments of each call. It has no room of its own (its
// type's layout follows FunctionObject's part): the record lives beside it.
class ArgumentsFunction final : public FunctionObject {
public:
    ArgumentsFunction(VTable* vtable, ScriptObject* delegate)
        : FunctionObject(vtable, delegate, nullptr)
    {
    }
    Atom call(int32_t argc, Atom* argv) override
    {
        ArgumentsRecord& record = (*g_argumentRecords)[this];
        record.calls.emplace_back(argv + 1, argv + 1 + argc);
        if (record.action)
            record.action();
        return undefinedAtom;
    }
    CodeContext* getFunctionCodeContext() const override { return g_recordingLog->context; }
};

class TimerTest : public PlayerApiTest {
protected:
    TimerTest()
    {
        g_microseconds = kStartMicroseconds;
        Gelmo::setTimerSource(&fakeMicroseconds);
        movie->framePeriod = 1000.0 / 24.0;
        player.m_rootMovie = movie;
        player.services().m_intervals.make({&vello::IntervalMgr::create, &vello::IntervalMgr::destroy}, player);
        g_argumentRecords = &argumentRecords;
    }
    ~TimerTest() override
    {
        player.services().m_intervals.reset();
        player.m_rootMovie = nullptr;
        Gelmo::setTimerSource(nullptr);
        g_argumentRecords = nullptr;
    }

    vello::IntervalMgr& intervals() { return *player.services().m_intervals.get(); }
    double now() const { return double(g_microseconds.load() - kStartMicroseconds) / 1000.0; }

    // Runs the player's passes for `ms` virtual milliseconds: the per-tick pass on every
    // tick of the refresh grid, the frame pass whenever a frame is due.
    void run(double ms)
    {
        const double end = now() + ms;
        for (;;) {
            // Tick times come from the tick count, so no rounding piles up.
            const double next = double(m_ticks + 1) * vello::IntervalMgr::kRefreshPeriod;
            if (next > end + 1e-6)
                break;
            ++m_ticks;
            g_microseconds = kStartMicroseconds + uint64_t(std::llround(next * 1000));
            ++pass;
            if (next + 1e-6 >= m_nextFrame) {
                m_nextFrame += movie->framePeriod;
                intervals().fireFrameIntervals();
            } else {
                intervals().fireDueIntervals();
            }
        }
    }

    TimerObject* timer(double delay, int32_t repeatCount = 0)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Timer), "ni", delay,
                                                       repeatCount);
                  }),
                  nullptr);
        return dynamic_cast<TimerObject*>(made);
    }
    // Method `id` of the block on `receiver` as the movie's code; the error number of
    // what it threw, 0 for nothing.
    int32_t inMovie(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {}, Atom* result = nullptr)
    {
        return errorIdOf(asMovie([&] {
            const Atom value = callMethod(id, receiver, args);
            if (result)
                *result = value;
        }));
    }
    double number(Atom value) { return AvmCore::toNumber(value); }

    // The package function `name` of vello.utils called by the movie's code.
    Atom package(const char* name, std::vector<Atom> args)
    {
        Atom result = undefinedAtom;
        ExceptionRecord* thrown = asMovie([&] {
            std::string qualified = std::string("vello.utils.") + name;
            const Atom function = toplevel->resolveDefinitionByName(toplevel->playerGlobalEnv()->domainEnv(), str(qualified.c_str()));
            std::vector<Atom> argv{nullObjectAtom};
            argv.insert(argv.end(), args.begin(), args.end());
            result = atomPtr<ScriptObject>(function)->call(int32_t(args.size()), argv.data());
        });
        EXPECT_EQ(thrown, nullptr) << name << ": " << (thrown ? coretest::text(core.atomToString(thrown->atom())) : "");
        return result;
    }
    ArgumentsFunction* argumentsFunction()
    {
        ClassClosure* functionClass = toplevel->functionClass();
        VTable* vtable = functionClass->ivtable();
        return new (gc(), vtable) ArgumentsFunction(vtable, functionClass->prototypePtr());
    }
    Atom num(double value) { return doubleToAtom(gc(), value); }

    std::vector<std::vector<Atom>>& callsOf(ArgumentsFunction* f) { return argumentRecords[f].calls; }

    std::unordered_map<const ScriptObject*, ArgumentsRecord> argumentRecords;
    int64_t pass = 0;
    int64_t m_ticks = 0;
    double m_nextFrame = 1000.0 / 24.0;
};

TEST_F(TimerTest, TheDelayMustBeFiniteAndNotNegative)
{
    struct Case {
        double delay;
        int32_t error;
    };
    const Case cases[] = {{-1, errors::kTimerDelayOutOfRange},
                          {std::nan(""), errors::kTimerDelayOutOfRange},
                          {std::numeric_limits<double>::infinity(), errors::kTimerDelayOutOfRange},
                          {-std::numeric_limits<double>::infinity(), errors::kTimerDelayOutOfRange},
                          {0, 0},
                          {2.5, 0}};
    for (const Case& c : cases) {
        ExceptionRecord* thrown = asMovie([&] {
            toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Timer), "ni", c.delay, 0);
        });
        EXPECT_EQ(errorIdOf(thrown), c.error) << c.delay;
    }
    TimerObject* t = timer(10);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(inMovie(pg::mid::Timer_set_delay, t, {num(-0.5)}), errors::kTimerDelayOutOfRange);
    Atom delay = undefinedAtom;
    inMovie(pg::mid::Timer_get_delay, t, {}, &delay);
    EXPECT_EQ(number(delay), 10.0) << "a refused delay leaves the old one";
    EXPECT_EQ(TimerObject::intervalDelay(1.9), 1);
    EXPECT_EQ(TimerObject::intervalDelay(5e9), 2147483647);
}

TEST_F(TimerTest, ATimerNeedsARunningScript)
{
    ExceptionRecord* thrown = nullptr;
    {
        TryFrame attempt(&core);
        try {
            toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Timer), "ni", 10.0, 0);
            attempt.leave();
        } catch (const ScriptException&) {
            thrown = attempt.restoreForCatch();
        }
    }
    EXPECT_EQ(errorIdOf(thrown), errors::kNoSecurityContext);
}

TEST_F(TimerTest, ACountedTimerSendsItsEventsThenCompletesAndStartsAgainAfterReset)
{
    TimerObject* t = timer(100, 3);
    ASSERT_NE(t, nullptr);
    std::vector<std::string> seen;
    RecordingFunction* onTimer = function("timer");
    RecordingFunction* onComplete = function("timerComplete");
    recordings.recordings[onTimer].action = [&](Atom) {
        seen.push_back("timer " + std::to_string(t->m_slots.m_iteration));
    };
    recordings.recordings[onComplete].action = [&](Atom) {
        seen.push_back("complete " + std::to_string(t->m_slots.m_iteration) + (t->get_running() ? " running" : " idle"));
    };
    ASSERT_TRUE(add(t, "timer", onTimer));
    ASSERT_TRUE(add(t, "timerComplete", onComplete));
    ASSERT_EQ(inMovie(pg::mid::Timer_start, t), 0);
    EXPECT_TRUE(t->get_running());
    run(1000);
    EXPECT_EQ(seen, (std::vector<std::string>{"timer 1", "timer 2", "timer 3", "complete 3 idle"}));
    EXPECT_FALSE(t->get_running());

    seen.clear();
    ASSERT_EQ(inMovie(pg::mid::Timer_reset, t), 0);
    EXPECT_EQ(t->m_slots.m_iteration, 0);
    ASSERT_EQ(inMovie(pg::mid::Timer_start, t), 0);
    run(1000);
    EXPECT_EQ(seen, (std::vector<std::string>{"timer 1", "timer 2", "timer 3", "complete 3 idle"}));
}

TEST_F(TimerTest, ANewDelayRestartsARunningTimerWithWholeMilliseconds)
{
    TimerObject* t = timer(1000);
    ASSERT_EQ(inMovie(pg::mid::Timer_start, t), 0);
    OvrikInterval* first = t->interval();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->period, 1000.0);
    ASSERT_EQ(inMovie(pg::mid::Timer_set_delay, t, {num(1.9)}), 0);
    OvrikInterval* second = t->interval();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->dead) << "the old interval is cancelled";
    EXPECT_EQ(second->period, 1.0);
    Atom delay = undefinedAtom;
    inMovie(pg::mid::Timer_get_delay, t, {}, &delay);
    EXPECT_EQ(number(delay), 1.9);
    // start on a running timer, stop on an idle one: nothing.
    ASSERT_EQ(inMovie(pg::mid::Timer_start, t), 0);
    EXPECT_EQ(t->interval(), second);
    ASSERT_EQ(inMovie(pg::mid::Timer_stop, t), 0);
    ASSERT_EQ(inMovie(pg::mid::Timer_stop, t), 0);
    EXPECT_FALSE(t->get_running());
    EXPECT_TRUE(second->dead);
}

TEST_F(TimerTest, ALowerRepeatCountStopsARunningTimerWithoutCompleting)
{
    TimerObject* t = timer(100);
    RecordingFunction* onComplete = function("timerComplete");
    ASSERT_TRUE(add(t, "timerComplete", onComplete));
    ASSERT_EQ(inMovie(pg::mid::Timer_start, t), 0);
    while (t->m_slots.m_iteration < 5)
        run(movie->framePeriod);
    ASSERT_EQ(t->m_slots.m_iteration, 5);
    ASSERT_TRUE(t->get_running());
    ASSERT_EQ(inMovie(pg::mid::Timer_set_repeatCount, t, {intToAtom(gc(), 2)}), 0);
    EXPECT_FALSE(t->get_running());
    run(500);
    EXPECT_EQ(t->m_slots.m_iteration, 5);
    EXPECT_TRUE(calls.empty());
}

TEST_F(TimerTest, AThrowingListenerIsReportedAndTheTimerStillCompletes)
{
    RecordingTraceOutput output;
    core.setTraceOutput(&output);
    TimerObject* t = timer(100, 2);
    RecordingFunction* thrower = function("thrower");
    recordings.recordings[thrower].action = [this](Atom) { toplevel->throwTypeError(1009); };
    ASSERT_TRUE(add(t, "timer", thrower));
    ASSERT_TRUE(add(t, "timerComplete", function("timerComplete")));
    ASSERT_EQ(inMovie(pg::mid::Timer_start, t), 0);
    run(500);
    EXPECT_EQ(calls, (std::vector<std::string>{"thrower", "thrower", "timerComplete"}));
    int reports = 0;
    for (const std::string& line : output.lines)
        reports += line.find("Error #1009") != std::string::npos;
    EXPECT_EQ(reports, 2);
    core.setTraceOutput(nullptr);
}

TEST_F(TimerTest, IntervalIdsStartAtOneAndAreNeverReused)
{
    ArgumentsFunction* f = argumentsFunction();
    EXPECT_EQ(number(package("setInterval", {f->atom(), num(100)})), 1.0);
    EXPECT_EQ(number(package("setInterval", {f->atom(), num(100)})), 2.0);
    package("clearInterval", {uintToAtom(gc(), 2)});
    EXPECT_EQ(number(package("setInterval", {f->atom(), num(100)})), 3.0);
    // Nothing for 0 (index 4294967295), an id never issued, or one cleared already.
    package("clearInterval", {uintToAtom(gc(), 0)});
    package("clearInterval", {uintToAtom(gc(), 99)});
    package("clearInterval", {uintToAtom(gc(), 2)});
    package("clearInterval", {uintToAtom(gc(), 1)});
    package("clearInterval", {uintToAtom(gc(), 3)});
    run(1000);
    EXPECT_TRUE(callsOf(f).empty());
}

TEST_F(TimerTest, ATimeoutCallsItsFunctionOnceWithTheExtraArguments)
{
    ArgumentsFunction* f = argumentsFunction();
    const Atom a = stringAtom(str("a"));
    const Atom b = intToAtom(gc(), 7);
    const Atom id = package("setTimeout", {f->atom(), num(0), a, b});
    EXPECT_EQ(number(id), 1.0);
    run(500);
    ASSERT_EQ(callsOf(f).size(), 1u);
    EXPECT_EQ(callsOf(f)[0], (std::vector<Atom>{a, b}));
    package("clearTimeout", {id});
    EXPECT_EQ(number(package("setTimeout", {f->atom(), num(0)})), 2.0) << "the finished entry left a hole";
    run(100);
    EXPECT_EQ(callsOf(f).size(), 2u);
}

TEST_F(TimerTest, TheGameClockTicksOncePerSecondUntilItClearsItself)
{
    ArgumentsFunction* f = argumentsFunction();
    std::vector<int64_t> passes;
    argumentRecords[f].action = [&] { passes.push_back(pass); };
    package("setInterval", {f->atom(), num(1000)});
    run(180'000);
    EXPECT_EQ(passes.size(), 180u);
    EXPECT_EQ(std::set<int64_t>(passes.begin(), passes.end()).size(), passes.size()) << "never twice in one pass";

    // A second clock that clears itself from its own callback, as a game's end does.
    ArgumentsFunction* g = argumentsFunction();
    uint32_t id = 0;
    argumentRecords[g].action = [&] {
        if (callsOf(g).size() == 3)
            package("clearInterval", {uintToAtom(gc(), id)});
    };
    id = AvmCore::toUint32(package("setInterval", {g->atom(), num(1000)}));
    run(10'000);
    EXPECT_EQ(callsOf(g).size(), 3u);
    package("clearInterval", {uintToAtom(gc(), 1)});
}

TEST_F(TimerTest, AMovieReleasedDuringAPassTakesItsTimersAndIntervalsWithIt)
{
    TimerObject* t = timer(100);
    ArgumentsFunction* f = argumentsFunction();
    package("setInterval", {f->atom(), num(100)});
    RecordingFunction* release = function("release");
    recordings.recordings[release].action = [&](Atom) { intervals().clearForMovie(movie); };
    ASSERT_TRUE(add(t, "timer", release));
    ASSERT_EQ(inMovie(pg::mid::Timer_start, t), 0);
    ASSERT_EQ(intervals().count(), 2);
    while (calls.empty())
        run(movie->framePeriod);
    EXPECT_EQ(intervals().count(), 0) << "both dropped at the end of the pass";
    EXPECT_FALSE(t->get_running()) << "the destroyed interval let go of the timer";
    const size_t fired = callsOf(f).size();
    run(1000);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(callsOf(f).size(), fired);
    // The timer may start again: a new interval.
    ASSERT_EQ(inMovie(pg::mid::Timer_start, t), 0);
    EXPECT_TRUE(t->get_running());
    EXPECT_EQ(intervals().count(), 1);
    package("clearInterval", {uintToAtom(gc(), 1)});
}

} // namespace
} // namespace ovrik::test
