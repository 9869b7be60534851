#include "storage/sql/BackgroundSQLWorkManager.h"

#include "player/core/ArrayList.h"
#include "player/script3/HeldContextFrame.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"

#include <sqlite3.h>

namespace ovrik {

namespace {

Gelmo::GC* gcOf(PlayerToplevel* toplevel)
{
    return toplevel->core()->gc();
}

// Copies a name the engine lends; null stays empty.
std::string copyName(const char* name)
{
    return name ? std::string(name) : std::string();
}

} // namespace

// ---- Messages.

BackgroundSQLWorkManager::ResultMessage::ResultMessage(Gelmo::GC* gc, std::unique_ptr<vello::ArrayList> rows)
    : GCRoot(gc, this, sizeof(ResultMessage))
    , page(std::move(rows))
{
}

BackgroundSQLWorkManager::ResultMessage::~ResultMessage() = default;

BackgroundSQLWorkManager::DataResultMessage::DataResultMessage(SQLStatementReceiver* statementReceiver,
                                                               std::unique_ptr<vello::ArrayList> rows)
    : ResultMessage(gcOf(statementReceiver->toplevel()), std::move(rows))
    , statement(statementReceiver->statementObject())
    , statementCalls(statementReceiver)
{
    set(this, sizeof(*this));
}

void BackgroundSQLWorkManager::DataResultMessage::deliverRows()
{
    // The events the rows cause run in the security context of the code that made the
    // statement; the frame goes on every way out.
    HeldContextFrame frame(statementCalls->toplevel()->core());
    frame.hold(statementCalls->codeContext());
    statementCalls->appendRows(page.get());
}

BackgroundSQLWorkManager::SchemaResultMessage::SchemaResultMessage(SQLConnectionReceiver* connectionReceiver,
                                                                   std::unique_ptr<vello::ArrayList> rows,
                                                                   const char* name, bool last)
    : ResultMessage(gcOf(connectionReceiver->toplevel()), std::move(rows))
    , connection(connectionReceiver->connectionObject())
    , connectionCalls(connectionReceiver)
    , databaseName(copyName(name))
    , final(last)
{
    set(this, sizeof(*this));
}

void BackgroundSQLWorkManager::SchemaResultMessage::deliverRows()
{
    HeldContextFrame frame(connectionCalls->toplevel()->core());
    frame.hold(connectionCalls->codeContext());
    connectionCalls->appendSchemaRows(page.get(), databaseName.c_str(), final);
}

BackgroundSQLWorkManager::UpdateMessage::UpdateMessage(SQLConnectionReceiver* connectionReceiver, int32_t code,
                                                       double row, const char* tableName, const char* databaseName)
    : GCRoot(gcOf(connectionReceiver->toplevel()), this, sizeof(UpdateMessage))
    , connection(connectionReceiver->connectionObject())
    , connectionCalls(connectionReceiver)
    , action(code)
    , rowID(row)
    , table(copyName(tableName))
    , database(copyName(databaseName))
{
}

BackgroundSQLWorkManager::CancelMessage::CancelMessage(SQLConnectionReceiver* connectionReceiver,
                                                       Gelmo::RCObject* responderObject)
    : GCRoot(gcOf(connectionReceiver->toplevel()), this, sizeof(CancelMessage))
    , connection(connectionReceiver->connectionObject())
    , connectionCalls(connectionReceiver)
    , responder(responderObject)
{
}

// ---- The manager.

BackgroundSQLWorkManager::BackgroundSQLWorkManager(vello::CorePlayer* player)
    : BackgroundWorkManager(player)
{
}

BackgroundSQLWorkManager::BackgroundSQLWorkManager(vello::ASyncManager& queue, vello::CorePlayer* player)
    : BackgroundWorkManager(queue, player)
{
}

BackgroundSQLWorkManager::~BackgroundSQLWorkManager()
{
    // A confirmation never posted goes with the manager, and with it the request.
    delete std::exchange(m_cancelMonitor.pendingCancel, nullptr);
}

void BackgroundSQLWorkManager::setDatabase(sqlite3* database)
{
    Gelmo::CriticalSectionGuard guard(m_cancelMonitor);
    m_cancelMonitor.database = database;
}

bool BackgroundSQLWorkManager::isCancelRequested()
{
    Gelmo::CriticalSectionGuard guard(m_cancelMonitor);
    return m_cancelMonitor.cancelRequested;
}

void BackgroundSQLWorkManager::requestCancel(SQLConnectionReceiver* connection, Gelmo::RCObject* responder)
{
    {
        Gelmo::CriticalSectionGuard guard(m_cancelMonitor);
        if (!m_cancelMonitor.cancelRequested && !m_cancelMonitor.pendingCancel)
            m_cancelMonitor.pendingCancel = new CancelMessage(connection, responder);
        m_cancelMonitor.cancelRequested = true;
    }
    // After the cancel monitor: the base monitor comes first.
    if (isQueueEmpty())
        wakeWorker();
}

void BackgroundSQLWorkManager::beforeWait(State&)
{
    Gelmo::CriticalSectionGuard guard(m_cancelMonitor);
    CancelMessage* const pending = std::exchange(m_cancelMonitor.pendingCancel, nullptr);
    if (!pending)
        return;
    pending->connectionCalls->finalizeAllStatements();
    pending->connectionCalls->rollbackIfInTransaction();
    postMessage(pending);
}

void BackgroundSQLWorkManager::handleMessage(UpdateMessage& message)
{
    message.connectionCalls->deliverUpdateMessage(message.action, message.rowID, message.table.c_str(),
                                                  message.database.c_str());
}

void BackgroundSQLWorkManager::handleMessage(CancelMessage& message)
{
    {
        Gelmo::CriticalSectionGuard guard(m_cancelMonitor);
        m_cancelMonitor.cancelRequested = false;
    }
    message.connectionCalls->deliverCancel(message.responder);
}

void BackgroundSQLWorkManager::stop()
{
    BackgroundWorkManager::stop();
    Gelmo::CriticalSectionGuard guard(m_cancelMonitor);
    if (m_cancelMonitor.database) {
        // The connection's statements may still hold prepared forms: the handle goes once
        // the last of them is finalized, instead of staying open for good.
        sqlite3_close_v2(m_cancelMonitor.database);
        m_cancelMonitor.database = nullptr;
    }
    waitForWorker();
}

void BackgroundSQLWorkManager::shutdown()
{
    sqlite3* kept = nullptr;
    {
        Gelmo::CriticalSectionGuard guard(m_cancelMonitor);
        kept = std::exchange(m_cancelMonitor.database, nullptr);
    }
    BackgroundWorkManager::shutdown();
    Gelmo::CriticalSectionGuard guard(m_cancelMonitor);
    m_cancelMonitor.database = kept;
}

} // namespace ovrik
