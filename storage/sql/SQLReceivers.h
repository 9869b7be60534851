// What the SQL work asks of the native halves of `vello.data::SQLConnection` and
// `vello.data::SQLStatement`: the collected object to hold while work or a message is on
// its way, the code that made it, the engine handle and the receivers of the results
// that the worker sends back. The natives implement them over their objects; the
// operations and messages hold the object by a counted reference and call through the
// receiver, on the threads each operation names.
#pragma once

#include <cstdint>

struct sqlite3;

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

class SQLConnectionReceiver {
public:
    // The connection's collected object.
    virtual Gelmo::RCObject* connectionObject() = 0;
    // Its toplevel, and the code context recorded when it was made.
    virtual PlayerToplevel* toplevel() = 0;
    virtual CodeContext* codeContext() = 0;
    // The connection's engine handle field (null while closed); the operations' engine
    // work reads and writes it.
    virtual sqlite3** databaseSlot() = 0;
    // The operation whose engine work runs now, or null; set by the operation under its
    // own lock.
    virtual void setRunningOperation(BackgroundSQLOperation* operation) = 0;

    // Main thread, inside the connection's code context: a page of schema rows of
    // `databaseName` (the receiver consumes and frees the rows), the last when `final`.
    virtual void appendSchemaRows(vello::ArrayList* page, const char* databaseName, bool final) = 0;
    // Main thread: a change the engine's update hook saw.
    virtual void deliverUpdateMessage(int32_t action, double rowID, const char* table, const char* database) = 0;
    // Main thread: the cancel has taken effect (its request is cleared already); reports
    // "CANCEL" with the responder.
    virtual void deliverCancel(Gelmo::RCObject* responder) = 0;
    // Worker thread, before the worker waits with a cancel pending.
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
    // Main thread, inside the statement's code context: a page of result rows (the
    // receiver consumes and frees the rows).
    virtual void appendRows(vello::ArrayList* page) = 0;

protected:
    ~SQLStatementReceiver() = default;
};

} // namespace ovrik
