#include "api/data/SQLStatementObject.h"

#include "api/data/SQLConnectionObject.h"
#include "api/data/SQLReports.h"
#include "api/events/EventObject.h"
#include "api/net/ResponderObject.h"
#include "storage/sql/ExecuteSQLStatement.h"
#include "storage/sql/SQLValueConversion.h"

#include "player/core/ArrayList.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/RunCaught.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"

#include "api/display-compiled/playerglobal_ids.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ovrik {

namespace pcid = playerglobal::cid;

namespace {

PlayerToplevel* playerToplevel(const ScriptObject* object)
{
    return PlayerToplevel::of(object->vtable()->toplevel());
}

} // namespace

// ---- The receiver.

Gelmo::RCObject* SQLStatementObject::Calls::statementObject()
{
    return &m_owner;
}

PlayerToplevel* SQLStatementObject::Calls::toplevel()
{
    return playerToplevel(&m_owner);
}

CodeContext* SQLStatementObject::Calls::codeContext()
{
    return m_owner.codeContext();
}

void SQLStatementObject::Calls::deliverStatementResult(int32_t resultCode, double rowsAffected,
                                                       double lastInsertRowID, Gelmo::RCObject* responder)
{
    m_owner.deliverStatementResult(resultCode, rowsAffected, lastInsertRowID,
                                   static_cast<ScriptObject*>(responder));
}

void SQLStatementObject::Calls::dispatchStatementError(const SQLFailure& failure, Gelmo::RCObject* responder)
{
    sql::dispatchStatementError(&m_owner, failure, sql::responderOf(responder));
}

// ---- Construction and destruction.

SQLStatementObject::SQLStatementObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , m_results(static_cast<ArrayClass*>(vtable->toplevel()->arrayClass())->newArray())
{
}

SQLStatementObject::~SQLStatementObject()
{
    if (BackgroundSQLOperation* running = m_runningOperation.load()) {
        m_state.cancelRequested = true;
        running->abandon();
    }
    if (SQLConnectionObject* connection = m_connection) {
        std::vector<SQLStatementObject*>& list = connection->statements();
        std::replace(list.begin(), list.end(), this, static_cast<SQLStatementObject*>(nullptr));
    }
    finalizeStatement();
    m_connection.clear();
    m_itemClass.clear();
    m_results.clear();
    m_rows.clear();
    m_state.complete = false;
}

// ---- The connection.

void SQLStatementObject::bindConnection(SQLConnectionObject* connection)
{
    if (connection == m_connection.value())
        return;
    if (SQLConnectionObject* current = m_connection) {
        std::vector<SQLStatementObject*>& list = current->statements();
        std::replace(list.begin(), list.end(), this, static_cast<SQLStatementObject*>(nullptr));
    }
    m_connection = connection;
    if (!connection)
        return;
    std::vector<SQLStatementObject*>& list = connection->statements();
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
}

void SQLStatementObject::releaseFromConnection()
{
    cancelStatement();
    m_connection.clear();
}

void SQLStatementObject::finalizeStatement()
{
    ovrik::finalizeStatement(m_state);
}

void SQLStatementObject::cancelStatement()
{
    SQLConnectionObject* connection = m_connection;
    if ((connection && connection->isSynchronous()) || !m_runningOperation.load())
        finalizeStatement();
    if (m_state.executing || !m_state.complete)
        m_state.cancelRequested = true;
}

void SQLStatementObject::markForPreparation()
{
    m_slots._finalize = 1;
}

// ---- Natives.

ClassClosure* SQLStatementObject::get_itemClass() const
{
    return m_itemClass ? m_itemClass.value() : vtable()->toplevel()->objectClass();
}

void SQLStatementObject::set_itemClass(ClassClosure* itemClass)
{
    m_itemClass = itemClass;
}

ScriptObject* SQLStatementObject::getResult()
{
    if (m_results->getLength() == 0)
        return nullptr;
    const Atom last = m_results->pop();
    return isObject(last) ? atomPtr<ScriptObject>(last) : nullptr;
}

bool SQLStatementObject::isSQLComplete(String* sql)
{
    const Utf16StringHolder text(sql);
    return text.units() && sqlite3_complete16(text.units()) > 0;
}

void SQLStatementObject::internalExecute(String* sql, Atom parameters, bool finalize, int32_t prefetch,
                                         ScriptObject* responder)
{
    m_state.executing = true;
    if (m_connection)
        submitStatementOperation(sql, parameters, finalize, prefetch, responder);
}

void SQLStatementObject::internalNext(int32_t prefetch, ScriptObject* responder)
{
    if (m_connection)
        submitStatementOperation(nullptr, undefinedAtom, false, prefetch, responder);
}

void SQLStatementObject::submitStatementOperation(String* sql, Atom parameters, bool finalize, int32_t prefetch,
                                                  ScriptObject* responder)
{
    SQLConnectionObject* connection = m_connection;
    std::optional<std::u16string> text;
    if (sql) {
        const Utf16StringHolder units(sql);
        text.emplace(units.units(), size_t(units.length()));
    }
    auto operation = std::make_unique<ExecuteSQLStatement>(connection->calls(), &m_calls, responder, std::move(text),
                                                           prefetch, finalize);
    if (connection->updateListenerCount() > 0 && connection->database()) {
        operation->updateHook = &SQLConnectionObject::sqlUpdateHook;
        operation->updateHookArgument = connection;
    }
    // A value that does not convert leaves the native here, the operation never run.
    if (sql)
        captureParameters(*operation, isObject(parameters) ? atomPtr<ScriptObject>(parameters) : nullptr);
    connection->submitOperation(operation.release());
}

// ---- Rows and results.

ArrayObject* SQLStatementObject::rowsArray(uint32_t capacity)
{
    if (!m_rows)
        m_rows = static_cast<ArrayClass*>(toplevel()->arrayClass())->newArray(capacity);
    return m_rows;
}

void SQLStatementObject::addRowObject(ArrayObject* rows, SQLRow* row)
{
    PlayerToplevel* toplevel = playerToplevel(this);
    ScriptObject* object = toplevel->constructObject(get_itemClass(), "");
    if (object)
        fillRowObject(*row, object, toplevel);
    rows->setUintProperty(rows->getLength(), object ? object->atom() : nullObjectAtom);
}

void SQLStatementObject::appendRow(SQLRow* row)
{
    std::unique_ptr<SQLRow> owned(row);
    PlayerAvmCore* core = playerCore();
    if (ExceptionRecord* thrown = runCaught(core, [&] { addRowObject(rowsArray(1), row); }))
        core->handleUncaughtExceptionFromDispatcher(thrown, this);
}

void SQLStatementObject::appendRows(vello::ArrayList* page)
{
    // The rows leave the page first: each is freed whatever its object's construction does.
    std::vector<std::unique_ptr<SQLRow>> rows;
    rows.reserve(size_t(page->size()));
    for (int32_t i = 0; i < page->size(); ++i)
        rows.emplace_back(static_cast<SQLRow*>(page->get(i)));
    while (page->size() > 0)
        page->removeAt(page->size() - 1);
    PlayerAvmCore* core = playerCore();
    ExceptionRecord* thrown = runCaught(core, [&] {
        ArrayObject* array = rowsArray(uint32_t(rows.size()));
        for (const std::unique_ptr<SQLRow>& row : rows)
            addRowObject(array, row.get());
    });
    if (thrown)
        core->handleUncaughtExceptionFromDispatcher(thrown, this);
}

void SQLStatementObject::deliverStatementResult(int32_t resultCode, double rowsAffected, double lastInsertRowID,
                                                ScriptObject* responderObject)
{
    m_state.complete = resultCode != SQLITE_ROW;
    PlayerAvmCore* core = playerCore();
    PlayerToplevel* toplevel = playerToplevel(this);
    ResponderObject* responder = dynamic_cast<ResponderObject*>(responderObject);
    const Atom rows = m_rows ? m_rows->atom() : nullObjectAtom;
    ExceptionRecord* thrown = runCaught(core, [&] {
        ScriptObject* result = toplevel->constructObject(toplevel->getPlayerClass(pcid::SQLResult), "anbn", rows,
                                                         rowsAffected, int(m_state.complete), lastInsertRowID);
        m_rows.clear();
        if (responder) {
            callHandler(responder, responder->resultFunction(), result->atom());
        } else {
            auto* event = static_cast<EventObject*>(toplevel->constructObject(
                toplevel->getPlayerClass(pcid::SQLEvent), "sbb", "result", 0, 0));
            const Atom value = result->atom();
            m_results->push(&value, 1);
            dispatchEventFunction(event);
        }
    });
    m_rows.clear();
    if (thrown)
        core->handleUncaughtExceptionFromDispatcher(thrown, this);
}

} // namespace ovrik
