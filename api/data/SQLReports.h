// One reporting path for every outcome of a database operation, on the main thread: an
// engine result code becomes an SQLError (its id, message, operation, details and detail
// arguments) that is thrown, passed to the responder's status function or dispatched in
// an SQLErrorEvent, with one console line when nobody handles it; a success is passed to
// the responder's result function or becomes the operation's SQLEvent.
#pragma once

#include "storage/sql/SQLReceivers.h"

#include "vm/core/Atom.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovrik {

class ArrayObject;
class EventDispatcherObject;
class PlayerToplevel;
class ResponderObject;
class ScriptObject;
class SQLConnectionObject;
class SQLStatementObject;
class String;

namespace sql {

// The String constant `name` of the player class `cid`, read as a public property; null
// when it is none.
String* classConstant(PlayerToplevel* toplevel, uint32_t cid, const char* name);
// The responder an operation was given (a Responder instance), or null.
ResponderObject* responderOf(Gelmo::RCObject* responder);

// The SQLError id of an engine result code (102 is the codec's "not encrypted"); -1 for
// codes without one.
int32_t sqliteCodeToErrorId(int32_t code);
// The text of a runtime detail id (1001 to 1011), null for any other.
const char* detailMessage(int32_t detailID);
// A new Array of the arguments as Strings; an empty one for none.
ArrayObject* makeDetailArguments(PlayerToplevel* toplevel, const std::optional<std::vector<std::string>>& arguments);
// The SQLErrorOperation constant named by the operation name ("OPEN" ... "EXECUTE").
String* errorOperationConstant(PlayerToplevel* toplevel, const char* operationName);

// The failure to the responder's status function, else thrown when `throwError` is set
// (a synchronous connection), else in an SQLErrorEvent on `target`. A failure while the
// error is made is reported as uncaught, and nothing else happens.
void dispatchSQLError(EventDispatcherObject* target, const SQLFailure& failure, bool throwError,
                      ResponderObject* responder);
// The statement's result is complete; thrown when its connection is synchronous.
void dispatchStatementError(SQLStatementObject* statement, const SQLFailure& failure, ResponderObject* responder);
// `value` (when given) to the responder's result function, else the SQLEvent named by the
// operation to the responder or dispatched on `target`.
void dispatchSQLSuccess(EventDispatcherObject* target, const char* operationName, ResponderObject* responder,
                        ScriptObject* value);
// A schema load's outcome: 101 is its success, which hands the newest schema result to a
// responder.
void deliverSchemaCompletion(SQLConnectionObject* connection, const SQLFailure& outcome, ResponderObject* responder);

} // namespace sql
} // namespace ovrik
