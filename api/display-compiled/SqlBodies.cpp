// The compiled half of the local databases (vello.data, vello.errors.SQLError): the value
// classes with their substitutions, SQLError's text, SQLConnection's and SQLStatement's
// checks with the SQL texts of the transaction and savepoint commands, and the
// EncryptedLocalStore this platform has no store behind.
//
// Every misuse is raised here, before anything reaches the native half
// (api/data/SQLConnectionObject.h, api/data/SQLStatementObject.h); a member that raises
// has changed nothing. Once its checks pass, a member hands its work to exactly one
// native, which reports the database's own outcome.
//
// A savepoint name a script gives goes into the command text between double quotes, and
// the native half runs every statement of that text: each double quote inside the name is
// doubled, as SQL quotes one, so that no name can end the text and add a statement. Lock
// types are checked against the three names before they enter the text.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/data/SQLConnectionObject.h"
#include "api/data/SQLStatementObject.h"
#include "api/system/SecurityClass.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/builtins/RegExpClass.h"
#include "vm/builtins/RegExpObject.h"
#include "vm/builtins/StringClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/StringTable.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"
#include "vm/library/CompiledSupport.h"

#include <cstdint>
#include <initializer_list>

namespace ovrik::playerglobal::compiled {

using namespace detail;

namespace {

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

[[noreturn]] void raiseIllegalOperation(MethodEnv* env, int32_t id, String* argument = nullptr)
{
    ErrorClass::throwError(playerToplevel(env)->getPlayerClass(cid::IllegalOperationError), id, argument);
}

[[noreturn]] void raiseArgumentError(MethodEnv* env, int32_t id, String* argument = nullptr)
{
    ErrorClass::throwError(env->toplevel()->argumentErrorClass(), id, argument);
}

bool isText(const String* s, const char* text)
{
    return s && s->equalsLatin1(text);
}

// The pieces joined as ActionScript's + joins them: a null piece reads "null".
String* joined(MethodEnv* env, std::initializer_list<String*> pieces)
{
    AvmCore* core = env->core();
    String* result = core->constants().empty;
    for (String* piece : pieces)
        result = core->concatStrings(result, piece ? piece : constant(env, "null"));
    return result;
}

Atom newArrayAtom(MethodEnv* env)
{
    return static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray()->atom();
}

// An Array argument, a new empty Array in place of null.
Atom arrayOrEmpty(MethodEnv* env, ScriptObject* array)
{
    return array ? array->atom() : newArrayAtom(env);
}

Atom newObjectAtom(MethodEnv* env)
{
    return env->toplevel()->objectClass()->createInstance()->atom();
}

// --- The database classes ---

SQLConnectionObject* connectionOf(MethodEnv* env, ScriptObject* self)
{
    return receiver<SQLConnectionObject>(env, self);
}

SQLStatementObject* statementOf(MethodEnv* env, ScriptObject* self)
{
    return receiver<SQLStatementObject>(env, self);
}

// The name test of attach and detach: ArgumentError 3102 for a null or empty name.
void checkName(MethodEnv* env, String* name)
{
    if (!name || name->isEmpty())
        raiseArgumentError(env, errors::kInvalidNameArgument);
}

// The already-open test of open and openAsync.
void checkNotOpen(MethodEnv* env, SQLConnectionObject* connection)
{
    if (connection->get_connected())
        raiseIllegalOperation(env, errors::kDatabaseAlreadyOpen);
}

// `name` between double quotes, each double quote inside it doubled: the text names one
// savepoint whatever the name holds.
String* quotedName(MethodEnv* env, String* name)
{
    StringTable& strings = env->core()->strings();
    String* quote = constant(env, "\"");
    String* result = quote;
    int32_t start = 0;
    for (int32_t at = name->indexOf(quote, start); at >= 0; at = name->indexOf(quote, start)) {
        result = String::append(strings, result, name->substring(strings, start, at + 1));
        result = String::append(strings, result, quote);
        start = at + 1;
    }
    result = String::append(strings, result, name->substring(strings, start, name->length()));
    return String::append(strings, result, quote);
}

// The savepoint command `verb` + the quoted name + ";", the name made or popped when none
// is given (see getSavepointName).
String* savepointCommand(MethodEnv* env, ScriptObject* self, const char* verb, String* name, bool push)
{
    return joined(env, {constant(env, verb), SQLConnection_getSavepointName(self, name, push, env), constant(env, ";")});
}

void allowCommitRollback(SQLConnectionObject* connection, bool allowed)
{
    connection->m_slots._allowCommitRollback = allowed;
}

} // namespace

// --- SQLError ---

Atom SQLError_iinit(ScriptObject* self, String* operation, String* details, String* message, std::int32_t id,
                    std::int32_t detailID, ScriptObject* detailArgs, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    builtin::compiled::constructWithErrorArguments(self, message, id, env);
    storeSlot(self, slot::SQLError__details, stringAtom(details ? details : env->core()->constants().empty));
    storeSlot(self, slot::SQLError__detailID, intToAtom(env->core()->gc(), detailID));
    storeSlot(self, slot::SQLError__detailArgs, arrayOrEmpty(env, detailArgs));
    storeSlot(self, slot::SQLError__operation, stringAtom(operation));
    return undefinedAtom;
}

String* SQLError_get_operation(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::SQLError__operation);
}

String* SQLError_get_details(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::SQLError__details);
}

std::int32_t SQLError_get_detailID(ScriptObject* self, MethodEnv* env)
{
    return AvmCore::toInt32(readSlot(env, self, slot::SQLError__detailID));
}

ScriptObject* SQLError_get_detailArguments(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::SQLError__detailArgs);
}

String* SQLError_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* core = env->core();
    String* message = core->atomToString(static_cast<ErrorObject*>(self)->m_slots.message);
    String* text = joined(env, {constant(env, "SQLError: '"), message, constant(env, "', details:'"),
                                SQLError_get_details(self, env), constant(env, "', operation:'"),
                                SQLError_get_operation(self, env), constant(env, "'")});
    const std::int32_t detailID = SQLError_get_detailID(self, env);
    if (detailID != -1)
        text = joined(env, {text, constant(env, ", detailID:'"), core->intToString(detailID), constant(env, "'")});
    return text;
}

// --- SQLResult ---

Atom SQLResult_iinit(ScriptObject* self, ScriptObject* data, double rowsAffected, bool complete, double rowID,
                     MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    Gelmo::GC* gc = env->core()->gc();
    storeSlot(self, slot::SQLResult__data, objectAtomOf(data));
    // ToUint32: the integer part modulo 2^32, NaN and the infinities 0.
    storeSlot(self, slot::SQLResult__rowsAffected, uintToAtom(gc, uint32_t(AvmCore::doubleToInt32(rowsAffected))));
    storeSlot(self, slot::SQLResult__complete, booleanAtom(complete));
    storeSlot(self, slot::SQLResult__rowID, doubleToAtom(gc, rowID));
    return undefinedAtom;
}

ScriptObject* SQLResult_get_data(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::SQLResult__data);
}

double SQLResult_get_rowsAffected(ScriptObject* self, MethodEnv* env)
{
    return AvmCore::toUint32(readSlot(env, self, slot::SQLResult__rowsAffected));
}

bool SQLResult_get_complete(ScriptObject* self, MethodEnv* env)
{
    return readSlot(env, self, slot::SQLResult__complete) == trueAtom;
}

double SQLResult_get_lastInsertRowID(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::SQLResult__rowID);
}

// --- SQLSchemaResult ---

Atom SQLSchemaResult_iinit(ScriptObject* self, ScriptObject* tables, ScriptObject* views, ScriptObject* indices,
                           ScriptObject* triggers, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    storeSlot(self, slot::SQLSchemaResult__tables, arrayOrEmpty(env, tables));
    storeSlot(self, slot::SQLSchemaResult__views, arrayOrEmpty(env, views));
    storeSlot(self, slot::SQLSchemaResult__indices, arrayOrEmpty(env, indices));
    storeSlot(self, slot::SQLSchemaResult__triggers, arrayOrEmpty(env, triggers));
    return undefinedAtom;
}

ScriptObject* SQLSchemaResult_get_indices(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::SQLSchemaResult__indices);
}

ScriptObject* SQLSchemaResult_get_tables(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::SQLSchemaResult__tables);
}

ScriptObject* SQLSchemaResult_get_triggers(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::SQLSchemaResult__triggers);
}

ScriptObject* SQLSchemaResult_get_views(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::SQLSchemaResult__views);
}

// --- SQLColumnSchema ---

Atom SQLColumnSchema_iinit(ScriptObject* self, String* name, bool primaryKey, bool allowNull, bool autoIncrement,
                           String* dataType, String* defaultCollationType, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    storeSlot(self, slot::SQLColumnSchema__name, stringAtom(name));
    storeSlot(self, slot::SQLColumnSchema__primaryKey, booleanAtom(primaryKey));
    storeSlot(self, slot::SQLColumnSchema__allowNull, booleanAtom(allowNull));
    storeSlot(self, slot::SQLColumnSchema__autoInc, booleanAtom(autoIncrement));
    storeSlot(self, slot::SQLColumnSchema__dataType, stringAtom(dataType));
    storeSlot(self, slot::SQLColumnSchema__collSeq, stringAtom(defaultCollationType));
    return undefinedAtom;
}

String* SQLColumnSchema_get_name(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::SQLColumnSchema__name);
}

bool SQLColumnSchema_get_primaryKey(ScriptObject* self, MethodEnv* env)
{
    return readSlot(env, self, slot::SQLColumnSchema__primaryKey) == trueAtom;
}

bool SQLColumnSchema_get_allowNull(ScriptObject* self, MethodEnv* env)
{
    return readSlot(env, self, slot::SQLColumnSchema__allowNull) == trueAtom;
}

bool SQLColumnSchema_get_autoIncrement(ScriptObject* self, MethodEnv* env)
{
    return readSlot(env, self, slot::SQLColumnSchema__autoInc) == trueAtom;
}

String* SQLColumnSchema_get_dataType(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::SQLColumnSchema__dataType);
}

String* SQLColumnSchema_get_defaultCollationType(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::SQLColumnSchema__collSeq);
}

// --- The schema classes ---

namespace {

struct SchemaValues {
    String* database;
    String* name;
    String* sql;
};

// An index or trigger schema: SQLSchema's values, then the name of its table.
Atom constructTableMemberSchema(MethodEnv* env, ScriptObject* self, SchemaValues values, uint32_t tableSlot,
                                String* table)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructBase(env, self, {stringAtom(values.database), stringAtom(values.name), stringAtom(values.sql)});
    storeSlot(self, tableSlot, stringAtom(table));
    return undefinedAtom;
}

} // namespace

Atom SQLSchema_iinit(ScriptObject* self, String* database, String* name, String* sql, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    storeSlot(self, slot::SQLSchema__db, stringAtom(database));
    storeSlot(self, slot::SQLSchema__name, stringAtom(name));
    storeSlot(self, slot::SQLSchema__sql, stringAtom(sql));
    return undefinedAtom;
}

String* SQLSchema_get_database(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::SQLSchema__db);
}

String* SQLSchema_get_name(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::SQLSchema__name);
}

String* SQLSchema_get_sql(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::SQLSchema__sql);
}

Atom SQLIndexSchema_iinit(ScriptObject* self, String* database, String* name, String* sql, String* table,
                          MethodEnv* env)
{
    return constructTableMemberSchema(env, self, {database, name, sql}, slot::SQLIndexSchema__table, table);
}

String* SQLIndexSchema_get_table(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::SQLIndexSchema__table);
}

Atom SQLTableSchema_iinit(ScriptObject* self, String* database, String* name, String* sql, ScriptObject* columns,
                          MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructBase(env, self, {stringAtom(database), stringAtom(name), stringAtom(sql)});
    storeSlot(self, slot::SQLTableSchema__columns, arrayOrEmpty(env, columns));
    return undefinedAtom;
}

ScriptObject* SQLTableSchema_get_columns(ScriptObject* self, MethodEnv* env)
{
    return objectSlot(env, self, slot::SQLTableSchema__columns);
}

Atom SQLTriggerSchema_iinit(ScriptObject* self, String* database, String* name, String* sql, String* table,
                            MethodEnv* env)
{
    return constructTableMemberSchema(env, self, {database, name, sql}, slot::SQLTriggerSchema__table, table);
}

String* SQLTriggerSchema_get_table(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::SQLTriggerSchema__table);
}

Atom SQLViewSchema_iinit(ScriptObject* self, String* database, String* name, String* sql, ScriptObject* columns,
                         MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    constructBase(env, self, {stringAtom(database), stringAtom(name), stringAtom(sql), objectAtomOf(columns)});
    return undefinedAtom;
}

// --- SQLConnection: the shared checks ---

Atom SQLConnection_checkConnected(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    if (!connectionOf(env, self)->get_connected())
        raiseIllegalOperation(env, errors::kConnectionNotOpen);
    return undefinedAtom;
}

Atom SQLConnection_checkNotInTransaction(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    if (connectionOf(env, self)->get_inTransaction())
        raiseIllegalOperation(env, errors::kOpenTransaction);
    return undefinedAtom;
}

Atom SQLConnection_checkTransactionActive(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnectionObject* connection = connectionOf(env, self);
    if (!connection->m_slots._allowCommitRollback && !connection->get_inTransaction())
        raiseIllegalOperation(env, errors::kNoOpenTransaction);
    return undefinedAtom;
}

// A key must be 16 bytes long, and an in-memory database takes none. Its bytes are the
// engine's to judge.
Atom SQLConnection_checkKey(ScriptObject* self, ScriptObject* key, Atom reference, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!key)
        return undefinedAtom;
    if (static_cast<ByteArrayObject*>(key)->get_length() != 16)
        raiseArgumentError(env, errors::kInvalidEncryptionKeySize);
    if (isNullOrUndefined(reference))
        raiseArgumentError(env, errors::kUnsupportedDatabaseConfiguration);
    return undefinedAtom;
}

// A made name is the prefix and the stack's length at the push, so a name popped is made
// again by the next push; a name the script gives never enters the stack.
String* SQLConnection_getSavepointName(ScriptObject* self, String* name, bool push, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnectionObject* connection = connectionOf(env, self);
    if (!name) {
        auto* stack = static_cast<ArrayObject*>(objectOf(slotOf(connection, slot::SQLConnection__savepoints)));
        if (!stack) {
            stack = static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
            storeSlot(connection, slot::SQLConnection__savepoints, stack->atom());
        }
        AvmCore* core = env->core();
        if (push) {
            auto* cls = static_cast<SQLConnectionClass*>(playerToplevel(env)->getPlayerClass(cid::SQLConnection));
            name = core->concatStrings(cls->m_slots.SAVEPOINT_PREFIX, core->uintToString(stack->getLength()));
            const Atom made = stringAtom(name);
            stack->push(&made, 1);
        } else {
            name = stack->getLength() == 0 ? core->constants().empty : core->atomToString(stack->pop());
        }
    } else if (name->isEmpty()) {
        raiseArgumentError(env, errors::kInvalidNameArgument);
    }
    return quotedName(env, name);
}

// --- SQLConnection: construction and properties ---

Atom SQLConnection_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    checkApplicationSandbox(env);
    return undefinedAtom;
}

Atom SQLConnection_set_cacheSize(ScriptObject* self, std::uint32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    SQLConnection_checkNotInTransaction(self, env);
    connectionOf(env, self)->internalSetCacheSize(value);
    return undefinedAtom;
}

String* SQLConnection_get_columnNameStyle(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnectionObject* connection = connectionOf(env, self);
    return connection->get_connected() ? connection->internalGetColumnNameStyle() : constant(env, "default");
}

Atom SQLConnection_set_columnNameStyle(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    connectionOf(env, self)->internalSetColumnNameStyle(value);
    return undefinedAtom;
}

double SQLConnection_get_lastInsertRowID(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnectionObject* connection = connectionOf(env, self);
    return connection->get_connected() ? connection->internalGetLastInsertRowID() : 0;
}

// --- SQLConnection: the update listeners ---

namespace {

// The types whose listeners make the statements collect their row changes.
bool isRowChangeType(const String* type)
{
    return isText(type, "update") || isText(type, "insert") || isText(type, "delete");
}

} // namespace

// Counted after the registration, so that a repeated registration counts again.
Atom SQLConnection_addEventListener(ScriptObject* self, String* type, ScriptObject* listener, bool useCapture,
                                    std::int32_t priority, bool useWeakReference, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnectionObject* connection = connectionOf(env, self);
    connection->addListener(type, listener, useCapture, priority, useWeakReference);
    if (isRowChangeType(type) && connection->hasEventListener(type))
        connection->registerUpdateNotification();
    return undefinedAtom;
}

// Counted before the removal, whenever a listener of the type is registered: a listener
// that was never added counts down too.
Atom SQLConnection_removeEventListener(ScriptObject* self, String* type, ScriptObject* listener, bool useCapture,
                                       MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnectionObject* connection = connectionOf(env, self);
    if (isRowChangeType(type) && connection->hasEventListener(type))
        connection->unregisterUpdateNotification();
    connection->removeListener(type, listener, useCapture);
    return undefinedAtom;
}

// --- SQLConnection: the operations ---

Atom SQLConnection_analyze(ScriptObject* self, String* resourceName, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    connectionOf(env, self)->internalAnalyze(resourceName, responder);
    return undefinedAtom;
}

Atom SQLConnection_attach(ScriptObject* self, String* name, Atom reference, ScriptObject* responder,
                          ScriptObject* encryptionKey, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    checkName(env, name);
    SQLConnection_checkConnected(self, env);
    SQLConnection_checkNotInTransaction(self, env);
    SQLConnection_checkKey(self, encryptionKey, reference, env);
    connectionOf(env, self)->internalAttach(name, reference, responder, static_cast<ByteArrayObject*>(encryptionKey));
    return undefinedAtom;
}

// With a transaction open, begin only allows commit and rollback again: no lock test, no
// native call.
Atom SQLConnection_begin(ScriptObject* self, String* option, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    SQLConnectionObject* connection = connectionOf(env, self);
    if (!connection->get_inTransaction()) {
        if (option && !isText(option, "deferred") && !isText(option, "exclusive") && !isText(option, "immediate"))
            raiseArgumentError(env, errors::kInvalidLockType);
        String* lock = option ? option : env->core()->constants().empty;
        connection->internalBegin(joined(env, {constant(env, "begin "), lock, constant(env, ";")}), responder);
    }
    allowCommitRollback(connection, true);
    return undefinedAtom;
}

Atom SQLConnection_cancel(ScriptObject* self, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    connectionOf(env, self)->internalCancel(responder);
    return undefinedAtom;
}

Atom SQLConnection_commit(ScriptObject* self, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    SQLConnection_checkTransactionActive(self, env);
    SQLConnectionObject* connection = connectionOf(env, self);
    allowCommitRollback(connection, false);
    connection->internalCommit(responder);
    return undefinedAtom;
}

Atom SQLConnection_compact(ScriptObject* self, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    SQLConnection_checkNotInTransaction(self, env);
    connectionOf(env, self)->internalClean(responder);
    return undefinedAtom;
}

Atom SQLConnection_close(ScriptObject* self, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnectionObject* connection = connectionOf(env, self);
    allowCommitRollback(connection, false);
    connection->internalClose(responder);
    return undefinedAtom;
}

Atom SQLConnection_deanalyze(ScriptObject* self, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    SQLConnection_checkNotInTransaction(self, env);
    connectionOf(env, self)->internalDeanalyze(responder);
    return undefinedAtom;
}

Atom SQLConnection_detach(ScriptObject* self, String* name, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    checkName(env, name);
    SQLConnection_checkConnected(self, env);
    SQLConnection_checkNotInTransaction(self, env);
    connectionOf(env, self)->internalDetach(name, responder);
    return undefinedAtom;
}

Atom SQLConnection_loadSchema(ScriptObject* self, ScriptObject* type, String* name, String* database,
                              bool includeColumnSchema, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    struct SchemaType {
        std::uint32_t classIndex;
        const char* name;
    };
    constexpr SchemaType kTypes[] = {
        {cid::SQLIndexSchema, "index"},
        {cid::SQLTableSchema, "table"},
        {cid::SQLTriggerSchema, "trigger"},
        {cid::SQLViewSchema, "view"},
    };
    String* typeName = nullptr;
    if (type) {
        for (const SchemaType& candidate : kTypes) {
            if (type == playerToplevel(env)->getPlayerClass(candidate.classIndex)) {
                typeName = constant(env, candidate.name);
                break;
            }
        }
        if (!typeName)
            raiseArgumentError(env, errors::kInvalidSchemaType);
    }
    connectionOf(env, self)->internalLoadSchema(typeName, name, database, includeColumnSchema, responder);
    return undefinedAtom;
}

Atom SQLConnection_open(ScriptObject* self, Atom reference, String* openMode, bool autoCompact, std::int32_t pageSize,
                        ScriptObject* encryptionKey, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnectionObject* connection = connectionOf(env, self);
    checkNotOpen(env, connection);
    SQLConnection_checkKey(self, encryptionKey, reference, env);
    connection->internalOpen(reference, openMode, autoCompact, pageSize, static_cast<ByteArrayObject*>(encryptionKey));
    return undefinedAtom;
}

Atom SQLConnection_openAsync(ScriptObject* self, Atom reference, String* openMode, ScriptObject* responder,
                             bool autoCompact, std::int32_t pageSize, ScriptObject* encryptionKey, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnectionObject* connection = connectionOf(env, self);
    checkNotOpen(env, connection);
    SQLConnection_checkKey(self, encryptionKey, reference, env);
    connection->internalOpenAsync(reference, openMode, responder, autoCompact, pageSize,
                                  static_cast<ByteArrayObject*>(encryptionKey));
    return undefinedAtom;
}

// The key test runs against an object as the reference, so a null key passes it and meets
// the null test after it.
Atom SQLConnection_reencrypt(ScriptObject* self, ScriptObject* newEncryptionKey, ScriptObject* responder,
                             MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    SQLConnection_checkNotInTransaction(self, env);
    SQLConnection_checkKey(self, newEncryptionKey, newObjectAtom(env), env);
    if (!newEncryptionKey)
        raiseArgumentError(env, errors::kNullArgument, constant(env, "newEncryptionKey"));
    connectionOf(env, self)->internalRekey(static_cast<ByteArrayObject*>(newEncryptionKey), responder);
    return undefinedAtom;
}

Atom SQLConnection_releaseSavepoint(ScriptObject* self, String* name, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    SQLConnection_checkTransactionActive(self, env);
    String* command = savepointCommand(env, self, "release savepoint ", name, false);
    connectionOf(env, self)->internalReleaseSavepoint(command, responder);
    return undefinedAtom;
}

Atom SQLConnection_rollback(ScriptObject* self, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    SQLConnection_checkTransactionActive(self, env);
    SQLConnectionObject* connection = connectionOf(env, self);
    allowCommitRollback(connection, false);
    connection->internalRollback(responder);
    return undefinedAtom;
}

Atom SQLConnection_rollbackToSavepoint(ScriptObject* self, String* name, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    SQLConnection_checkTransactionActive(self, env);
    String* command = savepointCommand(env, self, "rollback to ", name, false);
    connectionOf(env, self)->internalRollbackSavepoint(command, responder);
    return undefinedAtom;
}

// No transaction test: the engine opens one for a savepoint set outside any.
Atom SQLConnection_setSavepoint(ScriptObject* self, String* name, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLConnection_checkConnected(self, env);
    String* command = savepointCommand(env, self, "savepoint ", name, true);
    connectionOf(env, self)->internalSetSavepoint(command, responder);
    return undefinedAtom;
}

// --- SQLStatement ---

namespace {

String* statementText(ScriptObject* self)
{
    return stringOf(slotOf(self, slot::SQLStatement__sql));
}

void setStatementText(ScriptObject* self, String* text)
{
    storeSlot(self, slot::SQLStatement__sql, stringAtom(text));
}

// `text` with every carriage return made a line feed, by String.replace with /[\r]/g.
String* withLineFeeds(MethodEnv* env, String* text)
{
    Toplevel* toplevel = env->toplevel();
    auto* regExpClass = static_cast<RegExpClass*>(toplevel->builtinClass(BuiltinClassId::RegExp));
    RegExpObject* carriageReturns = regExpClass->newRegExp(constant(env, "[\r]"), constant(env, "g"));
    return static_cast<StringClass*>(toplevel->stringClass())
        ->_replace(text, carriageReturns->atom(), stringAtom(constant(env, "\n")));
}

} // namespace

Atom SQLStatement_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    setStatementText(self, env->core()->constants().empty);
    storeSlot(self, slot::SQLStatement__params, newObjectAtom(env));
    glue::constructSuper(env, self);
    checkApplicationSandbox(env);
    return undefinedAtom;
}

bool SQLStatement_get_executing(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return statementOf(env, self)->isExecuting();
}

Atom SQLStatement_get_parameters(ScriptObject* self, MethodEnv* env)
{
    return readSlot(env, self, slot::SQLStatement__params);
}

String* SQLStatement_get_text(ScriptObject* self, MethodEnv* env)
{
    return stringSlot(env, self, slot::SQLStatement__sql);
}

// The comparison sees the text before its carriage returns were replaced, so a text that
// held one counts as a change when it is assigned again.
Atom SQLStatement_set_text(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLStatementObject* statement = statementOf(env, self);
    String* current = statementText(statement);
    if (value && current && value->equals(current))
        return undefinedAtom;
    if (SQLStatement_get_executing(self, env))
        raiseIllegalOperation(env, errors::kStatementExecutingChange);
    statement->m_slots._finalize = statement->get_prepared();
    // Null has no text to normalise: TypeError 1009, the old text kept.
    aotCheckReceiver(env, value);
    setStatementText(statement, withLineFeeds(env, value));
    return undefinedAtom;
}

Atom SQLStatement_cancel(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    if (SQLStatement_get_executing(self, env))
        statementOf(env, self)->internalCancel();
    return undefinedAtom;
}

Atom SQLStatement_clearParameters(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    storeSlot(self, slot::SQLStatement__params, newObjectAtom(env));
    return undefinedAtom;
}

Atom SQLStatement_checkAllowed(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLStatementObject* statement = statementOf(env, self);
    String* text = statementText(statement);
    if (!text || text->isEmpty())
        raiseIllegalOperation(env, errors::kStatementTextNotSet);
    SQLConnectionObject* connection = statement->get_sqlConnection();
    if (!connection)
        raiseIllegalOperation(env, errors::kStatementConnectionNotSet);
    if (!connection->get_connected())
        raiseIllegalOperation(env, errors::kConnectionNotOpen);
    return undefinedAtom;
}

Atom SQLStatement_checkComplete(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLStatementObject* statement = statementOf(env, self);
    String* text = statementText(statement);
    if (!statement->isSQLComplete(text))
        setStatementText(statement, env->core()->concatStrings(text, constant(env, ";")));
    return undefinedAtom;
}

Atom SQLStatement_checkReady(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    if (SQLStatement_get_executing(self, env))
        raiseIllegalOperation(env, errors::kStatementExecuting);
    SQLStatement_checkAllowed(self, env);
    return undefinedAtom;
}

// The text is completed with ";" only when the native half prepares it again; the flag
// stays set when the native call raises.
Atom SQLStatement_execute(ScriptObject* self, std::int32_t prefetch, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    SQLStatement_checkReady(self, env);
    SQLStatementObject* statement = statementOf(env, self);
    const bool finalize = statement->m_slots._finalize;
    if (finalize)
        SQLStatement_checkComplete(self, env);
    statement->internalExecute(statementText(statement), slotOf(statement, slot::SQLStatement__params), finalize,
                               prefetch, responder);
    statement->m_slots._finalize = false;
    return undefinedAtom;
}

Atom SQLStatement_next(ScriptObject* self, std::int32_t prefetch, ScriptObject* responder, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    if (!SQLStatement_get_executing(self, env))
        raiseIllegalOperation(env, errors::kResultComplete, constant(env, "SQLStatement.next"));
    statementOf(env, self)->internalNext(prefetch, responder);
    return undefinedAtom;
}

// --- EncryptedLocalStore ---

Atom EncryptedLocalStore_static_setItem(ScriptObject*, String*, ScriptObject*, bool, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    PlayerToplevel* toplevel = playerToplevel(env);
    ScriptObject* error = toplevel->constructObject(
        toplevel->ioErrorClass(), "si", "EncryptedLocalStore is not supported on the current platform", 0);
    env->core()->throwAtom(error->atom());
}

ScriptObject* EncryptedLocalStore_static_getItem(ScriptObject*, String*, MethodEnv*)
{
    return nullptr;
}

Atom EncryptedLocalStore_static_removeItem(ScriptObject*, String*, MethodEnv*)
{
    return undefinedAtom;
}

Atom EncryptedLocalStore_static_reset(ScriptObject*, MethodEnv*)
{
    return undefinedAtom;
}

bool EncryptedLocalStore_static_get_isSupported(ScriptObject*, MethodEnv*)
{
    return false;
}

} // namespace ovrik::playerglobal::compiled
