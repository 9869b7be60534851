#include "storage/sql/BackgroundSQLOperation.h"

#include "storage/sql/BackgroundSQLWorkManager.h"
#include "storage/sql/SQLErrorDetails.h"

#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"

namespace ovrik {

// ---- The queued part.

bool BackgroundSQLWork::isCancelled()
{
    if (cancelledSeen)
        return true;
    cancelledSeen = manager && manager->isCancelRequested();
    return cancelledSeen;
}

// ---- The operation.

BackgroundSQLOperation::BackgroundSQLOperation(SQLConnectionReceiver* connection, Gelmo::RCObject* responder,
                                               bool collect)
    : GCRoot(connection->toplevel()->core()->gc(), this, sizeof(BackgroundSQLOperation))
    , swfVersion(connection->toplevel()->getCurrentSecurityContext()->swfVersion())
    , collectDetails(collect)
    , m_connection(connection->connectionObject())
    , m_connectionCalls(connection)
    , m_responder(responder)
{
}

BackgroundSQLOperation::~BackgroundSQLOperation() = default;

void BackgroundSQLOperation::runOnWorker()
{
    // The connection is read under the lock too: an abandon on the main thread may drop
    // it until the lock is taken, and not after.
    Gelmo::CriticalSectionGuard guard(m_stateMonitor);
    if (!m_connection)
        return;
    attachToConnection();
    execute(m_connectionCalls->databaseSlot());
    detachFromConnection();
}

void BackgroundSQLOperation::runSynchronously()
{
    if (!m_connection)
        return;
    attachToConnection();
    execute(m_connectionCalls->databaseSlot());
    detachFromConnection();
}

void BackgroundSQLOperation::releaseReferences()
{
    if (m_connection)
        m_connectionCalls->setRunningOperation(nullptr);
    m_connection.clear();
    m_connectionCalls = nullptr;
    m_responder.clear();
}

void BackgroundSQLOperation::abandon()
{
    Gelmo::CriticalSectionGuard guard(m_stateMonitor);
    releaseReferences();
}

void BackgroundSQLOperation::attachToConnection()
{
    m_connectionCalls->setRunningOperation(this);
}

void BackgroundSQLOperation::detachFromConnection()
{
    m_connectionCalls->setRunningOperation(nullptr);
}

void BackgroundSQLOperation::complete()
{
    if (m_connection)
        dispatchResult();
    releaseReferences();
}

// ---- Failure details.

void BackgroundSQLOperation::setDetails(const char* text)
{
    if (text)
        m_details = text;
    else
        m_details.reset();
}

void BackgroundSQLOperation::addDetailArgument(const char* text)
{
    if (!m_detailArguments)
        m_detailArguments.emplace();
    m_detailArguments->emplace_back(text ? text : "");
}

void BackgroundSQLOperation::collectEngineDetails(sqlite3* database, int32_t code)
{
    if (!database || !collectDetails || code == kResultOk || code == kResultRow || code == kResultDone)
        return;
    const std::optional<SQLEngineErrorDetails> engine = sqlEngineErrorDetails(database);
    if (!engine)
        return;
    detailID = engine->detailID;
    if (!engine->text)
        return;
    setDetails(engine->text->c_str());
    for (const std::string& argument : engine->arguments)
        addDetailArgument(argument.c_str());
}

} // namespace ovrik
