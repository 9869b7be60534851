#include "storage/sql/SQLConnectionOperations.h"

#include "storage/sql/BackgroundSQLWorkManager.h"
#include "storage/sql/DbCodecVfs.h"
#include "storage/sql/SQLEngine.h"

#include <mbedtls/platform_util.h>
#include <sqlite3.h>

namespace ovrik {
namespace {

constexpr const char* connectionClosedText = "Connection closed.";
constexpr const char* mustBeOpenText = "Database must be open to perform this operation.";
constexpr const char* autoCompactText = "Auto compact could not be turned on.";
constexpr const char* pageSizeText = "The pageSize value could not be set.";
constexpr const char* keyOnPlainText = "An encryption key cannot be specified when the database is not encrypted.";

} // namespace

// ---- Keys.

SQLKeyBytes::SQLKeyBytes(const uint8_t* bytes, size_t length)
    : m_bytes(bytes, bytes + length)
    , m_set(true)
{
}

SQLKeyBytes& SQLKeyBytes::operator=(SQLKeyBytes&& other) noexcept
{
    drop();
    m_bytes = std::move(other.m_bytes);
    m_set = other.m_set;
    other.m_bytes.clear();
    other.m_set = false;
    return *this;
}

void SQLKeyBytes::drop()
{
    if (!m_bytes.empty())
        mbedtls_platform_zeroize(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
    m_set = false;
}

// ---- Fixed statements.

ExecuteSQLConnectionOperation::ExecuteSQLConnectionOperation(SQLConnectionReceiver* connection,
                                                             Gelmo::RCObject* responder, bool collect,
                                                             const char* name, std::string text, sqlite3* database)
    : BackgroundSQLOperation(connection, responder, collect)
    , sql(std::move(text))
    , operationName(name)
    , handle(database)
{
}

bool ExecuteSQLConnectionOperation::requireHandle()
{
    if (handle)
        return true;
    resultCode = SQLITE_ERROR;
    detailID = int32_t(SQLDetail::DatabaseMustBeOpen);
    setDetails(mustBeOpenText);
    return false;
}

void ExecuteSQLConnectionOperation::execute(SQLHandleSlot*)
{
    if (!requireHandle())
        return;
    if (!singleStatement) {
        resultCode = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
        collectEngineDetails(handle, resultCode);
        return;
    }
    resultCode = runSingleStatement();
}

int32_t ExecuteSQLConnectionOperation::runSingleStatement()
{
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int32_t code = sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &statement, &tail);
    if (code != SQLITE_OK) {
        collectEngineDetails(handle, code);
        return code;
    }
    // Whatever follows the statement must prepare to nothing (blanks and comments); the
    // refusal has no engine message of its own.
    sqlite3_stmt* following = nullptr;
    const int32_t rest = sqlite3_prepare_v2(handle, tail, -1, &following, nullptr);
    if (rest != SQLITE_OK || following) {
        sqlite3_finalize(following);
        sqlite3_finalize(statement);
        return SQLITE_ERROR;
    }
    if (statement) {
        do
            code = sqlite3_step(statement);
        while (code == SQLITE_ROW);
        if (code == SQLITE_DONE)
            code = SQLITE_OK;
    }
    // The engine's message of a failed step stays on the handle once it is finalized.
    sqlite3_finalize(statement);
    collectEngineDetails(handle, code);
    return code;
}

void ExecuteSQLConnectionOperation::report()
{
    report(details(), detailArguments());
}

void ExecuteSQLConnectionOperation::report(const std::optional<std::string>& text,
                                           const std::optional<std::vector<std::string>>& arguments)
{
    if (resultCode == kResultOk) {
        connectionCalls()->dispatchSQLSuccess(operationName, responder());
        return;
    }
    SQLFailure failure{resultCode, operationName, text, detailID, arguments};
    connectionCalls()->dispatchSQLError(failure, responder());
}

// ---- Close.

CloseSQLConnection::CloseSQLConnection(SQLConnectionReceiver* connection, Gelmo::RCObject* responder, bool collect,
                                       sqlite3* database)
    : ExecuteSQLConnectionOperation(connection, responder, collect, "CLOSE", std::string(), database)
    , closingHandle(database)
{
}

void CloseSQLConnection::execute(SQLHandleSlot* database)
{
    resultCode = kResultOk;
    // A close handed over while the connection's open was still queued closes what that
    // open made: the operations run in order, so it is in the handle field by now.
    if (!closingHandle && database && *database) {
        closingHandle = *database;
        *database = nullptr;
    }
    if (!closingHandle)
        return;
    if (manager)
        manager->setDatabase(nullptr);
    sqlite3_update_hook(closingHandle, nullptr, nullptr);
    connectionCalls()->finalizeAllStatements();
    if (dbHasOpenTransaction(closingHandle))
        sqlite3_exec(closingHandle, swfVersion > 9 ? "rollback;" : "commit;", nullptr, nullptr, nullptr);
    resultCode = sqlite3_close(closingHandle);
    collectEngineDetails(closingHandle, resultCode);
    closingHandle = nullptr;
}

void CloseSQLConnection::dispatchResult()
{
    connectionCalls()->clearClosePending();
    report();
}

// ---- Files.

FileDetailsOperation::FileDetailsOperation(SQLConnectionReceiver* connection, Gelmo::RCObject* responder,
                                           bool collect, const char* name, sqlite3* database, std::string file,
                                           std::optional<std::string> attachedName, bool existed)
    : ExecuteSQLConnectionOperation(connection, responder, collect, name, std::string(), database)
    , path(std::move(file))
    , databaseName(std::move(attachedName))
    , fileExisted(existed)
{
}

void FileDetailsOperation::execute(SQLHandleSlot*)
{
    if (!requireHandle())
        return;
    const char* name = databaseName ? databaseName->c_str() : "main";
    // The attached file takes the given key, or the main database's.
    SQLKeyBytes attachKey;
    if (key.isSet()) {
        attachKey = SQLKeyBytes(key.data(), size_t(key.length()));
    } else {
        const DbCodecKeyView mainKey = dbCodecGetKey(handle, 0);
        if (mainKey.length > 0)
            attachKey = SQLKeyBytes(mainKey.bytes, size_t(mainKey.length));
    }
    sqlite3_stmt* attach = nullptr;
    resultCode = sqlite3_prepare_v2(handle, "attach ? as ?;", -1, &attach, nullptr);
    if (resultCode == SQLITE_OK) {
        sqlite3_bind_text(attach, 1, path.c_str(), int(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(attach, 2, name, -1, SQLITE_TRANSIENT);
        {
            // An existing keyed file is read while it is attached.
            std::optional<DbCodecAttachKey> reading;
            if (attachKey.length() > 0)
                reading.emplace(attachKey.data(), attachKey.length());
            resultCode = sqlite3_step(attach);
        }
        if (resultCode == SQLITE_DONE)
            resultCode = SQLITE_OK;
        sqlite3_finalize(attach);
    }
    if (resultCode == SQLITE_OK && attachKey.length() > 0)
        resultCode = dbCodecAttach(handle, name, attachKey.data(), attachKey.length());
    // The engine's message of a failed step is the statement's until it is finalized; the
    // handle keeps it afterwards.
    collectEngineDetails(handle, resultCode);
    key.drop();
    if (!fileExisted && resultCode == SQLITE_OK)
        setUserVersion(handle, databaseName ? databaseName->c_str() : nullptr, sqlFormatStamp);
}

void FileDetailsOperation::dispatchResult()
{
    if (resultCode == kResultOk || detailID != int32_t(SQLDetail::UnableToOpen)) {
        report();
        return;
    }
    const std::string text = (details() ? *details() : std::string()) + ": '" + path + "'";
    report(text, std::vector<std::string>{path});
}

void AttachOperation::dispatchResult()
{
    if (resultCode == SQLITE_ERROR)
        resultCode = SQLITE_CANTOPEN;
    FileDetailsOperation::dispatchResult();
}

// ---- Open.

OpenSQLConnection::OpenSQLConnection(SQLConnectionReceiver* connection, Gelmo::RCObject* responder, bool collect,
                                     std::string file, bool existed, int32_t flags, bool compact, int32_t size)
    : FileDetailsOperation(connection, responder, collect, "OPEN", nullptr, std::move(file), std::nullopt, existed)
    , autoCompact(compact)
    , openFlags(flags)
    , pageSize(size)
{
}

void OpenSQLConnection::failAndClose(SQLHandleSlot* database)
{
    sqlite3_close(*database);
    *database = nullptr;
    key.drop();
}

void OpenSQLConnection::execute(SQLHandleSlot* database)
{
    // The engine hands a handle back even when the open fails: the field takes it either
    // way, for `failAndClose` to close.
    sqlite3* opened = nullptr;
    resultCode = sqlite3_open_v2(path.c_str(), &opened, openFlags | SQLITE_OPEN_FULLMUTEX, dbCodecVfsName());
    *database = opened;
    if (resultCode != SQLITE_OK) {
        resultCode = SQLITE_CANTOPEN;
        detailID = int32_t(SQLDetail::ConnectionClosed);
        setDetails(connectionClosedText);
        failAndClose(database);
        return;
    }
    sqlite3* db = *database;
    handle = db;
    sqlSetCompatibilityLevel(db, 0);
    if (key.isSet()) {
        if (fileExisted && !dbCodecCanEncrypt(db)) {
            resultCode = SQLITE_CANTOPEN;
            detailID = int32_t(SQLDetail::KeyOnPlainDatabase);
            setDetails(keyOnPlainText);
            failAndClose(database);
            return;
        }
        if (dbCodecSetKey(db, key.data(), key.length()) != SQLITE_OK) {
            resultCode = SQLITE_CANTOPEN;
            failAndClose(database);
            return;
        }
    }
    resultCode = sqlite3_exec(db, "PRAGMA encoding = 'UTF-16'", nullptr, nullptr, nullptr);
    if (resultCode != SQLITE_OK) {
        collectEngineDetails(db, resultCode);
        resultCode = SQLITE_CANTOPEN;
        failAndClose(database);
        return;
    }
    if (autoCompact && execPragmaSet(db, "auto_vacuum", 1) != SQLITE_OK) {
        resultCode = SQLITE_CANTOPEN;
        detailID = int32_t(SQLDetail::AutoCompactFailed);
        setDetails(autoCompactText);
        failAndClose(database);
        return;
    }
    // 1024 is the engine's own default here: it is never sent.
    if (pageSize != 1024 && execPragmaSet(db, "page_size", pageSize) != SQLITE_OK) {
        resultCode = SQLITE_CANTOPEN;
        detailID = int32_t(SQLDetail::PageSizeFailed);
        setDetails(pageSizeText);
        failAndClose(database);
        return;
    }
    // Reading the schema proves the file is a database and the key fits it.
    sqlite3_stmt* probe = nullptr;
    resultCode = sqlite3_prepare_v2(db, "select * from sqlite_master;", 28, &probe, nullptr);
    sqlite3_finalize(probe);
    if (resultCode != SQLITE_OK) {
        collectEngineDetails(db, resultCode);
        failAndClose(database);
        return;
    }
    int32_t level = sqlFormatStamp;
    if (fileExisted)
        queryPragmaInt(db, "user_version", level);
    sqlSetCompatibilityLevel(db, level);
    if (!fileExisted)
        setUserVersion(db, nullptr, sqlFormatStamp);
    if (!hasConnection()) {
        failAndClose(database);
        return;
    }
    if (manager)
        manager->setDatabase(db);
    key.drop();
}

// ---- Re-encryption.

RekeySQLOperation::RekeySQLOperation(SQLConnectionReceiver* connection, Gelmo::RCObject* responder,
                                     const uint8_t* bytes, size_t length)
    : BackgroundSQLOperation(connection, responder, false)
    , newKey(bytes, length)
{
}

void RekeySQLOperation::execute(SQLHandleSlot* database)
{
    resultCode = *database ? dbCodecRekey(*database, newKey.data(), newKey.length()) : SQLITE_MISUSE;
    newKey.drop();
}

void RekeySQLOperation::dispatchResult()
{
    if (resultCode == kResultOk) {
        connectionCalls()->dispatchSQLSuccess("REENCRYPT", responder());
        return;
    }
    connectionCalls()->dispatchSQLError(SQLFailure{resultCode, "REENCRYPT", std::nullopt, -1, std::nullopt},
                                        responder());
}

} // namespace ovrik
