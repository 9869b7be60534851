// The native half of vello.data.SQLConnection, the natives the compiled half
// (api/display-compiled/SqlBodies.cpp) hands every operation to once its checks pass.
//
// Each native that touches the database builds its operation (storage/sql) and hands it
// over: a connection opened with `open()` runs it at once on the calling thread and reports
// before the native returns; one opened with `openAsync()` queues it on the connection's
// own work manager, and the outcome arrives later on the main thread. Either way the
// outcome is reported by SQLReports.h. The connection answers the operations through its
// receiver (`calls()`), which the operations and messages reach it by.
#pragma once

#include "api/events/EventDispatcherObject.h"
#include "storage/sql/SQLReceivers.h"

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"

#include "memory/WriteBarrier.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3;

namespace ovrik {

class ArrayObject;
class BackgroundSQLOperation;
class BackgroundSQLWorkManager;
class ByteArrayObject;
class SQLStatementObject;
class String;

class SQLConnectionClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are connection objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::SQLConnection_class m_slots;
};

class SQLConnectionObject : public EventDispatcherObject {
public:
    // The column name styles, as `columnNameStyleCode` keeps them.
    enum ColumnNameStyle : int32_t { kStyleDefault = 0, kStyleShort = 1, kStyleLong = 2 };

    SQLConnectionObject(VTable* vtable, ScriptObject* delegate);
    // A running operation is detached; a synchronous connection's database is closed (an
    // open transaction committed); the statements are cancelled and unbound.
    ~SQLConnectionObject() override;

    // --- Natives: getters ---

    bool get_autoCompact();
    bool get_connected() const { return m_db != nullptr || m_closePending; }
    uint32_t get_cacheSize();
    bool get_inTransaction();
    uint32_t get_pageSize();
    double get_totalChanges();
    ScriptObject* getSchemaResult();

    // --- Natives: the operations ---

    void internalAnalyze(String* resourceName, ScriptObject* responder);
    void internalAttach(String* name, Atom reference, ScriptObject* responder, ByteArrayObject* encryptionKey);
    void internalBegin(String* sql, ScriptObject* responder);
    void internalCancel(ScriptObject* responder);
    void internalClean(ScriptObject* responder);
    void internalClose(ScriptObject* responder);
    void internalCommit(ScriptObject* responder);
    void internalDeanalyze(ScriptObject* responder);
    void internalDetach(String* name, ScriptObject* responder);
    void internalSetSavepoint(String* sql, ScriptObject* responder);
    void internalReleaseSavepoint(String* sql, ScriptObject* responder);
    void internalRollbackSavepoint(String* sql, ScriptObject* responder);
    String* internalGetColumnNameStyle();
    double internalGetLastInsertRowID();
    void internalLoadSchema(String* type, String* name, String* database, bool includeColumnSchema,
                            ScriptObject* responder);
    void internalOpen(Atom reference, String* openMode, bool autoCompact, int32_t pageSize,
                      ByteArrayObject* encryptionKey);
    void internalOpenAsync(Atom reference, String* openMode, ScriptObject* responder, bool autoCompact,
                           int32_t pageSize, ByteArrayObject* encryptionKey);
    void internalRekey(ByteArrayObject* newKey, ScriptObject* responder);
    void internalRollback(ScriptObject* responder);
    void internalSetCacheSize(uint32_t value);
    void internalSetColumnNameStyle(String* style);
    void registerUpdateNotification() { ++m_updateListenerCount; }
    void unregisterUpdateNotification()
    {
        if (m_updateListenerCount > 0)
            --m_updateListenerCount;
    }

    // --- What the statements and the reports use ---

    SQLConnectionReceiver* calls() { return &m_calls; }
    static SQLConnectionObject* of(SQLConnectionReceiver* calls) { return &static_cast<Calls*>(calls)->owner(); }
    sqlite3* database() const { return m_db; }
    bool isSynchronous() const { return m_synchronous; }
    int32_t updateListenerCount() const { return m_updateListenerCount; }
    // The connection's manager, made (with a fresh worker) when `create` is set and it has
    // none live; none for a synchronous connection or while the core is torn down.
    BackgroundSQLWorkManager* findWorkManager(bool create);
    // Queues the operation on the manager, or runs and completes it at once; what a
    // synchronous run throws goes on, the operation deleted either way.
    void submitOperation(BackgroundSQLOperation* operation);
    // The statements whose connection this is; entries of unbound statements are null.
    std::vector<SQLStatementObject*>& statements();
    void finalizeAllStatements();
    void cancelAllStatements();
    // The engine's update hook: on the calling thread of a synchronous connection it
    // dispatches at once; on the worker it posts the change to the main thread.
    static void sqlUpdateHook(void* connection, int action, const char* database, const char* table,
                              long long rowID);
    void dispatchUpdateEvent(int32_t action, String* table, double rowID);

    // The schema results (SQLSchemaObjects.cpp).
    ArrayObject* schemaResults() const { return m_schemaResults; }
    ScriptObject* pendingSchemaResult() const { return m_pendingSchemaResult; }
    void setPendingSchemaResult(ScriptObject* result);
    void newSchemaResult();

    playerglobal::slots::SQLConnection_instance m_slots;

private:
    // The receiver the operations call; its member functions run on the threads the
    // receiver interface names.
    class Calls final : public SQLConnectionReceiver {
    public:
        explicit Calls(SQLConnectionObject& owner)
            : m_owner(owner)
        {
        }
        Gelmo::RCObject* connectionObject() override;
        PlayerToplevel* toplevel() override;
        CodeContext* codeContext() override;
        SQLHandleSlot* databaseSlot() override { return &m_owner.m_db; }
        void setRunningOperation(BackgroundSQLOperation* operation) override { m_owner.m_runningOperation = operation; }
        void appendSchemaRows(vello::ArrayList* page, const char* databaseName, bool final) override;
        void appendSchemaRow(SQLSchemaRow* row, const char* databaseName) override;
        void deliverUpdateMessage(int32_t action, double rowID, const char* table, const char* database) override;
        void deliverCancel(Gelmo::RCObject* responder) override;
        void dispatchSQLSuccess(const char* operationName, Gelmo::RCObject* responder) override;
        void dispatchSQLError(const SQLFailure& failure, Gelmo::RCObject* responder) override;
        void deliverSchemaCompletion(const SQLFailure& outcome, Gelmo::RCObject* responder) override;
        void clearClosePending() override { m_owner.m_closePending = false; }
        void finalizeAllStatements() override { m_owner.finalizeAllStatements(); }
        void rollbackIfInTransaction() override;
        SQLConnectionObject& owner() const { return m_owner; }

    private:
        SQLConnectionObject& m_owner;
    };

    void open(Atom reference, String* openMode, ScriptObject* responder, bool autoCompact, int32_t pageSize,
              ByteArrayObject* encryptionKey);
    int32_t openFlagsForMode(String* openMode);
    // The database path of a File reference, ":memory:" for null; whether the file exists.
    std::string resolveDatabasePath(Atom reference, bool& exists);
    // Hands over fixed SQL of the connection.
    void submitFixed(const char* operationName, std::string sql, ScriptObject* responder,
                     bool collectDetails = true, bool singleStatement = false);
    void closeDatabaseOnDestroy();
    void releaseAllStatements();

    Calls m_calls{*this};
    Gelmo::WriteBarrierRC<ArrayObject> m_schemaResults;
    Gelmo::WriteBarrierRC<ScriptObject> m_pendingSchemaResult;
    std::unique_ptr<std::vector<SQLStatementObject*>> m_statements;
    int32_t m_updateListenerCount = 0;
    int32_t m_columnNameStyleCode = kStyleDefault;
    int32_t m_workManagerClientId = -1;
    bool m_synchronous = false;
    bool m_closePending = false;
    // Written by the operation that runs, on the thread it runs on.
    std::atomic<BackgroundSQLOperation*> m_runningOperation{nullptr};
    // Written by the open operation (on the worker of an asynchronous connection).
    SQLHandleSlot m_db = nullptr;
};

inline ScriptObject* SQLConnectionClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SQLConnectionObject(ivtable, prototype);
}

} // namespace ovrik
