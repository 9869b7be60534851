#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::RunLoop;
using platform::Timer;

// An event source that records its pumps and counts wakes, so a test can see that a
// worker's item is queued.
class RecordingSource final : public platform::EventSource {
public:
    explicit RecordingSource(std::vector<std::string>* log)
        : m_log(log)
    {
    }

    void waitUntil(uint64_t deadline) override
    {
        std::unique_lock lock(m_mutex);
        if (deadline == kNoDeadline)
            m_condition.wait(lock, [&] { return m_woken; });
        else
            m_condition.wait_for(lock, std::chrono::milliseconds(1), [&] { return m_woken; });
        m_woken = false;
    }
    void wake() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_woken = true;
            ++m_wakes;
        }
        m_condition.notify_all();
    }
    void pumpEvents() override
    {
        if (m_log)
            m_log->push_back("events");
    }

    void waitForWakes(int count)
    {
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [&] { return m_wakes >= count; });
    }

private:
    std::vector<std::string>* m_log;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_woken = false;
    int m_wakes = 0;
};

class VirtualTimeTest : public ::testing::Test {
protected:
    void SetUp() override { platform::setProcessClock(&clock); }
    void TearDown() override { platform::setProcessClock(nullptr); }

    platform::VirtualClock clock;
};

using RunLoopOrderTest = VirtualTimeTest;

TEST_F(RunLoopOrderTest, ATurnRunsTimersThenEarlierItemsThenEventsThenDisplay)
{
    std::vector<std::string> log;
    RecordingSource source(&log);
    RunLoop loop;
    loop.setEventSource(&source);
    auto later = Timer::schedule(loop, 0.002, false, [&](Timer&) { log.push_back("timer 2ms"); });
    auto sooner = Timer::schedule(loop, 0.001, false, [&](Timer&) {
        log.push_back("timer 1ms");
        loop.post([&] { log.push_back("posted by timer"); });
    });
    loop.post([&] {
        log.push_back("item");
        loop.post([&] { log.push_back("posted by item"); });
        loop.postNextTurn([&] { log.push_back("next turn"); });
    });
    loop.addDisplayHook([&] { log.push_back("display"); });
    clock.advanceBy(10'000'000);

    loop.runOneTurn();
    EXPECT_EQ(log, (std::vector<std::string>{"timer 1ms", "timer 2ms", "item", "events", "display"}));
    log.clear();
    loop.runOneTurn();
    EXPECT_EQ(log, (std::vector<std::string>{"posted by timer", "posted by item", "next turn", "events", "display"}));
    EXPECT_FALSE(sooner->isValid());
}

TEST(RunLoopTest, PostsFromManyThreadsRunOnceEachInEachThreadsOrder)
{
    constexpr int kThreads = 4;
    constexpr int kPosts = 1000;
    RunLoop loop;
    std::vector<std::vector<int>> seen(kThreads);
    int total = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                loop.post([&, t, i] {
                    seen[t].push_back(i);
                    if (++total == kThreads * kPosts)
                        loop.quit(7);
                });
            }
        });
    }
    EXPECT_EQ(loop.run(), 7);
    for (std::thread& poster : posters)
        poster.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(kPosts)) << "thread " << t;
        for (int i = 0; i < kPosts; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(RunLoopTest, PerformAndWaitReturnsOnlyAfterTheLoopRanTheItem)
{
    RunLoop loop;
    std::atomic<bool> ran{false};
    bool ranOnLoopThread = false;
    bool answer = false;
    bool ranBeforeReturn = false;
    std::thread worker([&] {
        answer = loop.performAndWait([&] {
            ranOnLoopThread = loop.isLoopThread();
            ran = true;
        });
        ranBeforeReturn = ran;
        loop.quit(0);
    });
    loop.run();
    worker.join();
    EXPECT_TRUE(answer);
    EXPECT_TRUE(ranOnLoopThread);
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(RunLoopTest, PerformAndWaitOnTheLoopThreadRunsInline)
{
    RunLoop loop;
    bool ran = false;
    EXPECT_TRUE(loop.performAndWait([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(RunLoopTest, CancelWaitersFreesBlockedWorkersUntilAccepted)
{
    RecordingSource source(nullptr);
    RunLoop loop;
    loop.setEventSource(&source);
    std::atomic<bool> ran{false};
    std::atomic<int> answer{-1};
    std::thread blocked([&] { answer = loop.performAndWait([&] { ran = true; }) ? 1 : 0; });
    source.waitForWakes(1); // the item is queued and the worker waits
    loop.cancelWaiters();
    blocked.join();
    EXPECT_EQ(answer, 0);
    loop.runOneTurn();
    EXPECT_FALSE(ran);

    // Refused at once while cancelled.
    std::thread refused([&] { answer = loop.performAndWait([&] { ran = true; }) ? 1 : 0; });
    refused.join();
    EXPECT_EQ(answer, 0);
    loop.runOneTurn();
    EXPECT_FALSE(ran);

    loop.acceptWaiters();
    std::thread accepted([&] {
        answer = loop.performAndWait([&] { ran = true; }) ? 1 : 0;
        loop.quit(0);
    });
    loop.run();
    accepted.join();
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(ran);
}

TEST(RunLoopTest, DisplayHooksRunUntilRemoved)
{
    RunLoop loop;
    int runs = 0;
    RunLoop::HookId id = 0;
    id = loop.addDisplayHook([&] {
        if (++runs == 2)
            loop.removeDisplayHook(id);
    });
    for (int i = 0; i < 4; ++i)
        loop.runOneTurn();
    EXPECT_EQ(runs, 2);
}

using VirtualRunTest = VirtualTimeTest;

TEST_F(VirtualRunTest, AnIdleLoopMovesVirtualTimeToTheNextTimer)
{
    RunLoop loop;
    uint64_t firedAt = 0;
    auto timer = Timer::schedule(loop, 3.5, false, [&](Timer&) {
        firedAt = platform::monotonicNanoseconds();
        loop.quit(0);
    });
    loop.run();
    EXPECT_EQ(firedAt, 3'500'000'000u);
}

} // namespace
