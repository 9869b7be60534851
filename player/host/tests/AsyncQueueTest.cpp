// The hand-over from worker threads to the main thread: posting, wakes, budgeted drains,
// closed clients, nested drains, a player's shutdown among others, a worker that never
// finishes, and the teardown of a player after an out-of-memory abort.
#include "GlobalsTestSupport.h"

#include "player/host/ASyncManager.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerEntry.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vello;
using Gelmo::GCHeap;

namespace {

std::atomic<int> g_messagesDeleted{0};

class TestClient;

// What an owner object heard.
struct RecordingTarget final : ASyncCloseTarget {
    void close() override { ++closes; }
    void playerGone(int) override { ++gone; }
    int closes = 0;
    int gone = 0;
};

struct TestMessage final : NetworkASyncMessage<TestMessage, TestClient> {
    explicit TestMessage(int value)
        : sequence(value)
    {
    }
    ~TestMessage() override { g_messagesDeleted.fetch_add(1); }
    int sequence;
};

// Deliveries, in order, as (client id, sequence); main thread only.
std::vector<std::pair<int32_t, int>> g_delivered;

class TestClient final : public NetworkASync {
public:
    TestClient(ASyncManager& manager, CorePlayer* player, RecordingTarget* target = nullptr)
        : NetworkASync(manager, player)
        , m_target(target)
    {
    }
    ~TestClient() override { ++destroyed; }
    ASyncCloseTarget* closeTarget() override { return m_target; }
    void onClosed() override { ++closedNotices; }
    void abortWork() override { ++aborts; }
    void waitForWork(int32_t left, int32_t whole) override
    {
        lastWaitLeft = left;
        lastWaitWhole = whole;
    }
    void handleMessage(TestMessage& message)
    {
        g_delivered.emplace_back(clientId, message.sequence);
        if (onDeliver)
            onDeliver(message);
    }

    std::function<void(TestMessage&)> onDeliver;
    int closedNotices = 0;
    int aborts = 0;
    int32_t lastWaitLeft = -1;
    int32_t lastWaitWhole = -1;
    static inline int destroyed = 0;

private:
    RecordingTarget* m_target;
};

// A fresh heap, a collector, two bare players and a queue whose wake is recorded.
class AsyncQueueTest : public ::testing::Test {
protected:
    AsyncQueueTest()
    {
        if (GCHeap::instance())
            GCHeap::destroy();
        EXPECT_TRUE(GCHeap::create({}));
        m_gc = std::make_unique<Gelmo::GC>(GCHeap::instance(), 3);
        m_first = std::make_unique<CorePlayer>(m_gc.get());
        m_second = std::make_unique<CorePlayer>(m_gc.get());
        m_queue = std::make_unique<ASyncManager>(nullptr);
        m_queue->setWake([this](NetworkASync&) { m_wakes.fetch_add(1); });
        g_delivered.clear();
        g_messagesDeleted = 0;
        TestClient::destroyed = 0;
    }
    ~AsyncQueueTest() override
    {
        for (TestClient* client : {m_a, m_b, m_c}) {
            if (client)
                client->closed = true;
        }
        m_queue->reapClients(nullptr);
        m_queue.reset();
        m_first.reset();
        m_second.reset();
        m_gc.reset();
        GCHeap::destroy();
    }

    TestClient* client(CorePlayer* player, RecordingTarget* target = nullptr)
    {
        return new TestClient(*m_queue, player, target);
    }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<CorePlayer> m_first;
    std::unique_ptr<CorePlayer> m_second;
    std::unique_ptr<ASyncManager> m_queue;
    std::atomic<int> m_wakes{0};
    TestClient* m_a = nullptr;
    TestClient* m_b = nullptr;
    TestClient* m_c = nullptr;
};

TEST_F(AsyncQueueTest, WorkersPostToSeveralClientsWhileTheMainThreadDrainsOneAtATime)
{
    constexpr int kWorkers = 4;
    constexpr int kMessages = 500;
    m_a = client(m_first.get());
    m_b = client(m_first.get());
    m_c = client(m_second.get());
    TestClient* const clients[] = {m_a, m_b, m_c};
    std::atomic<int> running{kWorkers};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kMessages; ++i)
                clients[(w + i) % 3]->postMessage(new TestMessage(w * kMessages + i));
            running.fetch_sub(1);
        });
    }
    size_t drains = 0;
    while (running.load() > 0 || m_queue->queuedCount() > 0) {
        const size_t before = g_delivered.size();
        m_queue->processMessages(0);
        EXPECT_LE(g_delivered.size() - before, 1u) << "a budget of 0 delivers one message a drain";
        drains += g_delivered.size() - before;
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(drains, size_t(kWorkers * kMessages));
    ASSERT_EQ(g_delivered.size(), size_t(kWorkers * kMessages)) << "nothing lost";
    EXPECT_EQ(g_messagesDeleted.load(), kWorkers * kMessages);
    // Each worker's messages to one client arrive in the order it posted them.
    std::map<std::pair<int32_t, int>, int> lastOf;
    for (const auto& [id, sequence] : g_delivered) {
        const std::pair<int32_t, int> stream{id, sequence / kMessages};
        auto found = lastOf.find(stream);
        if (found != lastOf.end()) {
            EXPECT_LT(found->second, sequence);
        }
        lastOf[stream] = sequence;
    }
    EXPECT_GE(m_wakes.load(), 1);
}

TEST_F(AsyncQueueTest, WakesOnlyFromEmptyAndWhenADrainStopsOnItsBudget)
{
    m_a = client(m_first.get());
    m_a->postMessage(new TestMessage(1));
    m_a->postMessage(new TestMessage(2));
    EXPECT_EQ(m_wakes.load(), 1) << "two posts in a row wake once";
    m_queue->processMessages(0);
    EXPECT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(m_wakes.load(), 2) << "a drain that stops with messages left wakes again";
    m_queue->processMessages(0);
    EXPECT_EQ(g_delivered.size(), 2u);
    EXPECT_EQ(m_wakes.load(), 2) << "a drain that empties the queue does not";
    m_queue->processMessages(1000);
    EXPECT_EQ(m_wakes.load(), 2);

    // A tick in progress holds the platform's drains back, not the tick's own.
    m_a->postMessage(new TestMessage(3));
    m_queue->inTickCount = 1;
    m_queue->serviceMessages(1000);
    EXPECT_EQ(g_delivered.size(), 2u);
    m_queue->serviceMessagesInTick(1000);
    EXPECT_EQ(g_delivered.size(), 3u);
    m_queue->inTickCount = 0;
}

TEST_F(AsyncQueueTest, ClosedClientsGetNothing)
{
    m_a = client(m_first.get());
    m_b = client(m_first.get());
    m_a->closed = true;
    m_a->postMessage(new TestMessage(1));
    EXPECT_EQ(g_messagesDeleted.load(), 1) << "a post to a closed client deletes the message";
    EXPECT_EQ(m_wakes.load(), 0) << "and wakes nothing";
    EXPECT_EQ(m_queue->findClient(m_a->clientId), nullptr);
    EXPECT_EQ(m_queue->findClosedClient(m_a->clientId), m_a);
    EXPECT_EQ(m_queue->findClient(m_b->clientId), m_b);
    EXPECT_EQ(m_queue->findClosedClient(m_b->clientId), nullptr);

    m_b->postMessage(new TestMessage(2));
    m_b->closed = true;
    m_queue->processMessages(1000);
    EXPECT_TRUE(g_delivered.empty()) << "a client closed after the post gets nothing";
    EXPECT_EQ(g_messagesDeleted.load(), 2);
    EXPECT_EQ(m_queue->queuedCount(), 0u);
}

TEST_F(AsyncQueueTest, ADrainInsideADeliveryReturnsAtOnce)
{
    m_a = client(m_first.get());
    size_t queuedInside = 0;
    m_a->onDeliver = [&](TestMessage& message) {
        if (message.sequence != 1)
            return;
        m_queue->processMessages(1000);
        queuedInside = m_queue->queuedCount();
    };
    m_a->postMessage(new TestMessage(1));
    m_a->postMessage(new TestMessage(2));
    m_queue->processMessages(1000);
    EXPECT_EQ(queuedInside, 1u);
    EXPECT_EQ(g_delivered, (std::vector<std::pair<int32_t, int>>{{m_a->clientId, 1}, {m_a->clientId, 2}}));
}

TEST_F(AsyncQueueTest, AShutdownKeepsAnotherPlayersMessagesInOrder)
{
    RecordingTarget targetA;
    m_a = client(m_first.get(), &targetA);
    m_c = client(m_second.get());
    const int32_t idA = m_a->clientId;
    m_a->postMessage(new TestMessage(1));
    m_c->postMessage(new TestMessage(2));
    m_a->postMessage(new TestMessage(3));
    m_c->postMessage(new TestMessage(4));
    m_c->postMessage(new TestMessage(5));
    m_queue->shutdownPlayer(m_first.get());
    EXPECT_EQ(targetA.closes, 1);
    EXPECT_EQ(TestClient::destroyed, 1) << "the closed idle client is reaped";
    m_a = nullptr;
    EXPECT_EQ(m_queue->findClosedClient(idA), nullptr);
    EXPECT_EQ(g_messagesDeleted.load(), 2);
    m_queue->processMessages(1000);
    const int32_t idC = m_c->clientId;
    EXPECT_EQ(g_delivered, (std::vector<std::pair<int32_t, int>>{{idC, 2}, {idC, 4}, {idC, 5}}));
}

// Stopped content closes the clients its movie opened, busy or not, once; the clients of
// other movies of the same player go on and get their messages.
TEST_F(AsyncQueueTest, StoppingAMovieClosesOnlyItsOwnClients)
{
    RecordingTarget targetA;
    RecordingTarget targetB;
    m_a = client(m_first.get(), &targetA);
    m_b = client(m_first.get(), &targetB);
    // Two movies told apart by address alone: the link is never followed.
    auto* const stopped = reinterpret_cast<ScriptPlayer*>(uintptr_t(0x1000));
    auto* const other = reinterpret_cast<ScriptPlayer*>(uintptr_t(0x2000));
    m_a->movie = stopped;
    m_b->movie = other;
    m_a->idle = false;
    m_a->postMessage(new TestMessage(1));
    m_b->postMessage(new TestMessage(2));
    m_queue->shutDownClientsOf(stopped);
    m_queue->shutDownClientsOf(stopped);
    EXPECT_EQ(m_a->aborts, 1) << "its worker is told to stop";
    EXPECT_EQ(targetA.closes, 1) << "once";
    EXPECT_EQ(m_a->closedNotices, 1);
    EXPECT_TRUE(m_a->closed.load());
    EXPECT_EQ(targetB.closes, 0);
    EXPECT_FALSE(m_b->closed.load());
    m_queue->processMessages(1000);
    EXPECT_EQ(g_delivered, (std::vector<std::pair<int32_t, int>>{{m_b->clientId, 2}}));
    m_a->idle = true;
}

TEST_F(AsyncQueueTest, ReapingTellsTheOwnersOfAGoingPlayer)
{
    RecordingTarget target;
    m_a = client(m_first.get(), &target);
    m_first->timers().m_quitRequested = true;
    m_queue->reapClients(m_second.get());
    EXPECT_EQ(target.gone, 1);
    EXPECT_EQ(TestClient::destroyed, 0);
    m_first->timers().m_quitRequested = false;
}

TEST_F(AsyncQueueTest, TheRunLoopWakeDrainsOnTheMainThread)
{
    platform::RunLoop& loop = platform::RunLoop::main();
    ASSERT_TRUE(loop.isLoopThread());
    m_queue->setWake(nullptr);
    m_a = client(m_first.get());
    std::thread([this] {
        m_a->postMessage(new TestMessage(1));
        m_a->postMessage(new TestMessage(2));
    }).join();
    loop.runOneTurn();
    EXPECT_EQ(g_delivered.size(), 2u);
    m_a->postMessage(new TestMessage(3));
    loop.runOneTurn();
    EXPECT_EQ(g_delivered.size(), 3u);
}

// A player that counts its destructions and closes its clients as a player of the
// globals does at its shutdown.
class CountingPlayer final : public CorePlayer {
public:
    CountingPlayer(Gelmo::GC* gc, ASyncManager& queue)
        : CorePlayer(gc)
        , m_queue(queue)
    {
    }
    ~CountingPlayer() override
    {
        ++destroyed;
        m_queue.shutdownPlayer(this);
    }
    static inline int destroyed = 0;

private:
    ASyncManager& m_queue;
};

// After an abort the heap stays aborted for every player: this one stands alone.
TEST(AsyncQueueAbortTest, APlayerLeftByAnAbortIsDestroyedByTheDrainOnce)
{
    if (GCHeap::instance())
        GCHeap::destroy();
    ASSERT_TRUE(GCHeap::create({}));
    auto gc = std::make_unique<Gelmo::GC>(GCHeap::instance(), 3);
    {
        ASyncManager queue(nullptr);
        int wakes = 0;
        queue.setWake([&](NetworkASync&) { ++wakes; });
        g_delivered.clear();
        g_messagesDeleted = 0;
        CountingPlayer::destroyed = 0;
        auto* player = new CountingPlayer(gc.get(), queue);
        TestClient* client = new TestClient(queue, player);
        // Take the heap's last page under its limit away and ask for more.
        EXPECT_FALSE(runPlayerEntry(player, [&] {
            GCHeap* heap = GCHeap::instance();
            heap->setHardLimit(heap->usedPages());
            gc->alloc(4 * GCHeap::kBlockSize);
        }));
        ASSERT_EQ(GCHeap::instance()->status(), Gelmo::MemoryStatus::Aborted);
        GCHeap::instance()->setHardLimit(0);
        client->postMessage(new TestMessage(1));
        client->postMessage(new TestMessage(2));
        queue.processMessages(1000);
        EXPECT_EQ(CountingPlayer::destroyed, 1);
        EXPECT_TRUE(g_delivered.empty());
        EXPECT_EQ(g_messagesDeleted.load(), 2) << "the player's shutdown dropped what was left";
        queue.processMessages(1000);
        EXPECT_EQ(CountingPlayer::destroyed, 1);
        EXPECT_EQ(queue.queuedCount(), 0u);
    }
    gc.reset();
    GCHeap::destroy();
}

// The shutdown's wait, with the globals' log.
class AsyncQueueGlobalsTest : public test::GlobalsTest {};

TEST_F(AsyncQueueGlobalsTest, AWorkerThatNeverFinishesIsAbandonedAtTheLimit)
{
    CTGlobals& globals = buildWith("EnableFileLogging 4\n", {});
    ASyncManager* queue = globals.asyncManager;
    ASSERT_NE(queue, nullptr);
    queue->setShutdownWaitMs(60);
    Gelmo::GC gc(GCHeap::instance(), 3);
    {
        CorePlayer player(&gc);
        RecordingTarget target;
        auto* busy = new TestClient(*queue, &player, &target);
        busy->idle = false;
        TestClient::destroyed = 0;
        queue->shutdownPlayer(&player);
        EXPECT_EQ(busy->aborts, 1);
        EXPECT_TRUE(busy->closed.load());
        EXPECT_EQ(busy->player, nullptr) << "abandoned to its worker";
        EXPECT_EQ(target.closes, 1);
        EXPECT_EQ(busy->closedNotices, 1);
        EXPECT_GT(busy->lastWaitLeft, 0);
        EXPECT_EQ(busy->lastWaitWhole, ASyncManager::kShutdownWaitMs);
        EXPECT_EQ(TestClient::destroyed, 0);
        const std::optional<std::string> log = fileContents(logs() / CoreGlobals::logFileName(ASyncManager::kLogCategory));
        ASSERT_TRUE(log.has_value());
        EXPECT_NE(log->find("did not finish"), std::string::npos);

        // Once its worker ends, any reaping deletes it.
        busy->idle = true;
        queue->reapClients(nullptr);
        EXPECT_EQ(TestClient::destroyed, 1);
    }
    globals.release();
}

} // namespace

namespace {

// An owner and a transport that log what the sweeps ask of them, with the lock state
// seen at the time (a worker's post takes the lock: a call under it would block one).
struct SweepLog {
    std::vector<std::string> calls;
};

struct LoggingOwner final : ASyncOwner {
    LoggingOwner(SweepLog& log, std::string name, SObject* display, bool keepRunning = true)
        : m_log(log)
        , m_name(std::move(name))
        , m_display(display)
        , m_keepRunning(keepRunning)
    {
    }
    SObject* displayObject() override { return m_display; }
    bool keepRunningFor(CorePlayer*, NetworkASync*) override { return m_keepRunning; }
    void cancel() override { m_log.calls.push_back("cancel " + m_name); }

    SweepLog& m_log;
    std::string m_name;
    SObject* m_display;
    bool m_keepRunning;
};

struct LoggingTransport final : ASyncTransport {
    LoggingTransport(SweepLog& log, std::string name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    void abort(int32_t status, int32_t detail, int32_t reason) override
    {
        m_log.calls.push_back("abort " + m_name + " " + std::to_string(status) + "," + std::to_string(detail) + ","
                              + std::to_string(reason));
    }
    SweepLog& m_log;
    std::string m_name;
};

class SweptClient final : public NetworkASync {
public:
    SweptClient(ASyncManager& manager, CorePlayer* player, ASyncOwner* owner, ASyncTransport* transport)
        : NetworkASync(manager, player)
        , m_owner(owner)
        , m_transport(transport)
    {
    }
    ASyncCloseTarget* closeTarget() override { return nullptr; }
    ASyncOwner* asyncOwner() override { return m_owner; }
    ASyncTransport* asyncTransport() override { return m_transport; }
    void shutdownNotice() override { closedWhenNoticed = closed.load(); ++notices; }

    ASyncOwner* m_owner;
    ASyncTransport* m_transport;
    int notices = 0;
    bool closedWhenNoticed = false;
};

} // namespace

// The sweeps over the client list: by display object, by client id, the per-frame test
// of each owner, and the close of every client at the globals' shutdown.
TEST_F(AsyncQueueTest, SweepsCancelOwnersAbortTransportsAndCloseEveryClient)
{
    SweepLog log;
    auto* const displayA = reinterpret_cast<SObject*>(uintptr_t(0x1000));
    auto* const displayB = reinterpret_cast<SObject*>(uintptr_t(0x2000));
    LoggingOwner ownerA(log, "a", displayA);
    LoggingOwner ownerB(log, "b", displayB, false);
    LoggingOwner ownerA2(log, "a2", displayA);
    LoggingOwner ownerN(log, "n", nullptr);
    LoggingTransport transportC(log, "c");
    std::vector<std::unique_ptr<SweptClient>> clients;
    const auto add = [&](CorePlayer* player, ASyncOwner* owner, ASyncTransport* transport) {
        clients.push_back(std::make_unique<SweptClient>(*m_queue, player, owner, transport));
        return clients.back().get();
    };
    SweptClient* const a = add(m_first.get(), &ownerA, nullptr);
    SweptClient* const b = add(m_first.get(), &ownerB, nullptr);
    SweptClient* const c = add(m_second.get(), nullptr, &transportC);
    add(m_first.get(), &ownerA2, nullptr);
    add(m_first.get(), &ownerN, nullptr);

    // By display object: both owners of A, newest first; the transport is left alone.
    m_queue->cancelClientsOf(displayA);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"cancel a2", "cancel a"}));
    // An owner without a display object yet is nobody's: a null target matches nothing.
    log.calls.clear();
    m_queue->cancelClientsOf(static_cast<SObject*>(nullptr));
    EXPECT_TRUE(log.calls.empty());

    // By id: the target is the id offset by 0x80000000 in unsigned arithmetic; an
    // ownerless client's transport is aborted, an owner is cancelled.
    log.calls.clear();
    EXPECT_EQ(ASyncManager::clientIdTarget(5), uintptr_t(0x80000005u));
    m_queue->cancelClientsOf(ASyncManager::clientIdTarget(c->clientId), true);
    m_queue->cancelClientsOf(ASyncManager::clientIdTarget(b->clientId), true);
    m_queue->cancelClientsOf(ASyncManager::clientIdTarget(b->clientId), false);
    m_queue->cancelClientsOf(uintptr_t(uint32_t(c->clientId)), true);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"abort c 0,0,-1", "cancel b"}));

    // Per frame: only the first player's owner that need not keep running.
    log.calls.clear();
    m_queue->pollClientsOfPlayer(m_first.get());
    m_queue->pollClientsOfPlayer(m_second.get());
    EXPECT_EQ(log.calls, (std::vector<std::string>{"cancel b"}));

    m_queue->closeAllClients();
    for (const auto& client : clients) {
        EXPECT_TRUE(client->closed.load());
        EXPECT_EQ(client->notices, 1);
        EXPECT_TRUE(client->closedWhenNoticed);
    }
    EXPECT_TRUE(a->closed.load());
    m_queue->reapClients(nullptr);
    for (auto& client : clients)
        client.release(); // reaped: the manager deleted them
}

// An owner's cancel may post to (or look up) the manager from another thread, which takes
// the lock (a URL stream's cancel waits for its transfer, whose worker may be posting):
// the sweep by target and the per-frame sweep make their calls after leaving it.
TEST_F(AsyncQueueTest, CancelByTargetCallsOwnersOutsideTheLock)
{
    struct ThreadedOwner final : ASyncOwner {
        explicit ThreadedOwner(ASyncManager& manager)
            : m_manager(manager)
        {
        }
        SObject* displayObject() override { return reinterpret_cast<SObject*>(uintptr_t(0x3000)); }
        bool keepRunningFor(CorePlayer*, NetworkASync*) override { return false; }
        void cancel() override
        {
            std::thread other([this] { m_manager.newClientId(); });
            other.join();
            ++cancelled;
        }
        ASyncManager& m_manager;
        int cancelled = 0;
    } owner(*m_queue);
    auto* const swept = new SweptClient(*m_queue, m_first.get(), &owner, nullptr);
    m_queue->cancelClientsOf(owner.displayObject());
    EXPECT_EQ(owner.cancelled, 1);
    m_queue->pollClientsOfPlayer(m_first.get());
    EXPECT_EQ(owner.cancelled, 2);
    swept->closed = true;
    m_queue->reapClients(nullptr);
}
