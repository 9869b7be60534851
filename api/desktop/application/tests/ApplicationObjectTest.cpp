// The application object and its compiled class over both real libraries, the
// application's code in the application sandbox and a remote movie's beside it, the
// timers in a real interval manager on a driven clock: who may make and reach the
// object, its fixed answers, the idle modes, the invoke events and their replay, the
// presence timer, the folded network changes and "exiting".
#include "api/desktop/application/ApplicationObject.h"
#include "testsupport/PlayerApiTest.h"
#include "testsupport/SecurityContexts.h"

#include "api/system/TimerObject.h"
#include "player/host/Deleteable.h"
#include "player/host/IntervalMgr.h"
#include "player/host/PlatformShell.h"
#include "player/host/PlayerServices.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ErrorMessages.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/AotLateBound.h"

#include "memory/RuntimeClocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

std::atomic<uint64_t> g_microseconds{0};
constexpr uint64_t kStartMicroseconds = 7'000'000'000;

uint64_t fakeMicroseconds()
{
    return g_microseconds.load();
}

class ApplicationObjectTest : public PlayerApiTest {
protected:
    ApplicationObjectTest()
    {
        g_microseconds = kStartMicroseconds;
        Gelmo::setTimerSource(&fakeMicroseconds);
        movie->framePeriod = 1000.0 / 24.0;
        player.m_rootMovie = movie;
        player.services().m_intervals.make({&vello::IntervalMgr::create, &vello::IntervalMgr::destroy}, player);
        application = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel, contexts.make(vello::kSandboxApplication, 10, "movie", movie->getHandle()));
        core.setTraceOutput(&trace);
        core.setApplicationID(str("com.example.app"));
        core.setPublisherID(str(""));
        EXPECT_EQ(inApplication([&] {
                      object = dynamic_cast<ApplicationObject*>(
                          core.makeNativeApplication(toplevel, ApplicationObject::kRuntimeVersion,
                                                     int32_t(ApplicationObject::kRuntimePatchLevel), 0));
                  }),
                  nullptr);
    }
    ~ApplicationObjectTest() override
    {
        core.setTraceOutput(nullptr);
        player.services().m_intervals.reset();
        player.m_rootMovie = nullptr;
        Gelmo::setTimerSource(nullptr);
        // The screen manager a Screen read makes is the runtime teardown's to delete.
        runtime::Deleteable::deleteAll();
    }

    template <class Body>
    ExceptionRecord* inApplication(Body&& body)
    {
        return core.callInFrame(application, std::forward<Body>(body));
    }
    vello::IntervalMgr& intervals() { return *player.services().m_intervals.get(); }
    double now() const { return double(g_microseconds.load() - kStartMicroseconds) / 1000.0; }
    // Runs the player's interval passes for `ms` virtual milliseconds.
    void run(double ms)
    {
        const double end = now() + ms;
        for (;;) {
            const double next = double(m_ticks + 1) * vello::IntervalMgr::kRefreshPeriod;
            if (next > end + 1e-6)
                break;
            ++m_ticks;
            g_microseconds = kStartMicroseconds + uint64_t(std::llround(next * 1000));
            if (next + 1e-6 >= m_nextFrame) {
                m_nextFrame += movie->framePeriod;
                intervals().fireFrameIntervals();
            } else {
                intervals().fireDueIntervals();
            }
        }
    }

    // `object.name` read by the application's code (`remote`: the movie's); what it
    // raised as "<error id>", or "thrown" for an error without one.
    std::string read(ScriptObject* from, const char* name, bool remote = false)
    {
        Atom value = undefinedAtom;
        ExceptionRecord* thrown = core.callInFrame(remote ? movieContext : application, [&] {
            value = toplevel->getPublicProperty(from->atom(), str(name));
        });
        return thrown ? raised(thrown) : coretest::text(core.atomToString(value));
    }
    Atom value(ScriptObject* from, const char* name)
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(inApplication([&] { result = toplevel->getPublicProperty(from->atom(), str(name)); }), nullptr)
            << name;
        return result;
    }
    std::string write(ScriptObject* to, const char* name, Atom value, bool remote = false)
    {
        ExceptionRecord* thrown = core.callInFrame(remote ? movieContext : application,
                                                   [&] { toplevel->setPublicProperty(to, str(name), value); });
        return thrown ? raised(thrown) : "ok";
    }
    template <class... Args>
    std::string call(ScriptObject* on, const char* name, const char* signature, Args... args)
    {
        Atom result = undefinedAtom;
        ExceptionRecord* thrown = inApplication(
            [&] { result = toplevel->callPublicMethod(on->atom(), str(name), signature, args...); });
        return thrown ? raised(thrown) : coretest::text(core.atomToString(result));
    }
    std::string raised(ExceptionRecord* thrown)
    {
        const int32_t id = errorIdOf(thrown);
        return id > 0 ? std::to_string(id) : "thrown";
    }
    ClassClosure* applicationClass() { return toplevel->getPlayerClass(pg::cid::NativeApplication); }
    // A new Event or InvokeEvent of `type`, made by the movie.
    ScriptObject* invokeEvent(const char* type = "invoke")
    {
        return constructWith(pg::cid::InvokeEvent, "S", str(type));
    }
    std::string dispatch(ScriptObject* event) { return call(object, "dispatchEvent", "o", event); }
    // A listener recording `name` and the event's first argument when it has one.
    RecordingFunction* listen(const char* type, const char* name)
    {
        RecordingFunction* f = function(name);
        EXPECT_EQ(call(object, "addEventListener", "So", str(type), f), "undefined") << type;
        return f;
    }

    vello::test::TestSecurityContexts contexts{player};
    PlayerCodeContext* application = nullptr;
    RecordingTraceOutput trace;
    ApplicationObject* object = nullptr;
    int64_t m_ticks = 0;
    double m_nextFrame = 1000.0 / 24.0;
};

TEST_F(ApplicationObjectTest, OnlyTheRuntimeMakesTheObjectAndOnlyApplicationContentReachesIt)
{
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(core.getApplicationRuntime(), object);
    ExceptionRecord* thrown = inApplication([&] { toplevel->constructObject(applicationClass(), ""); });
    EXPECT_EQ(errorIdOf(thrown), 2012);
    EXPECT_EQ(value(applicationClass(), "nativeApplication"), object->atom());
    EXPECT_EQ(read(applicationClass(), "nativeApplication", true), "thrown");
}

TEST_F(ApplicationObjectTest, TheFixedAnswersOfThisPlatform)
{
    ASSERT_NE(object, nullptr);
    struct Row {
        const char* member;
        const char* expected;
    };
    const Row rows[] = {
        {"timeSinceLastUserInput", "-1"},
        {"autoExit", "true"},
        {"startAtLogin", "false"},
        {"activeWindow", "null"},
        {"menu", "null"},
        {"icon", "null"},
        {"applicationID", "com.example.app"},
        {"publisherID", ""},
        {"idleThreshold", "300"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(read(object, row.member), row.expected) << row.member;
    for (const char* name : {"supportsMenu", "supportsDockIcon", "supportsSystemTrayIcon", "supportsDefaultApplication",
                             "supportsStartAtLogin"})
        EXPECT_EQ(read(applicationClass(), name), "false") << name;
    struct Command {
        const char* name;
        int32_t code;
    };
    for (const Command& command :
         {Command{"copy", 10}, Command{"cut", 9}, Command{"paste", 11}, Command{"clear", 6}, Command{"selectAll", 12}}) {
        EXPECT_EQ(call(object, command.name, ""), "false") << command.name;
        EXPECT_EQ(object->lastEditCommand(), command.code) << command.name;
    }
    // The setter of autoExit is ignored.
    EXPECT_EQ(write(object, "autoExit", falseAtom), "ok");
    EXPECT_EQ(read(object, "autoExit"), "true");
    // Two reads give two new arrays.
    const Atom first = value(object, "openedWindows");
    const Atom second = value(object, "openedWindows");
    EXPECT_NE(first, second);
    EXPECT_EQ(read(object, "openedWindows"), "");
    EXPECT_EQ(call(object, "getDefaultApplication", "S", static_cast<String*>(nullptr)), "null");
    EXPECT_EQ(call(object, "isSetAsDefaultApplication", "S", str("txt")), "false");
    EXPECT_EQ(call(object, "activate", ""), "undefined");
    EXPECT_EQ(read(toplevel->getPlayerClass(pg::cid::SystemIdleMode), "NORMAL"), "normal");
    EXPECT_EQ(read(toplevel->getPlayerClass(pg::cid::SystemIdleMode), "KEEP_AWAKE"), "keepAwake");
}

TEST_F(ApplicationObjectTest, AMissingApplicationIdIsTracedOnEveryRead)
{
    ASSERT_NE(object, nullptr);
    core.setApplicationID(str(""));
    EXPECT_EQ(read(object, "applicationID"), "");
    EXPECT_EQ(read(object, "applicationID"), "");
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"Error #2044: Unhandled missing appId:.", "Error #2044: Unhandled missing appId:."}));
}

TEST_F(ApplicationObjectTest, TheTimeSinceTheLastInputCountsWholeSecondsOfTheWallClock)
{
    ASSERT_NE(object, nullptr);
    auto since = [&] {
        int32_t seconds = -2;
        EXPECT_EQ(inApplication([&] { seconds = object->_timeSinceLastMouseOrKeyboardEvent(); }), nullptr);
        return seconds;
    };
    const int32_t now = int32_t(Gelmo::currentTimeMillis() / 1000);
    core.setLastUserInputTime(now - 3);
    const int32_t three = since();
    EXPECT_TRUE(three == 3 || three == 4) << three;
    core.setLastUserInputTime(0);
    const int32_t whole = since();
    EXPECT_TRUE(whole == now || whole == now + 1) << "before any input: the whole time since 1970";
}

TEST_F(ApplicationObjectTest, TheIdleModeTakesTwoExactTextsInTheApplicationSandboxOnly)
{
    ASSERT_NE(object, nullptr);
    struct Row {
        const char* label;
        Atom mode;
        bool remote;
        const char* expected;
    };
    const Row rows[] = {
        {"case variant", stringAtom(str("KeepAwake")), false, "2008"},
        {"another text", stringAtom(str("sleep")), false, "2008"},
        {"null", nullStringAtom, false, "2007"},
        {"remote", stringAtom(str("keepAwake")), true, "3205"},
        {"keepAwake", stringAtom(str("keepAwake")), false, "ok"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(write(object, "systemIdleMode", row.mode, row.remote), row.expected) << row.label;
    EXPECT_EQ(read(object, "systemIdleMode"), "keepAwake");
    EXPECT_EQ(read(object, "systemIdleMode", true), "3205");
    EXPECT_EQ(player.systemIdleMode(), 1);
    EXPECT_EQ(write(object, "systemIdleMode", stringAtom(str("normal"))), "ok");
    EXPECT_EQ(read(object, "systemIdleMode"), "normal");
}

TEST_F(ApplicationObjectTest, EarlyInvokeEventsAreReplayedToALateListenerOnTheNextTimerTurn)
{
    ASSERT_NE(object, nullptr);
    ScriptObject* first = invokeEvent();
    ScriptObject* second = invokeEvent();
    EXPECT_EQ(dispatch(first), "true");
    EXPECT_EQ(dispatch(second), "true");
    RecordingFunction* late = function("late");
    recordings.recordings[late].action = [&](Atom event) {
        EXPECT_EQ(toplevel->getPublicProperty(event, str("target")), object->atom());
    };
    EXPECT_EQ(call(object, "addEventListener", "So", str("invoke"), late), "undefined");
    EXPECT_TRUE(calls.empty()) << "the replay waits for the timer";
    run(100);
    EXPECT_EQ(calls, (std::vector<std::string>{"late", "late"})) << ::testing::PrintToString(trace.lines);
    calls.clear();
    EXPECT_EQ(dispatch(invokeEvent()), "true");
    run(100);
    EXPECT_EQ(calls, (std::vector<std::string>{"late"})) << "a third one comes once, the usual way";
    // Replays are not queued again: three events so far, so a new listener hears three.
    calls.clear();
    listen("invoke", "later");
    run(100);
    EXPECT_EQ(calls, (std::vector<std::string>{"later", "later", "later"}));
}

TEST_F(ApplicationObjectTest, AThrowingListenerIsReportedByTheDispatchAndTheReplayClearsItsFlag)
{
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(dispatch(invokeEvent()), "true");
    EXPECT_EQ(dispatch(invokeEvent()), "true");
    RecordingFunction* throwing = function("throwing");
    recordings.recordings[throwing].action = [&](Atom) { toplevel->throwTypeError(errors::kNullObject); };
    EXPECT_EQ(call(object, "addEventListener", "So", str("invoke"), throwing), "undefined");
    run(100);
    // The dispatch reports a listener's error and goes on, so both events come.
    EXPECT_EQ(calls, (std::vector<std::string>{"throwing", "throwing"}));
    EXPECT_EQ(object->m_slots.inDispatchInvokeEvent, 0u);
    // Dispatches queue again afterwards: the next listener hears three.
    EXPECT_EQ(call(object, "removeEventListener", "So", str("invoke"), throwing), "undefined");
    EXPECT_EQ(dispatch(invokeEvent()), "true");
    calls.clear();
    listen("invoke", "later");
    run(100);
    EXPECT_EQ(calls, (std::vector<std::string>{"later", "later", "later"}));
}

TEST_F(ApplicationObjectTest, TheInvokeEventOfTheShellCarriesItsArgumentsThroughTheQueue)
{
    ASSERT_NE(object, nullptr);
    std::vector<std::string> seen;
    RecordingFunction* f = listen("invoke", "invoke");
    recordings.recordings[f].action = [&](Atom event) {
        seen.push_back(coretest::text(core.atomToString(toplevel->getPublicProperty(event, str("arguments")))));
        seen.push_back(coretest::text(core.atomToString(toplevel->getPublicProperty(event, str("reason")))));
    };
    EXPECT_FALSE(object->dispatchInvokeEvent({"tarmo://open", "b"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"tarmo://open,b", "standard"}));
    // A listener added afterwards hears it too.
    calls.clear();
    listen("invoke", "late");
    run(100);
    EXPECT_EQ(calls, (std::vector<std::string>{"late"}));
}

TEST_F(ApplicationObjectTest, TheIdleThresholdIsFiveSecondsToADay)
{
    ASSERT_NE(object, nullptr);
    struct Row {
        int32_t value;
        const char* expected;
    };
    for (const Row& row : {Row{4, "2004"}, Row{86401, "2004"}, Row{5, "ok"}, Row{86400, "ok"}})
        EXPECT_EQ(write(object, "idleThreshold", intToAtom(gc(), row.value)), row.expected) << row.value;
    EXPECT_EQ(read(object, "idleThreshold"), "86400");
}

TEST_F(ApplicationObjectTest, UserIdleListenersCountTheirAdditionsAndRemovals)
{
    ASSERT_NE(object, nullptr);
    RecordingFunction* a = function("a");
    RecordingFunction* b = function("b");
    call(object, "addEventListener", "So", str("userPresent"), a);
    EXPECT_EQ(object->m_slots.presenceChangeTimer, nullptr) << "userPresent alone starts nothing";
    call(object, "addEventListener", "So", str("userIdle"), a);
    call(object, "addEventListener", "So", str("userIdle"), b);
    ScriptObject* const timer = object->m_slots.presenceChangeTimer;
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(static_cast<TimerObject*>(timer)->m_slots.m_delay, 300'000);
    call(object, "removeEventListener", "So", str("userIdle"), b);
    EXPECT_EQ(object->m_slots.presenceChangeTimer, timer);
    EXPECT_TRUE(static_cast<TimerObject*>(timer)->get_running());
    call(object, "removeEventListener", "So", str("userIdle"), a);
    EXPECT_EQ(object->m_slots.presenceChangeTimer, nullptr);
    EXPECT_FALSE(static_cast<TimerObject*>(timer)->get_running());
    // A removal never added moves the count below zero: the next addition starts nothing.
    call(object, "removeEventListener", "So", str("userIdle"), a);
    call(object, "addEventListener", "So", str("userIdle"), a);
    EXPECT_EQ(object->m_slots.nPresenceListeners, 0);
    EXPECT_EQ(object->m_slots.presenceChangeTimer, nullptr);
}

TEST_F(ApplicationObjectTest, ABurstOfNetworkChangesGivesOneEventTwoSecondsAfterTheLast)
{
    ASSERT_NE(object, nullptr);
    vello::NetworkDetector& detector = player.services().networkDetector();
    listen("networkChange", "change");
    listen("networkChange", "second");
    EXPECT_EQ(detector.starts(), 1) << "one monitor for both listeners";
    for (int i = 0; i < 10; ++i) {
        detector.notifyChange();
        run(500);
    }
    EXPECT_TRUE(calls.empty());
    run(1400);
    EXPECT_TRUE(calls.empty()) << "1.9 s after the last change";
    run(200);
    EXPECT_EQ(calls, (std::vector<std::string>{"change", "second"})) << ::testing::PrintToString(trace.lines) << (object->m_slots.networkChangeTimer ? " pending" : " none");
    calls.clear();
    run(5000);
    EXPECT_TRUE(calls.empty());
}

// A shell that counts the key equivalents it is asked for.
class CountingShell final : public vello::Shell {
public:
    using Shell::Shell;
    bool performKeyEquivalent(void*, void*) override
    {
        ++asked;
        return false;
    }
    int asked = 0;
};

TEST_F(ApplicationObjectTest, AKeyDownWhoseDefaultAListenerPreventedNeverReachesTheKeyEquivalents)
{
    for (const bool prevent : {false, true}) {
        auto* shell = new (gc()) CountingShell(&player);
        object->setShell(shell);
        ScriptObject* sprite = construct(pg::cid::Sprite);
        RecordingFunction* f = function("keyDown");
        if (prevent)
            recordings.recordings[f].action = [&](Atom event) {
                toplevel->callPublicMethod(event, str("preventDefault"), "");
            };
        EXPECT_EQ(call(sprite, "addEventListener", "So", str("keyDown"), f), "undefined");
        ScriptObject* event = constructWith(pg::cid::KeyboardEvent, "Sbb", str("keyDown"), 1, 1);
        EXPECT_EQ(call(sprite, "dispatchEvent", "o", event), prevent ? "false" : "true");
        EXPECT_EQ(shell->asked, prevent ? 0 : 1) << prevent;
    }
}

TEST_F(ApplicationObjectTest, ExitingIsCancelableFromTheShellAndPlainOnTermination)
{
    ASSERT_NE(object, nullptr);
    std::vector<std::string> seen;
    RecordingFunction* f = listen("exiting", "exiting");
    recordings.recordings[f].action = [&](Atom event) {
        seen.push_back(coretest::text(core.atomToString(toplevel->getPublicProperty(event, str("cancelable")))));
        toplevel->callPublicMethod(event, str("preventDefault"), "");
    };
    EXPECT_TRUE(object->dispatchExiting());
    EXPECT_FALSE(object->dispatchPlainExiting());
    EXPECT_EQ(seen, (std::vector<std::string>{"true", "false"}));
}

TEST_F(ApplicationObjectTest, AStatusEventCarriesItsCodeAndLevel)
{
    ASSERT_NE(object, nullptr);
    std::string seen;
    RecordingFunction* f = listen("status", "status");
    recordings.recordings[f].action = [&](Atom event) {
        seen = coretest::text(core.atomToString(toplevel->getPublicProperty(event, str("code")))) + " "
               + coretest::text(core.atomToString(toplevel->getPublicProperty(event, str("level"))));
    };
    object->dispatchStatusEvent("primary", "status");
    EXPECT_EQ(seen, "primary status");
}

TEST_F(ApplicationObjectTest, AnInterfaceCallRegistersThroughTheClassesOwnMethods)
{
    ASSERT_NE(object, nullptr);
    ScriptObject* screen = nullptr;
    ASSERT_EQ(inApplication([&] {
                  screen = atomPtr<ScriptObject>(
                      toplevel->getPublicProperty(toplevel->getPlayerClass(pg::cid::Screen)->atom(), str("mainScreen")));
              }),
              nullptr);
    ASSERT_NE(screen, nullptr);
    for (ScriptObject* target : {static_cast<ScriptObject*>(object), screen}) {
        RecordingFunction* heard = function("heard");
        ASSERT_EQ(inApplication([&] {
                      aotCallInterface(methodEnv(pg::mid::NativeApplication_activate, object), target,
                                       pg::ifn::IEventDispatcher_addEventListener, wordOfPointer(str("invoke")),
                                       wordOfPointer(heard), wordOfInt(0), wordOfInt(0), wordOfInt(0));
                  }),
                  nullptr);
        EXPECT_TRUE(static_cast<EventDispatcherObject*>(target)->hasListenerFor(str("invoke"), false));
    }
}

} // namespace
} // namespace ovrik::test
