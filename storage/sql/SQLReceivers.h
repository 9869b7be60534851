// What the SQL work asks of the native halves of `vello.data::SQLConnection` and
// `vello.data::SQLStatement`: the collected object to hold while work or a message is on
// its way, the code that made it, the engine handle and the receivers of the results
// that the worker sends back. The natives implement them over their objects; the
// operations and messages hold the object by a counted reference and call through the
// receiver, on the threads each operation names.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Gelmo {
class RCObject;
}

namespace vello {
class ArrayList;
}

namespace ovrik {

class BackgroundSQLOperation;
class CodeContext;
class PlayerToplevel;
struct SQLRow;
struct SQLSchemaRow;

// A failed operation's outcome as the natives report it: the engine result code, the
// operation name ("OPEN" ... "EXECUTE"), the details text, detail id (-1 for none) and
// detail arguments.
struct SQLFailure {
    int32_t resultCode = 0;
    const char* operationName = nullptr;
    std::optional<std::string> details;
    int32_t detailID = -1;
    std::optional<std::vector<std::string>> arguments;
};

// What a statement's native half keeps of its engine statement; its running operation
// writes it on the worker, the main thread leaves it alone meanwhile (but for
// `cancelRequested`).
struct SQLStatementState {
    // The prepared form of the text, kept between executions.
    sqlite3_stmt* preparedStatement = nullptr;
    // False while a result set has rows left to fetch.
    bool complete = true;
    bool executing = false;
    std::atomic<bool> cancelRequested = false;
    // The first action code the engine reported while preparing, -1 for none.
    int32_t statementKind = -1;
};

// Finalizes the prepared form and resets the state to an unprepared statement.
void finalizeStatement(SQLStatementState& state);
// Keeps the first action code only.
void recordStatementKind(SQLStatementState& state, int32_t actionCode);

// A connection's engine handle field. The worker's open and close write it while the
// main thread may read it (a close handed over before the open ran, `connected`), so
// every access is atomic.
using SQLHandleSlot = std::atomic<sqlite3*>;

class SQLConnectionReceiver {
public:
    // The connection's collected object.
    virtual Gelmo::RCObject* connectionObject() = 0;
    // Its toplevel, and the code context recorded when it was made.
    virtual PlayerToplevel* toplevel() = 0;
    virtual CodeContext* codeContext() = 0;
    // The connection's engine handle field (null while closed); the operations' engine
    // work reads and writes it.
    virtual SQLHandleSlot* databaseSlot() = 0;
    // The operation whose engine work runs now, or null; set by the operation under its
    // own lock.
    virtual void setRunningOperation(BackgroundSQLOperation* operation) = 0;

    // Main thread, inside the connection's code context: a page of schema rows of
    // `databaseName` (the receiver consumes and frees the rows), the last when `final`.
    virtual void appendSchemaRows(vello::ArrayList* page, const char* databaseName, bool final) = 0;
    // Calling thread of a synchronous connection: one live schema row, converted at once;
    // the receiver frees it.
    virtual void appendSchemaRow(SQLSchemaRow* row, const char* databaseName) = 0;
    // Main thread: a change the engine's update hook saw.
    virtual void deliverUpdateMessage(int32_t action, double rowID, const char* table, const char* database) = 0;
    // Main thread: the cancel has taken effect (its request is cleared already); reports
    // "CANCEL" with the responder.
    virtual void deliverCancel(Gelmo::RCObject* responder) = 0;
    // Main thread: an operation's outcome, thrown for a synchronous connection without
    // responder, else handed to the responder or dispatched as an event.
    virtual void dispatchSQLSuccess(const char* operationName, Gelmo::RCObject* responder) = 0;
    virtual void dispatchSQLError(const SQLFailure& failure, Gelmo::RCObject* responder) = 0;
    // Main thread: a schema load's outcome (101 is success).
    virtual void deliverSchemaCompletion(const SQLFailure& outcome, Gelmo::RCObject* responder) = 0;
    // Main thread: the close has run, before its outcome is reported.
    virtual void clearClosePending() = 0;
    // Worker thread, before the worker waits with a cancel pending, and the close: every
    // bound statement's prepared form is finalized.
    virtual void finalizeAllStatements() = 0;
    virtual void rollbackIfInTransaction() = 0;

protected:
    ~SQLConnectionReceiver() = default;
};

class SQLStatementReceiver {
public:
    virtual Gelmo::RCObject* statementObject() = 0;
    virtual PlayerToplevel* toplevel() = 0;
    virtual CodeContext* codeContext() = 0;
    // The engine side of the statement.
    virtual SQLStatementState& statementState() = 0;
    // The statement operation whose engine work runs now, or null.
    virtual void setRunningOperation(BackgroundSQLOperation* operation) = 0;
    // Main thread, inside the statement's code context: a page of result rows (the
    // receiver consumes and frees the rows).
    virtual void appendRows(vello::ArrayList* page) = 0;
    // Calling thread of a synchronous connection: one live row, converted at once while
    // the engine statement stands on it; the receiver frees it.
    virtual void appendRow(SQLRow* row) = 0;
    // Main thread: a statement's result (0, 100 rows left, 101 done) or its failure.
    virtual void deliverStatementResult(int32_t resultCode, double rowsAffected, double lastInsertRowID,
                                        Gelmo::RCObject* responder) = 0;
    virtual void dispatchStatementError(const SQLFailure& failure, Gelmo::RCObject* responder) = 0;

protected:
    ~SQLStatementReceiver() = default;
};

} // namespace ovrik
