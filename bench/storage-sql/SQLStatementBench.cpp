// Statement execution: ten thousand inserts of an int and a String in one transaction
// through one statement, with new parameters each time (the prepared form kept), then a
// select of them read column by column, synchronously and on the connection's worker.
// The baseline is the same work on Debian's SQLite through its C API (prepare once, bind,
// step, read the columns), loaded at run time so that it stands beside our engine in one
// program. The target: synchronous at most twice the C API.
#include "storage/sql/ExecuteSQLStatement.h"
#include "storage/sql/SQLConnectionOperations.h"
#include "storage/sql/tests/SQLOperationTest.h"

#include "bench/Loop.h"
#include "testsupport/SecurityContexts.h"

#include "vm/builtins/ArrayObject.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

using namespace ovrik;

constexpr int kRows = 10000;

struct Machine : test::SQLOperationTest {
    Machine()
    {
        runSynchronously(make<OpenSQLConnection>(connection, nullptr, true, std::string(":memory:"), false,
                                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false, 4096));
        statement = newStatement();
        statement->onRow = [this](SQLRow& row) {
            size_t length = 0;
            sum += row.number(0);
            row.text(1, length);
            characters += length;
        };
    }
    void TestBody() override {}

    ExecuteSQLStatement* execute(const char16_t* text, std::optional<std::vector<SQLParameter>> parameters)
    {
        auto* operation = new ExecuteSQLStatement(connection, statement, nullptr, std::u16string(text), -1, false);
        operation->parameters = std::move(parameters);
        return operation;
    }
    // The inserts and the select, each operation made while the movie's code runs, as
    // the natives make them.
    void insertAndSelect(bool onWorker)
    {
        exec("drop table if exists t; create table t(n int, s String); begin;");
        statement->outcomes.clear();
        asMovie([&] {
            for (int i = 0; i < kRows; ++i) {
                std::vector<SQLParameter> parameters(2);
                parameters[0] = {std::u16string(u":n"), -1, SQLParameterKind::Integer, int32_t(i)};
                parameters[1] = {std::u16string(u":s"), -1, SQLParameterKind::String,
                                 std::u16string(u"row text number ") + char16_t(u'0' + i % 10)};
                ExecuteSQLStatement* insert = execute(u"insert into t values (:n, :s)", std::move(parameters));
                if (onWorker) {
                    insert->manager = manager();
                    manager()->queueWork(insert);
                } else {
                    runSynchronously(insert);
                }
            }
        });
        if (onWorker)
            waitForOutcomes(kRows);
        exec("commit;");
        finalizeStatement(statement->state);
        ExecuteSQLStatement* select = nullptr;
        asMovie([&] { select = execute(u"select n, s from t", std::nullopt); });
        if (onWorker) {
            select->manager = manager();
            manager()->queueWork(select);
            waitForOutcomes(kRows + 1);
        } else {
            runSynchronously(select);
        }
        finalizeStatement(statement->state);
    }
    void waitForOutcomes(size_t count)
    {
        while (statement->outcomes.size() < count)
            queue().processMessages(100000);
    }

    test::TestSQLStatement* statement = nullptr;
    double sum = 0;
    size_t characters = 0;
};

// The application's code over the database classes: one synchronous in-memory
// connection and one statement per text.
struct ScriptMachine : test::PlayerApiTest {
    ScriptMachine()
    {
        movieContext = new (gc()) PlayerCodeContext(
            libraryEnv, toplevel, contexts.make(vello::kSandboxApplication, 10, "movie", movie->getHandle()));
        asMovie([&] {
            connection = toplevel->constructObject(toplevel->getPlayerClass(test::pg::cid::SQLConnection), "");
            callMethod(test::pg::mid::SQLConnection_open, connection);
            insert = statement("insert into t values (:n, :s)");
            select = statement("select n, s from t");
            setup = statement("create table if not exists t(n int, s String)");
            clear = statement("delete from t");
        });
    }
    void TestBody() override {}

    ScriptObject* statement(const char* text)
    {
        ScriptObject* made = toplevel->constructObject(toplevel->getPlayerClass(test::pg::cid::SQLStatement), "");
        callMethod(test::pg::mid::SQLStatement_set_sqlConnection, made, {connection->atom()});
        callMethod(test::pg::mid::SQLStatement_set_text, made, {stringAtom(core.newStringUTF8(text))});
        return made;
    }
    void insertAndSelect()
    {
        asMovie([&] {
            callMethod(test::pg::mid::SQLStatement_execute, setup);
            callMethod(test::pg::mid::SQLStatement_execute, clear);
            callMethod(test::pg::mid::SQLConnection_begin, connection);
            ScriptObject* parameters =
                atomPtr<ScriptObject>(callMethod(test::pg::mid::SQLStatement_get_parameters, insert));
            String* n = str(":n");
            String* s = str(":s");
            std::string text = "row text number 0";
            for (int i = 0; i < kRows; ++i) {
                text.back() = char('0' + i % 10);
                toplevel->setPublicProperty(parameters, n, makeIntAtom(i));
                toplevel->setPublicProperty(parameters, s, stringAtom(core.newStringUTF8(text.c_str())));
                callMethod(test::pg::mid::SQLStatement_execute, insert);
                callMethod(test::pg::mid::SQLStatement_getResult, insert);
            }
            callMethod(test::pg::mid::SQLConnection_commit, connection);
            callMethod(test::pg::mid::SQLStatement_execute, select);
            const Atom result = callMethod(test::pg::mid::SQLStatement_getResult, select);
            ArrayObject* rows = toplevel->asArray(toplevel->getPublicProperty(result, str("data")));
            String* nName = str("n");
            String* sName = str("s");
            for (uint32_t i = 0; rows && i < rows->getLength(); ++i) {
                const Atom row = rows->getUintProperty(i);
                sum += AvmCore::toNumber(toplevel->getPublicProperty(row, nName));
                sum += double(core.atomToString(toplevel->getPublicProperty(row, sName))->length());
            }
        });
    }

    vello::test::TestSecurityContexts contexts{player};
    ScriptObject* connection = nullptr;
    ScriptObject* insert = nullptr;
    ScriptObject* select = nullptr;
    ScriptObject* setup = nullptr;
    ScriptObject* clear = nullptr;
    double sum = 0;
};

// Debian's library, beside ours in the same program.
struct DebianSQLite {
    DebianSQLite()
    {
        handle = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!handle)
            std::abort();
        load(open, "sqlite3_open");
        load(close, "sqlite3_close");
        load(exec, "sqlite3_exec");
        load(prepare, "sqlite3_prepare_v2");
        load(bindInt, "sqlite3_bind_int");
        load(bindText, "sqlite3_bind_text");
        load(step, "sqlite3_step");
        load(reset, "sqlite3_reset");
        load(finalize, "sqlite3_finalize");
        load(columnInt, "sqlite3_column_int");
        load(columnText, "sqlite3_column_text");
        load(columnBytes, "sqlite3_column_bytes");
    }
    template <typename F>
    void load(F& function, const char* name)
    {
        function = reinterpret_cast<F>(dlsym(handle, name));
        if (!function)
            std::abort();
    }

    void* handle = nullptr;
    int (*open)(const char*, sqlite3**) = nullptr;
    int (*close)(sqlite3*) = nullptr;
    int (*exec)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**) = nullptr;
    int (*prepare)(sqlite3*, const char*, int, sqlite3_stmt**, const char**) = nullptr;
    int (*bindInt)(sqlite3_stmt*, int, int) = nullptr;
    int (*bindText)(sqlite3_stmt*, int, const char*, int, void (*)(void*)) = nullptr;
    int (*step)(sqlite3_stmt*) = nullptr;
    int (*reset)(sqlite3_stmt*) = nullptr;
    int (*finalize)(sqlite3_stmt*) = nullptr;
    int (*columnInt)(sqlite3_stmt*, int) = nullptr;
    const unsigned char* (*columnText)(sqlite3_stmt*, int) = nullptr;
    int (*columnBytes)(sqlite3_stmt*, int) = nullptr;
};

void BM_StatementInsertSelectSync(benchmark::State& state)
{
    Machine m;
    tarmo::bench::loop(state, [&] { m.insertAndSelect(false); });
    benchmark::DoNotOptimize(m.sum);
}
BENCHMARK(BM_StatementInsertSelectSync)->Unit(benchmark::kMillisecond);

void BM_StatementInsertSelectAsync(benchmark::State& state)
{
    Machine m;
    tarmo::bench::loop(state, [&] { m.insertAndSelect(true); });
    benchmark::DoNotOptimize(m.sum);
}
BENCHMARK(BM_StatementInsertSelectAsync)->Unit(benchmark::kMillisecond);

void BM_ScriptStatementInsertSelect(benchmark::State& state)
{
    ScriptMachine m;
    tarmo::bench::loop(state, [&] { m.insertAndSelect(); });
    benchmark::DoNotOptimize(m.sum);
}
BENCHMARK(BM_ScriptStatementInsertSelect)->Unit(benchmark::kMillisecond);

void BM_CApiInsertSelect(benchmark::State& state)
{
    static DebianSQLite sqlite;
    sqlite3* db = nullptr;
    sqlite.open(":memory:", &db);
    int64_t sum = 0;
    tarmo::bench::loop(state, [&] {
        sqlite.exec(db, "drop table if exists t; create table t(n int, s String); begin;", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite.prepare(db, "insert into t values (:n, :s)", -1, &insert, nullptr);
        std::string text = "row text number 0";
        for (int i = 0; i < kRows; ++i) {
            text.back() = char('0' + i % 10);
            sqlite.bindInt(insert, 1, i);
            sqlite.bindText(insert, 2, text.data(), int(text.size()), SQLITE_TRANSIENT);
            sqlite.step(insert);
            sqlite.reset(insert);
        }
        sqlite.finalize(insert);
        sqlite.exec(db, "commit;", nullptr, nullptr, nullptr);
        sqlite3_stmt* select = nullptr;
        sqlite.prepare(db, "select n, s from t", -1, &select, nullptr);
        while (sqlite.step(select) == SQLITE_ROW) {
            sum += sqlite.columnInt(select, 0);
            sqlite.columnText(select, 1);
            sum += sqlite.columnBytes(select, 1);
        }
        sqlite.finalize(select);
    });
    benchmark::DoNotOptimize(sum);
    sqlite.close(db);
}
BENCHMARK(BM_CApiInsertSelect)->Unit(benchmark::kMillisecond);

} // namespace
