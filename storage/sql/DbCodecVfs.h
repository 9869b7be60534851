// The page codec attached to the engine: a VFS registered under its own name over the
// engine's default one. Its main-database files and their rollback journals pass every call
// through and transform whole pages on their way to and from the disk; the SQL layer opens
// every connection through it and keys, attaches and re-encrypts with the calls below.
// Keys are secrets: they live only in the files' codecs, are wiped when freed, and never
// reach SQL text, error details or logs.
#pragma once

#include <cstdint>

struct sqlite3;

namespace ovrik {

// The codec's own result: the database file has no room for the codec (it reserves fewer
// than 32 bytes per page).
inline constexpr int dbCodecNoRoom = 102;

// Registers the shim once (never as the default VFS) and returns its name, for
// `sqlite3_open_v2`.
const char* dbCodecVfsName();

// Keys the main database of `database`: 5 while it has a transaction open, otherwise
// `dbCodecAttach` for it. A database without a file of the shim (in memory) answers 0.
int dbCodecSetKey(sqlite3* database, const void* key, int length);

// Installs a codec with `key` on the named (or numbered) database of `database`, asking
// for 32 reserved bytes per page (granted while the file has no content). A null key or a
// length of 0 installs one that passes pages through. 7 when memory ran out, otherwise 0.
int dbCodecAttach(sqlite3* database, const char* databaseName, const void* key, int length);
int dbCodecAttach(sqlite3* database, int databaseIndex, const void* key, int length);

// The engine's ATTACH reads the new database's schema before `dbCodecAttach` can key it:
// while one of these lives, a main-database file the shim opens on this thread gets a
// codec with this key at once, so an existing keyed file can be attached. The SQL layer
// holds one around an ATTACH with a key, then calls `dbCodecAttach` for the new name.
class DbCodecAttachKey {
public:
    DbCodecAttachKey(const void* key, int length);
    ~DbCodecAttachKey();
    DbCodecAttachKey(const DbCodecAttachKey&) = delete;
    DbCodecAttachKey& operator=(const DbCodecAttachKey&) = delete;

    const uint8_t* bytes() const { return m_bytes; }
    int length() const { return m_length; }

private:
    uint8_t m_bytes[16] = {};
    int m_length = 0;
    const DbCodecAttachKey* m_previous = nullptr;
};

struct DbCodecKeyView {
    const uint8_t* bytes = nullptr;
    int length = 0;
};

// The main database's key, for an attached database that borrows it; empty without one.
// The index is ignored. The bytes stay valid until the main database is keyed again.
DbCodecKeyView dbCodecGetKey(sqlite3* database, int databaseIndex);

// Whether the main database reserves room for the codec on every page.
bool dbCodecCanEncrypt(sqlite3* database);

// Re-encrypts the main database with `key`: 5 with a transaction open (or a reader
// holding the file), 102 without room, 8 read-only, 9 interrupted, otherwise the engine's
// code of a failing step; the old key stays in force on every failure.
int dbCodecRekey(sqlite3* database, const void* key, int length);

// Asks a re-encryption running on `database` to stop before its next step; the SQL layer
// calls it beside `sqlite3_interrupt`. Safe from any thread.
void dbCodecInterrupt(sqlite3* database);

// Tests only: called between the steps of a re-encryption's rewrite with the pages left.
using DbCodecRekeyStepHook = void (*)(sqlite3* database, int pagesLeft);
void dbCodecSetRekeyStepHook(DbCodecRekeyStepHook hook);

} // namespace ovrik
