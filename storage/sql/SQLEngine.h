// What the SQL layer adds to the engine over its public interface: the compatibility level
// and the error detail each handle keeps, the restricted mode user statements are prepared
// in, and the small pragma and transaction calls of the connection and its operations.
//
// A handle's record lives from the first call that needs it until the handle closes (a
// collation of its own, whose destructor the engine runs at close, removes it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ovrik {

// The format stamp every database file the runtime creates carries in its user_version,
// read back as the connection's compatibility level.
inline constexpr int32_t sqlFormatStamp = 200600;
// Levels up to this one keep the older treatment of double-quoted names (a name that
// matches no column is a text).
inline constexpr int32_t sqlLastLegacyQuotingLevel = 199999;

// Detail ids the layer records itself.
enum class SQLDetail : int32_t {
    ConnectionClosed = 1001,
    DatabaseMustBeOpen = 1002,
    ParameterNameNotInSQL = 1003,
    ParameterCountMismatch = 1004,
    AutoCompactFailed = 1005,
    PageSizeFailed = 1006,
    SchemaNameTypeNotFound = 1007,
    SchemaNameNotFound = 1008,
    SchemaTypeNotFound = 1009,
    SchemaEmpty = 1010,
    KeyOnPlainDatabase = 1011,
    VacuumNotAllowed = 2037,
    CreateVirtualTableNotAllowed = 2038,
    AnalyzeNotAllowed = 2051,
    AttachNotAllowed = 2053,
    BeginNotAllowed = 2083,
    CommitNotAllowed = 2084,
    RollbackNotAllowed = 2085,
    UnableToOpen = 2201,
    SavepointNotAllowed = 2506,
    ReleaseNotAllowed = 2507,
    PragmaNotAllowed = 2005,
};

// The handle's compatibility level, and the double-quote treatment that follows it.
void sqlSetCompatibilityLevel(sqlite3* database, int32_t level);
int32_t sqlCompatibilityLevel(sqlite3* database);

// Records a failure the layer refused on `database`: a detail id, its text (none keeps the
// engine's message) and arguments. It stands while the engine's message is the one of
// that failure; a later failure of the engine replaces it.
void sqlSetErrorDetail(sqlite3* database, int32_t detailID, const char* text, std::vector<std::string> arguments = {});

// The statement kind receiver of a restricted prepare: the first action code the engine
// reports for the text.
using SQLKindRecorder = void (*)(void* context, int32_t actionCode);

// Prepares the first statement of a NUL-terminated UTF-16 text in restricted mode: the
// transaction, savepoint, attach, pragma, analyze, virtual-table and vacuum statements are
// refused with 1 and their detail recorded on the handle. Every action code reaches
// `recorder` first.
int sqlPrepareRestricted(sqlite3* database, const char16_t* text, sqlite3_stmt** statement, SQLKindRecorder recorder,
                         void* context);

// PRAGMA name = value, with no callback. The name is the layer's own text.
int execPragmaSet(sqlite3* database, const char* name, int32_t value);
// PRAGMA name: the first column of the last row read as an optional '-' and digits, 0
// when no row comes.
int queryPragmaInt(sqlite3* database, const char* name, int32_t& value);
// The user_version pragma of one database of the handle, the name quoted as an identifier.
int setUserVersion(sqlite3* database, const char* databaseName, int32_t value);
// Whether any database of the handle holds a read or a write transaction.
bool dbHasOpenTransaction(sqlite3* database);

// A name written as an SQL identifier: in double quotes, each inner one doubled.
std::string sqlQuoteIdentifier(const char* name);

} // namespace ovrik
