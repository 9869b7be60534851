// The work manager of one asynchronous SQL connection: a background work manager with its
// own worker, whose operations send pages of rows, schema rows, update notices and the
// cancel confirmation to the main thread as messages of the player's message queue.
//
// Its cancel state (the cancel monitor) records a requested cancel, the confirmation
// waiting to be posted and the engine handle the manager closes when it stops. A cancel
// takes effect when the worker has nothing left to run: before it next waits, the
// connection's statements are finalized, an open transaction is rolled back and the
// confirmation is posted, after the completions of every operation that saw the cancel.
// The idle shut-down ends the worker but keeps the connection's database open; the
// player's shutdown and the connection's tear-down (`stop`) close it.
//
// Lock order: the base monitor before the cancel monitor (`beforeWait`); an operation's
// state monitor before the cancel monitor (its engine work).
#pragma once

#include "storage/background/BackgroundWorkManager.h"
#include "storage/sql/SQLReceivers.h"

#include "memory/GCRoot.h"
#include "memory/Monitor.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vello {
class ArrayList;
}

namespace ovrik {

class BackgroundSQLWorkManager : public vello::BackgroundWorkManager {
public:
    class CancelMessage;

    // Read and written under the cancel monitor.
    struct CancelState {
        // The confirmation waiting to be posted.
        CancelMessage* pendingCancel = nullptr;
        bool cancelRequested = false;
        // The handle the manager closes when it stops.
        sqlite3* database = nullptr;
    };

    // A page of rows made on the worker; the receiver consumes the rows, the message
    // destroys the list.
    //
    // Every message is a root over itself, which keeps the objects it names from a reap:
    // messages are made and may be deleted off the main thread, where counts must not be
    // touched, so they hold plain pointers.
    class ResultMessage : public Gelmo::GCRoot {
    public:
        ResultMessage(Gelmo::GC* gc, std::unique_ptr<vello::ArrayList> rows);
        ~ResultMessage() override;
        std::unique_ptr<vello::ArrayList> page;
    };

    class DataResultMessage final : public vello::NetworkASyncMessage<DataResultMessage, BackgroundSQLWorkManager>,
                                    public ResultMessage {
    public:
        DataResultMessage(SQLStatementReceiver* statement, std::unique_ptr<vello::ArrayList> rows);
        // `appendRows` of the statement, in the statement's code context.
        void deliverRows();

        Gelmo::RCObject* statement;
        SQLStatementReceiver* statementCalls;
    };

    class SchemaResultMessage final
        : public vello::NetworkASyncMessage<SchemaResultMessage, BackgroundSQLWorkManager>,
          public ResultMessage {
    public:
        SchemaResultMessage(SQLConnectionReceiver* connection, std::unique_ptr<vello::ArrayList> rows,
                            const char* databaseName, bool final);
        // `appendSchemaRows` of the connection, in the connection's code context.
        void deliverRows();

        Gelmo::RCObject* connection;
        SQLConnectionReceiver* connectionCalls;
        std::string databaseName;
        bool final;
    };

    // A change the engine's update hook saw; the names are copied, as the hook's own
    // texts do not outlive the hook.
    class UpdateMessage final : public vello::NetworkASyncMessage<UpdateMessage, BackgroundSQLWorkManager>,
                                public Gelmo::GCRoot {
    public:
        UpdateMessage(SQLConnectionReceiver* connection, int32_t action, double rowID, const char* table,
                      const char* database);

        Gelmo::RCObject* connection;
        SQLConnectionReceiver* connectionCalls;
        int32_t action;
        double rowID;
        std::string table;
        std::string database;
    };

    class CancelMessage final : public vello::NetworkASyncMessage<CancelMessage, BackgroundSQLWorkManager>,
                                public Gelmo::GCRoot {
    public:
        CancelMessage(SQLConnectionReceiver* connection, Gelmo::RCObject* responder);

        Gelmo::RCObject* connection;
        SQLConnectionReceiver* connectionCalls;
        Gelmo::RCObject* responder;
    };

    explicit BackgroundSQLWorkManager(vello::CorePlayer* player);
    BackgroundSQLWorkManager(vello::ASyncManager& queue, vello::CorePlayer* player);
    ~BackgroundSQLWorkManager() override;

    // Main thread: the base's stop (the running operation is abandoned once its engine
    // work is done, the waiting ones go), then the database is closed and the worker
    // waited for.
    void stop() override;
    // Main thread: the idle shut-down; the worker ends, the database stays open.
    void shutdown() override;

    // Any thread.
    void setDatabase(sqlite3* database);
    bool isCancelRequested();
    // Main thread: every operation that asks from now on is cancelled, and the
    // confirmation for `connection` and `responder` is posted once the worker runs out of
    // work; an idle worker is woken for it.
    void requestCancel(SQLConnectionReceiver* connection, Gelmo::RCObject* responder);

    Gelmo::Monitor<CancelState>& cancelMonitor() { return m_cancelMonitor; }

    using vello::BackgroundWorkManager::handleMessage;
    void handleMessage(DataResultMessage& message) { message.deliverRows(); }
    void handleMessage(SchemaResultMessage& message) { message.deliverRows(); }
    void handleMessage(UpdateMessage& message);
    // Clears the request, then the connection reports "CANCEL".
    void handleMessage(CancelMessage& message);

protected:
    // Worker thread, base monitor held: posts a pending confirmation.
    void beforeWait(State& state) override;

private:
    Gelmo::Monitor<CancelState> m_cancelMonitor;
};

} // namespace ovrik
