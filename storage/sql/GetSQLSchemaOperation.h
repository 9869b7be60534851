// The engine side of `SQLConnection.loadSchema()`: one query over a database's schema
// table (the name and type bound as values, the database name quoted as an identifier),
// its rows copied with the columns of each table and view and sent to the main thread in
// pages, or handed over live on a synchronous connection. The "not found" failure is
// prepared with the query and stands when no object matches.
#pragma once

#include "storage/sql/BackgroundSQLOperation.h"
#include "storage/sql/SQLRows.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovrik {

// One column of a table or view.
struct SQLColumnDetail {
    std::string name;
    std::optional<std::string> dataType;
    // "binary" or "noCase".
    std::string collation;
    bool primaryKey = false;
    bool allowNull = true;
    bool autoIncrement = false;
};

struct SQLSchemaRow final : SQLRow {
    std::unique_ptr<std::vector<SQLColumnDetail>> columnDetails;
    bool includeColumnSchema = false;
    // The operation's; not copied.
    const char* databaseName = nullptr;
    sqlite3* handle = nullptr;
};

// The columns of `table` in `databaseName`, bare names whatever the column name style:
// the probe is only prepared, never run, and a table whose probe cannot be prepared has
// none. A column whose metadata cannot be read is left out.
std::vector<SQLColumnDetail> loadColumnDetails(sqlite3* database, const std::string& table,
                                               const char* databaseName, bool isView);

class GetSQLSchemaOperation final : public BackgroundSQLOperation {
public:
    static constexpr int32_t kPageBytes = 5200;

    // `type` ("table", "view", ...) and `name` none for any.
    GetSQLSchemaOperation(SQLConnectionReceiver* connection, Gelmo::RCObject* responder,
                          std::optional<std::string> type, std::optional<std::string> name, std::string databaseName,
                          bool includeColumnSchema);

    void execute(SQLHandleSlot* database) override;
    void dispatchResult() override;

    bool includeColumnSchema;
    int32_t pageBytes = kPageBytes;
    std::string query;
    std::string databaseName;
    std::optional<std::string> name;
    std::optional<std::string> type;
    std::unique_ptr<ResultColumns> columns;

private:
    void postPage(std::unique_ptr<vello::ArrayList>& page, bool final);
};

} // namespace ovrik
