#include "api/data/SQLConnectionObject.h"

#include "api/data/SQLReports.h"
#include "api/data/SQLStatementObject.h"
#include "api/events/EventObject.h"
#include "api/filesystem/FileClass.h"
#include "api/net/ResponderObject.h"
#include "storage/sql/BackgroundSQLWorkManager.h"
#include "storage/sql/DbCodecVfs.h"
#include "storage/sql/GetSQLSchemaOperation.h"
#include "storage/sql/SQLConnectionOperations.h"
#include "storage/sql/SQLEngine.h"

#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/RunCaught.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include "api/display-compiled/playerglobal_ids.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace ovrik {

namespace pcid = playerglobal::cid;

namespace {

constexpr int32_t kOpenCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
constexpr int32_t kOpenUpdate = SQLITE_OPEN_READWRITE;
constexpr int32_t kOpenRead = SQLITE_OPEN_READONLY;
// A read-only database keeps the page size of its file, which only the default names.
constexpr int32_t kReadOnlyPageSize = 1024;
constexpr int32_t kSmallestPageSize = 512;
constexpr int32_t kLargestPageSize = 32768;
constexpr int32_t kPageSizeStep = 8;

constexpr const char* kMemoryDatabase = ":memory:";

PlayerToplevel* playerToplevel(const ScriptObject* object)
{
    return PlayerToplevel::of(object->vtable()->toplevel());
}

std::string utf8(String* text)
{
    const Utf8StringHolder held(text);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string();
}

// The name between apostrophes in SQL text: each apostrophe inside doubled, so the name
// cannot end the literal.
std::string quotedLiteral(const std::string& name)
{
    std::string quoted = "'";
    for (char c : name) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

} // namespace

using sql::classConstant;
using sql::responderOf;

// ---- The receiver.

Gelmo::RCObject* SQLConnectionObject::Calls::connectionObject()
{
    return &m_owner;
}

PlayerToplevel* SQLConnectionObject::Calls::toplevel()
{
    return playerToplevel(&m_owner);
}

CodeContext* SQLConnectionObject::Calls::codeContext()
{
    return m_owner.codeContext();
}

void SQLConnectionObject::Calls::deliverUpdateMessage(int32_t action, double rowID, const char* table,
                                                      const char*)
{
    m_owner.dispatchUpdateEvent(action, m_owner.core()->newStringUTF8(table), rowID);
}

void SQLConnectionObject::Calls::deliverCancel(Gelmo::RCObject* responder)
{
    sql::dispatchSQLSuccess(&m_owner, "CANCEL", responderOf(responder), nullptr);
}

void SQLConnectionObject::Calls::dispatchSQLSuccess(const char* operationName, Gelmo::RCObject* responder)
{
    sql::dispatchSQLSuccess(&m_owner, operationName, responderOf(responder), nullptr);
}

void SQLConnectionObject::Calls::dispatchSQLError(const SQLFailure& failure, Gelmo::RCObject* responder)
{
    sql::dispatchSQLError(&m_owner, failure, m_owner.m_synchronous, responderOf(responder));
}

void SQLConnectionObject::Calls::deliverSchemaCompletion(const SQLFailure& outcome, Gelmo::RCObject* responder)
{
    sql::deliverSchemaCompletion(&m_owner, outcome, responderOf(responder));
}

void SQLConnectionObject::Calls::rollbackIfInTransaction()
{
    if (dbHasOpenTransaction(m_owner.m_db))
        sqlite3_exec(m_owner.m_db, "rollback;", nullptr, nullptr, nullptr);
}

// ---- Construction and destruction.

SQLConnectionObject::SQLConnectionObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , m_schemaResults(static_cast<ArrayClass*>(vtable->toplevel()->arrayClass())->newArray())
{
}

SQLConnectionObject::~SQLConnectionObject()
{
    if (BackgroundSQLOperation* running = m_runningOperation.load())
        running->abandon();
    if (m_synchronous && m_db) {
        finalizeAllStatements();
        closeDatabaseOnDestroy();
    }
    releaseAllStatements();
    m_db = nullptr;
    m_schemaResults.clear();
    m_pendingSchemaResult.clear();
}

void SQLConnectionObject::closeDatabaseOnDestroy()
{
    sqlite3_update_hook(m_db, nullptr, nullptr);
    // A connection dropped without close() keeps what its transaction did.
    if (dbHasOpenTransaction(m_db))
        sqlite3_exec(m_db, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close_v2(m_db);
}

void SQLConnectionObject::releaseAllStatements()
{
    if (!m_statements)
        return;
    for (SQLStatementObject* statement : *m_statements) {
        if (statement)
            statement->releaseFromConnection();
    }
    m_statements.reset();
}

// ---- The statements.

std::vector<SQLStatementObject*>& SQLConnectionObject::statements()
{
    if (!m_statements)
        m_statements = std::make_unique<std::vector<SQLStatementObject*>>();
    return *m_statements;
}

void SQLConnectionObject::finalizeAllStatements()
{
    if (!m_statements)
        return;
    for (SQLStatementObject* statement : *m_statements) {
        if (statement)
            statement->finalizeStatement();
    }
}

void SQLConnectionObject::cancelAllStatements()
{
    if (!m_statements)
        return;
    for (SQLStatementObject* statement : *m_statements) {
        if (statement)
            statement->cancelStatement();
    }
}

// ---- Handing operations over.

BackgroundSQLWorkManager* SQLConnectionObject::findWorkManager(bool create)
{
    PlayerAvmCore* core = playerCore();
    if (!core || core->beingDestroyed() || m_synchronous)
        return nullptr;
    auto* player = static_cast<vello::CorePlayer*>(core->player());
    if (!player)
        return nullptr;
    vello::ASyncManager& queue = player->messageManager();
    if (m_workManagerClientId != -1) {
        if (vello::NetworkASync* client = queue.findClient(m_workManagerClientId))
            return static_cast<BackgroundSQLWorkManager*>(client);
    }
    if (!create)
        return nullptr;
    auto* manager = new BackgroundSQLWorkManager(queue, player);
    // A manager made after an idle one ended takes over the open handle, which it closes
    // when the player stops it.
    manager->setDatabase(m_db);
    manager->startThread();
    m_workManagerClientId = manager->clientId;
    return manager;
}

void SQLConnectionObject::submitOperation(BackgroundSQLOperation* operation)
{
    std::unique_ptr<BackgroundSQLOperation> owned(operation);
    if (BackgroundSQLWorkManager* manager = findWorkManager(true)) {
        operation->manager = manager;
        manager->queueWork(owned.release());
        return;
    }
    // What the report throws (a synchronous connection's SQLError) leaves through here;
    // the operation goes either way.
    operation->synchronous = true;
    operation->runSynchronously();
    operation->completeSynchronously();
}

void SQLConnectionObject::submitFixed(const char* operationName, std::string sql, ScriptObject* responder,
                                      bool collectDetails, bool singleStatement)
{
    auto operation = std::make_unique<ExecuteSQLConnectionOperation>(&m_calls, responder, collectDetails,
                                                                     operationName, std::move(sql), m_db);
    operation->singleStatement = singleStatement;
    submitOperation(operation.release());
}

// ---- Open.

int32_t SQLConnectionObject::openFlagsForMode(String* openMode)
{
    PlayerToplevel* toplevel = playerToplevel(this);
    if (openMode) {
        if (openMode->equals(classConstant(toplevel, pcid::SQLMode, "CREATE")))
            return kOpenCreate;
        if (openMode->equals(classConstant(toplevel, pcid::SQLMode, "READ")))
            return kOpenRead;
        if (openMode->equals(classConstant(toplevel, pcid::SQLMode, "UPDATE")))
            return kOpenUpdate;
    }
    ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kInvalidOpenMode);
}

std::string SQLConnectionObject::resolveDatabasePath(Atom reference, bool& exists)
{
    exists = false;
    if (isNullOrUndefined(reference))
        return kMemoryDatabase;
    PlayerToplevel* toplevel = playerToplevel(this);
    if (!toplevel->isInstanceOfPlayerClass(reference, pcid::File))
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kNotAFileReference);
    auto* file = static_cast<FileObject*>(atomPtr<ScriptObject>(reference));
    file->checkPathAccessPermission();
    exists = file->_exists();
    return *file->filePath();
}

void SQLConnectionObject::open(Atom reference, String* openMode, ScriptObject* responder, bool autoCompact,
                               int32_t pageSize, ByteArrayObject* encryptionKey)
{
    const int32_t flags = openFlagsForMode(openMode);
    const bool pageSizeValid = flags == kOpenRead
                                   ? pageSize == kReadOnlyPageSize
                                   : pageSize >= kSmallestPageSize && pageSize <= kLargestPageSize &&
                                         pageSize % kPageSizeStep == 0;
    if (!pageSizeValid)
        ErrorClass::throwError(playerToplevel(this)->argumentErrorClass(), errors::kInvalidPageSize);
    bool exists = false;
    std::string path = resolveDatabasePath(reference, exists);
    auto operation = std::make_unique<OpenSQLConnection>(&m_calls, responder, true, std::move(path), exists, flags,
                                                         autoCompact, pageSize);
    operation->handle = m_db;
    if (encryptionKey) {
        const ByteArray& key = encryptionKey->byteArray();
        operation->key = SQLKeyBytes(key.buffer(), key.length());
    }
    submitOperation(operation.release());
}

void SQLConnectionObject::internalOpen(Atom reference, String* openMode, bool autoCompact, int32_t pageSize,
                                       ByteArrayObject* encryptionKey)
{
    m_synchronous = true;
    open(reference, openMode, nullptr, autoCompact, pageSize, encryptionKey);
}

void SQLConnectionObject::internalOpenAsync(Atom reference, String* openMode, ScriptObject* responder,
                                            bool autoCompact, int32_t pageSize, ByteArrayObject* encryptionKey)
{
    m_synchronous = false;
    open(reference, openMode, responder, autoCompact, pageSize, encryptionKey);
}

// ---- The fixed statements.

void SQLConnectionObject::internalBegin(String* sql, ScriptObject* responder)
{
    submitFixed("BEGIN", utf8(sql), responder);
}

void SQLConnectionObject::internalCommit(ScriptObject* responder)
{
    submitFixed("COMMIT", "commit;", responder);
}

void SQLConnectionObject::internalRollback(ScriptObject* responder)
{
    submitFixed("ROLLBACK", "rollback;", responder);
}

void SQLConnectionObject::internalSetSavepoint(String* sql, ScriptObject* responder)
{
    submitFixed("SET_SAVEPOINT", utf8(sql), responder);
}

void SQLConnectionObject::internalReleaseSavepoint(String* sql, ScriptObject* responder)
{
    submitFixed("RELEASE_SAVEPOINT", utf8(sql), responder);
}

void SQLConnectionObject::internalRollbackSavepoint(String* sql, ScriptObject* responder)
{
    submitFixed("ROLLBACK_TO_SAVEPOINT", utf8(sql), responder);
}

void SQLConnectionObject::internalDetach(String* name, ScriptObject* responder)
{
    submitFixed("DETACH", "detach " + quotedLiteral(utf8(name)) + ";", responder);
}

void SQLConnectionObject::internalAnalyze(String* resourceName, ScriptObject* responder)
{
    // The name is the script's: written as one quoted identifier, it names a database,
    // table or index and can never become SQL text of its own.
    std::string sql =
        resourceName ? "analyze " + sqlQuoteIdentifier(utf8(resourceName).c_str()) + ";" : std::string("analyze;");
    submitFixed("ANALYZE", std::move(sql), responder, true, true);
}

void SQLConnectionObject::internalDeanalyze(ScriptObject* responder)
{
    submitFixed("DEANALYZE", "delete from sqlite_stat1;", responder);
}

void SQLConnectionObject::internalClean(ScriptObject* responder)
{
    submitFixed("COMPACT", "vacuum;", responder, false);
}

void SQLConnectionObject::internalAttach(String* name, Atom reference, ScriptObject* responder,
                                         ByteArrayObject* encryptionKey)
{
    bool exists = false;
    std::string path = resolveDatabasePath(reference, exists);
    // The path and the name are bound as values and the key goes to the codec: none of
    // them becomes SQL text.
    auto operation = std::make_unique<AttachOperation>(&m_calls, responder, true, "ATTACH", m_db, std::move(path),
                                                       utf8(name), exists);
    if (encryptionKey) {
        const ByteArray& key = encryptionKey->byteArray();
        operation->key = SQLKeyBytes(key.buffer(), key.length());
    }
    submitOperation(operation.release());
}

void SQLConnectionObject::internalRekey(ByteArrayObject* newKey, ScriptObject* responder)
{
    const ByteArray& key = newKey->byteArray();
    submitOperation(new RekeySQLOperation(&m_calls, responder, key.buffer(), key.length()));
}

void SQLConnectionObject::internalLoadSchema(String* type, String* name, String* database, bool includeColumnSchema,
                                             ScriptObject* responder)
{
    std::optional<std::string> typeText;
    if (type)
        typeText = utf8(type);
    std::optional<std::string> nameText;
    if (name)
        nameText = utf8(name);
    submitOperation(new GetSQLSchemaOperation(&m_calls, responder, std::move(typeText), std::move(nameText),
                                              utf8(database), includeColumnSchema));
}

void SQLConnectionObject::internalClose(ScriptObject* responder)
{
    m_schemaResults = static_cast<ArrayClass*>(toplevel()->arrayClass())->newArray();
    auto operation = std::make_unique<CloseSQLConnection>(&m_calls, responder, true, m_db);
    m_db = nullptr;
    m_closePending = true;
    submitOperation(operation.release());
}

// ---- Cancel.

void SQLConnectionObject::internalCancel(ScriptObject* responder)
{
    if (m_db) {
        sqlite3_interrupt(m_db);
        dbCodecInterrupt(m_db);
    }
    if (BackgroundSQLWorkManager* manager = findWorkManager(false)) {
        {
            // The worker finalizes the statements of an earlier cancel under this monitor
            // before it waits.
            Gelmo::CriticalSectionGuard guard(manager->cancelMonitor());
            cancelAllStatements();
        }
        manager->requestCancel(&m_calls, responder);
        return;
    }
    finalizeAllStatements();
    if (dbHasOpenTransaction(m_db))
        internalRollback(responder);
}

// ---- Settings and getters.

void SQLConnectionObject::internalSetCacheSize(uint32_t value)
{
    if (m_db)
        execPragmaSet(m_db, "cache_size", int32_t(value));
}

void SQLConnectionObject::internalSetColumnNameStyle(String* style)
{
    PlayerToplevel* toplevel = playerToplevel(this);
    if (!style)
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kNullArgument,
                               core()->internConstantString("columnNameStyle"));
    m_columnNameStyleCode = kStyleDefault;
    const char* first = "PRAGMA short_column_names = 0";
    const char* second = "PRAGMA full_column_names = 0";
    if (style->equalsLatin1("short")) {
        m_columnNameStyleCode = kStyleShort;
        first = "PRAGMA short_column_names = 1";
    } else if (style->equalsLatin1("long")) {
        m_columnNameStyleCode = kStyleLong;
        second = "PRAGMA full_column_names = 1";
    }
    if (sqlite3_exec(m_db, first, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(m_db, second, nullptr, nullptr, nullptr) != SQLITE_OK)
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kInvalidParameter);
    if (!m_statements)
        return;
    for (SQLStatementObject* statement : *m_statements) {
        if (statement)
            statement->markForPreparation();
    }
}

String* SQLConnectionObject::internalGetColumnNameStyle()
{
    static constexpr const char* names[] = {"DEFAULT", "SHORT", "LONG"};
    const int32_t code = std::clamp(m_columnNameStyleCode, int32_t(kStyleDefault), int32_t(kStyleLong));
    return classConstant(playerToplevel(this), pcid::SQLColumnNameStyle, names[code]);
}

double SQLConnectionObject::internalGetLastInsertRowID()
{
    return m_db ? double(sqlite3_last_insert_rowid(m_db)) : 0;
}

bool SQLConnectionObject::get_inTransaction()
{
    return m_db && dbHasOpenTransaction(m_db);
}

double SQLConnectionObject::get_totalChanges()
{
    return m_db ? double(sqlite3_total_changes(m_db)) : 0;
}

uint32_t SQLConnectionObject::get_pageSize()
{
    int32_t value = 0;
    if (m_db)
        queryPragmaInt(m_db, "page_size", value);
    return uint32_t(value);
}

uint32_t SQLConnectionObject::get_cacheSize()
{
    int32_t value = 0;
    if (m_db)
        queryPragmaInt(m_db, "cache_size", value);
    return uint32_t(value);
}

bool SQLConnectionObject::get_autoCompact()
{
    int32_t value = 0;
    if (m_db)
        queryPragmaInt(m_db, "auto_vacuum", value);
    return value == 1;
}

ScriptObject* SQLConnectionObject::getSchemaResult()
{
    if (m_schemaResults->getLength() == 0)
        return nullptr;
    const Atom last = m_schemaResults->pop();
    return isObject(last) ? atomPtr<ScriptObject>(last) : nullptr;
}

// ---- Update notifications.

void SQLConnectionObject::sqlUpdateHook(void* argument, int action, const char* database, const char* table,
                                        long long rowID)
{
    auto* connection = static_cast<SQLConnectionObject*>(argument);
    if (connection->m_synchronous) {
        connection->dispatchUpdateEvent(action, connection->core()->newStringUTF8(table), double(rowID));
        return;
    }
    // The worker: the change travels to the main thread; no script object is touched here.
    PlayerAvmCore* core = connection->playerCore();
    auto* player = core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
    if (!player)
        return;
    if (vello::NetworkASync* client = player->messageManager().findClient(connection->m_workManagerClientId))
        client->postMessage(new BackgroundSQLWorkManager::UpdateMessage(&connection->m_calls, action, double(rowID),
                                                                        table, database));
}

void SQLConnectionObject::dispatchUpdateEvent(int32_t action, String* table, double rowID)
{
    PlayerAvmCore* core = playerCore();
    if (!core || !isDispatchAllowed(core))
        return;
    PlayerToplevel* toplevel = playerToplevel(this);
    ExceptionRecord* thrown = runCaught(core, [&] {
        const char* name = action == SQLITE_INSERT   ? "INSERT"
                           : action == SQLITE_UPDATE ? "UPDATE"
                           : action == SQLITE_DELETE ? "DELETE"
                                                     : nullptr;
        String* type = name ? classConstant(toplevel, pcid::SQLUpdateEvent, name)
                            : core->internConstantString("unknown");
        ScriptObject* event = toplevel->constructObject(toplevel->getPlayerClass(pcid::SQLUpdateEvent), "SbbSn", type,
                                                        0, 0, table, rowID);
        dispatchEventFunction(static_cast<EventObject*>(event));
    });
    if (thrown)
        core->handleUncaughtExceptionFromDispatcher(thrown, this);
}

} // namespace ovrik
