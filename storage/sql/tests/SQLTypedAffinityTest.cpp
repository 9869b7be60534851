// The typed affinities of ActionScript type names: every name to its letter, and what the
// engine stores through each letter, with the refusals' codes, messages and detail ids
// reaching the statement's failure.
#include "storage/sql/tests/SQLOperationTest.h"

#include "storage/sql/ExecuteSQLStatement.h"
#include "storage/sql/SQLConnectionOperations.h"
#include "storage/sql/SQLTypedAffinity.h"

namespace ovrik::test {
namespace {

TEST(SQLTypeNameAffinityTest, EveryNameGivesItsLetter)
{
    struct Case {
        const char* name;
        char letter;
    } cases[] = {
        {"Integer", 'd'}, {"int", 'd'},      {"Point", 'd'},     {"Number", 'c'},   {"String", 'a'},
        {"Text", 'a'},    {"Boolean", 'g'},  {"Date", 'f'},      {"DateTime", 'f'}, {"DATE", 'f'},
        {"date", 'f'},    {"ByteArray", 'i'}, {"Object", 'h'},   {"XML", 'A'},      {"XMLList", 'B'},
        {"Real", 'e'},    {"Float", 'e'},    {"Double", 'e'},    {"Blob", 'b'},     {"None", 'b'},
        {"TextDate", 'a'}, {"RealBlob", 'b'}, {"VARCHAR(20)", 'a'}, {"", 'c'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sqlTypeNameAffinity(c.name), c.letter) << c.name;
    EXPECT_EQ(sqlTypeNameAffinity(nullptr), 'c');
}

class SQLTypedAffinityTest : public SQLOperationTest {
protected:
    SQLTypedAffinityTest()
    {
        runSynchronously(make<OpenSQLConnection>(connection, nullptr, true, std::string(":memory:"), false,
                                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false, 4096));
        statement = newStatement();
    }
    // The outcome of running `sql` as a script statement.
    std::string run(const std::string& sql)
    {
        finalizeStatement(statement->state);
        runSynchronously(make<ExecuteSQLStatement>(connection, statement, nullptr,
                                                   std::u16string(sql.begin(), sql.end()), -1, false));
        return statement->outcomes.back();
    }
    // The stored value of the one row, as its type and SQL literal.
    std::string stored()
    {
        sqlite3_stmt* query = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(connection->db, "select typeof(v), quote(v) from t", -1, &query, nullptr),
                  SQLITE_OK);
        std::string out = "none";
        if (sqlite3_step(query) == SQLITE_ROW)
            out = std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 0))) + " " +
                  reinterpret_cast<const char*>(sqlite3_column_text(query, 1));
        sqlite3_finalize(query);
        return out;
    }

    TestSQLStatement* statement = nullptr;
};

TEST_F(SQLTypedAffinityTest, StoresConvertByTheColumnsLetterAndRefuseWhatWouldLoseData)
{
    const std::string longBlob = "x'" + std::string(128, '7') + "'";
    struct Case {
        const char* type;
        std::string value;
        std::string outcome;
        std::string stored;
    } cases[] = {
        {"String", "'007'", "result 101", "text '007'"},
        {"String", "7.5", "result 101", "text '7.5'"},
        {"int", "'12'", "result 101", "integer 12"},
        {"int", "'12.0'", "result 101", "integer 12"},
        {"int", "1.5", "error EXECUTE 20 2302 \"could not convert floating point value to integer without loss of "
                       "data.\"",
         "none"},
        {"int", "'12.5'", "error EXECUTE 20 2302 \"could not convert floating point value to integer without loss "
                          "of data.\"",
         "none"},
        {"Number", "'12.5'", "result 101", "real 12.5"},
        {"Number", "'abc'", "error EXECUTE 20 2300 \"could not convert text value to numeric value.\"", "none"},
        {"Number", "x'01'", "error EXECUTE 20 2300 \"could not convert text value to numeric value.\"", "none"},
        {"Date", "'2025-01-02'", "result 101", "real 2460677.5"},
        {"Date", "'not a date'", "error EXECUTE 20 2301 \"could not convert string value to date\"", "none"},
        {"Date", "42", "result 101", "integer 42"},
        {"Boolean", "'false'", "result 101", "integer 1"},
        {"Boolean", "''", "result 101", "integer 0"},
        {"Boolean", "0.0", "result 101", "integer 0"},
        {"Boolean", "2.5", "result 101", "integer 1"},
        {"ByteArray", "x'010203'", "result 101", "blob X'0C07010203'"},
        {"ByteArray", longBlob, "result 101", "blob X'0C8101" + std::string(128, '7') + "'"},
        {"Object", "'kept'", "result 101", "text 'kept'"},
        {"XML", "'<a>'", "result 101", "text '<a>'"},
        {"", "'as is'", "result 101", "text 'as is'"},
    };
    for (const Case& c : cases) {
        exec("drop table if exists t");
        exec(("create table t(v " + std::string(c.type) + ")").c_str());
        const std::string context = std::string(c.type) + " " + c.value;
        EXPECT_EQ(run("insert into t values (" + c.value + ")"), c.outcome) << context;
        EXPECT_EQ(stored(), c.stored) << context;
    }
    // A date text with a time of day.
    exec("drop table t; create table t(v Date)");
    run("insert into t values ('2000-01-01 12:00:00')");
    EXPECT_EQ(queryInt("select v = 2451545.0 from t"), 1);
}

TEST_F(SQLTypedAffinityTest, UpdatesAndCastsConvertToo)
{
    exec("create table t(v int)");
    EXPECT_EQ(run("insert into t values (1)"), "result 101");
    EXPECT_EQ(run("update t set v = 2.5"),
              "error EXECUTE 20 2302 \"could not convert floating point value to integer without loss of data.\"");
    EXPECT_EQ(queryInt("select v from t"), 1) << "the refused update changed nothing";
    exec("drop table t; create table t(v)");
    EXPECT_EQ(run("insert into t values (cast(x'0102' as ByteArray))"), "result 101");
    EXPECT_EQ(stored(), "blob X'0C050102'");
    exec("delete from t");
    EXPECT_EQ(run("insert into t values (cast('ab' as ByteArray))"), "result 101");
    EXPECT_EQ(stored(), "blob X'0C0961006200'") << "a text is cast to its bytes in the database's UTF-16 first";

    // A row older than its column reads the column's default through the typed affinity.
    exec("drop table t; create table t(a); insert into t values (1); alter table t add column v Boolean default "
         "'false'");
    EXPECT_EQ(stored(), "integer 1");
}

} // namespace
} // namespace ovrik::test
