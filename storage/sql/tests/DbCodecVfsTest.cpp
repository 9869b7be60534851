// The codec's shim over real files in a test directory: a new keyed file reserves 32 bytes
// and opens again with its key only; a plain file keyed later stays plain; re-encryption of
// a multi-page file, interrupted part-way, with a transaction open and read-only; attached
// databases with their own key and with the main one's; a hot journal copied
// mid-transaction rolls back under the key; and no plaintext marker in any file the engine
// wrote for a keyed database, at any point.
#include "storage/sql/DbCodecVfs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* marker = "PLAINTEXT-MARKER-31415";
const std::string firstKey = "first key";
const std::string secondKey = "a second, longer key";

class DbCodecVfsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter = 0;
        m_directory = fs::temp_directory_path()
            / ("tarmo-db-codec-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(m_directory);
    }

    void TearDown() override
    {
        for (sqlite3* handle : m_handles)
            sqlite3_close(handle);
        dbCodecSetRekeyStepHook(nullptr);
        fs::remove_all(m_directory);
    }

    std::string path(const char* name) const { return (m_directory / name).string(); }

    sqlite3* open(const std::string& file, const std::string* key, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
    {
        sqlite3* handle = nullptr;
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &handle, flags, dbCodecVfsName()), SQLITE_OK);
        m_handles.push_back(handle);
        if (key) {
            EXPECT_EQ(dbCodecSetKey(handle, key->data(), int(key->size())), SQLITE_OK);
        }
        return handle;
    }

    void close(sqlite3* handle)
    {
        m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), handle), m_handles.end());
        EXPECT_EQ(sqlite3_close(handle), SQLITE_OK);
    }

    // Rows of about 300 bytes holding the marker, `rows` of them.
    static void fill(sqlite3* handle, int rows, const char* table = "t")
    {
        const std::string create = std::string("CREATE TABLE IF NOT EXISTS ") + table + "(n INTEGER, body TEXT)";
        ASSERT_EQ(exec(handle, create), SQLITE_OK);
        const std::string insert = "WITH RECURSIVE s(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM s WHERE value < "
            + std::to_string(rows) + ") INSERT INTO " + table + " SELECT value, printf('%s-%d-', '" + marker
            + "', value) || hex(zeroblob(140)) FROM s";
        ASSERT_EQ(exec(handle, insert), SQLITE_OK) << sqlite3_errmsg(handle);
    }

    static int exec(sqlite3* handle, const std::string& sql)
    {
        return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
    }

    // The number of rows of `table`, or the engine's failure code negated.
    static int count(sqlite3* handle, const char* table = "t")
    {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = std::string("SELECT count(*) FROM ") + table;
        int rc = sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr);
        if (rc != SQLITE_OK)
            return -rc;
        rc = sqlite3_step(statement);
        const int rows = rc == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -rc;
        sqlite3_finalize(statement);
        return rows;
    }

    // The integrity check's first row: "ok" for a sound file.
    static std::string integrity(sqlite3* handle)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK)
            return sqlite3_errmsg(handle);
        std::string result = sqlite3_step(statement) == SQLITE_ROW
            ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
            : sqlite3_errmsg(handle);
        sqlite3_finalize(statement);
        return result;
    }

    static int readSchema(sqlite3* handle) { return exec(handle, "SELECT * FROM sqlite_master"); }

    static std::vector<uint8_t> bytesOf(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Every file in the directory, scanned for the marker.
    void expectNoPlaintext(const char* when) const
    {
        const std::string needle = marker;
        for (const auto& entry : fs::directory_iterator(m_directory)) {
            const std::vector<uint8_t> bytes = bytesOf(entry.path());
            const bool found = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
            EXPECT_FALSE(found) << entry.path().filename() << " holds plaintext " << when;
        }
    }

    fs::path m_directory;
    std::vector<sqlite3*> m_handles;
};

TEST_F(DbCodecVfsTest, ANewKeyedFileReservesRoomAndOpensOnlyWithItsKey)
{
    sqlite3* handle = open(path("a.db"), &firstKey);
    fill(handle, 200);
    EXPECT_TRUE(dbCodecCanEncrypt(handle));
    const DbCodecKeyView key = dbCodecGetKey(handle, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.bytes), size_t(key.length)), firstKey);
    expectNoPlaintext("after the first commit");
    close(handle);

    const std::vector<uint8_t> file = bytesOf(path("a.db"));
    ASSERT_GE(file.size(), 4096u * 10);
    EXPECT_EQ((file[16] << 8) | file[17], 4096);
    EXPECT_EQ(file[20], 32);
    EXPECT_NE(std::string(file.begin(), file.begin() + 15), "SQLite format 3");

    handle = open(path("a.db"), &firstKey);
    EXPECT_EQ(readSchema(handle), SQLITE_OK);
    EXPECT_EQ(count(handle), 200);
    close(handle);

    const std::string wrong = "not the key";
    handle = open(path("a.db"), &wrong);
    EXPECT_EQ(readSchema(handle), SQLITE_NOTADB);
    const std::string details = sqlite3_errmsg(handle);
    for (const std::string* key : {&firstKey, &wrong})
        EXPECT_EQ(details.find(*key), std::string::npos) << "a key in the error's details: " << details;
    close(handle);
    handle = open(path("a.db"), nullptr);
    EXPECT_EQ(readSchema(handle), SQLITE_NOTADB);
    close(handle);
    expectNoPlaintext("after the reopenings");
}

TEST_F(DbCodecVfsTest, APlainFileKeyedLaterStaysPlain)
{
    sqlite3* handle = open(path("plain.db"), nullptr);
    fill(handle, 20);
    close(handle);

    handle = open(path("plain.db"), &firstKey);
    EXPECT_FALSE(dbCodecCanEncrypt(handle));
    fill(handle, 20);
    EXPECT_EQ(count(handle), 40);
    EXPECT_EQ(dbCodecRekey(handle, secondKey.data(), int(secondKey.size())), dbCodecNoRoom);
    close(handle);

    const std::vector<uint8_t> file = bytesOf(path("plain.db"));
    EXPECT_EQ(std::string(file.begin(), file.begin() + 15), "SQLite format 3");
    EXPECT_EQ(file[20], 0);
}

TEST_F(DbCodecVfsTest, RekeyRewritesEveryPageUnderTheNewKey)
{
    sqlite3* handle = open(path("r.db"), &firstKey);
    fill(handle, 1500);
    EXPECT_EQ(dbCodecRekey(handle, secondKey.data(), int(secondKey.size())), SQLITE_OK);
    EXPECT_EQ(count(handle), 1500);
    const DbCodecKeyView key = dbCodecGetKey(handle, 0);
    EXPECT_EQ(key.length, 16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.bytes), 16), secondKey.substr(0, 16));
    expectNoPlaintext("after the rekey");
    close(handle);
    EXPECT_FALSE(fs::exists(path("r.db-rekey")));

    handle = open(path("r.db"), &secondKey);
    EXPECT_EQ(count(handle), 1500);
    EXPECT_EQ(integrity(handle), "ok");
    close(handle);
    handle = open(path("r.db"), &firstKey);
    EXPECT_EQ(readSchema(handle), SQLITE_NOTADB);
}

TEST_F(DbCodecVfsTest, AnInterruptedRekeyLeavesTheOldKeyInForce)
{
    sqlite3* handle = open(path("i.db"), &firstKey);
    fill(handle, 1500);
    static int steps;
    steps = 0;
    // Interrupt once the first step has rewritten pages under the new key.
    dbCodecSetRekeyStepHook([](sqlite3* database, int pagesLeft) {
        EXPECT_GT(pagesLeft, 0);
        if (++steps == 2)
            dbCodecInterrupt(database);
    });
    EXPECT_EQ(dbCodecRekey(handle, secondKey.data(), int(secondKey.size())), SQLITE_INTERRUPT);
    EXPECT_EQ(steps, 2);
    dbCodecSetRekeyStepHook(nullptr);
    EXPECT_EQ(count(handle), 1500);
    fill(handle, 10);
    expectNoPlaintext("after the interrupted rekey");
    close(handle);
    EXPECT_FALSE(fs::exists(path("i.db-rekey")));

    handle = open(path("i.db"), &firstKey);
    EXPECT_EQ(count(handle), 1510);
    EXPECT_EQ(integrity(handle), "ok");
    close(handle);
    handle = open(path("i.db"), &secondKey);
    EXPECT_EQ(readSchema(handle), SQLITE_NOTADB);
}

TEST_F(DbCodecVfsTest, RekeyRefusesAnOpenTransactionAndAReadOnlyHandle)
{
    sqlite3* handle = open(path("b.db"), &firstKey);
    fill(handle, 10);
    ASSERT_EQ(exec(handle, "BEGIN; INSERT INTO t VALUES (0, 'x')"), SQLITE_OK);
    EXPECT_EQ(dbCodecRekey(handle, secondKey.data(), int(secondKey.size())), SQLITE_BUSY);
    EXPECT_EQ(dbCodecSetKey(handle, secondKey.data(), int(secondKey.size())), SQLITE_BUSY);
    ASSERT_EQ(exec(handle, "COMMIT"), SQLITE_OK);
    close(handle);

    handle = open(path("b.db"), &firstKey, SQLITE_OPEN_READONLY);
    EXPECT_EQ(count(handle), 11);
    EXPECT_EQ(dbCodecRekey(handle, secondKey.data(), int(secondKey.size())), SQLITE_READONLY);
    EXPECT_EQ(count(handle), 11);
}

TEST_F(DbCodecVfsTest, AttachedDatabasesTakeTheirOwnKeyOrBorrowTheMainOne)
{
    sqlite3* handle = open(path("main.db"), &firstKey);
    fill(handle, 10);
    const std::string own = "own attach key";
    const std::string attachOwn = "ATTACH '" + path("own.db") + "' AS own";
    const std::string attachBorrowed = "ATTACH '" + path("borrowed.db") + "' AS borrowed";
    ASSERT_EQ(exec(handle, attachOwn), SQLITE_OK);
    ASSERT_EQ(dbCodecAttach(handle, "own", own.data(), int(own.size())), SQLITE_OK);
    ASSERT_EQ(exec(handle, attachBorrowed), SQLITE_OK);
    const DbCodecKeyView mainKey = dbCodecGetKey(handle, 2);
    // Databases 0 and 1 are the main and temporary ones, 2 the first attached.
    ASSERT_EQ(dbCodecAttach(handle, 3, mainKey.bytes, mainKey.length), SQLITE_OK);
    fill(handle, 30, "own.t");
    fill(handle, 40, "borrowed.t");
    expectNoPlaintext("with both attached");
    close(handle);

    struct Case {
        const char* file;
        const std::string* key;
        int rows;
    };
    const Case cases[] = {
        {"own.db", &own, 30},
        {"own.db", &firstKey, -SQLITE_NOTADB},
        {"borrowed.db", &firstKey, 40},
        {"borrowed.db", &own, -SQLITE_NOTADB},
    };
    for (const Case& c : cases) {
        handle = open(path(c.file), c.key);
        EXPECT_EQ(count(handle), c.rows) << c.file << " under " << *c.key;
        close(handle);
    }

    // An existing keyed file is attached with its key held around the statement.
    handle = open(path("main.db"), &firstKey);
    {
        DbCodecAttachKey scope(own.data(), int(own.size()));
        ASSERT_EQ(exec(handle, attachOwn), SQLITE_OK) << sqlite3_errmsg(handle);
    }
    ASSERT_EQ(dbCodecAttach(handle, "own", own.data(), int(own.size())), SQLITE_OK);
    EXPECT_EQ(count(handle, "own.t"), 30);
    EXPECT_EQ(exec(handle, "DETACH own"), SQLITE_OK);
    EXPECT_NE(exec(handle, attachOwn), SQLITE_OK);
}

TEST_F(DbCodecVfsTest, AHotJournalRollsBackUnderTheKey)
{
    // With 512-byte pages a journal sync starts a new header right after a record's checksum.
    for (int pageSize : {4096, 512}) {
        const std::string name = "c" + std::to_string(pageSize);
        sqlite3* handle = open(path((name + ".db").c_str()), &firstKey);
        ASSERT_EQ(exec(handle, "PRAGMA page_size=" + std::to_string(pageSize)), SQLITE_OK);
        fill(handle, 300);
        // A small cache spills changed pages into the file before the commit.
        ASSERT_EQ(exec(handle, "PRAGMA cache_size=5"), SQLITE_OK);
        ASSERT_EQ(exec(handle, "BEGIN; UPDATE t SET body = body || 'changed'; DELETE FROM t WHERE n > 250"),
                  SQLITE_OK);
        ASSERT_TRUE(fs::exists(path((name + ".db-journal").c_str())));
        expectNoPlaintext("mid-transaction");
        fs::copy_file(path((name + ".db").c_str()), path("crash.db"));
        fs::copy_file(path((name + ".db-journal").c_str()), path("crash.db-journal"));
        ASSERT_EQ(exec(handle, "ROLLBACK"), SQLITE_OK);
        close(handle);

        handle = open(path("crash.db"), &firstKey);
        EXPECT_EQ(count(handle), 300) << pageSize;
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(handle, "SELECT count(*) FROM t WHERE body LIKE '%changed'", -1, &statement,
                                     nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(statement, 0), 0) << pageSize;
        sqlite3_finalize(statement);
        EXPECT_EQ(integrity(handle), "ok") << pageSize;
        EXPECT_FALSE(fs::exists(path("crash.db-journal")));
        expectNoPlaintext("after the rollback");
        close(handle);
        fs::remove(path("crash.db"));
    }
}

TEST_F(DbCodecVfsTest, AKeyedHandleRefusesAWriteAheadLogAndInMemoryDatabasesTakeNoKey)
{
    sqlite3* handle = open(path("w.db"), &firstKey);
    fill(handle, 5);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle, "PRAGMA journal_mode=WAL", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "delete");
    sqlite3_finalize(statement);
    fill(handle, 5);
    EXPECT_FALSE(fs::exists(path("w.db-wal")));
    expectNoPlaintext("after the refused log");

    sqlite3* memory = open(":memory:", nullptr);
    EXPECT_EQ(dbCodecSetKey(memory, firstKey.data(), int(firstKey.size())), SQLITE_OK);
    EXPECT_EQ(dbCodecGetKey(memory, 0).length, 0);
    EXPECT_FALSE(dbCodecCanEncrypt(memory));
    fill(memory, 5);
    EXPECT_EQ(count(memory), 5);
}

} // namespace
} // namespace ovrik::test
