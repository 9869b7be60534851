// The database natives end to end, as application code uses them: connections and
// statements of the compiled classes over real database files in the test's folder. Each
// end-to-end case runs on a synchronous and on an asynchronous connection; every report
// (event, responder call, thrown error, console line) is recorded as a line of text.
#include "api/filesystem/tests/FileApiTest.h"

#include "api/data/SQLConnectionObject.h"
#include "api/data/SQLReports.h"
#include "api/data/SQLSchemaObjects.h"
#include "api/data/SQLStatementObject.h"
#include "api/net/ResponderObject.h"
#include "storage/sql/SQLErrorDetails.h"
#include "storage/sql/SQLRows.h"

#include "player/script3/PlayerAvmCore.h"
#include "testsupport/Eventually.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/ExceptionRecord.h"

#include "memory/GC.h"
#include "memory/GCRoot.h"

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace mid = pg::mid;

// The parameter of the end-to-end cases: the connection opened with openAsync().
class SQLNativesTest : public FileApiTest, public ::testing::WithParamInterface<bool> {
protected:
    SQLNativesTest()
    {
        player.messageManager().setWake([](vello::NetworkASync&) {});
        core.setTraceOutput(&trace);
        fs::create_directories(m_root / "db");
    }
    ~SQLNativesTest() override
    {
        core.setTraceOutput(nullptr);
        player.messageManager().shutdownPlayer(&player);
        player.messageManager().processMessages(100000);
        player.messageManager().reapClients(&player);
    }

    bool async() const { return GetParam(); }
    std::string path(const char* name) const { return (m_root / "db" / name).string(); }
    Atom text(const char* value) { return stringAtom(core.newStringUTF8(value)); }
    Atom property(Atom object, const char* name) { return toplevel->getPublicProperty(object, str(name)); }
    std::string read(Atom object, const char* name) { return textOf(property(object, name)); }

    // Runs `body` as the application's code; what it threw, as FileApiTest names it.
    std::string inApp(const std::function<void()>& body)
    {
        ExceptionRecord* thrown = core.callInFrame(application, body);
        if (!thrown)
            return "";
        const Atom error = thrown->atom();
        if (isObject(error) && toplevel->isInstanceOfPlayerClass(error, pg::cid::SQLError))
            return "thrown " + errorText(error);
        return raised(thrown);
    }
    Atom call(ScriptObject* target, uint32_t method, std::vector<Atom> args = {})
    {
        return callMethod(method, target, std::move(args));
    }

    // "3115 execute 2013 [no such table: 't9'] (t9)".
    std::string errorText(Atom error)
    {
        std::string out = read(error, "errorID") + " " + read(error, "operation") + " " + read(error, "detailID") +
                          " [" + read(error, "details") + "]";
        const Atom arguments = property(error, "detailArguments");
        if (ArrayObject* list = toplevel->asArray(arguments)) {
            out += " (";
            for (uint32_t i = 0; i < list->getLength(); ++i)
                out += (i ? "," : "") + textOf(list->getUintProperty(i));
            out += ")";
        }
        return out;
    }

    // A listener that records each event it gets as a line of `reports`.
    ScriptObject* recorder(const char* name)
    {
        RecordingFunction* made = function(name);
        const std::string label = name;
        recordings.recordings[made].action = [this, label](Atom event) {
            if (isObject(event) && toplevel->isInstanceOfPlayerClass(event, pg::cid::SQLErrorEvent))
                reports.push_back(label + " " + errorText(property(event, "error")));
            else if (isObject(event) && toplevel->isInstanceOfPlayerClass(event, pg::cid::SQLUpdateEvent))
                reports.push_back(label + " " + read(event, "type") + " " + read(event, "table") + " " +
                                  read(event, "rowID"));
            else if (isObject(event) && toplevel->isInstanceOfPlayerClass(event, pg::cid::SQLError))
                reports.push_back(label + " " + errorText(event));
            else if (isObject(event) && toplevel->isInstanceOfPlayerClass(event, pg::cid::Event))
                reports.push_back(label + " " + read(event, "type"));
            else
                reports.push_back(label + " " + (isObject(event) ? "object" : textOf(event)));
        };
        return made;
    }
    // Through the class's addEventListener, which counts the row-change listeners.
    void listen(EventDispatcherObject* target, const char* type)
    {
        const uint32_t method = dynamic_cast<SQLConnectionObject*>(target) ? mid::SQLConnection_addEventListener
                                                                           : mid::EventDispatcher_addEventListener;
        EXPECT_EQ(inApp([&] { call(target, method, {text(type), recorder(type)->atom()}); }), "") << type;
    }
    // How a failure reaches the test on this connection: "error" (the event) or "thrown".
    std::string failed() const { return async() ? "error " : "thrown "; }
    // A Responder whose functions record what they get as "result ..." and "status ...".
    ScriptObject* responder()
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(inApp([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Responder), "oo",
                                                       recorder("result"), recorder("status"));
                  }),
                  "");
        return made;
    }

    // Delivers the worker's messages until `count` reports arrived (at once for a
    // synchronous connection).
    void settle(size_t count)
    {
        EXPECT_TRUE(testsupport::eventually([&] {
            player.messageManager().processMessages(100000);
            return reports.size() >= count;
        })) << "reports: " << reports.size() << " of " << count;
    }
    std::vector<std::string> take() { return std::exchange(reports, {}); }
    // Delivers what arrives in the next few milliseconds.
    void drain()
    {
        testsupport::eventually([&] {
            player.messageManager().processMessages(100000);
            return false;
        }, 30);
    }

    SQLConnectionObject* newConnection(bool listening = true)
    {
        SQLConnectionObject* made = nullptr;
        EXPECT_EQ(inApp([&] {
                      made = static_cast<SQLConnectionObject*>(
                          toplevel->constructObject(toplevel->getPlayerClass(pg::cid::SQLConnection), ""));
                  }),
                  "");
        if (listening) {
            for (const char* type : {"open", "close", "error", "begin", "commit", "rollback", "analyze", "detach",
                                     "attach", "cancel", "schema", "reencrypt"})
                listen(made, type);
        }
        return made;
    }
    // Opens with open() or openAsync() (the test's parameter); what it threw or reported.
    std::vector<std::string> open(SQLConnectionObject* connection, Atom reference, const char* mode = "create",
                                  int32_t pageSize = 1024, ScriptObject* key = nullptr, size_t reportsExpected = 1)
    {
        const Atom keyAtom = key ? key->atom() : nullObjectAtom;
        const std::string thrown = inApp([&] {
            if (async())
                call(connection, mid::SQLConnection_openAsync,
                     {reference, text(mode), nullObjectAtom, falseAtom, makeIntAtom(pageSize), keyAtom});
            else
                call(connection, mid::SQLConnection_open,
                     {reference, text(mode), falseAtom, makeIntAtom(pageSize), keyAtom});
        });
        if (!thrown.empty())
            return {thrown};
        settle(reportsExpected);
        return take();
    }
    SQLConnectionObject* openedMemory()
    {
        SQLConnectionObject* connection = newConnection();
        EXPECT_EQ(open(connection, nullObjectAtom), std::vector<std::string>{"open open"});
        return connection;
    }
    // Runs a connection method and waits for its one report.
    std::vector<std::string> run(ScriptObject* target, uint32_t method, std::vector<Atom> args = {},
                                 size_t reportsExpected = 1)
    {
        const std::string thrown = inApp([&] { call(target, method, args); });
        if (!thrown.empty())
            return {thrown};
        settle(reportsExpected);
        return take();
    }

    SQLStatementObject* statement(SQLConnectionObject* connection, const char* sql)
    {
        SQLStatementObject* made = nullptr;
        EXPECT_EQ(inApp([&] {
                      made = static_cast<SQLStatementObject*>(
                          toplevel->constructObject(toplevel->getPlayerClass(pg::cid::SQLStatement), ""));
                      call(made, mid::SQLStatement_set_sqlConnection, {connection->atom()});
                      call(made, mid::SQLStatement_set_text, {text(sql)});
                  }),
                  "");
        listen(made, "result");
        listen(made, "error");
        return made;
    }
    // Executes and waits for the statement's report; with `parameters`, "name=value"
    // pairs set on the statement's parameters object first.
    std::vector<std::string> execute(SQLStatementObject* target,
                                     std::vector<std::pair<const char*, Atom>> parameters = {},
                                     ScriptObject* withResponder = nullptr)
    {
        const std::string thrown = inApp([&] {
            const Atom params = call(target, mid::SQLStatement_get_parameters);
            for (const auto& [name, value] : parameters)
                toplevel->setPublicProperty(atomPtr<ScriptObject>(params), str(name), value);
            call(target, mid::SQLStatement_execute,
                 {makeIntAtom(-1), withResponder ? withResponder->atom() : nullObjectAtom});
        });
        if (!thrown.empty())
            return {thrown};
        // Update events come first; the result or the failure ends the execution.
        EXPECT_TRUE(testsupport::eventually([&] {
            player.messageManager().processMessages(100000);
            for (const std::string& report : reports) {
                if (report.rfind("result ", 0) == 0 || report.rfind("error ", 0) == 0 ||
                    report.rfind("status ", 0) == 0)
                    return true;
            }
            return false;
        }));
        return take();
    }
    // The rows of the statement's last result, each "name=value ..." over `names`.
    std::vector<std::string> rows(SQLStatementObject* target, std::vector<const char*> names)
    {
        std::vector<std::string> out;
        EXPECT_EQ(inApp([&] {
                      const Atom result = call(target, mid::SQLStatement_getResult);
                      ArrayObject* data = toplevel->asArray(property(result, "data"));
                      if (!data) {
                          out.push_back("data " + read(result, "data"));
                          return;
                      }
                      for (uint32_t i = 0; i < data->getLength(); ++i) {
                          std::string line;
                          for (const char* name : names)
                              line += std::string(line.empty() ? "" : " ") + name + "=" +
                                      read(data->getUintProperty(i), name);
                          out.push_back(line);
                      }
                  }),
                  "");
        return out;
    }
    // Runs a statement on a fresh statement object and answers its report.
    std::vector<std::string> sql(SQLConnectionObject* connection, const char* text)
    {
        return execute(statement(connection, text));
    }

    RecordingTraceOutput trace;
    std::vector<std::string> reports;
};

INSTANTIATE_TEST_SUITE_P(Connections, SQLNativesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Asynchronous" : "Synchronous");
                         });

// ---- Connections.

TEST_P(SQLNativesTest, AFileDatabaseTakesTablesRowsAndUpdateEventsAndCloses)
{
    SQLConnectionObject* connection = newConnection();
    FileObject* file = fileAt(path("one.db"), 0);
    EXPECT_EQ(open(connection, file->atom()), std::vector<std::string>{"open open"});
    EXPECT_TRUE(connection->get_connected());
    EXPECT_EQ(sql(connection, "create table t (id integer primary key, name text, size real)"),
              std::vector<std::string>{"result result"});
    listen(connection, "insert");
    listen(connection, "update");
    SQLStatementObject* insert = statement(connection, "insert into t (name, size) values (:name, :size)");
    EXPECT_EQ(execute(insert, {{":name", text("one")}, {":size", makeIntAtom(3)}}),
              (std::vector<std::string>{"insert insert t 1", "result result"}));
    EXPECT_EQ(execute(insert, {{":name", text("two")}, {":size", makeIntAtom(4)}}),
              (std::vector<std::string>{"insert insert t 2", "result result"}));
    EXPECT_EQ(rows(insert, {"data"}), std::vector<std::string>{"data null"}) << "no rows, no data";
    EXPECT_EQ(connection->internalGetLastInsertRowID(), 2);
    EXPECT_EQ(sql(connection, "update t set size = 5 where id = 2"),
              (std::vector<std::string>{"update update t 2", "result result"}));
    SQLStatementObject* select = statement(connection, "select id, name, size from t order by id");
    EXPECT_EQ(execute(select), std::vector<std::string>{"result result"});
    EXPECT_EQ(rows(select, {"id", "name", "size"}),
              (std::vector<std::string>{"id=1 name=one size=3", "id=2 name=two size=5"}));
    EXPECT_EQ(connection->get_totalChanges(), 3);
    EXPECT_EQ(run(connection, mid::SQLConnection_close), std::vector<std::string>{"close close"});
    EXPECT_FALSE(connection->get_connected());
    EXPECT_TRUE(fs::exists(path("one.db")));
}

TEST_P(SQLNativesTest, OpenWithoutAReferenceOpensAnInMemoryDatabase)
{
    SQLConnectionObject* connection = openedMemory();
    EXPECT_EQ(sql(connection, "create table m (a)"), std::vector<std::string>{"result result"});
    EXPECT_GT(connection->get_pageSize(), 0u);
    EXPECT_FALSE(connection->get_inTransaction());
}

TEST_P(SQLNativesTest, OpenChecksTheModeAndThePageSizeBeforeAnythingRuns)
{
    struct Case {
        const char* mode;
        int32_t pageSize;
        const char* outcome;
    };
    const Case cases[] = {
        {"read", 4096, "ArgumentError 3139"}, {"read", 1024, "open"},     {"update", 520, "open"},
        {"create", 1024, "open"},            {"update", 500, "ArgumentError 3139"},
        {"update", 32776, "ArgumentError 3139"}, {"create", 1030, "ArgumentError 3139"},
        {"Create", 1024, "ArgumentError 3114"}, {"READ", 1024, "ArgumentError 3114"},
    };
    {
        // The read case needs the file.
        sqlite3* made = nullptr;
        ASSERT_EQ(sqlite3_open(path("modes.db").c_str(), &made), SQLITE_OK);
        sqlite3_exec(made, "create table x (a)", nullptr, nullptr, nullptr);
        sqlite3_close(made);
    }
    for (const Case& c : cases) {
        SQLConnectionObject* connection = newConnection();
        const std::vector<std::string> outcome = open(connection, fileAt(path("modes.db"), 0)->atom(), c.mode,
                                                      c.pageSize);
        const std::string expected = std::string(c.outcome) == "open" ? "open open" : c.outcome;
        EXPECT_EQ(outcome, std::vector<std::string>{expected}) << c.mode << " " << c.pageSize;
        if (connection->get_connected())
            run(connection, mid::SQLConnection_close);
    }
    SQLConnectionObject* connection = newConnection();
    EXPECT_EQ(open(connection, text("x.db")), std::vector<std::string>{"ArgumentError 3113"})
        << "a File is required";
    EXPECT_EQ(open(connection, newFile()->atom()), std::vector<std::string>{"IllegalOperationError 2037"});
}

// The script's name is one quoted identifier: a quote or a semicolon in it is part of
// the name, and nothing in it becomes a statement of its own.
TEST_P(SQLNativesTest, AnalyzeRunsWithAndWithoutANameAndTheNameIsOneIdentifier)
{
    SQLConnectionObject* connection = openedMemory();
    sql(connection, "create table t1 (a)");
    sql(connection, "create index i1 on t1 (a)");
    sql(connection, "create table \"it\"\"s; x\" (a)");
    sql(connection, "create table t2 (b)");
    EXPECT_EQ(run(connection, mid::SQLConnection_analyze), std::vector<std::string>{"analyze analyze"});
    const struct {
        const char* name;
        std::string outcome;
    } cases[] = {
        {"t1", "analyze analyze"},
        {"i1", "analyze analyze"},
        {"main", "analyze analyze"},
        {"it\"s; x", "analyze analyze"},
        {"t1; drop table t2", failed() + "3115 analyze 2013 [no such table: 't1; drop table t2'] (t1; drop table t2)"},
        {"t1\"; drop table t2; --",
         failed() + "3115 analyze 2013 [no such table: 't1\"; drop table t2; --'] (t1\"; drop table t2; --)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(connection, mid::SQLConnection_analyze, {text(c.name)}), std::vector<std::string>{c.outcome})
            << c.name;
    EXPECT_EQ(sql(connection, "select * from t2"), std::vector<std::string>{"result result"}) << "t2 stays";
    const std::vector<std::string> detached = run(connection, mid::SQLConnection_detach, {text("x'; drop table t2; --")});
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_EQ(detached[0], failed() + "3115 detach 2408 [no such database: 'x'; drop table t2; --'] (x'; drop table t2; --)");
    EXPECT_EQ(sql(connection, "select * from t2"), std::vector<std::string>{"result result"}) << "t2 stays";
}

TEST_P(SQLNativesTest, AttachAndDetachNameTheirDatabase)
{
    SQLConnectionObject* connection = openedMemory();
    EXPECT_EQ(run(connection, mid::SQLConnection_attach, {text("it's")}), std::vector<std::string>{"attach attach"});
    EXPECT_EQ(sql(connection, "create table \"it's\".a (x)"), std::vector<std::string>{"result result"});
    EXPECT_EQ(run(connection, mid::SQLConnection_detach, {text("it's")}), std::vector<std::string>{"detach detach"});
}

TEST_P(SQLNativesTest, TheColumnNameStyleSetsItsPragmasAndMarksStatementsForPreparation)
{
    SQLConnectionObject* connection = openedMemory();
    sql(connection, "create table t (a)");
    sql(connection, "insert into t values (7)");
    SQLStatementObject* select = statement(connection, "select t.a from t");
    EXPECT_EQ(execute(select), std::vector<std::string>{"result result"});
    EXPECT_EQ(rows(select, {"a"}), std::vector<std::string>{"a=7"});
    select->m_slots._finalize = 0;
    EXPECT_EQ(inApp([&] { call(connection, mid::SQLConnection_set_columnNameStyle, {text("long")}); }), "");
    EXPECT_EQ(textOf(stringAtom(connection->internalGetColumnNameStyle())), "long");
    EXPECT_EQ(select->m_slots._finalize, 1u) << "prepared again before its next execution";
    EXPECT_EQ(execute(select), std::vector<std::string>{"result result"});
    EXPECT_EQ(rows(select, {"a", "t_a"}), std::vector<std::string>{"a=null t_a=7"}) << "t.a, dots made _";
    EXPECT_EQ(inApp([&] { call(connection, mid::SQLConnection_set_columnNameStyle, {text("whatever")}); }), "");
    EXPECT_EQ(textOf(stringAtom(connection->internalGetColumnNameStyle())), "default");
}

TEST_P(SQLNativesTest, CancelRollsBackAnOpenTransactionAndReportsOnce)
{
    SQLConnectionObject* connection = openedMemory();
    sql(connection, "create table t (a)");
    SQLStatementObject* select = statement(connection, "select * from t");
    execute(select);
    EXPECT_TRUE(select->get_prepared());
    if (!async()) {
        EXPECT_EQ(inApp([&] { call(connection, mid::SQLConnection_cancel); }), "");
        EXPECT_TRUE(take().empty()) << "no transaction, nothing reported";
        EXPECT_FALSE(select->get_prepared());
        EXPECT_EQ(run(connection, mid::SQLConnection_begin), std::vector<std::string>{"begin begin"});
        sql(connection, "insert into t values (1)");
        EXPECT_EQ(run(connection, mid::SQLConnection_cancel), std::vector<std::string>{"rollback rollback"});
    } else {
        EXPECT_EQ(run(connection, mid::SQLConnection_begin), std::vector<std::string>{"begin begin"});
        sql(connection, "insert into t values (1)");
        ScriptObject* second = responder();
        EXPECT_EQ(inApp([&] {
                      call(connection, mid::SQLConnection_cancel);
                      call(connection, mid::SQLConnection_cancel, {second->atom()});
                  }),
                  "");
        settle(1);
        drain();
        EXPECT_EQ(take(), std::vector<std::string>{"cancel cancel"}) << "one report, the first caller's";
        EXPECT_FALSE(select->get_prepared());
    }
    EXPECT_FALSE(connection->get_inTransaction());
    EXPECT_EQ(sql(connection, "select count(*) as n from t"), std::vector<std::string>{"result result"});
}

TEST_P(SQLNativesTest, APendingCloseReadsPageSizeZeroWhileConnected)
{
    SQLConnectionObject* connection = openedMemory();
    EXPECT_EQ(inApp([&] { call(connection, mid::SQLConnection_close); }), "");
    if (async()) {
        EXPECT_EQ(connection->get_pageSize(), 0u);
        EXPECT_TRUE(connection->get_connected());
    }
    settle(1);
    EXPECT_EQ(take(), std::vector<std::string>{"close close"});
    EXPECT_FALSE(connection->get_connected());
}

TEST_P(SQLNativesTest, ACollectedSynchronousConnectionCommitsItsTransaction)
{
    if (async())
        GTEST_SKIP() << "an asynchronous connection's handle is its worker's to close";
    Gelmo::GCWeakRef* weak = nullptr;
    [&]() __attribute__((noinline)) {
        SQLConnectionObject* connection = newConnection(false);
        open(connection, fileAt(path("kept.db"), 0)->atom(), "create", 1024, nullptr, 0);
        sql(connection, "create table t (a)");
        EXPECT_EQ(inApp([&] { call(connection, mid::SQLConnection_begin); }), "");
        sql(connection, "insert into t values (1)");
        EXPECT_TRUE(connection->get_inTransaction());
        weak = gc()->weakRefFor(connection);
    }();
    Gelmo::GCWeakRef* held = weak;
    Gelmo::GCRoot weakRoot(gc(), &held, sizeof(held));
    for (int i = 0; i < 3 && held->get(); ++i)
        gc()->collect();
    ASSERT_EQ(held->get(), nullptr) << "nothing holds the connection";
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(path("kept.db").c_str(), &reader), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "select count(*) from t", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 1) << "committed, not rolled back";
    sqlite3_finalize(count);
    sqlite3_close(reader);
}

TEST_P(SQLNativesTest, ACloseRightAfterTheOpenClosesWhatTheOpenMade)
{
    SQLConnectionObject* connection = newConnection();
    EXPECT_EQ(inApp([&] {
                  if (async())
                      call(connection, mid::SQLConnection_openAsync);
                  else
                      call(connection, mid::SQLConnection_open);
                  call(connection, mid::SQLConnection_close);
              }),
              "");
    settle(2);
    EXPECT_EQ(take(), (std::vector<std::string>{"open open", "close close"}));
    EXPECT_FALSE(connection->get_connected());
    EXPECT_EQ(connection->database(), nullptr);
}

TEST_P(SQLNativesTest, TheUpdateListenerCountNeverGoesBelowZero)
{
    SQLConnectionObject* connection = newConnection(false);
    connection->unregisterUpdateNotification();
    EXPECT_EQ(connection->updateListenerCount(), 0);
    connection->registerUpdateNotification();
    connection->unregisterUpdateNotification();
    connection->unregisterUpdateNotification();
    EXPECT_EQ(connection->updateListenerCount(), 0);
}

// ---- Statements.

TEST_P(SQLNativesTest, StatementsJoinTheirConnectionsListOnceAndLeaveANullEntry)
{
    SQLConnectionObject* a = openedMemory();
    SQLConnectionObject* b = openedMemory();
    SQLStatementObject* target = statement(a, "select 1");
    EXPECT_EQ(inApp([&] {
                  call(target, mid::SQLStatement_set_sqlConnection, {a->atom()});
                  call(target, mid::SQLStatement_set_sqlConnection, {b->atom()});
                  call(target, mid::SQLStatement_set_sqlConnection, {a->atom()});
              }),
              "");
    EXPECT_EQ(a->statements(), (std::vector<SQLStatementObject*>{nullptr, target}));
    EXPECT_EQ(b->statements(), (std::vector<SQLStatementObject*>{nullptr}));
}

TEST_P(SQLNativesTest, ResultsQueueUpAndRowsArePlainObjectsWithoutAnItemClass)
{
    SQLConnectionObject* connection = openedMemory();
    SQLStatementObject* select = statement(connection, "select 1 as one, 'x.y' as two");
    EXPECT_EQ(inApp([&] { call(select, mid::SQLStatement_set_itemClass, {nullObjectAtom}); }), "");
    EXPECT_EQ(select->get_itemClass(), toplevel->objectClass());
    execute(select);
    execute(select);
    ScriptObject* later = nullptr;
    ScriptObject* earlier = nullptr;
    EXPECT_EQ(inApp([&] {
                  later = atomPtr<ScriptObject>(call(select, mid::SQLStatement_getResult));
                  earlier = atomPtr<ScriptObject>(call(select, mid::SQLStatement_getResult));
              }),
              "");
    ASSERT_TRUE(later && earlier);
    EXPECT_NE(later, earlier);
    EXPECT_EQ(textOf(call(select, mid::SQLStatement_getResult)), "null") << "two results, both fetched";
    ArrayObject* data = toplevel->asArray(property(later->atom(), "data"));
    ASSERT_NE(data, nullptr);
    const Atom row = data->getUintProperty(0);
    EXPECT_EQ(atomPtr<ScriptObject>(row)->vtable()->traits(), toplevel->objectClass()->ivtable()->traits());
    EXPECT_EQ(read(row, "one") + " " + read(row, "two"), "1 x.y");

    // A dynamic class of the script's choosing makes the rows.
    SQLStatementObject* typed = statement(connection, "select 5 as five");
    EXPECT_EQ(inApp([&] { call(typed, mid::SQLStatement_set_itemClass, {toplevel->arrayClass()->atom()}); }), "");
    execute(typed);
    ArrayObject* typedRows = nullptr;
    EXPECT_EQ(inApp([&] { typedRows = toplevel->asArray(property(call(typed, mid::SQLStatement_getResult), "data")); }),
              "");
    ASSERT_NE(typedRows, nullptr);
    const Atom typedRow = typedRows->getUintProperty(0);
    EXPECT_NE(toplevel->asArray(typedRow), nullptr) << "an instance of the item class";
    EXPECT_EQ(read(typedRow, "five"), "5");
}

TEST_P(SQLNativesTest, IsSQLCompleteNeedsTheClosingSemicolon)
{
    SQLConnectionObject* connection = newConnection(false);
    SQLStatementObject* target = statement(connection, "select 1");
    EXPECT_FALSE(target->isSQLComplete(str("select * from t")));
    EXPECT_TRUE(target->isSQLComplete(str("select * from t;")));
    EXPECT_FALSE(target->isSQLComplete(nullptr));
}

TEST_P(SQLNativesTest, CancelOnAnIdleStatementFinalizesItsPreparedForm)
{
    SQLConnectionObject* connection = openedMemory();
    SQLStatementObject* select = statement(connection, "select 1");
    execute(select);
    ASSERT_TRUE(select->get_prepared());
    // The class passes an idle statement's cancel by; the connection's cancel reaches it.
    select->internalCancel();
    EXPECT_FALSE(select->get_prepared());
}

TEST_P(SQLNativesTest, AResponderGetsTheResultInsteadOfTheEvent)
{
    SQLConnectionObject* connection = openedMemory();
    SQLStatementObject* select = statement(connection, "select 1 as one");
    EXPECT_EQ(execute(select, {}, responder()), std::vector<std::string>{"result object"});
    EXPECT_EQ(textOf(call(select, mid::SQLStatement_getResult)), "null") << "nothing queued";

    // A result function that throws is reported for the code that made the responder and
    // does not stop the statement.
    ScriptObject* throwing = responder();
    RecordingFunction* result = function("throwing result");
    recordings.recordings[result].action = [this](Atom) { core.throwAtom(text("from the result function")); };
    EXPECT_EQ(inApp([&] {
                  throwing = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Responder), "o", result);
              }),
              "");
    EXPECT_EQ(inApp([&] {
                  call(select, mid::SQLStatement_execute, {makeIntAtom(-1), throwing->atom()});
              }),
              "");
    EXPECT_TRUE(testsupport::eventually([&] {
        player.messageManager().processMessages(100000);
        return !trace.lines.empty();
    }));
    ASSERT_FALSE(trace.lines.empty());
    EXPECT_NE(trace.lines[0].find("from the result function"), std::string::npos) << trace.lines[0];
    EXPECT_FALSE(select->isExecuting());
}

// ---- Errors.

TEST_P(SQLNativesTest, AFailureIsThrownPassedToTheResponderOrDispatched)
{
    SQLConnectionObject* connection = openedMemory();
    SQLStatementObject* failing = statement(connection, "select * from missing");
    const std::string expected = "3115 execute 2013 [no such table: 'missing'] (missing)";
    if (async())
        EXPECT_EQ(execute(failing), std::vector<std::string>{"error " + expected});
    else
        EXPECT_EQ(execute(failing), std::vector<std::string>{"thrown " + expected});
    EXPECT_EQ(execute(failing, {}, responder()), std::vector<std::string>{"status " + expected});
}

TEST_P(SQLNativesTest, AnUnheardAsyncFailurePrintsOneLine)
{
    if (!async())
        GTEST_SKIP() << "a synchronous connection throws";
    SQLConnectionObject* connection = newConnection(false);
    listen(connection, "open");
    open(connection, nullObjectAtom);
    SQLStatementObject* failing = nullptr;
    EXPECT_EQ(inApp([&] {
                  failing = static_cast<SQLStatementObject*>(
                      toplevel->constructObject(toplevel->getPlayerClass(pg::cid::SQLStatement), ""));
                  call(failing, mid::SQLStatement_set_sqlConnection, {connection->atom()});
                  call(failing, mid::SQLStatement_set_text, {text("select * from missing")});
                  call(failing, mid::SQLStatement_execute);
              }),
              "");
    EXPECT_TRUE(testsupport::eventually([&] {
        player.messageManager().processMessages(100000);
        return !trace.lines.empty();
    }));
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_EQ(trace.lines[0], "Error #2044: Unhandled SQLErrorEvent:. errorID=3115, operation=execute , "
                              "message=Error #3115: SQL Error. , details=no such table: 'missing'");
}

TEST_P(SQLNativesTest, AFailingKeyedOpenNamesNoKey)
{
    {
        sqlite3* plain = nullptr;
        ASSERT_EQ(sqlite3_open(path("plain.db").c_str(), &plain), SQLITE_OK);
        sqlite3_exec(plain, "create table x (a)", nullptr, nullptr, nullptr);
        sqlite3_close(plain);
    }
    SQLConnectionObject* connection = newConnection(false);
    ScriptObject* key = nullptr;
    EXPECT_EQ(inApp([&] {
                  key = toplevel->constructObject(toplevel->byteArrayClass(), "");
                  ByteArray& bytes = static_cast<ByteArrayObject*>(key)->byteArray();
                  for (char c : std::string("SECRETKEY0123456"))
                      bytes.writeOrdered(uint8_t(c));
              }),
              "");
    const std::vector<std::string> outcome =
        open(connection, fileAt(path("plain.db"), 0)->atom(), "update", 1024, key, 0);
    if (!async()) {
        ASSERT_EQ(outcome.size(), 1u);
        EXPECT_EQ(outcome[0].rfind("thrown 3125 open 1011", 0), 0u) << outcome[0];
        return;
    }
    EXPECT_TRUE(testsupport::eventually([&] {
        player.messageManager().processMessages(100000);
        return !trace.lines.empty();
    }));
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_EQ(trace.lines[0].rfind("Error #2044: Unhandled SQLErrorEvent:. errorID=3125, operation=open", 0), 0u)
        << trace.lines[0];
    EXPECT_EQ(trace.lines[0].find("SECRETKEY"), std::string::npos);
    EXPECT_EQ(trace.lines[0].find("5345435245"), std::string::npos) << "nor its hex";
}

TEST_P(SQLNativesTest, ReencryptingAPlainDatabaseIs3143)
{
    SQLConnectionObject* connection = newConnection();
    EXPECT_EQ(open(connection, fileAt(path("rekey.db"), 0)->atom()), std::vector<std::string>{"open open"});
    ScriptObject* key = nullptr;
    EXPECT_EQ(inApp([&] {
                  key = toplevel->constructObject(toplevel->byteArrayClass(), "");
                  static_cast<ByteArrayObject*>(key)->byteArray().setLength(16);
              }),
              "");
    const std::vector<std::string> outcome = run(connection, mid::SQLConnection_reencrypt, {key->atom()});
    ASSERT_EQ(outcome.size(), 1u);
    EXPECT_EQ(outcome[0], std::string(async() ? "error " : "thrown ") + "3143 reencrypt -1 [] ()");
}

TEST(SQLErrorMessagesTest, TheEngineFormsBecomeTheScriptsForms)
{
    struct Case {
        const char* engine;
        const char* shown;
        int32_t detailID;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"no such table: t", "no such table: 't'", 2013, {"t"}},
        {"no such table: aux.t", "no such table: 'aux.t'", 2013, {"aux", "t"}},
        {"no such column: a", "no such column: 'a'", 2036, {"a"}},
        {"no such column: m.t.a", "no such column: 'm.t.a'", 2036, {"m", "t", "a"}},
        {"ambiguous column name: id", "ambiguous column name: 'id'", 2093, {"id"}},
        {"near \"selec\": syntax error", "near 'selec': syntax error", 2003, {"selec"}},
        {"table t already exists", "table 't' already exists", 2061, {"t"}},
        {"index i already exists", "index 'i' already exists", 2062, {"i"}},
        {"table t has no column named b", "table 't' has no column named 'b'", 2409, {"t", "b"}},
        {"table t has 2 columns but 1 values were supplied", "table 't' has 2 columns but 1 values were supplied",
         2100, {"t", "2", "1"}},
        {"unrecognized token: \"#\"", "unrecognized token: '#'", 2209, {"#"}},
        {"no such function: f", "no such function: 'f'", 2094, {"f"}},
        {"wrong number of arguments to function abs()", "wrong number of arguments to function 'abs'", 2095, {"abs"}},
        {"duplicate column name: a", "column 'a' already exists", 2064, {"a"}},
        {"cannot detach database x", "cannot detach database: 'x'", 2203, {"x"}},
        {"not authorized", "not authorized", 2056, {}},
        {"something the table does not know", "something the table does not know", -1, {}},
    };
    for (const Case& c : cases) {
        const SQLEngineErrorDetails details = mapEngineMessage(c.engine);
        EXPECT_EQ(details.text.value_or("(none)"), c.shown) << c.engine;
        EXPECT_EQ(details.detailID, c.detailID) << c.engine;
        EXPECT_EQ(details.arguments, c.arguments) << c.engine;
    }
}

TEST(SQLErrorMessagesTest, EngineCodesMapToTheirErrorIds)
{
    const std::pair<int32_t, int32_t> cases[] = {{1, 3115}, {4, 3118}, {10, 3128}, {11, 3123}, {26, 3138},
                                                 {102, 3143}, {9, -1}, {12, -1}, {100, -1}, {101, -1}};
    for (const auto& [code, id] : cases)
        EXPECT_EQ(sql::sqliteCodeToErrorId(code), id) << code;
    EXPECT_STREQ(sql::detailMessage(1001), "Connection closed.");
    EXPECT_STREQ(sql::detailMessage(1011),
                 "An encryption key cannot be specified when the database is not encrypted.");
    EXPECT_EQ(sql::detailMessage(1012), nullptr);
}

// ---- Schemas.

TEST_P(SQLNativesTest, ASchemaLoadGivesItsObjectsInEngineOrder)
{
    SQLConnectionObject* connection = openedMemory();
    sql(connection, "create table t1 (id integer primary key autoincrement, name text not null collate nocase)");
    sql(connection, "create table t2 (v)");
    sql(connection, "create index i1 on t2 (v)");
    EXPECT_EQ(run(connection, mid::SQLConnection_loadSchema), std::vector<std::string>{"schema schema"});
    ScriptObject* result = connection->getSchemaResult();
    ASSERT_NE(result, nullptr);
    ArrayObject* tables = toplevel->asArray(property(result->atom(), "tables"));
    ArrayObject* indices = toplevel->asArray(property(result->atom(), "indices"));
    ASSERT_TRUE(tables && indices);
    ASSERT_EQ(tables->getLength(), 2u);
    EXPECT_EQ(read(tables->getUintProperty(0), "name") + " " + read(tables->getUintProperty(1), "name"), "t1 t2");
    EXPECT_EQ(read(tables->getUintProperty(0), "database"), "main");
    ASSERT_EQ(indices->getLength(), 1u);
    EXPECT_EQ(read(indices->getUintProperty(0), "name") + " " + read(indices->getUintProperty(0), "table"), "i1 t2");
    EXPECT_EQ(read(property(result->atom(), "views"), "length") + read(property(result->atom(), "triggers"), "length"),
              "00");
    ArrayObject* columns = toplevel->asArray(property(tables->getUintProperty(0), "columns"));
    ASSERT_NE(columns, nullptr);
    ASSERT_EQ(columns->getLength(), 2u);
    const Atom id = columns->getUintProperty(0);
    const Atom name = columns->getUintProperty(1);
    EXPECT_EQ(read(id, "name") + " " + read(id, "primaryKey") + " " + read(id, "autoIncrement") + " " +
                  read(id, "dataType"),
              "id true true INTEGER");
    EXPECT_EQ(read(name, "name") + " " + read(name, "allowNull") + " " + read(name, "defaultCollationType"),
              "name false noCase");
    EXPECT_EQ(connection->getSchemaResult(), nullptr) << "popped";
}

TEST_P(SQLNativesTest, SchemaColumnsAreNullWithoutColumnSchemaAndAViewHasItsOwn)
{
    SQLConnectionObject* connection = openedMemory();
    sql(connection, "create table t (a, b)");
    sql(connection, "create view v as select b from t");
    EXPECT_EQ(run(connection, mid::SQLConnection_loadSchema,
                  {toplevel->getPlayerClass(pg::cid::SQLTableSchema)->atom(), nullObjectAtom, text("main"), falseAtom}),
              std::vector<std::string>{"schema schema"});
    ScriptObject* tablesOnly = connection->getSchemaResult();
    ASSERT_NE(tablesOnly, nullptr);
    const Atom table = toplevel->asArray(property(tablesOnly->atom(), "tables"))->getUintProperty(0);
    EXPECT_EQ(read(property(table, "columns"), "length"), "0") << "the class's empty list for none";
    EXPECT_EQ(run(connection, mid::SQLConnection_loadSchema, {toplevel->getPlayerClass(pg::cid::SQLViewSchema)->atom()}),
              std::vector<std::string>{"schema schema"});
    ScriptObject* views = connection->getSchemaResult();
    ASSERT_NE(views, nullptr);
    const Atom view = toplevel->asArray(property(views->atom(), "views"))->getUintProperty(0);
    ArrayObject* columns = toplevel->asArray(property(view, "columns"));
    ASSERT_NE(columns, nullptr);
    ASSERT_EQ(columns->getLength(), 1u);
    EXPECT_EQ(read(columns->getUintProperty(0), "name"), "b");
}

TEST_P(SQLNativesTest, TwoLoadsPopTheLaterFirstAndAResponderGetsTheResultItself)
{
    SQLConnectionObject* connection = openedMemory();
    sql(connection, "create table t (a)");
    sql(connection, "create table u (a)");
    EXPECT_EQ(inApp([&] {
                  call(connection, mid::SQLConnection_loadSchema, {nullObjectAtom, text("t")});
                  call(connection, mid::SQLConnection_loadSchema, {nullObjectAtom, text("u")});
              }),
              "");
    settle(2);
    EXPECT_EQ(take(), (std::vector<std::string>{"schema schema", "schema schema"}));
    ScriptObject* later = connection->getSchemaResult();
    ScriptObject* earlier = connection->getSchemaResult();
    ASSERT_TRUE(later && earlier);
    EXPECT_EQ(read(toplevel->asArray(property(later->atom(), "tables"))->getUintProperty(0), "name"), "u");
    EXPECT_EQ(read(toplevel->asArray(property(earlier->atom(), "tables"))->getUintProperty(0), "name"), "t");
    EXPECT_EQ(run(connection, mid::SQLConnection_loadSchema,
                  {nullObjectAtom, nullObjectAtom, text("main"), trueAtom, responder()->atom()}),
              std::vector<std::string>{"result object"});
    EXPECT_EQ(connection->getSchemaResult(), nullptr) << "the responder took it";
    const std::vector<std::string> missing =
        run(connection, mid::SQLConnection_loadSchema, {nullObjectAtom, text("none")});
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].rfind(failed() + "3115 schema 1008", 0), 0u) << missing[0];
}

TEST(SQLResultColumnsTest, ADottedNameKeepsItsTailWhenStrippedAndTurnsDotsIntoUnderscoresOtherwise)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select 1 as \"t.a\", 2 as \"x.y.z\", 3 as plain", -1, &statement, nullptr),
              SQLITE_OK);
    const std::pair<bool, std::vector<std::string>> cases[] = {
        {true, {"a", "y.z", "plain"}},
        {false, {"t_a", "x_y_z", "plain"}},
    };
    for (const auto& [strip, names] : cases) {
        ResultColumns columns;
        buildResultColumns(columns, statement, strip);
        EXPECT_EQ(columns.names, names) << strip;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST(SQLSchemaObjectsTest, CompareTextWithAsciiComparesTheFirstUnits)
{
    const std::u16string table = u"table";
    EXPECT_EQ(sql::compareTextWithAscii(table.data(), table.size(), "table", 5), 0);
    EXPECT_EQ(sql::compareTextWithAscii(table.data(), table.size(), "tables", 5), 0);
    EXPECT_LT(sql::compareTextWithAscii(table.data(), 3, "table", 5), 0);
    EXPECT_NE(sql::compareTextWithAscii(table.data(), table.size(), "index", 5), 0);
}

} // namespace
} // namespace ovrik::test
