// The engine side of `SQLStatement.execute()` and `next()`: the statement text is prepared
// in restricted mode (unless the form kept from an earlier execution serves), the script's
// parameters are checked and bound as values, and the statement is stepped, its rows
// copied into pages for the main thread (or handed over live on a synchronous
// connection). The outcome is reported on the main thread.
#pragma once

#include "storage/sql/BackgroundSQLOperation.h"
#include "storage/sql/SQLRows.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vello {
class ArrayList;
}

namespace ovrik {

enum class SQLDetail : int32_t;

// An operation on one statement: it marks itself as the statement's running operation
// while its engine work runs, and drops the statement when it is released.
class BackgroundSQLStatementOperation : public BackgroundSQLOperation {
public:
    BackgroundSQLStatementOperation(SQLConnectionReceiver* connection, SQLStatementReceiver* statement,
                                    Gelmo::RCObject* responder);

    void attachToConnection() override;
    void detachFromConnection() override;
    void releaseReferences() override;
    void dispatchResult() override { dropStatement(); }

    SQLStatementReceiver* statementCalls() const { return m_statementCalls; }
    bool hasStatement() const { return m_statement != nullptr; }

protected:
    void dropStatement();

private:
    Gelmo::RCPtr<Gelmo::RCObject> m_statement;
    SQLStatementReceiver* m_statementCalls;
};

// How a parameter value is bound.
enum class SQLParameterKind : int32_t {
    Integer = 0,
    Double = 1,
    String = 2,
    Object = 3,
    Null = 4,
    Boolean = 5,
    Date = 6,
    XML = 7,
    XMLList = 8,
};

struct SQLParameter {
    // A named parameter, or none for an index.
    std::optional<std::u16string> name;
    // The script's index (from 0), the engine's number once checked.
    int32_t index = -1;
    SQLParameterKind kind = SQLParameterKind::Null;
    std::variant<std::monostate, int32_t, double, std::u16string, SQLBytes> value;
};

using SQLUpdateHook = void (*)(void* argument, int action, const char* database, const char* table, long long rowID);

class ExecuteSQLStatement final : public BackgroundSQLStatementOperation {
public:
    static constexpr int32_t kPageBytes = 51200;

    // `text` none for `next()`; `prefetch` -1 fetches every row.
    ExecuteSQLStatement(SQLConnectionReceiver* connection, SQLStatementReceiver* statement,
                        Gelmo::RCObject* responder, std::optional<std::u16string> text, int32_t prefetch,
                        bool finalizeFirst);
    ~ExecuteSQLStatement() override;

    void execute(SQLHandleSlot* database) override;
    void dispatchResult() override;
    // Also when the operation no longer holds its statement or the statement was cancelled.
    bool isCancelled() override;

    // The steps of `execute`, given the prepared statement.
    void checkParameters(sqlite3_stmt* statement);
    void bindParameters(sqlite3* database, sqlite3_stmt* statement);
    void collectRows(sqlite3_stmt* statement);

    std::optional<std::u16string> text;
    int32_t prefetch;
    int32_t pageBytes = kPageBytes;
    bool finalizeFirst;
    double lastInsertRowID = 0;
    double rowsAffected = 0;
    std::unique_ptr<ResultColumns> columns;
    std::optional<std::vector<SQLParameter>> parameters;
    // Installed while the operation steps, with its argument.
    SQLUpdateHook updateHook = nullptr;
    void* updateHookArgument = nullptr;

private:
    void finalizeAndFree();
    // A failed parameter check: result 1 with the detail, its text and arguments.
    void failCheck(SQLDetail detail, const std::string& message, const std::vector<std::string>& arguments);
    void postPage(std::unique_ptr<vello::ArrayList>& page);
};

// Main thread: the properties of the parameters object in its enumeration order, each
// classified and copied (a Date as its time value, XML as its XML text, any other object
// written as AMF 3). What a conversion throws leaves the call.
class ScriptObject;
void captureParameters(ExecuteSQLStatement& operation, ScriptObject* parameters);

} // namespace ovrik
