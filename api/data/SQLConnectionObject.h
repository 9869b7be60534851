// The native half of vello.data.SQLConnection, the natives the compiled half
// (api/display-compiled/SqlBodies.cpp) hands every operation to once its checks pass.
//
// STAND-IN: the database engine is not built yet. Each native that would reach it
// records its call and arguments (api/events/StandInCalls.h) and answers from the
// object's stand-in record, whose open and in-transaction states the tests set; the
// pragma getters read 0, the column-name style "default", and no schema result waits.
// The count of update listeners is the real one.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <cstdint>

namespace ovrik {

class ByteArrayObject;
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
    // What the engine would report, set by the tests.
    struct StandInState {
        bool connected = false;
        bool inTransaction = false;
    };

    using EventDispatcherObject::EventDispatcherObject;

    StandInState& standIn() { return m_standIn; }
    // Listeners of the update, insert and delete events, as the compiled half counts them.
    int32_t updateListenerCount() const { return m_updateListenerCount; }

    // --- Natives: getters ---

    bool get_autoCompact() const { return false; }
    bool get_connected() const { return m_standIn.connected; }
    uint32_t get_cacheSize() const { return 0; }
    bool get_inTransaction() const { return m_standIn.inTransaction; }
    uint32_t get_pageSize() const { return 0; }
    double get_totalChanges() const { return 0; }
    ScriptObject* getSchemaResult() const { return nullptr; }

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

    playerglobal::slots::SQLConnection_instance m_slots;

private:
    StandInState m_standIn;
    int32_t m_updateListenerCount = 0;
};

inline ScriptObject* SQLConnectionClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SQLConnectionObject(ivtable, prototype);
}

} // namespace ovrik
