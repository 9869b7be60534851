#include "memory/TSafeThread.h"

#include "Contender.h"
#include "memory/CriticalSection.h"
#include "memory/HeapEntryRecord.h"
#include "memory/RuntimeClocks.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace Gelmo;

using Gelmo::HeapEntryRecord;

namespace {

// What a test body sees and is told; the body's argument.
struct BodyState {
    TSafeThread* thread = nullptr;
    std::atomic<bool> insideRecord{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> mayEnd{false};
    std::atomic<int> runs{0};
    CriticalSection* section = nullptr;
};

void quitWhenAsked(void* argument)
{
    auto* state = static_cast<BodyState*>(argument);
    ++state->runs;
    state->insideRecord = HeapEntryRecord::current() != nullptr && HeapEntryRecord::current()->previous() == nullptr;
    while (!state->thread->shouldQuit())
        threadSleep(1);
    state->ended = true;
}

void ignoreQuitUntilAllowed(void* argument)
{
    auto* state = static_cast<BodyState*>(argument);
    while (!state->mayEnd)
        threadSleep(1);
    state->ended = true;
}

void holdSectionThenAbort(void* argument)
{
    auto* state = static_cast<BodyState*>(argument);
    state->section->enter();
    state->section->enter();
    HeapEntryRecord::current()->abort();
    state->ended = true; // never reached
}

TEST(TSafeThreadTest, BodyRunsInsideItsOwnHeapEntryRecord)
{
    TSafeThread thread(121);
    BodyState state;
    state.thread = &thread;
    ASSERT_TRUE(thread.start(&quitWhenAsked, &state));
    EXPECT_TRUE(thread.stop(1000));
    EXPECT_TRUE(state.insideRecord);
    EXPECT_EQ(thread.threadType(), 121);
}

TEST(TSafeThreadTest, StopAnswersWhetherTheThreadEndedInTime)
{
    struct Case {
        const char* name;
        TSafeThread::Entry body;
        uint32_t limit;
        bool stopped;
    };
    const Case cases[] = {
        {"body quits when asked", &quitWhenAsked, 1000, true},
        {"body ignores the request past the limit", &ignoreQuitUntilAllowed, 30, false},
        {"body ignores the request and no time is given", &ignoreQuitUntilAllowed, 0, false},
    };
    for (const Case& c : cases) {
        TSafeThread thread;
        BodyState state;
        state.thread = &thread;
        ASSERT_TRUE(thread.start(c.body, &state)) << c.name;
        EXPECT_TRUE(thread.isRunning()) << c.name;
        EXPECT_EQ(thread.stop(c.limit), c.stopped) << c.name;
        EXPECT_TRUE(thread.shouldQuit()) << c.name;
        EXPECT_EQ(thread.isRunning(), !c.stopped) << c.name;
        EXPECT_EQ(state.ended.load(), c.stopped) << c.name;
        state.mayEnd = true;
        EXPECT_TRUE(thread.stop(2000)) << c.name << ": once the body returns";
        EXPECT_FALSE(thread.isRunning()) << c.name;
    }
}

TEST(TSafeThreadTest, StartIsRefusedWhileTheBodyRunsAndARestartClearsTheQuitRequest)
{
    TSafeThread thread;
    BodyState state;
    state.thread = &thread;
    EXPECT_TRUE(thread.stop(0)) << "a thread never started has ended";
    ASSERT_TRUE(thread.start(&quitWhenAsked, &state));
    EXPECT_FALSE(thread.start(&quitWhenAsked, &state));
    EXPECT_TRUE(thread.stop(1000));
    ASSERT_TRUE(thread.start(&quitWhenAsked, &state));
    EXPECT_FALSE(thread.shouldQuit());
    EXPECT_TRUE(thread.stop(1000));
    EXPECT_EQ(state.runs, 2);
}

TEST(TSafeThreadTest, DestructionStopsARunningBody)
{
    BodyState state;
    {
        TSafeThread thread;
        state.thread = &thread;
        ASSERT_TRUE(thread.start(&quitWhenAsked, &state));
    }
    EXPECT_TRUE(state.ended);
}

TEST(TSafeThreadTest, AbortEndsTheBodyAndReleasesTheSectionsItHeld)
{
    CriticalSection section;
    TSafeThread thread;
    BodyState state;
    state.thread = &thread;
    state.section = &section;
    ASSERT_TRUE(thread.start(&holdSectionThenAbort, &state));
    EXPECT_TRUE(thread.stop(1000));
    EXPECT_FALSE(state.ended);
    EXPECT_EQ(section.enterCount(), 0);
    Contender contender(section);
    EXPECT_TRUE(contender.enteredWithin(1000));
}

} // namespace
