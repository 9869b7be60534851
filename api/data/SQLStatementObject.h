// The native half of vello.data.SQLStatement: its connection and item class, the
// prepared form of its text, and the main-thread side of its results: the row objects
// made from the rows the running statement operation delivers, the final SQLResult, the
// queue `getResult` reads and the "result" event. The compiled half
// (api/display-compiled/SqlBodies.cpp) checks state and arguments first.
#pragma once

#include "api/events/EventDispatcherObject.h"
#include "storage/sql/SQLReceivers.h"

#include "memory/WriteBarrier.h"
#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <atomic>
#include <cstdint>

namespace ovrik {

class ArrayObject;
class SQLConnectionObject;
class String;

class SQLStatementClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are statement objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class SQLStatementObject : public EventDispatcherObject {
public:
    SQLStatementObject(VTable* vtable, ScriptObject* delegate);
    // A running operation is detached (it reports nothing), the statement leaves its
    // connection's list and its prepared form is finalized.
    ~SQLStatementObject() override;

    // --- Natives ---

    SQLConnectionObject* get_sqlConnection() const { return m_connection; }
    void set_sqlConnection(SQLConnectionObject* connection) { bindConnection(connection); }
    // The class of the row objects: Object's unless one was set.
    ClassClosure* get_itemClass() const;
    void set_itemClass(ClassClosure* itemClass);
    ScriptObject* getResult();
    bool get_prepared() const { return m_state.preparedStatement != nullptr; }
    bool isExecuting() const { return m_state.executing || !m_state.complete; }
    bool isSQLComplete(String* sql);
    void internalCancel() { cancelStatement(); }
    void internalExecute(String* sql, Atom parameters, bool finalize, int32_t prefetch, ScriptObject* responder);
    void internalNext(int32_t prefetch, ScriptObject* responder);

    // --- What the connection and the reports use ---

    SQLConnectionObject* connection() const { return m_connection; }
    // Leaves the current connection's list (its entry becomes null) and joins the new one's.
    void bindConnection(SQLConnectionObject* connection);
    // The connection is going: the statement is cancelled and unbound without leaving the
    // list, which goes with the connection.
    void releaseFromConnection();
    void finalizeStatement();
    // Finalizes at once unless an operation of an asynchronous connection runs for the
    // statement; a pending or partial execution is marked cancelled.
    void cancelStatement();
    // The `_finalize` slot: the next execution prepares the text again.
    void markForPreparation();
    SQLStatementState& state() { return m_state; }
    SQLStatementReceiver* calls() { return &m_calls; }
    // Main thread: one row object per row, each freed afterwards.
    void appendRow(SQLRow* row);
    void appendRows(vello::ArrayList* page);
    void deliverStatementResult(int32_t resultCode, double rowsAffected, double lastInsertRowID,
                                ScriptObject* responder);

    playerglobal::slots::SQLStatement_instance m_slots;

private:
    class Calls final : public SQLStatementReceiver {
    public:
        explicit Calls(SQLStatementObject& owner)
            : m_owner(owner)
        {
        }
        Gelmo::RCObject* statementObject() override;
        PlayerToplevel* toplevel() override;
        CodeContext* codeContext() override;
        SQLStatementState& statementState() override { return m_owner.m_state; }
        void setRunningOperation(BackgroundSQLOperation* operation) override { m_owner.m_runningOperation = operation; }
        void appendRows(vello::ArrayList* page) override { m_owner.appendRows(page); }
        void appendRow(SQLRow* row) override { m_owner.appendRow(row); }
        void deliverStatementResult(int32_t resultCode, double rowsAffected, double lastInsertRowID,
                                    Gelmo::RCObject* responder) override;
        void dispatchStatementError(const SQLFailure& failure, Gelmo::RCObject* responder) override;

    private:
        SQLStatementObject& m_owner;
    };

    void submitStatementOperation(String* sql, Atom parameters, bool finalize, int32_t prefetch,
                                  ScriptObject* responder);
    // Makes `rows` when there is none.
    ArrayObject* rowsArray(uint32_t capacity);
    void addRowObject(ArrayObject* rows, SQLRow* row);

    Calls m_calls{*this};
    Gelmo::WriteBarrierRC<SQLConnectionObject> m_connection;
    // Null for Object's.
    Gelmo::WriteBarrierRC<ClassClosure> m_itemClass;
    Gelmo::WriteBarrierRC<ArrayObject> m_results;
    Gelmo::WriteBarrierRC<ArrayObject> m_rows;
    SQLStatementState m_state;
    // Written by the operation that runs, on the thread it runs on.
    std::atomic<BackgroundSQLOperation*> m_runningOperation{nullptr};
};

inline ScriptObject* SQLStatementClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SQLStatementObject(ivtable, prototype);
}

} // namespace ovrik
