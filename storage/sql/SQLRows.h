// Result rows as the worker hands them to the main thread: the columns record of a
// prepared statement (names and affinities), rows copied out of the engine for an
// asynchronous connection, and live rows that a synchronous one converts while the
// statement still stands on them. Pages of rows travel as `vello::ArrayList`s of
// `SQLRow` pointers; whoever consumes a page deletes its rows (`freeRows`).
#pragma once

#include "storage/sql/SQLTypedAffinity.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vello {
class ArrayList;
}

namespace ovrik {

// The names and affinities of a statement's result columns.
struct ResultColumns {
    std::vector<std::string> names;
    std::vector<SQLAffinity> affinities;
    int32_t count() const { return int32_t(names.size()); }
};

// The columns of `statement` (none without one). A column reading a table column directly
// has that column's affinity, any other none. A dotted name (full column names) keeps what
// follows the first '.' when `stripTablePrefix` is set, and has every '.' turned into '_'
// otherwise.
void buildResultColumns(ResultColumns& columns, sqlite3_stmt* statement, bool stripTablePrefix);

// Engine column types as the rows keep them.
enum class SQLColumnType : uint8_t { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

using SQLBytes = std::vector<uint8_t>;
using SQLCopiedValue = std::variant<std::monostate, double, std::u16string, SQLBytes>;

struct SQLRow {
    // A copy of the current row of `statement`: 8 bytes a column plus the value bytes
    // count towards `size`.
    template <typename Row = SQLRow>
    static std::unique_ptr<Row> copied(const ResultColumns* columns, sqlite3_stmt* statement)
    {
        auto row = std::make_unique<Row>();
        row->columns = columns;
        row->engineStatement = statement;
        row->copyValues();
        return row;
    }
    // A row read from `statement` when it is converted.
    template <typename Row = SQLRow>
    static std::unique_ptr<Row> liveRow(const ResultColumns* columns, sqlite3_stmt* statement)
    {
        auto row = std::make_unique<Row>();
        row->columns = columns;
        row->engineStatement = statement;
        row->live = true;
        return row;
    }
    virtual ~SQLRow() = default;

    SQLColumnType type(int32_t column) const;
    double number(int32_t column) const;
    // The text as UTF-16 units, null for a missing text.
    const char16_t* text(int32_t column, size_t& length) const;
    const uint8_t* blob(int32_t column, size_t& length) const;

    const ResultColumns* columns = nullptr;
    sqlite3_stmt* engineStatement = nullptr;
    bool live = false;
    int32_t size = 0;
    std::vector<SQLColumnType> types;
    std::vector<SQLCopiedValue> values;

private:
    void copyValues();
};

// Deletes every row of a page; the page itself stays its owner's.
void freeRows(vello::ArrayList& page);

} // namespace ovrik
