// The native half of vello.data.SQLStatement: its connection and item class, and the
// natives the compiled half (api/display-compiled/SqlBodies.cpp) runs a statement
// through once its checks pass.
//
// STAND-IN: the database engine is not built yet. The statement keeps its connection
// and item class; the natives that would prepare, step or cancel record their call and
// arguments (api/events/StandInCalls.h) and answer from the stand-in record, whose
// prepared, executing and complete-text answers the tests set. No result waits.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "memory/WriteBarrier.h"
#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <cstdint>

namespace ovrik {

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
    // What the engine would report, set by the tests.
    struct StandInState {
        bool prepared = false;
        bool executing = false;
        // Whether a text ends a complete statement.
        bool sqlComplete = true;
    };

    using EventDispatcherObject::EventDispatcherObject;

    StandInState& standIn() { return m_standIn; }

    // --- Natives ---

    SQLConnectionObject* get_sqlConnection() const { return m_connection; }
    void set_sqlConnection(SQLConnectionObject* connection);
    // The class of the row objects: Object's unless one was set.
    ClassClosure* get_itemClass() const;
    void set_itemClass(ClassClosure* itemClass);
    ScriptObject* getResult() const { return nullptr; }
    bool get_prepared() const { return m_standIn.prepared; }
    bool isExecuting() const { return m_standIn.executing; }
    bool isSQLComplete(String* sql);
    void internalCancel();
    void internalExecute(String* sql, Atom parameters, bool finalize, int32_t prefetch, ScriptObject* responder);
    void internalNext(int32_t prefetch, ScriptObject* responder);

    playerglobal::slots::SQLStatement_instance m_slots;

private:
    StandInState m_standIn;
    Gelmo::WriteBarrierRC<SQLConnectionObject> m_connection;
    // Null for Object's.
    Gelmo::WriteBarrierRC<ClassClosure> m_itemClass;
};

inline ScriptObject* SQLStatementClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SQLStatementObject(ivtable, prototype);
}

} // namespace ovrik
