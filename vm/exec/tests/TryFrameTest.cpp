#include "ExecTestSupport.h"

#include "vm/core/CallStackEntry.h"
#include "vm/core/MethodFrame.h"

#include "memory/GCWeakRef.h"

namespace {

using exectest::ErrorPathTest;
using ovrik::Atom;
using ovrik::CallStackEntry;
using ovrik::CatchKind;
using ovrik::ExceptionRecord;
using ovrik::MethodFrame;
using ovrik::ScriptException;
using ovrik::TryFrame;

class TryFrameTest : public ErrorPathTest {
public:
    // Heads of the method-frame chain to save and restore: frames that name nothing, so
    // a walk of the chain passes over them.
    MethodFrame* methodFrame(size_t n) { return &m_methodFrames[n]; }

private:
    MethodFrame m_methodFrames[6];
};

TEST_F(TryFrameTest, LeavingAFrameNeverEnteredChangesNothing)
{
    TryFrame outer(&core);
    core.setCurrentMethodFrame(methodFrame(3));
    {
        TryFrame neverEntered;
        neverEntered.leave();
        EXPECT_EQ(neverEntered.core(), nullptr);
    }
    EXPECT_EQ(core.tryFrame(), &outer);
    EXPECT_EQ(core.currentMethodFrame(), methodFrame(3));
}

TEST_F(TryFrameTest, OnlyTheOutermostEntryCallsTheCoreHook)
{
    {
        TryFrame outer(&core);
        EXPECT_EQ(core.outermostEntries, 1);
        {
            TryFrame inner(&core);
            TryFrame innermost(&core);
            EXPECT_EQ(core.outermostEntries, 1);
        }
        EXPECT_EQ(core.tryFrame(), &outer);
    }
    EXPECT_EQ(core.tryFrame(), nullptr);
    // Leaving the last frame makes the next one outermost again.
    TryFrame again(&core);
    EXPECT_EQ(core.outermostEntries, 2);
}

TEST_F(TryFrameTest, EnterLinksAndSavesTheCoreState)
{
    core.setCurrentMethodFrame(methodFrame(1));
    CallStackEntry entry(&core, core.internStringLatin1("[io]"));
    TryFrame outer(&core);
    TryFrame frame(&core);
    EXPECT_EQ(frame.core(), &core);
    EXPECT_EQ(frame.outer(), &outer);
    EXPECT_EQ(core.tryFrame(), &frame);
    EXPECT_EQ(frame.catchKind(), CatchKind::MethodHandlers);
    EXPECT_EQ(frame.savedCallStack(), &entry);
    EXPECT_EQ(frame.savedMethodFrame(), methodFrame(1));
    EXPECT_EQ(frame.savedScratchTop(), gc()->scratchTop());
}

TEST_F(TryFrameTest, RestoreForCatchPutsBackWhatTheBodyPushed)
{
    Gelmo::GCScratchRecord scratch;
    gc()->allocScratch(64, &scratch);
    core.setCurrentMethodFrame(methodFrame(1));
    CallStackEntry outerEntry(&core, core.internStringLatin1("[io]"));
    TryFrame outer(&core);

    TryFrame frame(&core);
    void* const scratchAtEntry = gc()->scratchTop();
    ExceptionRecord* exception = nullptr;
    try {
        CallStackEntry inner(&core, core.internStringLatin1("[render]"));
        gc()->allocScratch(128, nullptr);
        core.setCurrentMethodFrame(methodFrame(2));
        TryFrame nested(&core);
        core.throwAtom(ovrik::makeIntAtom(7));
    } catch (const ScriptException& thrown) {
        // Frames the exception passed have been left on the way.
        EXPECT_EQ(core.tryFrame(), &frame);
        exception = frame.restoreForCatch();
        EXPECT_EQ(thrown.record(), exception);
    }
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->atom(), ovrik::makeIntAtom(7));
    EXPECT_EQ(core.exception(), exception);
    EXPECT_EQ(core.tryFrame(), &outer);
    EXPECT_EQ(core.callStackTop(), &outerEntry);
    EXPECT_EQ(core.currentMethodFrame(), methodFrame(1));
    EXPECT_EQ(gc()->scratchTop(), scratchAtEntry);
    // Restored, the frame keeps its core but is no longer linked: its destructor leaves
    // the outer frame alone.
    EXPECT_EQ(frame.core(), &core);
}

TEST_F(TryFrameTest, ScratchTopOutsideTheCurrentSegmentReleasesLaterSegments)
{
    gc()->allocScratch(64, nullptr);
    void* const firstLow = gc()->scratchLow();
    TryFrame frame(&core);
    void* const top = gc()->scratchTop();
    // Larger than what is left of the first segment: a new segment on top of it.
    gc()->allocScratch(4 * 1024 * 1024, nullptr);
    ASSERT_NE(gc()->scratchLow(), firstLow);
    frame.leave();
    EXPECT_EQ(gc()->scratchLow(), firstLow);
    EXPECT_EQ(gc()->scratchTop(), top);
}

TEST_F(TryFrameTest, LeaveRestoresTheFrameChainButNotTheCallStack)
{
    core.setCurrentMethodFrame(methodFrame(1));
    TryFrame outer(&core);
    TryFrame frame(&core);
    CallStackEntry entry(&core, core.internStringLatin1("[io]"));
    core.setCurrentMethodFrame(methodFrame(5));
    frame.leave();
    EXPECT_EQ(core.tryFrame(), &outer);
    EXPECT_EQ(core.currentMethodFrame(), methodFrame(1));
    EXPECT_EQ(core.callStackTop(), &entry);
}

TEST_F(TryFrameTest, NestedFramesUnwindToTheInnerOneOnly)
{
    int outerCatches = 0;
    int innerCatches = 0;
    TryFrame outer(&core);
    try {
        TryFrame inner(&core);
        try {
            core.throwAtom(ovrik::makeIntAtom(1));
        } catch (const ScriptException&) {
            ++innerCatches;
            EXPECT_EQ(inner.restoreForCatch()->atom(), ovrik::makeIntAtom(1));
            EXPECT_EQ(core.tryFrame(), &outer);
        }
        // The region after the inner catch goes on running inside the outer frame.
        EXPECT_EQ(core.tryFrame(), &outer);
    } catch (const ScriptException&) {
        ++outerCatches;
        outer.restoreForCatch();
    }
    EXPECT_EQ(innerCatches, 1);
    EXPECT_EQ(outerCatches, 0);
    EXPECT_EQ(core.tryFrame(), &outer);
}

TEST_F(TryFrameTest, AHandlerThatThrowsAgainReachesTheOuterFrame)
{
    TryFrame outer(&core);
    ExceptionRecord* caughtOutside = nullptr;
    try {
        TryFrame inner(&core);
        inner.setCatchKind(CatchKind::Rethrows);
        try {
            core.throwAtom(ovrik::makeIntAtom(2));
        } catch (const ScriptException&) {
            core.throwException(inner.restoreForCatch());
        }
    } catch (const ScriptException&) {
        caughtOutside = outer.restoreForCatch();
    }
    ASSERT_NE(caughtOutside, nullptr);
    EXPECT_EQ(caughtOutside->atom(), ovrik::makeIntAtom(2));
    EXPECT_EQ(core.tryFrame(), nullptr);
}

TEST_F(TryFrameTest, ScriptHandlersPassOnUncatchableExceptions)
{
    struct Case {
        ovrik::ExceptionCatchability catchability;
        bool caughtByScript;
    };
    const Case cases[] = {
        {ovrik::ExceptionCatchability::Catchable, true},
        {ovrik::ExceptionCatchability::Uncatchable, false},
    };
    for (const Case& test : cases) {
        bool caughtByScript = false;
        bool caughtByNative = false;
        TryFrame native(&core);
        native.setCatchKind(CatchKind::Handles);
        try {
            TryFrame script(&core);
            try {
                ExceptionRecord* exception = ExceptionRecord::create(&core, ovrik::makeIntAtom(3));
                exception->setCatchability(test.catchability);
                core.throwException(exception);
            } catch (const ScriptException&) {
                script.restoreForScriptCatch();
                caughtByScript = true;
            }
        } catch (const ScriptException&) {
            native.restoreForCatch();
            caughtByNative = true;
        }
        EXPECT_EQ(caughtByScript, test.caughtByScript) << int(test.catchability);
        EXPECT_EQ(caughtByNative, !test.caughtByScript) << int(test.catchability);
    }
}

// While the exception unwinds, drops the core's reference to it and collects: only the
// C++ exception still holds the record.
struct CollectWhileUnwinding {
    ovrik::AvmCore* core;
    Gelmo::GCWeakRef** weak;
    ~CollectWhileUnwinding()
    {
        *weak = core->gc()->weakRefFor(core->exception());
        core->setException(nullptr);
        coretest::collectWithCleanStack(core->gc());
    }
};

__attribute__((noinline)) void throwAndCollect(ovrik::AvmCore* core, Gelmo::GCWeakRef** weak)
{
    CollectWhileUnwinding collect{core, weak};
    core->throwAtom(ovrik::makeIntAtom(5));
}

TEST_F(TryFrameTest, TheExceptionStaysAliveWhileItUnwinds)
{
    Gelmo::GCWeakRef* weak = nullptr;
    TryFrame frame(&core);
    try {
        throwAndCollect(&core, &weak);
    } catch (const ScriptException& thrown) {
        frame.restoreForCatch();
        ASSERT_NE(weak, nullptr);
        EXPECT_EQ(weak->get(), thrown.record());
        EXPECT_EQ(thrown.record()->atom(), ovrik::makeIntAtom(5));
    }
}

} // namespace
