// The SQL work manager and the operation base over an in-memory database and test
// operations, with a test connection and statement answering the receivers: a cancel
// reaches every operation queued before it and is confirmed once after their
// completions; an idle worker is woken for it; a seen cancel stays; the idle shut-down
// keeps the database while a stop closes it; pages arrive in posting order before the
// completion, each in the code context of its object; a stop's abandon waits for engine
// work under way and the operation then reports nothing; the engine's failure details.
#include "storage/sql/BackgroundSQLOperation.h"
#include "storage/sql/BackgroundSQLWorkManager.h"

#include "player/core/ArrayList.h"
#include "testsupport/PlayerApiTest.h"

#include "testsupport/Eventually.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ovrik::test {
namespace {

// Receiver calls, in order, from whichever thread makes them.
struct CallLog {
    std::mutex lock;
    std::vector<std::string> calls;
    void add(std::string call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
};

class TestConnection final : public Gelmo::RCObject, public SQLConnectionReceiver {
public:
    TestConnection(PlayerToplevel* toplevel, CodeContext* context, CallLog* log)
        : m_toplevel(toplevel)
        , m_context(context)
        , m_log(log)
    {
    }
    Gelmo::RCObject* connectionObject() override { return this; }
    PlayerToplevel* toplevel() override { return m_toplevel; }
    CodeContext* codeContext() override { return m_context; }
    SQLHandleSlot* databaseSlot() override { return &db; }
    void setRunningOperation(BackgroundSQLOperation* operation) override { runningOperation.store(operation); }
    void appendSchemaRows(vello::ArrayList* page, const char* databaseName, bool final) override
    {
        m_log->add("schema " + std::to_string(page->size()) + " " + databaseName + (final ? " final" : ""));
        inContext = m_toplevel->core()->currentCodeContext() == m_context;
    }
    void deliverUpdateMessage(int32_t action, double rowID, const char* table, const char* database) override
    {
        m_log->add("update " + std::to_string(action) + " " + std::to_string(int(rowID)) + " " + table + " " +
                   database);
    }
    void deliverCancel(Gelmo::RCObject* responder) override
    {
        m_log->add(std::string("cancel") + (responder ? " with responder" : ""));
    }
    void appendSchemaRow(SQLSchemaRow*, const char*) override {}
    void dispatchSQLSuccess(const char*, Gelmo::RCObject*) override {}
    void dispatchSQLError(const SQLFailure&, Gelmo::RCObject*) override {}
    void deliverSchemaCompletion(const SQLFailure&, Gelmo::RCObject*) override {}
    void clearClosePending() override {}
    void finalizeAllStatements() override { m_log->add("finalize"); }
    void rollbackIfInTransaction() override { m_log->add("rollback"); }

    SQLHandleSlot db = nullptr;
    std::atomic<BackgroundSQLOperation*> runningOperation{nullptr};
    bool inContext = false;

private:
    PlayerToplevel* m_toplevel;
    CodeContext* m_context;
    CallLog* m_log;
};

class TestStatement final : public Gelmo::RCObject, public SQLStatementReceiver {
public:
    TestStatement(PlayerToplevel* toplevel, CodeContext* context, CallLog* log)
        : m_toplevel(toplevel)
        , m_context(context)
        , m_log(log)
    {
    }
    Gelmo::RCObject* statementObject() override { return this; }
    PlayerToplevel* toplevel() override { return m_toplevel; }
    CodeContext* codeContext() override { return m_context; }
    SQLStatementState& statementState() override { return state; }
    void setRunningOperation(BackgroundSQLOperation*) override {}
    void appendRow(SQLRow*) override {}
    void deliverStatementResult(int32_t, double, double, Gelmo::RCObject*) override {}
    void dispatchStatementError(const SQLFailure&, Gelmo::RCObject*) override {}
    void appendRows(vello::ArrayList* page) override
    {
        m_log->add("rows " + std::to_string(reinterpret_cast<intptr_t>(page->get(0))));
        inContext = m_toplevel->core()->currentCodeContext() == m_context;
        if (throwOnRows)
            throw std::runtime_error("rows refused");
    }

    SQLStatementState state;
    bool inContext = false;
    bool throwOnRows = false;

private:
    PlayerToplevel* m_toplevel;
    CodeContext* m_context;
    CallLog* m_log;
};

// A page whose one element is its number.
std::unique_ptr<vello::ArrayList> page(intptr_t number)
{
    auto rows = std::make_unique<vello::ArrayList>();
    rows->add(reinterpret_cast<void*>(number));
    return rows;
}

// An operation whose engine work runs `work` (given the operation) and whose report is
// logged with its name.
class TestOperation final : public BackgroundSQLOperation {
public:
    using Work = std::function<void(TestOperation&, SQLHandleSlot*)>;

    TestOperation(TestConnection* connection, std::string name, CallLog* log, Work work = {})
        : BackgroundSQLOperation(connection, nullptr, true)
        , m_name(std::move(name))
        , m_log(log)
        , m_work(std::move(work))
    {
    }
    void execute(SQLHandleSlot* database) override
    {
        m_log->add("execute " + m_name + (database && *database ? " with database" : ""));
        if (m_work)
            m_work(*this, database);
    }
    void dispatchResult() override { m_log->add("dispatch " + m_name); }

private:
    std::string m_name;
    CallLog* m_log;
    Work m_work;
};

using testsupport::eventually;

class BackgroundSQLWorkTest : public PlayerApiTest {
protected:
    BackgroundSQLWorkTest()
    {
        queue().setWake([](vello::NetworkASync&) {});
        connection = new (gc()) TestConnection(toplevel, movieContext, &log);
        connection->incrementRef();
        statement = new (gc()) TestStatement(toplevel, movieContext, &log);
        statement->incrementRef();
    }
    ~BackgroundSQLWorkTest() override
    {
        for (BackgroundSQLWorkManager* manager : managers) {
            if (!manager->closed.load())
                manager->shutdown();
            manager->stop();
        }
        queue().processMessages(1000);
        queue().reapClients(&player);
        if (connection->db)
            sqlite3_close(connection->db);
        connection->decrementRef();
        statement->decrementRef();
    }

    vello::ASyncManager& queue() { return player.messageManager(); }
    void deliver() { queue().processMessages(1000); }
    bool messagesQueued(size_t count) { return eventually([&] { return queue().queuedCount() >= count; }); }

    BackgroundSQLWorkManager* newManager()
    {
        auto* manager = new BackgroundSQLWorkManager(queue(), &player);
        manager->setIdleTimeoutMsForTesting(vello::BackgroundWorkManager::kNoIdleTimeout);
        manager->startThread();
        managers.push_back(manager);
        return manager;
    }
    // Made while the movie's code runs, as the natives make them.
    TestOperation* newOperation(const std::string& name, TestOperation::Work work = {})
    {
        TestOperation* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = new TestOperation(connection, name, &log, std::move(work)); }), nullptr);
        return made;
    }
    void submit(BackgroundSQLWorkManager* manager, TestOperation* operation)
    {
        operation->manager = manager;
        manager->queueWork(operation);
    }
    sqlite3* openMemoryDatabase()
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        return db;
    }

    CallLog log;
    TestConnection* connection = nullptr;
    TestStatement* statement = nullptr;
    std::vector<BackgroundSQLWorkManager*> managers;
};

TEST_F(BackgroundSQLWorkTest, ACancelReachesTheQueuedOperationsAndIsConfirmedOnceAfterTheirCompletions)
{
    BackgroundSQLWorkManager* manager = newManager();
    std::atomic<bool> latch{false};
    std::atomic<bool> firstSaw{false};
    std::atomic<bool> secondSaw{false};
    submit(manager, newOperation("a", [&](TestOperation& operation, SQLHandleSlot*) {
               while (!latch.load())
                   std::this_thread::sleep_for(std::chrono::milliseconds(1));
               firstSaw.store(operation.isCancelled());
           }));
    submit(manager, newOperation("b", [&](TestOperation& operation, SQLHandleSlot*) {
               secondSaw.store(operation.isCancelled());
           }));
    ASSERT_TRUE(eventually([&] { return connection->runningOperation.load() != nullptr; }));
    manager->requestCancel(connection, nullptr);
    manager->requestCancel(connection, nullptr);
    latch.store(true);
    ASSERT_TRUE(messagesQueued(3));
    deliver();
    EXPECT_TRUE(firstSaw.load());
    EXPECT_TRUE(secondSaw.load());
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"execute a", "execute b", "finalize", "rollback",
                                                        "dispatch a", "dispatch b", "cancel"}));
    EXPECT_FALSE(manager->isCancelRequested());
    EXPECT_EQ(connection->runningOperation.load(), nullptr);
}

TEST_F(BackgroundSQLWorkTest, ACancelOnAnIdleWorkerWakesItAndIsConfirmedAtOnce)
{
    BackgroundSQLWorkManager* manager = newManager();
    ASSERT_TRUE(eventually([&] { return manager->isQueueEmpty(); }));
    Gelmo::RCObject* responder = statement;
    manager->requestCancel(connection, responder);
    ASSERT_TRUE(messagesQueued(1));
    deliver();
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"finalize", "rollback", "cancel with responder"}));
}

TEST_F(BackgroundSQLWorkTest, AnOperationThatSawTheCancelStaysCancelled)
{
    BackgroundSQLWorkManager* manager = newManager();
    std::unique_ptr<TestOperation> seen(newOperation("seen"));
    seen->manager = manager;
    EXPECT_FALSE(seen->isCancelled());
    manager->requestCancel(connection, nullptr);
    EXPECT_TRUE(seen->isCancelled());
    ASSERT_TRUE(messagesQueued(1));
    deliver();
    EXPECT_FALSE(manager->isCancelRequested());
    EXPECT_TRUE(seen->isCancelled()) << "once seen, for good";
    std::unique_ptr<TestOperation> later(newOperation("later"));
    later->manager = manager;
    EXPECT_FALSE(later->isCancelled());
    std::unique_ptr<TestOperation> synchronous(newOperation("synchronous"));
    synchronous->synchronous = true;
    EXPECT_FALSE(synchronous->isCancelled()) << "no manager, no cancel";
}

TEST_F(BackgroundSQLWorkTest, TheIdleShutdownKeepsTheDatabaseOpenAndAStopClosesIt)
{
    sqlite3* db = openMemoryDatabase();
    connection->db = db;
    BackgroundSQLWorkManager* idle = newManager();
    idle->setDatabase(db);
    idle->shutdown();
    EXPECT_TRUE(idle->closed.load());
    EXPECT_EQ(idle->cancelMonitor().database, db) << "the handle is put back";
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK) << "still open";
    // The connection's next operation makes a new manager, which starts without it.
    idle->setDatabase(nullptr);

    BackgroundSQLWorkManager* next = newManager();
    submit(next, newOperation("on the next worker"));
    ASSERT_TRUE(messagesQueued(1));
    next->setDatabase(db);
    next->stop();
    connection->db = nullptr;
    EXPECT_EQ(next->cancelMonitor().database, nullptr) << "closed by the stop";
    EXPECT_TRUE(next->idle.load()) << "the stop waited for the worker";
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"execute on the next worker with database"}));
}

TEST_F(BackgroundSQLWorkTest, PagesPostedBeforeTheCompletionArriveInPostingOrderInTheirCodeContext)
{
    BackgroundSQLWorkManager* manager = newManager();
    submit(manager, newOperation("query", [&](TestOperation&, SQLHandleSlot*) {
               for (intptr_t i = 1; i <= 3; ++i)
                   manager->postMessage(new BackgroundSQLWorkManager::DataResultMessage(statement, page(i)));
               manager->postMessage(
                   new BackgroundSQLWorkManager::SchemaResultMessage(connection, page(4), "main", true));
               std::string table = "t";
               manager->postMessage(new BackgroundSQLWorkManager::UpdateMessage(connection, 18, 5, table.c_str(), "main"));
               table = "overwritten";
           }));
    ASSERT_TRUE(messagesQueued(6));
    MethodFrame* const before = core.currentMethodFrame();
    deliver();
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"execute query", "rows 1", "rows 2", "rows 3",
                                                        "schema 1 main final", "update 18 5 t main",
                                                        "dispatch query"}));
    EXPECT_TRUE(statement->inContext);
    EXPECT_TRUE(connection->inContext);
    EXPECT_EQ(core.currentMethodFrame(), before);

    // A receiver that throws leaves the frame chain as it found it.
    statement->throwOnRows = true;
    BackgroundSQLWorkManager::DataResultMessage refused(statement, page(9));
    EXPECT_THROW(refused.deliverRows(), std::runtime_error);
    EXPECT_EQ(core.currentMethodFrame(), before);
}

TEST_F(BackgroundSQLWorkTest, AStopsAbandonWaitsForTheRunningExecuteAndTheOperationReportsNothing)
{
    BackgroundSQLWorkManager* manager = newManager();
    std::atomic<bool> latch{false};
    std::atomic<bool> executeDone{false};
    submit(manager, newOperation("held", [&](TestOperation&, SQLHandleSlot*) {
               while (!latch.load())
                   std::this_thread::sleep_for(std::chrono::milliseconds(1));
               std::this_thread::sleep_for(std::chrono::milliseconds(20));
               executeDone.store(true);
           }));
    submit(manager, newOperation("waiting"));
    ASSERT_TRUE(eventually([&] { return connection->runningOperation.load() != nullptr; }));
    std::thread releaser([&] { latch.store(true); });
    manager->stop();
    EXPECT_TRUE(executeDone.load()) << "the abandon waited for the engine work";
    releaser.join();
    deliver();
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"execute held"})) << "nothing reported";
    EXPECT_EQ(connection->runningOperation.load(), nullptr);
}

TEST_F(BackgroundSQLWorkTest, ASynchronousOperationRunsOnTheCallingThreadWithTheCodesVersion)
{
    std::unique_ptr<TestOperation> operation(newOperation("now"));
    EXPECT_EQ(operation->swfVersion, 10);
    operation->synchronous = true;
    operation->runSynchronously();
    operation->completeSynchronously();
    EXPECT_FALSE(operation->hasConnection());
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"execute now", "dispatch now"}));
}

TEST_F(BackgroundSQLWorkTest, EngineDetailsAreCopiedOnlyForAFailureWithAHandle)
{
    sqlite3* db = openMemoryDatabase();
    const int failure = sqlite3_exec(db, "SELECT * FROM missing", nullptr, nullptr, nullptr);
    ASSERT_EQ(failure, SQLITE_ERROR);
    struct Case {
        const char* name;
        sqlite3* handle;
        bool collect;
        int32_t code;
        bool copied;
    };
    const Case cases[] = {
        {"no handle", nullptr, true, failure, false},   {"details off", db, false, failure, false},
        {"success", db, true, 0, false},                {"row", db, true, 100, false},
        {"done", db, true, 101, false},                 {"failure", db, true, failure, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TestOperation> operation(newOperation(c.name));
        operation->collectDetails = c.collect;
        operation->detailID = 7;
        operation->setDetails("before");
        operation->collectEngineDetails(c.handle, c.code);
        if (c.copied) {
            // The engine's message in the form scripts see, its name an argument.
            EXPECT_EQ(operation->detailID, 2013) << c.name;
            EXPECT_EQ(operation->details(), std::optional<std::string>("no such table: 'missing'")) << c.name;
            EXPECT_EQ(operation->detailArguments(), std::optional<std::vector<std::string>>({"missing"})) << c.name;
        } else {
            EXPECT_EQ(operation->detailID, 7) << c.name;
            EXPECT_EQ(operation->details(), std::optional<std::string>("before")) << c.name;
            EXPECT_FALSE(operation->detailArguments().has_value()) << c.name;
        }
    }
    std::unique_ptr<TestOperation> operation(newOperation("arguments"));
    operation->addDetailArgument("first");
    operation->addDetailArgument("second");
    operation->setDetails(nullptr);
    EXPECT_FALSE(operation->details().has_value());
    EXPECT_EQ(operation->detailArguments(), (std::optional<std::vector<std::string>>({"first", "second"})));
    sqlite3_close(db);
}

} // namespace
} // namespace ovrik::test
