// Statement execution over an in-memory database, synchronous and on a worker: values bound
// by kind, the parameter checks with their texts and arguments, the refused statements of
// restricted mode, counts, prefetch and continuation, pages of a large select in order, a
// cancel, the kept prepared form and a text parameter that looks like SQL.
#include "storage/sql/tests/SQLOperationTest.h"

#include "storage/sql/ExecuteSQLStatement.h"
#include "storage/sql/SQLConnectionOperations.h"

namespace ovrik::test {
namespace {

SQLParameter named(const char16_t* name, SQLParameterKind kind, decltype(SQLParameter::value) value = {})
{
    return SQLParameter{std::u16string(name), -1, kind, std::move(value)};
}

SQLParameter indexed(int32_t index, SQLParameterKind kind, decltype(SQLParameter::value) value = {})
{
    return SQLParameter{std::nullopt, index, kind, std::move(value)};
}

class ExecuteSQLStatementTest : public SQLOperationTest {
protected:
    ExecuteSQLStatementTest()
    {
        runSynchronously(make<OpenSQLConnection>(connection, nullptr, true, std::string(":memory:"), false,
                                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false, 4096));
        statement = newStatement();
    }

    ExecuteSQLStatement* newExecute(std::optional<std::u16string> text,
                                    std::optional<std::vector<SQLParameter>> parameters = std::nullopt,
                                    int32_t prefetch = -1, TestSQLStatement* on = nullptr)
    {
        auto* execute = make<ExecuteSQLStatement>(connection, on ? on : statement, nullptr, std::move(text), prefetch,
                                                  false);
        execute->parameters = std::move(parameters);
        return execute;
    }
    // The outcome of a synchronous execution.
    std::string run(std::optional<std::u16string> text, std::optional<std::vector<SQLParameter>> parameters = std::nullopt,
                    int32_t prefetch = -1)
    {
        runSynchronously(newExecute(std::move(text), std::move(parameters), prefetch));
        return statement->outcomes.empty() ? "none" : statement->outcomes.back();
    }

    TestSQLStatement* statement = nullptr;
};

TEST_F(ExecuteSQLStatementTest, ValuesAreBoundByKindAtTheirEngineIndexes)
{
    exec("create table t(x)");
    struct Case {
        const char16_t* text;
        SQLParameter parameter;
        const char* stored;
    } cases[] = {
        {u"insert into t values (:a)", named(u":a", SQLParameterKind::Integer, int32_t(5)), "k=t:integer x=i:5"},
        {u"insert into t values (:a)", named(u":a", SQLParameterKind::Double, 5.5), "k=t:real x=f:5.5"},
        {u"insert into t values (:a)", named(u":a", SQLParameterKind::Boolean, int32_t(1)), "k=t:integer x=i:1"},
        {u"insert into t values (:a)", named(u":a", SQLParameterKind::Null), "k=t:null x=null"},
        {u"insert into t values (?)", indexed(0, SQLParameterKind::String, std::u16string(u"zero")),
         "k=t:text x=t:zero"},
        {u"insert into t values (@b)", named(u"@b", SQLParameterKind::Object, SQLBytes{1, 2}), "k=t:blob x=b:0102"},
    };
    for (const Case& c : cases) {
        exec("delete from t");
        std::vector<SQLParameter> parameters;
        parameters.push_back(c.parameter);
        EXPECT_EQ(run(c.text, std::move(parameters)), "result 101");
        statement->rows.clear();
        finalizeStatement(statement->state);
        run(u"select typeof(x) as k, x from t");
        ASSERT_EQ(statement->rows.size(), 1u);
        EXPECT_EQ(statement->rows[0], c.stored);
        finalizeStatement(statement->state);
    }
}

TEST_F(ExecuteSQLStatementTest, ParameterChecksFailWithTheirTextsAndArguments)
{
    std::vector<SQLParameter> one;
    one.push_back(named(u":a", SQLParameterKind::Integer, int32_t(1)));
    EXPECT_EQ(run(u"select :a, :b", one),
              "error EXECUTE 1 1004 \"Mismatch in parameter count. Found 2 in SQL specified and 1 value(s) set in "
              "parameters property.\nExpecting values for ':a' and ':b'\" [2] [1] [:a] [:b]");
    EXPECT_TRUE(statement->state.preparedStatement) << "a failed check keeps the prepared form";
    finalizeStatement(statement->state);

    EXPECT_EQ(run(u"select ?, ?"),
              "error EXECUTE 1 1004 \"Mismatch in parameter count. Found 2 in SQL specified and 0 value(s) set in "
              "parameters property.\n\" [2] [0]");
    finalizeStatement(statement->state);

    std::vector<SQLParameter> wrong;
    wrong.push_back(named(u":b", SQLParameterKind::Integer, int32_t(1)));
    EXPECT_EQ(run(u"select :a", wrong),
              "error EXECUTE 1 1003 \"':b' parameter name(s) found in parameters property but not in the SQL "
              "specified.\" [:b]");
}

TEST_F(ExecuteSQLStatementTest, RestrictedModeRefusesTheConnectionsOwnStatements)
{
    exec("savepoint s");
    struct Case {
        const char16_t* text;
        const char* failure;
    } cases[] = {
        {u"BEGIN", "1 2083 \"BEGIN is not allowed in SQL.\""},
        {u"commit", "1 2084 \"COMMIT is not allowed in SQL.\""},
        {u"end transaction", "1 2084 \"COMMIT is not allowed in SQL.\""},
        {u"ROLLBACK", "1 2085 \"ROLLBACK is not allowed in SQL.\""},
        {u"SAVEPOINT x", "1 2506 \"SAVEPOINT is not allowed in SQL.\" [SAVEPOINT]"},
        {u"RELEASE s", "1 2507 \"RELEASE is not allowed in SQL.\" [RELEASE]"},
        {u"ROLLBACK TO s", "1 2085 \"ROLLBACK is not allowed in SQL.\" [ROLLBACK]"},
        {u"  /* why */ -- not\n vacuum", "1 2037 \"VACUUM is not allowed from SQL.\""},
        {u"ATTACH 'x.db' AS x", "1 2053 \"ATTACH is not allowed from SQL.\""},
        {u"CREATE VIRTUAL TABLE v USING fts5(a)", "1 2038 \"CREATE VIRTUAL TABLE is not allowed in SQL.\""},
        {u"PRAGMA user_version = 7", "1 2005 \"PRAGMA is not allowed in SQL.\""},
        {u"ANALYZE", "1 2051 \"ANALYZE is not allowed in SQL.\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.text), std::string("error EXECUTE ") + c.failure);
        EXPECT_EQ(statement->state.preparedStatement, nullptr);
    }
    EXPECT_EQ(run(u"create table vacuumed(a)"), "result 101") << "only the keyword is refused";
    finalizeStatement(statement->state);
    EXPECT_EQ(run(u"analyze vacuumed"), "error EXECUTE 1 2051 \"ANALYZE is not allowed in SQL.\"");
    EXPECT_EQ(queryInt("PRAGMA user_version"), 200600);
}

TEST_F(ExecuteSQLStatementTest, CountsPrefetchAndContinuation)
{
    exec("create table t(a)");
    EXPECT_EQ(run(u"insert into t values (1)"), "result 101");
    EXPECT_EQ(statement->rowsAffected, 1);
    EXPECT_EQ(statement->lastInsertRowID, 1);
    for (int i = 2; i <= 5; ++i)
        run(u"insert into t values (1)");
    EXPECT_EQ(statement->lastInsertRowID, 5);
    finalizeStatement(statement->state);

    EXPECT_EQ(run(u"select rowid from t order by rowid", std::nullopt, 2), "result 100");
    EXPECT_EQ(statement->rows, (std::vector<std::string>{"rowid=i:1", "rowid=i:2"}));
    EXPECT_EQ(statement->rowsAffected, 0);
    EXPECT_FALSE(statement->state.complete);
    statement->rows.clear();
    EXPECT_EQ(run(std::nullopt), "result 101") << "next continues where the last call stopped";
    EXPECT_EQ(statement->rows, (std::vector<std::string>{"rowid=i:3", "rowid=i:4", "rowid=i:5"}));
    finalizeStatement(statement->state);

    EXPECT_EQ(run(u"insert into t values (9)", std::nullopt, 0), "result 0");
    EXPECT_EQ(queryInt("select count(*) from t"), 5) << "a prefetch of 0 steps nothing";
    finalizeStatement(statement->state);

    // The prepared form stays between executions with new parameters.
    std::vector<SQLParameter> first;
    first.push_back(named(u":v", SQLParameterKind::Integer, int32_t(7)));
    run(u"insert into t values (:v)", first);
    sqlite3_stmt* kept = statement->state.preparedStatement;
    std::vector<SQLParameter> second;
    second.push_back(named(u":v", SQLParameterKind::Integer, int32_t(8)));
    EXPECT_EQ(run(u"insert into t values (:v)", second), "result 101");
    EXPECT_EQ(statement->state.preparedStatement, kept);
    EXPECT_EQ(queryInt("select sum(a) from t where a > 1"), 15);

    // A statement of another kind is finalized once done.
    finalizeStatement(statement->state);
    EXPECT_EQ(run(u"reindex"), "result 101");
    EXPECT_EQ(statement->state.preparedStatement, nullptr);
}

TEST_F(ExecuteSQLStatementTest, ATextThatLooksLikeSQLIsStoredAsItIs)
{
    exec("create table t(a)");
    std::vector<SQLParameter> parameters;
    parameters.push_back(named(u":a", SQLParameterKind::String, std::u16string(u"'); drop table t; --")));
    EXPECT_EQ(run(u"insert into t values (:a)", parameters), "result 101");
    statement->rows.clear();
    finalizeStatement(statement->state);
    run(u"select a from t");
    EXPECT_EQ(statement->rows, (std::vector<std::string>{"a=t:'); drop table t; --"}));
}

TEST_F(ExecuteSQLStatementTest, DottedColumnNamesBecomeUnderscored)
{
    exec("create table t(a); insert into t values (1); PRAGMA short_column_names = 0; PRAGMA full_column_names = 1;");
    run(u"select a from t");
    EXPECT_EQ(statement->rows, (std::vector<std::string>{"t_a=i:1"}));
}

TEST_F(ExecuteSQLStatementTest, ALargeSelectOnTheWorkerArrivesInPagesInOrder)
{
    exec("create table t(n integer); with recursive c(n) as (select 1 union all select n + 1 from c where n < 100000) "
         "insert into t select n from c;");
    size_t next = 1;
    bool ordered = true;
    statement->onRow = [&](SQLRow& row) { ordered = ordered && row.number(0) == double(next++); };
    runOnWorker(newExecute(u"select n from t order by n"), [&] { return !statement->outcomes.empty(); });
    EXPECT_EQ(statement->outcomes, (std::vector<std::string>{"result 101"}));
    EXPECT_EQ(statement->rowCount, 100000u);
    EXPECT_TRUE(ordered);
    EXPECT_GT(statement->pages, 10) << "pages of about 51,200 bytes";
}

TEST_F(ExecuteSQLStatementTest, ACancelDuringAWorkerSelectReportsAbort)
{
    exec("create table t(n integer); with recursive c(n) as (select 1 union all select n + 1 from c where n < 400000) "
         "insert into t select n from c;");
    // The first page asks for the cancel.
    statement->onRow = [&](SQLRow&) { statement->state.cancelRequested = true; };
    runOnWorker(newExecute(u"select n from t"), [&] { return !statement->outcomes.empty(); });
    EXPECT_EQ(statement->outcomes, (std::vector<std::string>{"error EXECUTE 4 -1"}));
    EXPECT_LT(statement->rowCount, 400000u);
    EXPECT_EQ(statement->state.preparedStatement, nullptr);
    EXPECT_FALSE(statement->state.cancelRequested) << "cleared by the completion";
}

TEST_F(ExecuteSQLStatementTest, AClosedConnectionOrAnEarlierCancelAbortsBeforeAnything)
{
    statement->state.cancelRequested = true;
    EXPECT_EQ(run(u"select 1"), "error EXECUTE 4 -1");
    sqlite3_close(connection->db);
    connection->db = nullptr;
    EXPECT_EQ(run(u"select 1"), "error EXECUTE 4 -1");
}

} // namespace
} // namespace ovrik::test
