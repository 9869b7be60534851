// The connection operations over files of a test directory: a new file is stamped and its
// level follows, an old one keeps its level and the double-quote treatment that goes with
// it; the open's failures with their codes and details; auto-compact and page sizes; the
// close's commit or rollback by content version, with live statements finalized; fixed
// statements of a closed connection; attach with bound names and keys; re-encryption.
#include "storage/sql/tests/SQLOperationTest.h"

#include "storage/sql/DbCodecVfs.h"
#include "storage/sql/SQLConnectionOperations.h"
#include "storage/sql/SQLEngine.h"

namespace ovrik::test {
namespace {

constexpr int32_t createFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

class SQLConnectionOperationsTest : public SQLOperationTest {
protected:
    OpenSQLConnection* newOpen(const std::string& file, bool existed, const char* key = nullptr, int32_t pageSize = 4096,
                               bool autoCompact = false)
    {
        auto* open = make<OpenSQLConnection>(connection, nullptr, true, file, existed, createFlags, autoCompact,
                                             pageSize);
        if (key)
            open->key = SQLKeyBytes(reinterpret_cast<const uint8_t*>(key), std::strlen(key));
        return open;
    }
    void open(const std::string& file, bool existed, const char* key = nullptr, int32_t pageSize = 4096)
    {
        runSynchronously(newOpen(file, existed, key, pageSize));
    }
    void close(int32_t swfVersion = 10)
    {
        auto* close = make<CloseSQLConnection>(connection, nullptr, true, connection->db);
        close->swfVersion = swfVersion;
        connection->db = nullptr;
        runSynchronously(close);
    }
    // Whether "nosuch" in double quotes is read as a text.
    bool legacyQuoting()
    {
        sqlite3_stmt* statement = nullptr;
        const int code = sqlite3_prepare_v2(connection->db, "select \"nosuch\"", -1, &statement, nullptr);
        sqlite3_finalize(statement);
        return code == SQLITE_OK;
    }
    std::vector<std::string>& outcomes() { return connection->outcomes; }
};

TEST_F(SQLConnectionOperationsTest, ANewFileIsStampedAndAnOldOneKeepsItsLevelAndQuoting)
{
    open(path("new.db"), false);
    ASSERT_EQ(outcomes(), (std::vector<std::string>{"success OPEN"}));
    ASSERT_NE(connection->db, nullptr);
    EXPECT_EQ(queryInt("PRAGMA main.user_version"), 200600);
    EXPECT_EQ(sqlCompatibilityLevel(connection->db), 200600);
    EXPECT_FALSE(legacyQuoting()) << "a current level reads double quotes as names only";
    close();

    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open(path("old.db").c_str(), &plain), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(plain, "create table t(a)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(plain);
    open(path("old.db"), true);
    EXPECT_EQ(sqlCompatibilityLevel(connection->db), 0);
    EXPECT_EQ(queryInt("PRAGMA user_version"), 0) << "an existing file is not stamped";
    EXPECT_TRUE(legacyQuoting()) << "level 0 keeps the older treatment";
}

TEST_F(SQLConnectionOperationsTest, OpenFailuresCloseTheHandleWithTheirCodesAndDetails)
{
    open(path("plain.db"), false);
    exec("create table t(a)");
    close();
    outcomes().clear();

    open(path("plain.db"), true, "secret");
    EXPECT_EQ(connection->db, nullptr);
    open(path("keyed.db"), false, "secret");
    exec("create table t(a)");
    close();
    open(path("keyed.db"), true, "wrong key");
    EXPECT_EQ(connection->db, nullptr);
    open(path("missing/dir/x.db"), false);
    EXPECT_EQ(connection->db, nullptr);
    std::vector<std::string> errors;
    for (const std::string& outcome : outcomes()) {
        if (outcome.starts_with("error"))
            errors.push_back(outcome);
    }
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "error OPEN 14 1011 \"An encryption key cannot be specified when the database is not "
                         "encrypted.\"");
    EXPECT_EQ(errors[1].substr(0, 16), "error OPEN 26 -1") << "the schema read's own code: " << errors[1];
    EXPECT_EQ(errors[2], "error OPEN 14 1001 \"Connection closed.\"");

    open(path("keyed.db"), true, "secret");
    EXPECT_EQ(queryInt("select count(*) from t"), 0) << "the right key reads the file";
    EXPECT_EQ(queryInt("PRAGMA temp_store"), 2) << "a keyed connection keeps temporary data in memory";
}

TEST_F(SQLConnectionOperationsTest, AutoCompactAndPageSizesReachTheEngineExcept1024)
{
    runSynchronously(newOpen(":memory:", false, nullptr, 4096, true));
    EXPECT_EQ(queryInt("PRAGMA auto_vacuum"), 1);
    close();
    const int64_t engineDefault = [] {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr);
        sqlite3_step(statement);
        const int64_t size = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return size;
    }();
    struct Case {
        int32_t asked;
        int64_t expected;
    } cases[] = {{1024, engineDefault}, {4096, 4096}, {8192, 8192}};
    for (const Case& c : cases) {
        const std::string file = path(("size" + std::to_string(c.asked) + ".db").c_str());
        open(file, false, nullptr, c.asked);
        EXPECT_EQ(queryInt("PRAGMA page_size"), c.expected) << c.asked;
        close();
    }
}

TEST_F(SQLConnectionOperationsTest, CloseCommitsForSwf9AndRollsBackLaterWithLiveStatementsFinalized)
{
    open(path("t.db"), false);
    exec("create table t(a)");
    for (int32_t version : {9, 10}) {
        exec("begin; insert into t values (1);");
        TestSQLStatement* statement = newStatement();
        ASSERT_EQ(sqlite3_prepare_v2(connection->db, "select * from t", -1, &statement->state.preparedStatement,
                                     nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement->state.preparedStatement), SQLITE_ROW);
        outcomes().clear();
        close(version);
        EXPECT_EQ(outcomes(), (std::vector<std::string>{"close pending cleared", "success CLOSE"})) << version;
        EXPECT_EQ(statement->state.preparedStatement, nullptr);
        open(path("t.db"), true);
        EXPECT_EQ(queryInt("select count(*) from t"), 1) << "SWF " << version;
    }
}

TEST_F(SQLConnectionOperationsTest, AFixedStatementBuiltWhileClosedFailsEvenOnceOpen)
{
    auto* begin = make<ExecuteSQLConnectionOperation>(connection, nullptr, true, "BEGIN", "begin;", nullptr);
    open(path("t.db"), false);
    runSynchronously(begin);
    EXPECT_EQ(outcomes().back(), "error BEGIN 1 1002 \"Database must be open to perform this operation.\"");
    runSynchronously(make<ExecuteSQLConnectionOperation>(connection, nullptr, true, "BEGIN", "begin;", connection->db));
    EXPECT_EQ(outcomes().back(), "success BEGIN");
    EXPECT_FALSE(dbHasOpenTransaction(connection->db)) << "a deferred begin holds nothing yet";
    exec("select count(*) from sqlite_master");
    EXPECT_TRUE(dbHasOpenTransaction(connection->db));
    runSynchronously(make<ExecuteSQLConnectionOperation>(connection, nullptr, true, "COMMIT", "commit;", connection->db));
    EXPECT_FALSE(dbHasOpenTransaction(connection->db));
}

TEST_F(SQLConnectionOperationsTest, AttachBindsPathAndNameStampsNewFilesAndBorrowsTheMainKey)
{
    open(path("main.db"), false, "secret");
    const std::string file = path("it's \"aux\".db");
    runSynchronously(make<AttachOperation>(connection, nullptr, true, "ATTACH", connection->db, file,
                                           std::string("a'ux\"x"), false));
    ASSERT_EQ(outcomes().back(), "success ATTACH");
    EXPECT_EQ(queryInt("PRAGMA \"a'ux\"\"x\".user_version"), 200600);
    exec("create table \"a'ux\"\"x\".t(a); insert into \"a'ux\"\"x\".t values (1);");

    // The attached file took the main key: the engine alone cannot read it.
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &plain), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(plain, "select * from sqlite_master", nullptr, nullptr, nullptr), SQLITE_NOTADB);
    sqlite3_close(plain);

    // A file that cannot be opened: the engine's 1 becomes 14.
    runSynchronously(make<AttachOperation>(connection, nullptr, true, "ATTACH", connection->db,
                                           path("missing/dir/x.db"), std::string("other"), false));
    EXPECT_EQ(outcomes().back().substr(0, 15), "error ATTACH 14") << outcomes().back();

    // The engine's detail 2201 names the path.
    auto* failed = make<AttachOperation>(connection, nullptr, true, "ATTACH", connection->db, std::string("/x/y.db"),
                                         std::string("other"), false);
    failed->resultCode = SQLITE_ERROR;
    failed->detailID = 2201;
    failed->setDetails("unable to open database");
    failed->completeSynchronously();
    delete failed;
    EXPECT_EQ(outcomes().back(), "error ATTACH 14 2201 \"unable to open database: '/x/y.db'\" [/x/y.db]");
}

TEST_F(SQLConnectionOperationsTest, RekeyReencryptsAndReportsWithoutDetails)
{
    open(path("k.db"), false, "first");
    exec("create table t(a); insert into t values (1);");
    const char* next = "second";
    runSynchronously(make<RekeySQLOperation>(connection, nullptr, reinterpret_cast<const uint8_t*>(next), 6));
    EXPECT_EQ(outcomes().back(), "success REENCRYPT");
    exec("begin; insert into t values (2);");
    runSynchronously(make<RekeySQLOperation>(connection, nullptr, reinterpret_cast<const uint8_t*>(next), 6));
    EXPECT_EQ(outcomes().back(), "error REENCRYPT 5 -1");
    exec("commit;");
    close();
    open(path("k.db"), true, "second");
    EXPECT_EQ(queryInt("select count(*) from t"), 2);
}

TEST_F(SQLConnectionOperationsTest, AnOpenOnTheWorkerHandsTheHandleToTheManager)
{
    OpenSQLConnection* open = newOpen(path("w.db"), false);
    runOnWorker(open, [&] { return !outcomes().empty(); });
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"success OPEN"}));
    ASSERT_NE(connection->db, nullptr);
    {
        Gelmo::CriticalSectionGuard guard(manager()->cancelMonitor());
        EXPECT_EQ(manager()->cancelMonitor().database, connection->db);
    }
    auto* close = make<CloseSQLConnection>(connection, nullptr, true, connection->db);
    connection->db = nullptr;
    runOnWorker(close, [&] { return outcomes().size() == 3; });
    EXPECT_EQ(outcomes().back(), "success CLOSE");
    Gelmo::CriticalSectionGuard guard(manager()->cancelMonitor());
    EXPECT_EQ(manager()->cancelMonitor().database, nullptr);
}

} // namespace
} // namespace ovrik::test
