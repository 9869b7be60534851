#include "api/data/SQLStatementObject.h"

#include "api/data/SQLConnectionObject.h"
#include "api/events/StandInCalls.h"

#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"

#include <string>
#include <vector>

namespace ovrik {

void SQLStatementObject::set_sqlConnection(SQLConnectionObject* connection)
{
    m_connection.set(gc(), this, connection);
}

ClassClosure* SQLStatementObject::get_itemClass() const
{
    return m_itemClass ? m_itemClass.value() : vtable()->toplevel()->objectClass();
}

void SQLStatementObject::set_itemClass(ClassClosure* itemClass)
{
    m_itemClass.set(gc(), this, itemClass);
}

bool SQLStatementObject::isSQLComplete(String* sql)
{
    recordStandInCall(this, "SQLStatement.isSQLComplete", {describeString(sql)});
    return m_standIn.sqlComplete;
}

void SQLStatementObject::internalCancel()
{
    recordStandInCall(this, "SQLStatement.internalCancel", {});
}

void SQLStatementObject::internalExecute(String* sql, Atom parameters, bool finalize, int32_t prefetch,
                                         ScriptObject* responder)
{
    recordStandInCall(this, "SQLStatement.internalExecute",
                      {describeString(sql), describeAtom(parameters), describeBool(finalize), std::to_string(prefetch),
                       describeObject(responder)});
}

void SQLStatementObject::internalNext(int32_t prefetch, ScriptObject* responder)
{
    recordStandInCall(this, "SQLStatement.internalNext",
                      {std::to_string(prefetch), describeObject(responder)});
}

} // namespace ovrik
