// The typed affinities over arbitrary values and type names: a declared type gives one of
// the eleven letters, and a value stored into a typed column is either refused with the
// type-mismatch code or stored in its column's form (an integer column holds integers, a
// boolean column 0 or 1, a ByteArray column the AMF 3 ByteArray marker first).
#include "storage/sql/SQLTypedAffinity.h"
#include "storage/sql/fuzz/TypedAffinityFuzz.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace ovrik::fuzz;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

sqlite3* database()
{
    static sqlite3* db = [] {
        sqlite3* opened = nullptr;
        require(sqlite3_open(":memory:", &opened) == SQLITE_OK);
        require(sqlite3_exec(opened, "PRAGMA encoding = 'UTF-16'", nullptr, nullptr, nullptr) == SQLITE_OK);
        for (size_t i = 0; i < typedAffinityFuzzTypeCount; ++i) {
            const std::string create = "create table t" + std::to_string(i) + "(v " + typedAffinityFuzzTypes[i] + ")";
            require(sqlite3_exec(opened, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK);
        }
        return opened;
    }();
    return db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    require(std::strchr("abcdefghiAB", sqlTypeNameAffinity(name.c_str())) != nullptr);
    if (size < 2)
        return 0;
    const size_t table = data[0] % typedAffinityFuzzTypeCount;
    const int mode = data[1] % 4;
    const uint8_t* value = data + 2;
    const int length = int(size - 2);

    sqlite3* db = database();
    const std::string tableName = "t" + std::to_string(table);
    const std::string insert = "insert into " + tableName +
                               (mode == 3 ? " values (cast(? as ByteArray))" : " values (?)");
    sqlite3_stmt* statement = nullptr;
    require(sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr) == SQLITE_OK);
    if (mode == 1) {
        sqlite3_bind_blob(statement, 1, value, length, SQLITE_TRANSIENT);
    } else if (mode == 2) {
        double number = 0;
        std::memcpy(&number, value, std::min<size_t>(sizeof number, size_t(length)));
        sqlite3_bind_double(statement, 1, number);
    } else {
        sqlite3_bind_text(statement, 1, reinterpret_cast<const char*>(value), length, SQLITE_TRANSIENT);
    }
    const int code = sqlite3_step(statement);
    sqlite3_finalize(statement);
    require(code == SQLITE_DONE || code == SQLITE_MISMATCH || code == SQLITE_NOMEM || code == SQLITE_TOOBIG);

    const std::string select = "select v, typeof(v) from " + tableName;
    require(sqlite3_prepare_v2(db, select.c_str(), -1, &statement, nullptr) == SQLITE_OK);
    const char letter = sqlTypeNameAffinity(typedAffinityFuzzTypes[table]);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int type = sqlite3_column_type(statement, 0);
        if (letter == 'd' && type != SQLITE_NULL)
            require(type == SQLITE_INTEGER);
        if (letter == 'g' && type == SQLITE_INTEGER)
            require(sqlite3_column_int64(statement, 0) == 0 || sqlite3_column_int64(statement, 0) == 1);
        if ((letter == 'i' || mode == 3) && type == SQLITE_BLOB && sqlite3_column_bytes(statement, 0) > 0)
            require(static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0))[0] == 0x0C);
    }
    sqlite3_finalize(statement);
    const std::string clear = "delete from " + tableName;
    sqlite3_exec(db, clear.c_str(), nullptr, nullptr, nullptr);
    return 0;
}
