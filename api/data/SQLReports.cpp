#include "api/data/SQLReports.h"

#include "api/data/SQLConnectionObject.h"
#include "api/data/SQLStatementObject.h"
#include "api/events/EventObject.h"
#include "api/net/ResponderObject.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/RunCaught.h"
#include "vm/core/String.h"

#include "api/display-compiled/playerglobal_ids.h"

#include <sqlite3.h>

#include <iterator>

namespace ovrik::sql {

namespace pcid = playerglobal::cid;

namespace {

struct CodeAndId {
    int32_t code;
    int32_t id;
};

// The engine's result codes with an SQLError of their own.
constexpr CodeAndId kErrorIds[] = {
    {1, 3115},  {2, 3116},  {3, 3117},  {4, 3118},  {5, 3119},  {6, 3120},  {7, 3121},
    {8, 3122},  {10, 3128}, {11, 3123}, {13, 3124}, {14, 3125}, {15, 3126}, {16, 3127},
    {17, 3129}, {18, 3130}, {19, 3131}, {20, 3132}, {21, 3133}, {22, 3134}, {23, 3135},
    {24, 3136}, {25, 3137}, {26, 3138}, {102, 3143},
};

constexpr int32_t kFirstDetail = 1001;
constexpr const char* kDetailTexts[] = {
    "Connection closed.",
    "Database must be open to perform this operation.",
    "Parameter mismatch missing parameters",
    "Parameter mismatch missing values.",
    "Auto compact could not be turned on.",
    "The pageSize value could not be set.",
    "The schema object with name '%s' of type '%s' in database '%s' was not found.",
    "The schema object with name '%s' in database '%s' was not found.",
    "No schema objects with type '%s' in database '%s' were found.",
    "No schema objects in database '%s' were found.",
    "An encryption key cannot be specified when the database is not encrypted.",
};

String* latin1(AvmCore* core, const char* text)
{
    return core->newStringLatin1(text);
}

// The line printed for an error event nobody handles. The details are the engine's text
// (or the layer's), never the key or SQL of the operation.
String* unhandledLine(PlayerAvmCore* core, int32_t id, String* operation, String* message, String* details)
{
    String* line = core->formatErrorMessage(errors::kUnhandledEvent, latin1(core, "SQLErrorEvent"));
    const auto append = [&](String* text) { line = core->concatStrings(line, text); };
    append(latin1(core, " errorID="));
    append(core->intToString(id));
    append(latin1(core, ", operation="));
    if (operation)
        append(operation);
    append(latin1(core, " , message="));
    append(message);
    append(latin1(core, " , details="));
    append(details);
    return line;
}

void reportErrorEvent(EventDispatcherObject* target, PlayerAvmCore* core, ScriptObject* error, int32_t id,
                      String* operation, String* message, String* details)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(target->vtable()->toplevel());
    String* type = core->internConstantString("error");
    ExceptionRecord* thrown = runCaught(core, [&] {
        auto* event = static_cast<EventObject*>(toplevel->constructObject(
            toplevel->getPlayerClass(pcid::SQLErrorEvent), "Sbba", type, 0, 0, error->atom()));
        if (target->hasListenerFor(type, false)) {
            target->dispatchEventFunction(event);
            return;
        }
        String* line = withCreationStack(target, unhandledLine(core, id, operation, message, details));
        if (target->reportUnhandledErrorEvent(event))
            core->traceLine(line);
    });
    if (thrown)
        core->handleUncaughtExceptionFromDispatcher(thrown, target);
}

} // namespace

String* classConstant(PlayerToplevel* toplevel, uint32_t cid, const char* name)
{
    const Atom value = toplevel->getPublicProperty(toplevel->getPlayerClass(cid)->atom(),
                                                   toplevel->core()->internConstantString(name));
    return isString(value) ? atomPtr<String>(value) : nullptr;
}

ResponderObject* responderOf(Gelmo::RCObject* responder)
{
    return dynamic_cast<ResponderObject*>(static_cast<ScriptObject*>(responder));
}

int32_t sqliteCodeToErrorId(int32_t code)
{
    for (const CodeAndId& entry : kErrorIds) {
        if (entry.code == code)
            return entry.id;
    }
    return -1;
}

const char* detailMessage(int32_t detailID)
{
    const int32_t index = detailID - kFirstDetail;
    return index >= 0 && index < int32_t(std::size(kDetailTexts)) ? kDetailTexts[index] : nullptr;
}

ArrayObject* makeDetailArguments(PlayerToplevel* toplevel, const std::optional<std::vector<std::string>>& arguments)
{
    ArrayObject* array = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    if (!arguments)
        return array;
    AvmCore* core = toplevel->core();
    uint32_t index = 0;
    for (const std::string& argument : *arguments)
        array->setUintProperty(index++, stringAtom(core->newStringUTF8(argument.c_str(), int32_t(argument.size()))));
    return array;
}

String* errorOperationConstant(PlayerToplevel* toplevel, const char* operationName)
{
    return classConstant(toplevel, pcid::SQLErrorOperation, operationName);
}

void dispatchSQLError(EventDispatcherObject* target, const SQLFailure& failure, bool throwError,
                      ResponderObject* responder)
{
    PlayerAvmCore* core = target->playerCore();
    PlayerToplevel* toplevel = PlayerToplevel::of(target->vtable()->toplevel());
    if (!core || !toplevel)
        return;
    const int32_t id = sqliteCodeToErrorId(failure.resultCode);
    ScriptObject* error = nullptr;
    String* operation = nullptr;
    String* message = nullptr;
    String* details = nullptr;
    ExceptionRecord* thrown = runCaught(core, [&] {
        ArrayObject* arguments = makeDetailArguments(toplevel, failure.arguments);
        operation = errorOperationConstant(toplevel, failure.operationName);
        message = core->formatErrorMessage(id);
        details = failure.details ? core->newStringUTF8(failure.details->c_str(), int32_t(failure.details->size()))
                                  : core->strings().emptyString();
        error = toplevel->constructObject(toplevel->getPlayerClass(pcid::SQLError), "SSSiia", operation, details,
                                          message, id, failure.detailID, arguments->atom());
    });
    if (thrown) {
        core->handleUncaughtExceptionFromDispatcher(thrown, target);
        return;
    }
    if (!error)
        return;
    if (responder) {
        callHandler(responder, responder->statusFunction(), error->atom());
        return;
    }
    if (throwError)
        core->throwAtom(error->atom());
    if (isDispatchAllowed(core))
        reportErrorEvent(target, core, error, id, operation, message, details);
}

void dispatchStatementError(SQLStatementObject* statement, const SQLFailure& failure, ResponderObject* responder)
{
    statement->state().complete = true;
    SQLConnectionObject* connection = statement->connection();
    dispatchSQLError(statement, failure, connection && connection->isSynchronous(), responder);
}

void dispatchSQLSuccess(EventDispatcherObject* target, const char* operationName, ResponderObject* responder,
                        ScriptObject* value)
{
    if (responder && value) {
        callHandler(responder, responder->resultFunction(), value->atom());
        return;
    }
    PlayerAvmCore* core = target->playerCore();
    PlayerToplevel* toplevel = PlayerToplevel::of(target->vtable()->toplevel());
    if (!core || !toplevel || !isDispatchAllowed(core))
        return;
    ExceptionRecord* thrown = runCaught(core, [&] {
        String* type = classConstant(toplevel, pcid::SQLEvent, operationName);
        auto* event = static_cast<EventObject*>(
            toplevel->constructObject(toplevel->getPlayerClass(pcid::SQLEvent), "Sbb", type, 0, 0));
        if (responder)
            callHandler(responder, responder->resultFunction(), event->atom());
        else
            target->dispatchEventFunction(event);
    });
    if (thrown)
        core->handleUncaughtExceptionFromDispatcher(thrown, target);
}

void deliverSchemaCompletion(SQLConnectionObject* connection, const SQLFailure& outcome, ResponderObject* responder)
{
    connection->setPendingSchemaResult(nullptr);
    if (outcome.resultCode != SQLITE_DONE) {
        dispatchSQLError(connection, outcome, connection->isSynchronous(), responder);
        return;
    }
    dispatchSQLSuccess(connection, "SCHEMA", responder, responder ? connection->getSchemaResult() : nullptr);
}

} // namespace ovrik::sql
