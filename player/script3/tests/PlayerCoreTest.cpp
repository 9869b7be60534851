// The player's core over both real libraries: construction and teardown, the constant
// names and versions, the error texts, the script timer and watchdog, and calls into
// scripts with their uncaught-error reports.
#include "player/core/tests/PlayerCoreFixture.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "player/script3/PlayerTables.h"
#include "player/objects/ScriptObject.h"
#include "player/host/PlayerIntakeHost.h"

#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/Multiname.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecToplevel.h"
#include "vm/exec/MethodEnv.h"

#include "memory/RuntimeClocks.h"

#include <atomic>

namespace ovrik::test {
namespace {

// --- Construction ---

TEST_F(PlayerCoreTest, ABuiltCoreHoldsItsNamesVersionsToolsAndLibraries)
{
    EXPECT_EQ(text(core.playerString(0)), "activate");
    EXPECT_EQ(text(core.playerString(16)), "enterFrame");
    for (size_t index : {214u, 255u, 365u})
        EXPECT_EQ(text(core.playerString(index)), "normal") << index;
    // Each name is the core's interned String, whenever it is first asked for: event
    // types compare by identity.
    EXPECT_EQ(core.playerString(214), core.playerString(365));
    EXPECT_EQ(core.playerString(16), core.internConstantString("enterFrame"));
    EXPECT_EQ(text(core.playerString(kPlayerStringCount - 1)), "selection");
    EXPECT_EQ(gc()->tuning(), PlayerAvmCore::kCollectorTuning);
    EXPECT_EQ(gc()->tuning(), 768u);
    EXPECT_NE(dynamic_cast<PlayerAvmDebugger*>(core.debugger()), nullptr);
    EXPECT_EQ(core.profiler(), nullptr);
    EXPECT_EQ(core.sampler(), nullptr);
    EXPECT_FALSE(core.watchdogRunning()) << "no deadline is armed yet";
    ASSERT_NE(core.playerGlobalPool(), nullptr);
    EXPECT_EQ(core.apiVersions().count(), kPlayerApiVersionCount);
    EXPECT_NE(libraries.toplevel->resolvePlayerClass("vello.errors", "ScriptTimeoutError"), nullptr);
    EXPECT_NE(libraries.toplevel->resolvePlayerClassTraits("vello.errors", "StackOverflowError"), nullptr);
    EXPECT_EQ(libraries.toplevel->resolvePlayerClass("vello.errors", "NoSuchError"), nullptr);
    EXPECT_EQ(*pg::moduleEntry.info.environmentCell, libraries.toplevel->playerGlobalEnv());
}

TEST(PlayerCoreLifetime, ThreeCoresInOneProcessEachFindTheModuleCellsEmpty)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    ASSERT_TRUE(Gelmo::GCHeap::create({}));
    for (int round = 0; round < 3; ++round) {
        auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        {
            Gelmo::GCAutoEnter enter(gc.get());
            EXPECT_EQ(*pg::moduleEntry.info.environmentCell, nullptr) << round;
            EXPECT_EQ(*builtin::moduleEntry.info.environmentCell, nullptr) << round;
            vello::CorePlayer player(gc.get());
            {
                PlayerAvmCore core(gc.get(), &player, true, &pg::bindingInfo());
                PlayerLibraries libraries(core);
                EXPECT_NE(libraries.toplevel->resolvePlayerClass("vello.errors", "ScriptTimeoutError"), nullptr);
                EXPECT_NE(*pg::moduleEntry.info.environmentCell, nullptr) << round;
            }
            EXPECT_EQ(*pg::moduleEntry.info.environmentCell, nullptr) << round;
            EXPECT_EQ(*builtin::moduleEntry.info.environmentCell, nullptr) << round;
        }
        gc.reset();
        releaseLazyValues(pg::moduleEntry.info);
        releaseLazyValues(builtin::moduleEntry.info);
    }
    Gelmo::GCHeap::destroy();
}

TEST_F(PlayerCoreTest, TheDefaultApiVersionFollowsThePlayerThenTheRootMovie)
{
    struct Case {
        int32_t apiVersion;
        int swfVersion;
        uint32_t mask;
    };
    const Case cases[] = {
        {659, 9, 1u << 0}, {659, 10, 1u << 7}, {659, 11, 1u << 10}, {661, 9, 1u << 1},
        {661, 11, 1u << 1}, {673, 9, 1u << 13}, {674, 10, 1u << 7},
    };
    for (const Case& c : cases) {
        player.version().setApiVersion(c.apiVersion);
        player.version().setRootSwfVersion(c.swfVersion);
        EXPECT_EQ(core.defaultApiVersion(), c.mask) << c.apiVersion << " " << c.swfVersion;
    }
}

TEST_F(PlayerCoreTest, ModalSuspensionsHoldTheScriptTimerUntilTheLastEnds)
{
    player.attachAvmCore(&core);
    player.framePacing().beginModalSuspend();
    EXPECT_TRUE(core.scriptTimerState().paused);
    player.framePacing().beginModalSuspend();
    player.framePacing().endModalSuspend();
    EXPECT_TRUE(core.scriptTimerState().paused);
    player.framePacing().endModalSuspend();
    EXPECT_FALSE(core.scriptTimerState().paused);
    player.attachAvmCore(nullptr);
}

TEST_F(PlayerCoreTest, TheStackLimitLiesAboveThePlayersLowestAddressUnlessRaised)
{
    core.initStackLimit();
    EXPECT_EQ(core.minStack(), 0u) << "the plain player sets no bound";
    core.requestInterrupt(InterruptReason::ScriptTimeout);
    core.initStackLimit();
    EXPECT_TRUE(core.stackLimitRaised()) << "a pending interrupt keeps its raised limit";
    core.clearInterrupt();
    core.setStackLimit(0);
}

// --- Error texts ---

struct MessageCase {
    int32_t id;
    const char* withDebugger;
};
const MessageCase kMessages[] = {
    {2012, "Error #2012: %1 class cannot be instantiated."},
    {2044, "Error #2044: Unhandled %1:."},
    {2136, "Error #2136: The SWF file %1 contains invalid data."},
    {2999, "Error #2999"},
    {1503, "Error #1503: A script failed to exit after 30 seconds and was terminated."},
};

TEST_F(PlayerCoreTest, MessagesCarryThePlayersTextsWithADebugger)
{
    for (const MessageCase& c : kMessages)
        EXPECT_EQ(text(core.getErrorMessage(c.id)), c.withDebugger) << c.id;
    EXPECT_EQ(core.languageIndex(), 0);
}

TEST_F(PlayerCoreWithoutDebuggerTest, MessagesAreTheNumberAloneWithoutADebugger)
{
    EXPECT_EQ(core.debugger(), nullptr);
    for (const MessageCase& c : kMessages)
        EXPECT_EQ(text(core.getErrorMessage(c.id)), "Error #" + std::to_string(c.id)) << c.id;
    EXPECT_EQ(text(core.formatErrorMessage(2012, str("Foo"))), "Error #2012");
}

TEST_F(PlayerCoreTest, ErrorTemplatesTakeUpToSixArguments)
{
    struct Case {
        std::u16string pattern;
        std::vector<const char*> args;
        const char* expected;
    };
    const Case cases[] = {
        {u"a%4b", {"1", "2", "3"}, "ab"},
        {u"%1-%2-%3-%4-%5-%6", {"a", "b", "c", "d", "e", "f"}, "a-b-c-d-e-f"},
        {u"x%7y", {"1", "2", "3", "4", "5", "6"}, "xy"},
        {u"100%", {}, "100%"},
        {std::u16string(u"a\0b", 3), {}, "ab"},
        {u"caf\u00e9 %1", {"\xe2\x82\xac"}, "caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const Case& c : cases) {
        String* args[PlayerAvmCore::kErrorArgumentCount] = {};
        for (size_t i = 0; i < c.args.size(); ++i)
            args[i] = str(c.args[i]);
        String* pattern = core.newStringUTF16(c.pattern.data(), int32_t(c.pattern.size()));
        EXPECT_EQ(text(core.fillErrorTemplate(pattern, args)), c.expected);
    }
    EXPECT_EQ(text(core.formatErrorMessage(2012, str("Foo"))), "Error #2012: Foo class cannot be instantiated.");
}

TEST_F(PlayerCoreTest, APlayerErrorIsTheClassWithItsFormattedMessageAndNumber)
{
    ExceptionRecord* thrown = thrownBy([&] {
        core.throwPlayerError(libraries.toplevel->argumentErrorClass(), 2136, str("game.swf"));
    });
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(classOf(thrown->atom()), "ArgumentError");
    EXPECT_EQ(messageOf(thrown->atom()), "Error #2136: The SWF file game.swf contains invalid data.");
    EXPECT_EQ(idOf(thrown->atom()), 2136);
}

// The errors the player raises by name: each name stands for its number, and the thrower
// gives the number's text with the arguments filled in.
TEST_F(PlayerCoreTest, EachPlayerErrorRaisedByNameCarriesItsNumberAndText)
{
    struct Case {
        int32_t name;
        int32_t number;
        std::vector<const char*> args;
        const char* message;
    };
    const Case cases[] = {
        {errors::kNoSecurityContext, 2000, {}, "Error #2000: No active security context."},
        {errors::kCantInstantiate, 2012, {"a.B"}, "Error #2012: a.B class cannot be instantiated."},
        {errors::kSymbolClassNotDisplayObject, 2022, {"a.B"},
         "Error #2022: Class a.B must inherit from DisplayObject to link to a symbol."},
        {errors::kRootClassNotSprite, 2023, {"a.B"}, "Error #2023: Class a.B must inherit from Sprite to link to the root."},
        {errors::kUrlNotFound, 2035, {}, "Error #2035: URL Not Found."},
        {errors::kLoadNeverCompleted, 2036, {}, "Error #2036: Load Never Completed."},
        {errors::kSandboxLoadDataDenied, 2048, {"a.swf", "b.txt"},
         "Error #2048: Security sandbox violation: a.swf cannot load data from b.txt."},
        {errors::kEventDispatchRecursion, 2094, {}, "Error #2094: Event dispatch recursion overflow."},
        {errors::kAvm1LoadingBlocked, 2111, {},
         "Error #2111: Security.disableAVM1Loading is true so the current load of the ActionScript 1.0/2.0 SWF "
         "file has been blocked."},
        {errors::kUnknownFileType, 2124, {}, "Error #2124: Loaded file is an unknown type."},
        {errors::kImportGenerationMismatch, 2125, {}, "Error #2125"},
        {errors::kInvalidSwf, 2136, {"game.swf"}, "Error #2136: The SWF file game.swf contains invalid data."},
        {errors::kSandboxNavigateWindowDenied, 2137, {"a.swf", "_top", "b.html", "never", "c.html"},
         "Error #2137: Security sandbox violation: a.swf cannot navigate window _top within b.html "
         "(allowScriptAccess is never). Attempted URL was c.html."},
        {errors::kSandboxLocalLoadDenied, 2140, {"a.swf", "b.swf"},
         "Error #2140: Security sandbox violation: a.swf cannot load b.swf. Local-with-filesystem and "
         "local-with-networking SWF files cannot load each other."},
        {errors::kLoadBytesCodeNotPermitted, 3015, {},
         "Error #3015: Loader.loadBytes() is not permitted to load content with executable code."},
        {errors::kCodeImportNotAllowed, 3226, {},
         "Error #3226: Cannot import a SWF file when LoaderContext.allowCodeImport is false."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.name, c.number);
        String* args[PlayerAvmCore::kErrorArgumentCount] = {};
        for (size_t i = 0; i < c.args.size(); ++i)
            args[i] = str(c.args[i]);
        ExceptionRecord* thrown = thrownBy([&] {
            core.throwPlayerError(libraries.toplevel->securityErrorClass(), c.name, args[0], args[1], args[2], args[3],
                                  args[4], args[5]);
        });
        ASSERT_NE(thrown, nullptr) << c.number;
        EXPECT_EQ(classOf(thrown->atom()), "SecurityError") << c.number;
        EXPECT_EQ(idOf(thrown->atom()), c.number);
        EXPECT_EQ(messageOf(thrown->atom()), c.message) << c.number;
    }
}

// Every number of the player's list gives its own text, and only with a debugger.
TEST_F(PlayerCoreTest, EveryTextOfThePlayersListIsTheMessageOfItsNumber)
{
    ASSERT_FALSE(playerErrorMessages().empty());
    for (const ErrorMessage& m : playerErrorMessages())
        EXPECT_EQ(text(core.getErrorMessage(m.id)), "Error #" + std::to_string(m.id) + ": " + m.text) << m.id;
}

// A load refused to the script that started it comes back to that script as a
// SecurityError; with no script running there is no one to raise it to.
TEST_F(PlayerCoreTest, AnIntakeRefusalIsRaisedIntoTheRunningScript)
{
    player.attachAvmCore(&core);
    vello::PlayerIntakeHost host(player);
    auto* context = new (core.gc()) PlayerCodeContext(libraries.libraryEnv, libraries.toplevel, nullptr);
    ExceptionRecord* thrown =
        core.callInFrame(context, [&] { host.raiseSecurityError(errors::kCodeImportNotAllowed); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(classOf(thrown->atom()), "SecurityError");
    EXPECT_EQ(idOf(thrown->atom()), 3226);
    EXPECT_EQ(messageOf(thrown->atom()),
              "Error #3226: Cannot import a SWF file when LoaderContext.allowCodeImport is false.");

    EXPECT_EQ(thrownBy([&] { host.raiseSecurityError(errors::kCodeImportNotAllowed); }), nullptr);
    player.attachAvmCore(nullptr);
}

// --- Native construction ---

TEST_F(PlayerCoreTest, OnlyThePlayerConstructsWhatChecksForIt)
{
    Traits* stage = libraries.toplevel->resolvePlayerClassTraits("vello.display", "Stage");
    ASSERT_NE(stage, nullptr);
    ExceptionRecord* thrown = thrownBy([&] { core.checkNativeConstruction(libraries.toplevel, stage); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(classOf(thrown->atom()), "ArgumentError");
    EXPECT_EQ(idOf(thrown->atom()), 2012);
    EXPECT_EQ(messageOf(thrown->atom()), "Error #2012: vello.display::Stage class cannot be instantiated.");

    // Through constructNative the check passes once, and the flag is clear after.
    ClassClosure* timeout = libraries.toplevel->resolvePlayerClass("vello.errors", "ScriptTimeoutError");
    ScriptObject* made = core.constructNative(libraries.toplevel, timeout, "Si", str("late"), 7);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(messageOf(made->atom()), "late");
    EXPECT_EQ(idOf(made->atom()), 7);
    EXPECT_FALSE(core.constructingNatively());

    // A construction that throws passes the exception on and clears the flag too.
    ExceptionRecord* failed = thrownBy([&] {
        core.constructNative(libraries.toplevel, libraries.toplevel->arrayClass(), "n", -1.0);
    });
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(core.constructingNatively());
}

// A constructor that only the player may run, as the player's own classes have.
Atom playerOnlyConstructor(MethodEnv* env, int32_t, Atom*)
{
    static_cast<PlayerAvmCore*>(env->core())->checkNativeConstruction(env->toplevel(),
                                                                       env->method()->declaringTraits());
    return undefinedAtom;
}

TEST_F(PlayerCoreTest, NewOnAPlayerOnlyClassRaises2012AndThePlayerStillConstructsIt)
{
    // A compiled class of the library whose constructor becomes, once the class is
    // made, one that checks.
    ClassClosure* guarded = libraries.toplevel->resolvePlayerClass("vello.errors", "ScriptTimeoutError");
    ASSERT_NE(guarded, nullptr);
    MethodInfo* constructor = guarded->ivtable()->init()->method();
    ASSERT_EQ(constructor, core.playerGlobalPool()->methodAt(pg::mid::ScriptTimeoutError_iinit));
    constructor->setEntryPoints(constructor->entry(), &playerOnlyConstructor);

    Atom argv[1] = {nullObjectAtom};
    ExceptionRecord* thrown = thrownBy([&] { guarded->construct(0, argv); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(classOf(thrown->atom()), "ArgumentError");
    EXPECT_EQ(idOf(thrown->atom()), 2012);
    EXPECT_EQ(messageOf(thrown->atom()),
              "Error #2012: vello.errors::ScriptTimeoutError class cannot be instantiated.");
    EXPECT_FALSE(core.constructingNatively());

    ScriptObject* made = core.constructNative(libraries.toplevel, guarded, "");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->traits(), guarded->ivtable()->traits());
    EXPECT_FALSE(core.constructingNatively());
    EXPECT_NE(thrownBy([&] { guarded->construct(0, argv); }), nullptr) << "the pass is good for one construction";
}

// --- The script timer and the watchdog ---

std::atomic<uint64_t> testMicroseconds{0};
uint64_t testClock()
{
    return testMicroseconds.load();
}

class ScriptTimerTest : public PlayerCoreTest {
protected:
    // The clock reads `startMs` on the timer once set up.
    void startClockAt(uint32_t startMs)
    {
        testMicroseconds = 1'000'000;
        Gelmo::setTimerSource(&testClock);
        advance(startMs);
    }
    void advance(uint32_t milliseconds) { testMicroseconds += uint64_t(milliseconds) * 1000; }
    ~ScriptTimerTest() override { Gelmo::setTimerSource(nullptr); }

    // A script's loop: one stack check, as compiled code makes them.
    void loopOnce() { core.stackCheck(libraries.toplevel); }

    void timeOutTwice(uint32_t start);

    // A script's catch around the loop inside a native owner: what the owner sees.
    ExceptionRecord* runScriptCatching(bool& scriptCaught)
    {
        scriptCaught = false;
        return thrownBy([&] {
            TryFrame scriptFrame(&core);
            try {
                loopOnce();
            } catch (const ScriptException&) {
                scriptFrame.restoreForScriptCatch();
                scriptCaught = true;
            }
        });
    }
};

// The clock starts at `start`; the deadline is one time limit after the first time-out.
void ScriptTimerTest::timeOutTwice(uint32_t start)
{
    startClockAt(start);
    const uint32_t now = Gelmo::timerMilliseconds();
    EXPECT_EQ(now, start);

    EXPECT_FALSE(core.watchdogRunning());
    core.requestInterrupt(InterruptReason::ScriptTimeout);
    bool scriptCaught = false;
    ExceptionRecord* first = runScriptCatching(scriptCaught);
    EXPECT_TRUE(scriptCaught) << "the first time-out is the script's to catch";
    EXPECT_EQ(first, nullptr);
    EXPECT_TRUE(core.watchdogRunning()) << "the armed deadline starts the watchdog";
    const PlayerAvmCore::ScriptTimerState armed = core.scriptTimerState();
    EXPECT_TRUE(armed.armed);
    EXPECT_TRUE(armed.timedOutOnce);
    EXPECT_EQ(armed.deadline, (now + 15000u) & 0x7fffffffu);

    advance(15000);
    core.watchdogPoll();
    EXPECT_EQ(core.interruptRequest(), InterruptReason::None) << "not past the deadline yet";
    advance(1);
    core.watchdogPoll();
    EXPECT_EQ(core.interruptRequest(), InterruptReason::ScriptTimeout);
    ExceptionRecord* second = runScriptCatching(scriptCaught);
    EXPECT_FALSE(scriptCaught) << "the second goes past script catches";
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->isCatchable());
    EXPECT_EQ(classOf(second->atom()), "ScriptTimeoutError");
    EXPECT_EQ(messageOf(second->atom()),
              "Error #1503: A script failed to exit after 30 seconds and was terminated.");
    EXPECT_FALSE(core.scriptTerminated());
    EXPECT_FALSE(core.scriptTimerState().armed);
}

TEST_F(ScriptTimerTest, AFirstTimeOutIsCatchableThenTheNextDeadlineTerminates)
{
    timeOutTwice(0);
}

TEST_F(ScriptTimerTest, TheDeadlinePassesAcrossTheClockWrap)
{
    timeOutTwice(0x80000000u - 5000u);
}

TEST_F(ScriptTimerTest, TheFirstTimeOutIsScriptTimeoutError1502)
{
    startClockAt(0);
    core.requestInterrupt(InterruptReason::ScriptTimeout);
    ExceptionRecord* thrown = thrownBy([&] { loopOnce(); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_TRUE(thrown->isCatchable());
    EXPECT_EQ(classOf(thrown->atom()), "ScriptTimeoutError");
    EXPECT_EQ(idOf(thrown->atom()), 1502);
    EXPECT_FALSE(core.stackLimitRaised());
}

TEST_F(ScriptTimerTest, ATerminationRequestEndsTheScriptAndIsNotReported)
{
    startClockAt(0);
    core.requestInterrupt(InterruptReason::Terminate);
    ExceptionRecord* thrown = thrownBy([&] { loopOnce(); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_FALSE(thrown->isCatchable());
    EXPECT_EQ(classOf(thrown->atom()), "ScriptTimeoutError");
    EXPECT_TRUE(core.scriptTerminated());
    core.reportUncaughtException(thrown, nullptr, libraries.toplevel, nullptr);
    EXPECT_TRUE(trace.lines.empty());
    EXPECT_TRUE(player.hostTexts.empty());
}

TEST_F(ScriptTimerTest, APauseMovesAnArmedDeadlineAndNothingElse)
{
    startClockAt(100);
    core.pauseScriptTimer();
    advance(5000);
    core.resumeScriptTimer();
    EXPECT_FALSE(core.scriptTimerState().armed) << "resuming arms nothing";
    EXPECT_FALSE(core.scriptTimerState().paused);

    core.requestInterrupt(InterruptReason::ScriptTimeout);
    thrownBy([&] { loopOnce(); });
    const uint32_t deadline = core.scriptTimerState().deadline;
    core.pauseScriptTimer();
    advance(5000);
    core.watchdogPoll();
    core.resumeScriptTimer();
    EXPECT_EQ(core.scriptTimerState().deadline, deadline + 5000);
    EXPECT_EQ(core.interruptRequest(), InterruptReason::None);

    core.disarmScriptTimer();
    advance(60000);
    core.watchdogPoll();
    EXPECT_EQ(core.interruptRequest(), InterruptReason::None) << "a disarmed deadline never fires";
}

TEST_F(ScriptTimerTest, ARaisedLimitWhoseRequestWasClearedRaisesNothing)
{
    core.requestInterrupt(InterruptReason::ScriptTimeout);
    core.clearInterrupt();
    EXPECT_EQ(thrownBy([&] { loopOnce(); }), nullptr);
    EXPECT_FALSE(core.stackLimitRaised());
}

TEST_F(ScriptTimerTest, AnOverflowWhileBuildingTheOverflowErrorIsIgnored)
{
    // Every frame is below this minimum: building the error meets overflows too.
    ExceptionRecord* thrown = thrownBy([&] {
        core.setMinStack(~uintptr_t(0));
        core.setStackLimit(~uintptr_t(0) - 1);
        loopOnce();
    });
    core.setMinStack(0);
    core.setStackLimit(0);
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(classOf(thrown->atom()), "StackOverflowError");
    EXPECT_EQ(messageOf(thrown->atom()), "Error #1023: Stack overflow occurred.");
}

// --- Calls and reports ---

TEST_F(PlayerCoreTest, APlayerCallRunsInItsCodeContextAndHandsBackWhatItThrew)
{
    MethodFrame* before = core.currentMethodFrame();
    CodeContext* seen = nullptr;
    ExceptionRecord* none = core.callInFrame(libraries.codeContext, [&] {
        seen = core.currentMethodFrame()->taggedCodeContext();
    });
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(seen, libraries.codeContext);
    EXPECT_EQ(core.currentMethodFrame(), before);

    ExceptionRecord* thrown = core.callInFrame(libraries.codeContext, [&] { core.throwAtom(strAtom("x")); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(core.currentMethodFrame(), before);
    EXPECT_EQ(core.tryFrame(), nullptr);
}

TEST_F(PlayerCoreWithoutDebuggerTest, AnUncaughtValueIsOneLine)
{
    ExceptionRecord* thrown = core.callInFrame(libraries.codeContext, [&] { core.throwAtom(strAtom("boom")); });
    core.handleUncaughtException(thrown, nullptr, libraries.toplevel);
    EXPECT_EQ(trace.lines, std::vector<std::string>{"boom"});
    EXPECT_TRUE(player.hostTexts.empty());
}

TEST_F(PlayerCoreTest, WithADebuggerTheReportAddsTheTraceAndReachesTheHost)
{
    ExceptionRecord* thrown = core.callInFrame(libraries.codeContext, [&] { core.throwAtom(strAtom("boom")); });
    core.handleUncaughtException(thrown, nullptr, libraries.toplevel);
    ASSERT_EQ(trace.lines.size(), 2u);
    EXPECT_EQ(trace.lines[0], "boom");
    ASSERT_EQ(player.hostTexts.size(), 1u);
    EXPECT_EQ(player.hostTexts[0], trace.lines[0] + "\n" + trace.lines[1] + "\n");

    // The trace output: the console line, and the host's copy.
    core.traceLine(str("hello"));
    EXPECT_EQ(trace.lines.back(), "hello");
    EXPECT_EQ(player.hostTexts.back(), "hello\n");
}

TEST_F(PlayerCoreTest, AnErrorWhileReportingIsDropped)
{
    // An object that has no string form: neither toString nor valueOf is a function.
    ExecToplevel* toplevel = libraries.toplevel;
    Atom argv[1] = {nullObjectAtom};
    const Atom object = toplevel->objectClass()->construct(0, argv);
    for (const char* name : {"toString", "valueOf"}) {
        Multiname member(core.publicNamespaceForActiveApi(), core.internStringLatin1(name));
        toplevel->setProperty(object, &member, zeroIntAtom, atomPtr<ScriptObject>(object)->vtable());
    }
    ExceptionRecord* record = ExceptionRecord::create(&core, object);
    core.reportUncaughtException(record, nullptr, toplevel, nullptr);
    EXPECT_TRUE(trace.lines.empty());
    EXPECT_TRUE(player.hostTexts.empty());
    EXPECT_EQ(core.tryFrame(), nullptr);
}

TEST_F(PlayerCoreTest, AnUncaughtVerifyErrorIsRemembered)
{
    Atom argv[1] = {nullObjectAtom};
    const Atom error = libraries.toplevel->verifyErrorClass()->construct(0, argv);
    EXPECT_FALSE(core.verifyErrorReported());
    core.reportUncaughtException(ExceptionRecord::create(&core, error), nullptr, libraries.toplevel, nullptr);
    EXPECT_TRUE(core.verifyErrorReported());
}

} // namespace
} // namespace ovrik::test
