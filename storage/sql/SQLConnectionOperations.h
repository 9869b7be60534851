// The operations that act on a connection as a whole: the fixed statements the connection
// builds (begin, commit, rollback, savepoints, detach, analyze, deanalyze, compact), close,
// open, attach and re-encryption. The natives make one, fill it and hand it over; its
// engine work runs on the connection's worker (or at once for a synchronous connection)
// and its outcome is reported on the main thread.
//
// Keys are copied out of their ByteArray on the main thread and wiped when dropped; paths,
// names and keys never enter SQL text (an attach binds its path and name as values).
#pragma once

#include "storage/sql/BackgroundSQLOperation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovrik {

// The bytes of an encryption key, wiped when dropped.
class SQLKeyBytes {
public:
    SQLKeyBytes() = default;
    SQLKeyBytes(const uint8_t* bytes, size_t length);
    ~SQLKeyBytes() { drop(); }
    SQLKeyBytes(const SQLKeyBytes&) = delete;
    SQLKeyBytes& operator=(const SQLKeyBytes&) = delete;
    SQLKeyBytes& operator=(SQLKeyBytes&& other) noexcept;

    bool isSet() const { return m_set; }
    const uint8_t* data() const { return m_bytes.data(); }
    int length() const { return int(m_bytes.size()); }
    void drop();

private:
    std::vector<uint8_t> m_bytes;
    bool m_set = false;
};

// Runs fixed SQL of the connection on the handle it had when the operation was built.
class ExecuteSQLConnectionOperation : public BackgroundSQLOperation {
public:
    ExecuteSQLConnectionOperation(SQLConnectionReceiver* connection, Gelmo::RCObject* responder, bool collectDetails,
                                  const char* operationName, std::string sql, sqlite3* handle);

    void execute(SQLHandleSlot* database) override;
    void dispatchResult() override { report(); }

    std::string sql;
    // The text must hold one statement: anything after it fails the operation with 1
    // before it runs (the text carries a name of the script's).
    bool singleStatement = false;
    // The ASCII operation name; not owned.
    const char* operationName;
    sqlite3* handle;

protected:
    // Success, or the failure with the operation's details.
    void report();
    void report(const std::optional<std::string>& details, const std::optional<std::vector<std::string>>& arguments);
    // Fails with 1 and 1002 when the connection was closed when the operation was built.
    bool requireHandle();

private:
    int32_t runSingleStatement();
};

// Closes the handle: the statements are finalized, an open transaction is committed for
// content of SWF 9 and earlier and rolled back for later content, and the handle closed.
// Built while the connection had none (its open still queued), it closes the one in the
// connection's handle field when it runs.
class CloseSQLConnection final : public ExecuteSQLConnectionOperation {
public:
    CloseSQLConnection(SQLConnectionReceiver* connection, Gelmo::RCObject* responder, bool collectDetails,
                       sqlite3* handle);

    void execute(SQLHandleSlot* database) override;
    void dispatchResult() override;

    sqlite3* closingHandle;
};

// An operation on a database file: its outcome names the path when the file could not be
// opened.
class FileDetailsOperation : public ExecuteSQLConnectionOperation {
public:
    FileDetailsOperation(SQLConnectionReceiver* connection, Gelmo::RCObject* responder, bool collectDetails,
                         const char* operationName, sqlite3* handle, std::string path,
                         std::optional<std::string> databaseName, bool fileExisted);

    // Attaches `path` as `databaseName` (both bound as values) and keys it: with `key`, or
    // the main database's key when none is given. A new file gets the format stamp.
    void execute(SQLHandleSlot* database) override;
    void dispatchResult() override;

    std::string path;
    std::optional<std::string> databaseName;
    bool fileExisted;
    SQLKeyBytes key;
};

class OpenSQLConnection final : public FileDetailsOperation {
public:
    OpenSQLConnection(SQLConnectionReceiver* connection, Gelmo::RCObject* responder, bool collectDetails,
                      std::string path, bool fileExisted, int32_t openFlags, bool autoCompact, int32_t pageSize);

    // Opens into the connection's handle field through the codec's VFS; every failure
    // closes the new handle again.
    void execute(SQLHandleSlot* database) override;

    bool autoCompact;
    int32_t openFlags;
    int32_t pageSize;

private:
    void failAndClose(SQLHandleSlot* database);
};

class AttachOperation final : public FileDetailsOperation {
public:
    using FileDetailsOperation::FileDetailsOperation;
    // An engine refusal (1) is reported as 14.
    void dispatchResult() override;
};

class RekeySQLOperation final : public BackgroundSQLOperation {
public:
    RekeySQLOperation(SQLConnectionReceiver* connection, Gelmo::RCObject* responder, const uint8_t* key,
                      size_t length);

    void execute(SQLHandleSlot* database) override;
    // "REENCRYPT", without details.
    void dispatchResult() override;

    SQLKeyBytes newKey;
};

} // namespace ovrik
