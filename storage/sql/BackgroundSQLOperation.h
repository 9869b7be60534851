// The base of every database operation of a connection or statement (open, close,
// transactions, attach, rekey, schema loads, statement execution). The natives make one
// and hand it over: on an asynchronous connection it is queued on the connection's work
// manager, does its engine work on the worker (`execute`, under the operation's state
// monitor, posting pages of results) and reports its outcome on the main thread when its
// completion arrives; on a synchronous connection it runs and reports at once on the
// calling thread.
//
// An operation keeps its connection and responder by counted references inside a root of
// the collector. `abandon` (a stop of the manager) takes the state monitor, so it waits
// for engine work under way, then drops them: an operation without its connection reports
// nothing.
#pragma once

#include "player/core/BackgroundWork.h"
#include "storage/sql/SQLReceivers.h"

#include "memory/GCRoot.h"
#include "memory/Monitor.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovrik {

class BackgroundSQLWorkManager;

// The part of an operation that a manager queues.
class BackgroundSQLWork : public vello::BackgroundWork {
public:
    // Drops what the work holds of its connection; nothing here.
    virtual void releaseReferences() {}
    virtual void completeSynchronously() = 0;
    virtual void runSynchronously() = 0;
    // Any thread: whether a cancel was requested on the work's manager. Once true, true for
    // good, even after the request is cleared; false without a manager.
    virtual bool isCancelled();

    // Set when the work is handed over: the manager it is queued on, or none with
    // `synchronous` set.
    BackgroundSQLWorkManager* manager = nullptr;
    bool synchronous = false;
    // The last answer of `isCancelled`.
    bool cancelledSeen = false;
};

class BackgroundSQLOperation : public Gelmo::GCRoot, public BackgroundSQLWork {
public:
    // Engine result codes the error details leave alone.
    static constexpr int32_t kResultOk = 0;
    static constexpr int32_t kResultRow = 100;
    static constexpr int32_t kResultDone = 101;

    // Main thread, while the calling code runs: `swfVersion` is read from its security
    // context. A subclass that holds more counted references widens the root over
    // itself (`set(this, sizeof(*this))`).
    BackgroundSQLOperation(SQLConnectionReceiver* connection, Gelmo::RCObject* responder, bool collectDetails);
    ~BackgroundSQLOperation() override;

    // The work's operations in terms of the operation's.
    void run(vello::BackgroundServices&) final { runOnWorker(); }
    void complete(vello::CorePlayer*) final { complete(); }
    void cancel() final { abandon(); }
    void completeSynchronously() final { complete(); }

    // Worker thread: the engine work under the state monitor, attached to the connection.
    virtual void runOnWorker();
    // Main thread: the connection forgets the operation, which drops its connection and
    // responder.
    void releaseReferences() override;
    // Main thread: waits for engine work under way, then drops the references.
    virtual void abandon();
    // Calling thread: the engine work, attached, without the state monitor.
    void runSynchronously() override;
    virtual void detachFromConnection();
    virtual void attachToConnection();
    // Main thread: reports the outcome (each operation its own).
    virtual void dispatchResult() {}
    // Main thread: the report, while the operation has its connection, then the release.
    virtual void complete();
    // The engine work, given the connection's handle field.
    virtual void execute(SQLHandleSlot* database) = 0;

    // The failure's details: a private copy of `text` (null clears it), and one more
    // argument.
    void setDetails(const char* text);
    void addDetailArgument(const char* text);
    // After a failing engine call: copies the engine's details of `database`, unless
    // there is no handle, details are not collected or `code` is no failure.
    void collectEngineDetails(sqlite3* database, int32_t code);

    SQLConnectionReceiver* connectionCalls() const { return m_connectionCalls; }
    Gelmo::RCObject* responder() const { return m_responder; }
    bool hasConnection() const { return m_connection != nullptr; }

    int32_t resultCode = kResultOk;
    // The SWF version of the code that made the operation.
    int32_t swfVersion = 0;
    const std::optional<std::string>& details() const { return m_details; }
    int32_t detailID = -1;
    bool collectDetails;
    const std::optional<std::vector<std::string>>& detailArguments() const { return m_detailArguments; }

protected:
    // No state of its own: the lock that the engine work and `abandon` share.
    struct State {};
    Gelmo::Monitor<State> m_stateMonitor;

private:
    Gelmo::RCPtr<Gelmo::RCObject> m_connection;
    SQLConnectionReceiver* m_connectionCalls;
    Gelmo::RCPtr<Gelmo::RCObject> m_responder;
    std::optional<std::string> m_details;
    std::optional<std::vector<std::string>> m_detailArguments;
};

} // namespace ovrik
