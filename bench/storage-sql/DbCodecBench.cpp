// Ten thousand rows of about 100 bytes inserted in one transaction into a new file of
// 4,096-byte pages, then read back after the file is opened again, so every page crosses
// the VFS both ways: through a keyed connection of the codec's VFS (BM_KeyedInsertRead)
// and a plain one of the engine's default VFS (BM_PlainInsertRead). Both run without
// syncs, so the disk's flushes do not hide the codec's cost.
#include "bench/Loop.h"
#include "storage/sql/DbCodecVfs.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int rowCount = 10000;
const std::string benchKey = "a benchmark key";

std::string freshPath(const char* name)
{
    const fs::path directory = fs::temp_directory_path() / ("tarmo-db-codec-bench-" + std::to_string(getpid()));
    fs::create_directories(directory);
    const fs::path file = directory / name;
    fs::remove(file);
    fs::remove(file.string() + "-journal");
    return file.string();
}

sqlite3* openDatabase(const std::string& path, bool keyed)
{
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        keyed ? ovrik::dbCodecVfsName() : nullptr)
        != SQLITE_OK)
        std::abort();
    if (keyed && ovrik::dbCodecSetKey(database, benchKey.data(), int(benchKey.size())) != SQLITE_OK)
        std::abort();
    sqlite3_exec(database, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    return database;
}

int64_t insertAndReadBack(const std::string& path, bool keyed)
{
    sqlite3* database = openDatabase(path, keyed);
    sqlite3_exec(database, "PRAGMA page_size=4096", nullptr, nullptr, nullptr);
    sqlite3_exec(database, "CREATE TABLE t(n INTEGER PRIMARY KEY, body TEXT); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(database, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
    const std::string body(96, 'x');
    for (int i = 0; i < rowCount; ++i) {
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_text(insert, 2, body.data(), int(body.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(database);

    database = openDatabase(path, keyed);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(database, "SELECT n, length(body) FROM t", -1, &select, nullptr);
    int64_t sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW)
        sum += sqlite3_column_int64(select, 0) + sqlite3_column_int64(select, 1);
    sqlite3_finalize(select);
    sqlite3_close(database);
    return sum;
}

void run(benchmark::State& state, bool keyed)
{
    const std::string path = freshPath(keyed ? "keyed.db" : "plain.db");
    tarmo::bench::loop(state, [&] {
        tarmo::bench::untimed(state, [&] { fs::remove(path); });
        benchmark::DoNotOptimize(insertAndReadBack(path, keyed));
    });
    fs::remove_all(fs::path(path).parent_path());
}

void BM_KeyedInsertRead(benchmark::State& state)
{
    run(state, true);
}

void BM_PlainInsertRead(benchmark::State& state)
{
    run(state, false);
}

BENCHMARK(BM_KeyedInsertRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainInsertRead)->Unit(benchmark::kMillisecond);

} // namespace
