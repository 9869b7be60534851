#include "storage/sql/GetSQLSchemaOperation.h"

#include "storage/sql/BackgroundSQLWorkManager.h"
#include "storage/sql/SQLEngine.h"

#include "player/core/ArrayList.h"
#include "platform/Utf8.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

namespace ovrik {
namespace {

// The row's text in column `column` starts with `prefix` (ASCII).
bool textStartsWith(const SQLRow& row, int32_t column, const char* prefix)
{
    size_t length = 0;
    const char16_t* text = row.text(column, length);
    const size_t wanted = std::strlen(prefix);
    if (!text || length < wanted)
        return false;
    for (size_t i = 0; i < wanted; ++i) {
        if (text[i] != char16_t(prefix[i]))
            return false;
    }
    return true;
}

std::string textOf(const SQLRow& row, int32_t column)
{
    size_t length = 0;
    const char16_t* text = row.text(column, length);
    return text ? platform::utf16ToUtf8(std::u16string_view(text, length),
                                        platform::UnpairedSurrogates::replacedBy(0xFFFD))
                : std::string();
}

int flagCallback(void* out, int columns, char** values, char**)
{
    if (columns > 0 && values[0])
        *static_cast<int*>(out) = values[0][0] == '1' ? 1 : 0;
    return 0;
}

constexpr int32_t tableNameColumn = 2;
constexpr int32_t typeColumn = 3;

std::string format(const char* pattern, const std::string& a, const std::string& b = {},
                   const std::string& c = {})
{
    std::string out;
    const std::string* arguments[] = {&a, &b, &c};
    size_t next = 0;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && next < 3) {
            out += *arguments[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

} // namespace

std::vector<SQLColumnDetail> loadColumnDetails(sqlite3* database, const std::string& table, const char* databaseName,
                                               bool isView)
{
    std::vector<SQLColumnDetail> details;
    const std::string probe = "select * from " + table + ";";
    int fullNames = -1;
    sqlite3_exec(database, "PRAGMA full_column_names", flagCallback, &fullNames, nullptr);
    const bool switched = fullNames == 1;
    if (switched) {
        sqlite3_exec(database, "PRAGMA short_column_names = 1", nullptr, nullptr, nullptr);
        sqlite3_exec(database, "PRAGMA full_column_names = 0", nullptr, nullptr, nullptr);
    }
    sqlite3_stmt* statement = nullptr;
    const int prepared = sqlite3_prepare_v2(database, probe.c_str(), -1, &statement, nullptr);
    if (switched) {
        sqlite3_exec(database, "PRAGMA short_column_names = 0", nullptr, nullptr, nullptr);
        sqlite3_exec(database, "PRAGMA full_column_names = 1", nullptr, nullptr, nullptr);
    }
    if (prepared == SQLITE_OK && statement) {
        const int count = sqlite3_column_count(statement);
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(statement, i);
            if (!name)
                continue;
            if (isView) {
                details.push_back({name, std::nullopt, "binary", false, true, false});
                continue;
            }
            const char* declared = nullptr;
            const char* collation = nullptr;
            int notNull = 0;
            int primaryKey = 0;
            int autoIncrement = 0;
            if (sqlite3_table_column_metadata(database, databaseName, table.c_str(), name, &declared, &collation,
                                              &notNull, &primaryKey, &autoIncrement) != SQLITE_OK)
                continue;
            SQLColumnDetail detail;
            detail.name = name;
            if (declared)
                detail.dataType = declared;
            // The engine names the collation as the declaration wrote it.
            detail.collation = collation && sqlite3_stricmp(collation, "NOCASE") == 0 ? "noCase" : "binary";
            detail.primaryKey = primaryKey == 1;
            detail.allowNull = notNull == 0;
            detail.autoIncrement = autoIncrement == 1;
            details.push_back(std::move(detail));
        }
    }
    sqlite3_finalize(statement);
    return details;
}

GetSQLSchemaOperation::GetSQLSchemaOperation(SQLConnectionReceiver* connection, Gelmo::RCObject* responder,
                                             std::optional<std::string> objectType,
                                             std::optional<std::string> objectName, std::string database,
                                             bool withColumns)
    : BackgroundSQLOperation(connection, responder, true)
    , includeColumnSchema(withColumns)
    , databaseName(std::move(database))
    , name(std::move(objectName))
    , type(std::move(objectType))
{
    query = "select name, sql, tbl_name, type from ";
    query += databaseName == "temp" ? std::string("sqlite_temp_master")
                                    : sqlQuoteIdentifier(databaseName.c_str()) + ".sqlite_master";
    // The name is ?1 and the type ?2, bound as values.
    if (name && type) {
        query += " where (name = ?1 or (tbl_name = ?1 and tbl_name not like '%sqlite_%')) and type = ?2";
        detailID = int32_t(SQLDetail::SchemaNameTypeNotFound);
        setDetails(format("The schema object with name '%s' of type '%s' in database '%s' was not found.", *name,
                          *type, databaseName)
                       .c_str());
        addDetailArgument(name->c_str());
        addDetailArgument(type->c_str());
    } else if (name) {
        query += " where (name = ?1 or tbl_name = ?1) and (tbl_name not like '%sqlite_%') and (name not like "
                 "'%sqlite_%')";
        detailID = int32_t(SQLDetail::SchemaNameNotFound);
        setDetails(
            format("The schema object with name '%s' in database '%s' was not found.", *name, databaseName).c_str());
        addDetailArgument(name->c_str());
    } else if (type) {
        query += " where type = ?2 and (tbl_name not like '%sqlite_%') and (name not like '%sqlite_%')";
        detailID = int32_t(SQLDetail::SchemaTypeNotFound);
        setDetails(
            format("No schema objects with type '%s' in database '%s' were found.", *type, databaseName).c_str());
        addDetailArgument(type->c_str());
    } else {
        query += " where (tbl_name not like '%sqlite_%') and (name not like '%sqlite_%')";
        detailID = int32_t(SQLDetail::SchemaEmpty);
        setDetails(format("No schema objects in database '%s' were found.", databaseName).c_str());
    }
    addDetailArgument(databaseName.c_str());
    query += ";";
}

void GetSQLSchemaOperation::postPage(std::unique_ptr<vello::ArrayList>& page, bool final)
{
    manager->postMessage(new BackgroundSQLWorkManager::SchemaResultMessage(connectionCalls(), std::move(page),
                                                                           databaseName.c_str(), final));
    page = std::make_unique<vello::ArrayList>();
}

void GetSQLSchemaOperation::execute(SQLHandleSlot* database)
{
    sqlite3* db = *database;
    sqlite3_stmt* statement = nullptr;
    resultCode = db ? sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) : SQLITE_MISUSE;
    if (resultCode != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    if (name)
        sqlite3_bind_text(statement, 1, name->c_str(), int(name->size()), SQLITE_TRANSIENT);
    if (type)
        sqlite3_bind_text(statement, 2, type->c_str(), int(type->size()), SQLITE_TRANSIENT);
    std::unique_ptr<vello::ArrayList> page;
    if (!isCancelled() && !synchronous)
        page = std::make_unique<vello::ArrayList>();
    columns = std::make_unique<ResultColumns>();
    buildResultColumns(*columns, statement, true);
    int32_t found = 0;
    bool cancelled = false;
    for (;;) {
        if (isCancelled()) {
            cancelled = true;
            break;
        }
        resultCode = sqlite3_step(statement);
        if (resultCode != SQLITE_ROW)
            break;
        if (synchronous) {
            ++found;
            std::unique_ptr<SQLSchemaRow> row = SQLRow::liveRow<SQLSchemaRow>(columns.get(), statement);
            row->includeColumnSchema = includeColumnSchema;
            row->databaseName = databaseName.c_str();
            row->handle = db;
            connectionCalls()->appendSchemaRow(row.release(), databaseName.c_str());
            continue;
        }
        std::unique_ptr<SQLSchemaRow> row = SQLRow::copied<SQLSchemaRow>(columns.get(), statement);
        row->includeColumnSchema = includeColumnSchema;
        row->databaseName = databaseName.c_str();
        row->handle = db;
        if (includeColumnSchema) {
            const bool view = textStartsWith(*row, typeColumn, "view");
            if (view || textStartsWith(*row, typeColumn, "table"))
                row->columnDetails = std::make_unique<std::vector<SQLColumnDetail>>(
                    loadColumnDetails(db, textOf(*row, tableNameColumn), databaseName.c_str(), view));
        }
        found += row->size;
        page->add(row.release());
        if (found >= pageBytes) {
            postPage(page, false);
            found = 1;
        }
    }
    if (cancelled) {
        collectDetails = false;
        resultCode = SQLITE_ABORT;
        if (page)
            freeRows(*page);
    } else if (found != 0) {
        setDetails(nullptr);
        if (!synchronous)
            postPage(page, true);
    } else {
        resultCode = SQLITE_ERROR;
        if (page)
            freeRows(*page);
    }
    sqlite3_finalize(statement);
}

void GetSQLSchemaOperation::dispatchResult()
{
    connectionCalls()->deliverSchemaCompletion(SQLFailure{resultCode, "SCHEMA", details(), detailID, detailArguments()},
                                               responder());
    columns.reset();
}

} // namespace ovrik
