// Schema loading over an in-memory database, synchronous and on a worker: the object forms
// of the query, internal objects left out, the temp schema, the prepared failures, column
// details (keys, views, a name the probe cannot take, the long column name style left as
// it was), pages of a large schema and names that hold quotes.
#include "storage/sql/tests/SQLOperationTest.h"

#include "storage/sql/GetSQLSchemaOperation.h"
#include "storage/sql/SQLConnectionOperations.h"

namespace ovrik::test {
namespace {

class GetSQLSchemaOperationTest : public SQLOperationTest {
protected:
    GetSQLSchemaOperationTest()
    {
        runSynchronously(make<OpenSQLConnection>(connection, nullptr, true, std::string(":memory:"), false,
                                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false, 4096));
        connection->outcomes.clear();
    }
    GetSQLSchemaOperation* newLoad(std::optional<std::string> type, std::optional<std::string> name,
                                   const char* database = "main", bool columns = false)
    {
        return make<GetSQLSchemaOperation>(connection, nullptr, std::move(type), std::move(name),
                                           std::string(database), columns);
    }
    std::string load(std::optional<std::string> type, std::optional<std::string> name, const char* database = "main",
                     bool columns = false)
    {
        connection->schemaRows.clear();
        runSynchronously(newLoad(std::move(type), std::move(name), database, columns));
        return connection->outcomes.back();
    }
};

TEST_F(GetSQLSchemaOperationTest, TheQueryFormsFindTheirObjectsAndLeaveInternalOnesOut)
{
    exec("create table t(a unique, b); create index ti on t(b); create view v as select a from t; "
         "create table other(x); create temp table scratch(y);");
    EXPECT_EQ(load(std::nullopt, std::nullopt), "schema SCHEMA 101 1010 [main]");
    EXPECT_EQ(connection->schemaRows,
              (std::vector<std::string>{"table t", "index ti", "view v", "table other"}))
        << "the unique constraint's own index is internal";
    EXPECT_EQ(load(std::string("table"), std::nullopt), "schema SCHEMA 101 1009 [table] [main]");
    EXPECT_EQ(connection->schemaRows, (std::vector<std::string>{"table t", "table other"}));
    load(std::nullopt, std::string("t"));
    EXPECT_EQ(connection->schemaRows, (std::vector<std::string>{"table t", "index ti"}))
        << "objects of the table count";
    load(std::string("index"), std::string("t"));
    EXPECT_EQ(connection->schemaRows, (std::vector<std::string>{"index sqlite_autoindex_t_1", "index ti"}))
        << "with a type, only the table name is tested for internal names";
    load(std::nullopt, std::nullopt, "temp");
    EXPECT_EQ(connection->schemaRows, (std::vector<std::string>{"table scratch"}));
}

TEST_F(GetSQLSchemaOperationTest, NothingFoundReportsThePreparedFailure)
{
    struct Case {
        std::optional<std::string> type;
        std::optional<std::string> name;
        const char* database;
        const char* outcome;
    } cases[] = {
        {"table", "missing", "main",
         "schema SCHEMA 1 1007 \"The schema object with name 'missing' of type 'table' in database 'main' was not "
         "found.\" [missing] [table] [main]"},
        {std::nullopt, "it's", "main",
         "schema SCHEMA 1 1008 \"The schema object with name 'it's' in database 'main' was not found.\" [it's] "
         "[main]"},
        {"view", std::nullopt, "main",
         "schema SCHEMA 1 1009 \"No schema objects with type 'view' in database 'main' were found.\" [view] [main]"},
        {std::nullopt, std::nullopt, "main",
         "schema SCHEMA 1 1010 \"No schema objects in database 'main' were found.\" [main]"},
        {std::nullopt, std::nullopt, "no\"such",
         "schema SCHEMA 1 1010 \"No schema objects in database 'no\"such' were found.\" [no\"such]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(load(c.type, c.name, c.database), c.outcome);
    EXPECT_TRUE(connection->schemaRows.empty());
}

TEST_F(GetSQLSchemaOperationTest, ColumnDetailsOfTablesAndViews)
{
    exec("create table t(id integer primary key autoincrement, name text not null collate nocase, n); "
         "create view v as select id, name from t; create table \"a b\"(x);");
    load(std::nullopt, std::nullopt, "main", true);
    EXPECT_EQ(connection->schemaRows,
              (std::vector<std::string>{
                  "table t (id INTEGER binary pk null auto) (name TEXT noCase) (n - binary null)",
                  "view v (id - binary null) (name - binary null)", "table a b"}));
}

TEST_F(GetSQLSchemaOperationTest, TheLongColumnNameStyleStaysOnAndDetailsHaveBareNames)
{
    exec("create table t(a); PRAGMA short_column_names = 0; PRAGMA full_column_names = 1;");
    load(std::nullopt, std::nullopt, "main", true);
    EXPECT_EQ(connection->schemaRows, (std::vector<std::string>{"table t (a - binary null)"}));
    EXPECT_EQ(queryInt("PRAGMA full_column_names"), 1);
    EXPECT_EQ(queryInt("PRAGMA short_column_names"), 0);
}

TEST_F(GetSQLSchemaOperationTest, AManyTableSchemaOnTheWorkerArrivesInPagesTheLastFinal)
{
    std::string sql;
    for (int i = 0; i < 200; ++i)
        sql += "create table table_number_" + std::to_string(i) + "(a integer, b text);";
    exec(sql.c_str());
    runOnWorker(newLoad(std::nullopt, std::nullopt, "main", true), [&] { return !connection->outcomes.empty(); });
    EXPECT_EQ(connection->outcomes.back(), "schema SCHEMA 101 1010 [main]");
    ASSERT_EQ(connection->schemaRows.size(), 200u);
    EXPECT_EQ(connection->schemaRows[199], "table table_number_199 (a INTEGER binary null) (b TEXT binary null)");
    EXPECT_GT(connection->schemaPages, 2);
    EXPECT_EQ(connection->finalPages, 1);
}

} // namespace
} // namespace ovrik::test
