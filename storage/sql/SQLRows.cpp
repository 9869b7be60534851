#include "storage/sql/SQLRows.h"

#include "player/core/ArrayList.h"

#include <sqlite3.h>

#include <cstring>

namespace ovrik {

void buildResultColumns(ResultColumns& columns, sqlite3_stmt* statement, bool stripTablePrefix)
{
    const int count = statement ? sqlite3_column_count(statement) : 0;
    columns.names.assign(size_t(count), std::string());
    columns.affinities.assign(size_t(count), SQLAffinity::None);
    for (int i = 0; i < count; ++i) {
        // The declared type reaches a result column only through a table column it reads
        // directly; an expression has none.
        const char* table = sqlite3_column_table_name(statement, i);
        const char* declared = sqlite3_column_decltype(statement, i);
        if (table && declared)
            columns.affinities[size_t(i)] = typedAffinityOf(declared);
        const char* name = sqlite3_column_name(statement, i);
        std::string text = name ? name : "";
        const size_t dot = text.find('.');
        if (dot != std::string::npos) {
            if (stripTablePrefix) {
                text.erase(0, dot + 1);
            } else {
                for (char& c : text) {
                    if (c == '.')
                        c = '_';
                }
            }
        }
        columns.names[size_t(i)] = std::move(text);
    }
}

void SQLRow::copyValues()
{
    const int count = columns->count();
    types.resize(size_t(count));
    values.resize(size_t(count));
    size = 8 * count;
    for (int i = 0; i < count; ++i) {
        const int type = sqlite3_column_type(engineStatement, i);
        types[size_t(i)] = SQLColumnType(type);
        switch (type) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            values[size_t(i)] = sqlite3_column_double(engineStatement, i);
            size += 8;
            break;
        case SQLITE_TEXT: {
            const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(engineStatement, i));
            const size_t units = size_t(sqlite3_column_bytes16(engineStatement, i)) / 2;
            values[size_t(i)] = text ? std::u16string(text, units) : std::u16string();
            size += int32_t((units + 1) * 2);
            break;
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(engineStatement, i));
            const size_t length = size_t(sqlite3_column_bytes(engineStatement, i));
            values[size_t(i)] = bytes ? SQLBytes(bytes, bytes + length) : SQLBytes();
            size += int32_t(length);
            break;
        }
        default:
            break;
        }
    }
}

SQLColumnType SQLRow::type(int32_t column) const
{
    if (live)
        return SQLColumnType(sqlite3_column_type(engineStatement, column));
    return types[size_t(column)];
}

double SQLRow::number(int32_t column) const
{
    if (live)
        return sqlite3_column_double(engineStatement, column);
    const double* value = std::get_if<double>(&values[size_t(column)]);
    return value ? *value : 0.0;
}

const char16_t* SQLRow::text(int32_t column, size_t& length) const
{
    if (live) {
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(engineStatement, column));
        length = size_t(sqlite3_column_bytes16(engineStatement, column)) / 2;
        return text;
    }
    const std::u16string* value = std::get_if<std::u16string>(&values[size_t(column)]);
    length = value ? value->size() : 0;
    return value ? value->c_str() : nullptr;
}

const uint8_t* SQLRow::blob(int32_t column, size_t& length) const
{
    if (live) {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(engineStatement, column));
        length = size_t(sqlite3_column_bytes(engineStatement, column));
        return bytes;
    }
    const SQLBytes* value = std::get_if<SQLBytes>(&values[size_t(column)]);
    length = value ? value->size() : 0;
    return value ? value->data() : nullptr;
}

void freeRows(vello::ArrayList& page)
{
    for (int32_t i = 0; i < page.size(); ++i)
        delete static_cast<SQLRow*>(page.get(i));
    while (page.size() > 0)
        page.removeAt(page.size() - 1);
}

} // namespace ovrik
