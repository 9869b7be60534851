// The player's background work manager on a player of real globals: works run in order on
// one worker and complete in order on the main thread; the idle time-out shuts the
// manager down and the next work makes a new one; a late time-out, an undelivered
// completion and the endless wait keep it; a stop cancels the running work and cancels
// and deletes the waiting ones; a shut-down manager drops its running work's completion;
// destruction deletes waiting works without cancelling them; the player's shutdown waits
// for a running work and the queue reaps the manager.
#include "storage/background/BackgroundWorkManager.h"

#include "player/host/ASyncManager.h"
#include "player/host/CTGlobals.h"
#include "player/host/CorePlayer.h"

#include "memory/GCHeap.h"
#include "platform/Thread.h"

#include "testsupport/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vello {
namespace {

// What the works of a test did, in order, and on which threads they ran.
struct Journal {
    std::mutex lock;
    std::vector<std::string> events;
    std::vector<platform::ThreadId> runThreads;
    std::vector<platform::ThreadId> completeThreads;

    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    bool has(const std::string& event)
    {
        const std::vector<std::string> now = snapshot();
        return std::find(now.begin(), now.end(), event) != now.end();
    }
};

// A work that records its run, completion, cancel and deletion; a held one keeps the
// worker in `run` until it is released or cancelled.
class RecordingWork final : public BackgroundWork {
public:
    RecordingWork(Journal* journal, std::string name, bool held = false)
        : m_journal(journal)
        , m_name(std::move(name))
        , m_held(held)
    {
    }
    ~RecordingWork() override { m_journal->add("delete " + m_name); }

    void run(BackgroundServices& services) override
    {
        {
            std::lock_guard<std::mutex> guard(m_journal->lock);
            m_journal->runThreads.push_back(platform::currentThreadId());
        }
        m_journal->add("run " + m_name);
        fileManagerGiven = services.getFileManager() != nullptr;
        m_running.store(true);
        while (m_held && !m_released.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_journal->add("ran " + m_name);
    }
    void complete(CorePlayer* player) override
    {
        {
            std::lock_guard<std::mutex> guard(m_journal->lock);
            m_journal->completeThreads.push_back(platform::currentThreadId());
        }
        m_journal->add("complete " + m_name);
        completedFor = player;
    }
    void cancel() override
    {
        m_journal->add("cancel " + m_name);
        m_released.store(true);
    }

    void release() { m_released.store(true); }
    bool running() const { return m_running.load(); }

    bool fileManagerGiven = false;
    CorePlayer* completedFor = nullptr;

private:
    Journal* m_journal;
    std::string m_name;
    bool m_held;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_released{false};
};

using testsupport::eventually;

class BackgroundWorkManagerTest : public ::testing::Test {
protected:
    static constexpr int32_t kShortIdleMs = 20;

    BackgroundWorkManagerTest()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        EXPECT_TRUE(Gelmo::GCHeap::create({}));
        m_globals = std::make_unique<CTGlobals>();
        m_globals->factories.player = [](CoreGlobals& globals, Gelmo::GC* gc) { return new CorePlayer(&globals, gc); };
        m_globals->init();
        m_player = m_globals->createPlayer(nullptr);
        queue().setWake([](NetworkASync&) {});
    }
    ~BackgroundWorkManagerTest() override
    {
        dropPlayer();
        while (m_globals && m_globals->playerRefCount > 0)
            m_globals->release();
        m_globals.reset();
        Gelmo::GCHeap::destroy();
    }

    ASyncManager& queue() { return *m_globals->asyncManager; }
    void deliver() { queue().processMessages(1000); }
    void dropPlayer()
    {
        if (!m_player)
            return;
        m_player->shutdown();
        CorePlayer::destroy(std::exchange(m_player, nullptr));
    }

    // The player's manager with a short idle wait.
    BackgroundWorkManager* manager(int32_t idleMs = kShortIdleMs)
    {
        BackgroundWorkManager* made = getBackgroundWorkManager(m_player);
        made->setIdleTimeoutMsForTesting(idleMs);
        return made;
    }
    RecordingWork* queueWork(const std::string& name, bool held = false)
    {
        auto* work = new RecordingWork(&m_journal, name, held);
        queueBackgroundWork(work, m_player);
        return work;
    }
    bool messagesQueued(size_t count) { return eventually([&] { return queue().queuedCount() >= count; }); }

    std::unique_ptr<CTGlobals> m_globals;
    CorePlayer* m_player = nullptr;
    Journal m_journal;
};

TEST_F(BackgroundWorkManagerTest, WorksRunInQueueOrderOnOneThreadAndCompleteInOrderOnTheMainThread)
{
    manager(BackgroundWorkManager::kNoIdleTimeout);
    RecordingWork* first = queueWork("a");
    queueWork("b");
    queueWork("c");
    ASSERT_TRUE(messagesQueued(3));
    EXPECT_TRUE(first->fileManagerGiven);
    deliver();
    EXPECT_EQ(m_journal.snapshot(), (std::vector<std::string>{"run a", "ran a", "run b", "ran b", "run c", "ran c",
                                                               "complete a", "delete a", "complete b", "delete b",
                                                               "complete c", "delete c"}));
    ASSERT_EQ(m_journal.runThreads.size(), 3u);
    EXPECT_NE(m_journal.runThreads[0], platform::currentThreadId());
    EXPECT_EQ(m_journal.runThreads[1], m_journal.runThreads[0]);
    EXPECT_EQ(m_journal.runThreads[2], m_journal.runThreads[0]);
    EXPECT_EQ(m_journal.completeThreads,
              (std::vector<platform::ThreadId>(3, platform::currentThreadId())));
}

TEST_F(BackgroundWorkManagerTest, TheIdleTimeOutShutsTheManagerDownAndTheNextWorkMakesANewOne)
{
    BackgroundWorkManager* idle = manager();
    const int32_t idleId = idle->clientId;
    EXPECT_EQ(m_globals->backgroundWork, idle);
    ASSERT_TRUE(messagesQueued(1)) << "one time-out";
    deliver();
    EXPECT_TRUE(idle->closed.load());
    EXPECT_EQ(m_globals->backgroundWork, nullptr);
    ASSERT_TRUE(eventually([&] { return idle->idle.load(); })) << "the worker ends";
    queue().reapClients(m_player);
    EXPECT_EQ(queue().findClosedClient(idleId), nullptr) << "the sweep deleted it";

    RecordingWork* work = queueWork("after");
    BackgroundWorkManager* fresh = m_globals->backgroundWork;
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->clientId, idleId);
    fresh->setIdleTimeoutMsForTesting(BackgroundWorkManager::kNoIdleTimeout);
    ASSERT_TRUE(messagesQueued(1));
    deliver();
    EXPECT_TRUE(m_journal.has("complete after"));
    (void)work;
}

TEST_F(BackgroundWorkManagerTest, AWorkQueuedAfterTheTimeOutWasPostedKeepsTheManager)
{
    BackgroundWorkManager* idle = manager();
    ASSERT_TRUE(messagesQueued(1)) << "the time-out is posted";
    RecordingWork* held = queueWork("late", true);
    ASSERT_TRUE(eventually([&] { return held->running(); }));
    deliver();
    EXPECT_FALSE(idle->closed.load()) << "the time-out found the worker busy";
    EXPECT_EQ(m_globals->backgroundWork, idle);
    held->release();
    ASSERT_TRUE(eventually([&] {
        deliver();
        return m_journal.has("complete late");
    }));
}

TEST_F(BackgroundWorkManagerTest, NoTimeOutWhileACompletionIsUndelivered)
{
    BackgroundWorkManager* busy = manager(BackgroundWorkManager::kNoIdleTimeout);
    queueWork("a");
    ASSERT_TRUE(messagesQueued(1));
    busy->setIdleTimeoutMsForTesting(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(queue().queuedCount(), 1u) << "only the completion waits";
    deliver();
    EXPECT_TRUE(m_journal.has("complete a"));
    EXPECT_FALSE(busy->closed.load());
    ASSERT_TRUE(messagesQueued(1)) << "the time-out once the completion is in";
    deliver();
    EXPECT_TRUE(busy->closed.load());
}

TEST_F(BackgroundWorkManagerTest, ALateTimeOutLeavesACompletionPostedAfterIt)
{
    BackgroundWorkManager* idle = manager();
    ASSERT_TRUE(messagesQueued(1)) << "the time-out is posted";
    queueWork("quick");
    ASSERT_TRUE(messagesQueued(2)) << "the completion follows it";
    // The worker idles past its limit again while both wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kShortIdleMs));
    deliver();
    EXPECT_TRUE(m_journal.has("complete quick"));
    EXPECT_FALSE(idle->closed.load());
}

TEST_F(BackgroundWorkManagerTest, AStopCancelsTheRunningWorkAndCancelsAndDeletesTheWaitingOnes)
{
    BackgroundWorkManager* stopping = manager(BackgroundWorkManager::kNoIdleTimeout);
    RecordingWork* running = queueWork("running", true);
    ASSERT_TRUE(eventually([&] { return running->running(); }));
    queueWork("b");
    queueWork("c");
    stopping->stop();
    EXPECT_EQ(m_globals->backgroundWork, nullptr);
    ASSERT_TRUE(eventually([&] { return stopping->idle.load(); })) << "the worker leaves";
    deliver();
    const std::vector<std::string> events = m_journal.snapshot();
    const std::vector<std::string> expected{"run running", "cancel running", "cancel b", "delete b", "cancel c",
                                            "delete c", "ran running", "complete running", "delete running"};
    EXPECT_EQ(events, expected);
}

TEST_F(BackgroundWorkManagerTest, AfterAShutdownTheRunningWorksCompletionIsDropped)
{
    BackgroundWorkManager* closing = manager(BackgroundWorkManager::kNoIdleTimeout);
    RecordingWork* running = queueWork("running", true);
    ASSERT_TRUE(eventually([&] { return running->running(); }));
    closing->shutdown();
    ASSERT_TRUE(eventually([&] { return closing->idle.load(); }));
    deliver();
    EXPECT_EQ(m_journal.snapshot(),
              (std::vector<std::string>{"run running", "cancel running", "ran running", "delete running"}));
    EXPECT_EQ(queue().queuedCount(), 0u);
}

TEST_F(BackgroundWorkManagerTest, WithoutAnIdleLimitNoTimeOutIsPosted)
{
    BackgroundWorkManager* waiting = manager(BackgroundWorkManager::kNoIdleTimeout);
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * kShortIdleMs));
    EXPECT_EQ(queue().queuedCount(), 0u);
    EXPECT_FALSE(waiting->closed.load());
}

TEST_F(BackgroundWorkManagerTest, DestructionDeletesTheWaitingWorksWithoutCancellingThem)
{
    // Never started: the works stay queued until the queue's sweep deletes the manager.
    auto* unstarted = new BackgroundWorkManager(queue(), m_player);
    unstarted->queueWork(new RecordingWork(&m_journal, "a"));
    unstarted->queueWork(new RecordingWork(&m_journal, "b"));
    EXPECT_FALSE(unstarted->isQueueEmpty());
    unstarted->closed.store(true);
    queue().reapClients(m_player);
    EXPECT_EQ(m_journal.snapshot(), (std::vector<std::string>{"delete a", "delete b"}));
}

TEST_F(BackgroundWorkManagerTest, ThePlayersShutdownWaitsForTheRunningWorkAndReapsTheManager)
{
    manager(BackgroundWorkManager::kNoIdleTimeout);
    RecordingWork* running = queueWork("running", true);
    ASSERT_TRUE(eventually([&] { return running->running(); }));
    queueWork("waiting");
    const int32_t id = m_globals->backgroundWork->clientId;
    m_player->shutdown();
    EXPECT_EQ(m_journal.snapshot(), (std::vector<std::string>{"run running", "cancel running", "cancel waiting",
                                                               "delete waiting", "ran running", "delete running"}));
    EXPECT_EQ(m_globals->backgroundWork, nullptr);
    EXPECT_EQ(queue().findClosedClient(id), nullptr) << "reaped";
}

TEST_F(BackgroundWorkManagerTest, AShutDownPlayerCancelsAndDeletesWhatItIsGiven)
{
    dropPlayer();
    CorePlayer* gone = m_globals->createPlayer(nullptr);
    gone->shutdown();
    queueBackgroundWork(new RecordingWork(&m_journal, "late"), gone);
    EXPECT_EQ(m_journal.snapshot(), (std::vector<std::string>{"cancel late", "delete late"}));
    EXPECT_EQ(m_globals->backgroundWork, nullptr);
    CorePlayer::destroy(gone);
}

} // namespace
} // namespace vello
