#include "api/data/SQLConnectionObject.h"

#include "api/events/StandInCalls.h"

#include "vm/builtins/ByteArray.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"

#include <string>
#include <vector>

namespace ovrik {

void SQLConnectionObject::internalAnalyze(String* resourceName, ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalAnalyze", {describeString(resourceName), describeObject(responder)});
}

void SQLConnectionObject::internalAttach(String* name, Atom reference, ScriptObject* responder,
                                         ByteArrayObject* encryptionKey)
{
    recordStandInCall(this, "SQLConnection.internalAttach",
                      {describeString(name), describeAtom(reference), describeObject(responder),
                       describeObject(encryptionKey)});
}

void SQLConnectionObject::internalBegin(String* sql, ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalBegin", {describeString(sql), describeObject(responder)});
}

void SQLConnectionObject::internalCancel(ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalCancel", {describeObject(responder)});
}

void SQLConnectionObject::internalClean(ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalClean", {describeObject(responder)});
}

void SQLConnectionObject::internalClose(ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalClose", {describeObject(responder)});
}

void SQLConnectionObject::internalCommit(ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalCommit", {describeObject(responder)});
}

void SQLConnectionObject::internalDeanalyze(ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalDeanalyze", {describeObject(responder)});
}

void SQLConnectionObject::internalDetach(String* name, ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalDetach", {describeString(name), describeObject(responder)});
}

void SQLConnectionObject::internalSetSavepoint(String* sql, ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalSetSavepoint", {describeString(sql), describeObject(responder)});
}

void SQLConnectionObject::internalReleaseSavepoint(String* sql, ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalReleaseSavepoint",
                      {describeString(sql), describeObject(responder)});
}

void SQLConnectionObject::internalRollbackSavepoint(String* sql, ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalRollbackSavepoint",
                      {describeString(sql), describeObject(responder)});
}

String* SQLConnectionObject::internalGetColumnNameStyle()
{
    recordStandInCall(this, "SQLConnection.internalGetColumnNameStyle", {});
    return core()->internConstantString("default");
}

double SQLConnectionObject::internalGetLastInsertRowID()
{
    recordStandInCall(this, "SQLConnection.internalGetLastInsertRowID", {});
    return 0;
}

void SQLConnectionObject::internalLoadSchema(String* type, String* name, String* database, bool includeColumnSchema,
                                             ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalLoadSchema",
                      {describeString(type), describeString(name), describeString(database),
                       describeBool(includeColumnSchema), describeObject(responder)});
}

void SQLConnectionObject::internalOpen(Atom reference, String* openMode, bool autoCompact, int32_t pageSize,
                                       ByteArrayObject* encryptionKey)
{
    recordStandInCall(this, "SQLConnection.internalOpen",
                      {describeAtom(reference), describeString(openMode), describeBool(autoCompact),
                       std::to_string(pageSize), describeObject(encryptionKey)});
}

void SQLConnectionObject::internalOpenAsync(Atom reference, String* openMode, ScriptObject* responder,
                                            bool autoCompact, int32_t pageSize, ByteArrayObject* encryptionKey)
{
    recordStandInCall(this, "SQLConnection.internalOpenAsync",
                      {describeAtom(reference), describeString(openMode), describeObject(responder),
                       describeBool(autoCompact), std::to_string(pageSize),
                       describeObject(encryptionKey)});
}

void SQLConnectionObject::internalRekey(ByteArrayObject* newKey, ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalRekey",
                      {describeObject(newKey), describeObject(responder)});
}

void SQLConnectionObject::internalRollback(ScriptObject* responder)
{
    recordStandInCall(this, "SQLConnection.internalRollback", {describeObject(responder)});
}

void SQLConnectionObject::internalSetCacheSize(uint32_t value)
{
    recordStandInCall(this, "SQLConnection.internalSetCacheSize", {std::to_string(value)});
}

void SQLConnectionObject::internalSetColumnNameStyle(String* style)
{
    recordStandInCall(this, "SQLConnection.internalSetColumnNameStyle", {describeString(style)});
}

} // namespace ovrik
