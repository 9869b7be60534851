#include "ExecTestSupport.h"

#include "vm/core/CallStackEntry.h"
#include "vm/core/StackTrace.h"

#include <memory>
#include <vector>

namespace {

using exectest::ErrorPathTest;
using exectest::ErrorPathWithDebuggerTest;
using exectest::TestErrorObject;
using ovrik::CallStackEntry;
using ovrik::CatchKind;
using ovrik::ExceptionRecord;
using ovrik::ScriptException;
using ovrik::StackTrace;
using ovrik::String;
using ovrik::TryFrame;

struct Thrown {
    ExceptionRecord* exception = nullptr;
    std::string message;
};

// Raises error `id` on `cls` inside a try frame and answers what the frame caught.
template <class Test>
Thrown raise(Test& test, ovrik::ClassClosure* cls, int32_t id, String* a1 = nullptr, String* a2 = nullptr,
             String* a3 = nullptr)
{
    Thrown thrown;
    TryFrame frame(&test.core);
    try {
        test.core.throwErrorV(cls, id, a1, a2, a3);
    } catch (const ScriptException&) {
        thrown.exception = frame.restoreForCatch();
        thrown.message = coretest::text(exectest::ErrorPathTest::errorOfRecord(thrown.exception)->message());
    }
    return thrown;
}

struct MessageCase {
    bool debugger;
    int32_t id;
    const char* args[3];
    const char* message;
};

const MessageCase kMessageCases[] = {
    {false, 1009, {}, "Error #1009"},
    {true, 1009, {}, "Error #1009: Cannot access a property or method of a null object reference."},
    // Without a debugger the arguments have nowhere to go.
    {false, 1034, {"\"x\"", "Sprite"}, "Error #1034"},
    {true, 1034, {"\"x\"", "Sprite"}, "Error #1034: Type Coercion failed: cannot convert \"x\" to Sprite."},
    {true, 1063, {"f()", "2", "3"}, "Error #1063: Argument count mismatch on f(). Expected 2, got 3."},
    // A missing argument writes nothing in its place.
    {true, 1034, {nullptr, "Sprite"}, "Error #1034: Type Coercion failed: cannot convert  to Sprite."},
    // A number the table does not know keeps the bare form even with a debugger.
    {true, 1999, {"x"}, "Error #1999"},
};

template <class Test>
void checkMessages(Test& test)
{
    for (const MessageCase& c : kMessageCases) {
        if (c.debugger != (test.core.debugger() != nullptr))
            continue;
        String* args[3] = {};
        for (int i = 0; i < 3; ++i)
            args[i] = c.args[i] ? test.core.newStringUTF8(c.args[i]) : nullptr;
        const Thrown thrown = raise(test, test.typeErrorClass, c.id, args[0], args[1], args[2]);
        ASSERT_NE(thrown.exception, nullptr) << c.id;
        EXPECT_EQ(thrown.message, c.message) << c.id;
        TestErrorObject* error = exectest::ErrorPathTest::errorOfRecord(thrown.exception);
        EXPECT_EQ(error->errorId(), ovrik::makeIntAtom(c.id)) << c.id;
        EXPECT_EQ(error->traits(), test.typeErrorTraits) << c.id;
        EXPECT_TRUE(thrown.exception->hasFlag(ovrik::kExceptionFromThrower)) << c.id;
    }
}

TEST_F(ErrorPathTest, ANumberedErrorWithoutADebuggerCarriesOnlyItsNumber)
{
    checkMessages(*this);
    EXPECT_EQ(typeErrorClass->constructed, 2);
}

TEST_F(ErrorPathWithDebuggerTest, ANumberedErrorWithADebuggerCarriesItsText)
{
    checkMessages(*this);
}

TEST_F(ErrorPathTest, FormatErrorMessageSubstitutesPlaceholders)
{
    EXPECT_EQ(text(core.formatErrorMessageV(1009)), "Error #1009");
}

TEST_F(ErrorPathWithDebuggerTest, FormatErrorMessageSubstitutesPlaceholders)
{
    EXPECT_EQ(text(core.formatErrorMessageV(1069, str("x"), str("Foo"))),
              "Error #1069: Property x not found on Foo and there is no default value.");
    EXPECT_EQ(text(core.formatErrorMessageV(2007, str("listener"))),
              "Error #2007: Parameter listener must be non-null.");
}

TEST_F(ErrorPathTest, AThrownValueGoesUnchangedAndUnflagged)
{
    const ovrik::Atom values[] = {ovrik::makeIntAtom(42), ovrik::undefinedAtom, ovrik::nullObjectAtom,
                                  ovrik::stringAtom(str("boom"))};
    for (const ovrik::Atom value : values) {
        TryFrame frame(&core);
        try {
            core.throwAtom(value);
        } catch (const ScriptException&) {
            ExceptionRecord* exception = frame.restoreForCatch();
            EXPECT_EQ(exception->atom(), value);
            EXPECT_EQ(exception->flags(), 0u);
            // No debugger, no entries: an empty trace.
            ASSERT_NE(exception->stackTrace(), nullptr);
            EXPECT_EQ(exception->stackTrace()->depth(), 0);
        }
    }
}

TEST_F(ErrorPathTest, NoDebuggerNoReport)
{
    const Thrown thrown = raise(*this, errorClass, 1009);
    EXPECT_FALSE(thrown.exception->hasFlag(ovrik::kExceptionReported));
}

// Throws inside try frames of the given kinds, innermost last, and answers what the
// debugger was told.
std::vector<exectest::TestDebugger::Report> reportFor(exectest::TestCore& core, std::vector<CatchKind> kinds)
{
    core.testDebugger()->reports.clear();
    std::vector<std::unique_ptr<TryFrame>> frames;
    for (const CatchKind kind : kinds) {
        frames.push_back(std::make_unique<TryFrame>(&core));
        frames.back()->setCatchKind(kind);
    }
    try {
        core.throwAtom(ovrik::makeIntAtom(1));
    } catch (const ScriptException&) {
        frames.back()->restoreForCatch();
    }
    while (!frames.empty())
        frames.pop_back();
    return core.testDebugger()->reports;
}

TEST_F(ErrorPathWithDebuggerTest, TheDebuggerLearnsWhetherAFrameWillCatch)
{
    struct Case {
        std::vector<CatchKind> kinds;
        bool willBeCaught;
    };
    const Case cases[] = {
        {{CatchKind::Handles}, true},
        {{CatchKind::CatchesAll}, true},
        {{CatchKind::ReportsUncaught}, false},
        {{CatchKind::Handles, CatchKind::Rethrows}, true},
        {{CatchKind::ReportsUncaught, CatchKind::Rethrows, CatchKind::Rethrows}, false},
        // The search stops at a frame that reports uncaught, whatever lies outside it.
        {{CatchKind::Handles, CatchKind::ReportsUncaught}, false},
        // Methods without handler tables do not catch: the search goes outward.
        {{CatchKind::Handles, CatchKind::MethodHandlers}, true},
        {{CatchKind::MethodHandlers}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto reports = reportFor(core, cases[i].kinds);
        ASSERT_EQ(reports.size(), 1u) << "case " << i;
        EXPECT_EQ(reports[0].willBeCaught, cases[i].willBeCaught) << "case " << i;
    }
}

TEST_F(ErrorPathWithDebuggerTest, TheDebuggersAnswerSetsOrClearsTheReportedFlag)
{
    for (const int32_t answer : {0, 1}) {
        core.testDebugger()->reports.clear();
        core.testDebugger()->answer = answer;
        TryFrame outer(&core);
        outer.setCatchKind(CatchKind::Handles);
        ExceptionRecord* caught = nullptr;
        try {
            TryFrame inner(&core);
            inner.setCatchKind(CatchKind::Rethrows);
            try {
                core.throwErrorV(errorClass, 1009);
            } catch (const ScriptException&) {
                ExceptionRecord* exception = inner.restoreForCatch();
                EXPECT_EQ(exception->hasFlag(ovrik::kExceptionReported), answer != 0);
                core.throwException(exception);
            }
        } catch (const ScriptException&) {
            caught = outer.restoreForCatch();
        }
        ASSERT_NE(caught, nullptr);
        // A record kept reported is not reported again when it is thrown on.
        EXPECT_EQ(core.testDebugger()->reports.size(), answer ? 1u : 2u) << answer;
        EXPECT_EQ(core.testDebugger()->reports[0].exception, caught);
        EXPECT_TRUE(caught->hasFlag(ovrik::kExceptionFromThrower));
    }
}

TEST_F(ErrorPathWithDebuggerTest, StackTracesListTheEntriesInnermostFirst)
{
    auto* method = new (gc()) ovrik::MethodInfo();
    auto* env = new (gc()) ovrik::MethodEnv();
    env->m_method = method;
    String* file = str("Main.as");

    CallStackEntry frameEntry(&core, core.internStringLatin1("[enter-frame]"));
    CallStackEntry methodEntry(&core, env, env->method());
    methodEntry.setFileName(file);
    methodEntry.setLine(12);
    CallStackEntry identified(&core, core.internStringLatin1("[io]"));
    identified.setIdentifier(77);
    identified.setLine(3);

    StackTrace* trace = core.newStackTrace();
    ASSERT_EQ(trace->depth(), 3);
    EXPECT_EQ(trace->element(0).identifier, 77u);
    EXPECT_EQ(trace->element(0).line, 3);
    EXPECT_FALSE(trace->element(0).hasMethod());
    EXPECT_EQ(trace->element(1).method, method);
    EXPECT_EQ(trace->element(1).fileName, file);
    EXPECT_EQ(trace->element(1).line, 12);
    EXPECT_TRUE(trace->element(1).hasMethod());
    EXPECT_EQ(trace->element(2).method, nullptr);
    EXPECT_EQ(text(trace->element(2).label), "[enter-frame]");
    EXPECT_FALSE(trace->element(2).hasMethod());
    EXPECT_EQ(trace->cachedText(), nullptr);
}

TEST_F(ErrorPathWithDebuggerTest, AThrownErrorKeepsTheTraceOfItsCreation)
{
    auto* method = new (gc()) ovrik::MethodInfo();
    auto* env = new (gc()) ovrik::MethodEnv();
    env->m_method = method;

    ovrik::Atom error = 0;
    {
        CallStackEntry maker(&core, env, env->method());
        ovrik::Atom argv[3] = {ovrik::nullObjectAtom, ovrik::stringAtom(str("made")),
                               ovrik::makeIntAtom(0)};
        error = errorClass->construct(2, argv);
    }
    CallStackEntry thrower(&core, core.internStringLatin1("[thrower]"));
    struct Case {
        ovrik::Atom value;
        int32_t depth;
        bool fromMaker;
    };
    const Case cases[] = {
        // An Error: the trace it took when it was made, inside `maker`.
        {error, 1, true},
        // Any other value: a trace taken at the throw.
        {ovrik::makeIntAtom(5), 1, false},
    };
    for (const Case& c : cases) {
        TryFrame frame(&core);
        try {
            core.throwAtom(c.value);
        } catch (const ScriptException&) {
            StackTrace* trace = frame.restoreForCatch()->stackTrace();
            ASSERT_EQ(trace->depth(), c.depth);
            EXPECT_EQ(trace->element(0).method, c.fromMaker ? method : nullptr);
            EXPECT_EQ(trace->element(0).label != nullptr, !c.fromMaker);
        }
    }
}

} // namespace
