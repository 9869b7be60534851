#include "storage/sql/DbCodecVfs.h"

#include "storage/sql/DbCodec.h"

#include "platform/SystemRandom.h"

#include <mbedtls/platform_util.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace ovrik {
namespace {

enum class FileKind : uint8_t { MainDatabase, MainJournal, Other };

// A file of the shim: the default VFS's file follows it in the same allocation.
struct CodecFile {
    sqlite3_file base;
    sqlite3_file* real = nullptr;
    FileKind kind = FileKind::Other;
    // Main database: its codec, or null while unkeyed.
    DbCodec* codec = nullptr;
    // Rollback journal: the database it belongs to, when that is a file of the shim.
    CodecFile* database = nullptr;
    // A plain copy of a page being written (the engine's buffer is read-only) or read in part.
    std::vector<uint8_t> page;
    // Journal: the last 4-byte value written or read, and where; a page-sized record right
    // after it is a page image with that page number. The 4 bytes right after an image are
    // its checksum, never a page number (a header may follow them at a sector boundary).
    int64_t numberOffset = -1;
    uint32_t number = 0;
    int64_t imageEnd = -1;
    // During a re-encryption a page failing under the old key may have been written under
    // the new one earlier in the same transaction.
    bool rekeying = false;
    // A write-ahead log's shared memory was mapped for the file.
    bool sharedMemoryMapped = false;
    std::atomic<bool> interrupt = false;
};

sqlite3_vfs* g_parent = nullptr;
sqlite3_vfs g_vfs;
std::atomic<DbCodecRekeyStepHook> g_stepHook = nullptr;
thread_local const DbCodecAttachKey* t_attachKey = nullptr;

// Handles whose main database is a keyed file of the shim, for `dbCodecInterrupt`, which
// runs on another thread than the engine and must not wait for the handle's mutex.
std::mutex g_handlesLock;
std::unordered_map<sqlite3*, CodecFile*> g_handles;

constexpr uint32_t headerLayoutBytes = 24;

CodecFile* self(sqlite3_file* file)
{
    return reinterpret_cast<CodecFile*>(file);
}

uint32_t readBigEndian32(const uint8_t* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

// The page size and reserve of a database header (its bytes 16, 17 and 20, kept in plain);
// false when they do not describe a valid layout.
bool headerLayout(const uint8_t* header, uint32_t& pageSize, uint32_t& reserve)
{
    uint32_t size = (uint32_t(header[16]) << 8) | header[17];
    if (size == 1)
        size = 65536;
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0)
        return false;
    pageSize = size;
    reserve = header[20];
    return true;
}

// The layout in the file's header on disk; false when the file has none yet.
bool diskLayout(CodecFile& file, uint32_t& pageSize, uint32_t& reserve)
{
    uint8_t header[headerLayoutBytes];
    if (file.real->pMethods->xRead(file.real, header, sizeof header, 0) != SQLITE_OK)
        return false;
    return headerLayout(header, pageSize, reserve);
}

void learnLayout(CodecFile& file, const uint8_t* header)
{
    uint32_t pageSize = 0;
    uint32_t reserve = 0;
    if (headerLayout(header, pageSize, reserve))
        dbCodecSizeChanged(*file.codec, pageSize, reserve);
}

void learnDiskLayout(CodecFile& file)
{
    uint32_t pageSize = 0;
    uint32_t reserve = 0;
    if (diskLayout(file, pageSize, reserve))
        dbCodecSizeChanged(*file.codec, pageSize, reserve);
}

bool hasKey(const DbCodec& codec)
{
    return !codec.writeKey.noKey || !codec.readKey.noKey;
}

// The codec whose pages this file carries, when it transforms them.
DbCodec* activeCodec(CodecFile& file)
{
    DbCodec* codec = file.kind == FileKind::MainJournal ? (file.database ? file.database->codec : nullptr)
                                                        : file.codec;
    if (!codec || !hasKey(*codec))
        return nullptr;
    return codec;
}

bool mainRekeying(CodecFile& file)
{
    return file.kind == FileKind::MainDatabase ? file.rekeying : false;
}

// Decrypts one page read from disk, in place. During a re-encryption a page of the
// database that fails under the old key is tried under the new one.
int decryptPage(CodecFile& file, DbCodec& codec, uint8_t* page, uint32_t pageNumber)
{
    const uint32_t pageSize = codec.pageSize;
    std::vector<uint8_t> raw;
    if (mainRekeying(file))
        raw.assign(page, page + pageSize);
    if (!dbCodecPage(codec, page, pageNumber, DbCodecDecrypt))
        return SQLITE_IOERR_NOMEM;
    if (raw.empty() || codec.passThrough)
        return SQLITE_OK;
    const uint8_t* mac = page + codec.usableSize;
    if (std::any_of(mac, mac + dbCodecBlockSize, [](uint8_t b) { return b != 0; }))
        return SQLITE_OK;
    std::memcpy(page, raw.data(), pageSize);
    mbedtls_platform_zeroize(raw.data(), raw.size());
    // Decrypt (no bit 2) with a fresh keystream (bit 1) under `writeKey` (no bit 0).
    return dbCodecPage(codec, page, pageNumber, 2) ? SQLITE_OK : SQLITE_IOERR_NOMEM;
}

// A read of the database file that is not one whole page (the header at open, the change
// counter): every page it touches is read whole, decrypted and the part copied out.
int readPartOfPages(CodecFile& file, DbCodec& codec, uint8_t* out, int amount, sqlite3_int64 offset)
{
    const uint32_t pageSize = codec.pageSize;
    file.page.resize(pageSize);
    int rc = SQLITE_OK;
    bool shortRead = false;
    int64_t done = 0;
    while (done < amount && rc == SQLITE_OK) {
        const int64_t at = offset + done;
        const int64_t pageIndex = at / pageSize;
        const int64_t within = at - pageIndex * pageSize;
        const int64_t length = std::min<int64_t>(amount - done, pageSize - within);
        rc = file.real->pMethods->xRead(file.real, file.page.data(), int(pageSize), pageIndex * pageSize);
        if (rc == SQLITE_IOERR_SHORT_READ) {
            shortRead = true;
            rc = SQLITE_OK;
            std::memset(out + done, 0, size_t(length));
        } else if (rc == SQLITE_OK) {
            rc = decryptPage(file, codec, file.page.data(), uint32_t(pageIndex + 1));
            std::memcpy(out + done, file.page.data() + within, size_t(length));
        }
        done += length;
    }
    mbedtls_platform_zeroize(file.page.data(), file.page.size());
    if (rc != SQLITE_OK)
        return rc;
    return shortRead ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

int readDatabase(CodecFile& file, DbCodec& codec, uint8_t* out, int amount, sqlite3_int64 offset)
{
    if (codec.pageSize == 0)
        learnDiskLayout(file);
    const uint32_t pageSize = codec.pageSize;
    if (!dbCodecHasRoom(pageSize, pageSize - codec.usableSize))
        return file.real->pMethods->xRead(file.real, out, amount, offset);
    if (uint32_t(amount) != pageSize || offset % pageSize != 0)
        return readPartOfPages(file, codec, out, amount, offset);
    const int rc = file.real->pMethods->xRead(file.real, out, amount, offset);
    if (rc != SQLITE_OK)
        return rc;
    return decryptPage(file, codec, out, uint32_t(offset / pageSize + 1));
}

// Notes a 4-byte journal record; true when `amount` bytes at `offset` are a page image.
bool isJournalImage(CodecFile& file, const DbCodec& codec, const uint8_t* bytes, int amount, sqlite3_int64 offset)
{
    if (amount == 4) {
        file.numberOffset = offset == file.imageEnd ? -1 : offset;
        file.number = readBigEndian32(bytes);
        return false;
    }
    if (uint32_t(amount) != codec.pageSize || file.numberOffset != offset - 4
        || !dbCodecHasRoom(codec.pageSize, codec.pageSize - codec.usableSize))
        return false;
    file.imageEnd = offset + amount;
    return true;
}

int readJournal(CodecFile& file, DbCodec& codec, uint8_t* out, int amount, sqlite3_int64 offset)
{
    const int rc = file.real->pMethods->xRead(file.real, out, amount, offset);
    if (rc != SQLITE_OK || !isJournalImage(file, codec, out, amount, offset))
        return rc;
    return dbCodecPage(codec, out, file.number, DbCodecDecrypt) ? SQLITE_OK : SQLITE_IOERR_NOMEM;
}

int writeDatabase(CodecFile& file, DbCodec& codec, const uint8_t* data, int amount, sqlite3_int64 offset)
{
    if (offset == 0 && amount >= int(headerLayoutBytes))
        learnLayout(file, data);
    const uint32_t pageSize = codec.pageSize;
    if (pageSize == 0 && !codec.writeKey.noKey)
        return SQLITE_IOERR_WRITE; // a keyed page never reaches the disk in plain
    if (!dbCodecHasRoom(pageSize, pageSize - codec.usableSize) || codec.writeKey.noKey)
        return file.real->pMethods->xWrite(file.real, data, amount, offset);
    if (uint32_t(amount) != pageSize || offset % pageSize != 0)
        return SQLITE_IOERR_WRITE; // the engine writes whole pages only
    file.page.assign(data, data + amount);
    const uint8_t* image = dbCodecPage(codec, file.page.data(), uint32_t(offset / pageSize + 1),
                                       DbCodecEncryptForDatabase);
    int rc = image ? file.real->pMethods->xWrite(file.real, image, amount, offset) : SQLITE_IOERR_NOMEM;
    mbedtls_platform_zeroize(file.page.data(), file.page.size());
    return rc;
}

int writeJournal(CodecFile& file, DbCodec& codec, const uint8_t* data, int amount, sqlite3_int64 offset)
{
    if (isJournalImage(file, codec, data, amount, offset) && !codec.readKey.noKey) {
        file.page.assign(data, data + amount);
        const uint8_t* image = dbCodecPage(codec, file.page.data(), file.number, DbCodecEncryptForJournal);
        int rc = image ? file.real->pMethods->xWrite(file.real, image, amount, offset) : SQLITE_IOERR_NOMEM;
        mbedtls_platform_zeroize(file.page.data(), file.page.size());
        return rc;
    }
    return file.real->pMethods->xWrite(file.real, data, amount, offset);
}

void forgetHandlesOf(CodecFile* file)
{
    std::lock_guard lock(g_handlesLock);
    std::erase_if(g_handles, [file](const auto& entry) { return entry.second == file; });
}

// The io methods: pages are transformed in xRead and xWrite, everything else passes through.
int fileClose(sqlite3_file* handle)
{
    CodecFile* file = self(handle);
    const int rc = file->real->pMethods->xClose(file->real);
    if (file->kind == FileKind::MainDatabase)
        forgetHandlesOf(file);
    dbCodecFree(file->codec);
    file->~CodecFile();
    return rc;
}

int fileRead(sqlite3_file* handle, void* out, int amount, sqlite3_int64 offset)
{
    CodecFile* file = self(handle);
    DbCodec* codec = activeCodec(*file);
    if (!codec)
        return file->real->pMethods->xRead(file->real, out, amount, offset);
    auto* bytes = static_cast<uint8_t*>(out);
    return file->kind == FileKind::MainDatabase ? readDatabase(*file, *codec, bytes, amount, offset)
                                                : readJournal(*file, *codec, bytes, amount, offset);
}

int fileWrite(sqlite3_file* handle, const void* data, int amount, sqlite3_int64 offset)
{
    CodecFile* file = self(handle);
    DbCodec* codec = activeCodec(*file);
    if (!codec)
        return file->real->pMethods->xWrite(file->real, data, amount, offset);
    auto* bytes = static_cast<const uint8_t*>(data);
    return file->kind == FileKind::MainDatabase ? writeDatabase(*file, *codec, bytes, amount, offset)
                                                : writeJournal(*file, *codec, bytes, amount, offset);
}

int fileTruncate(sqlite3_file* handle, sqlite3_int64 size)
{
    return self(handle)->real->pMethods->xTruncate(self(handle)->real, size);
}

int fileSync(sqlite3_file* handle, int flags)
{
    return self(handle)->real->pMethods->xSync(self(handle)->real, flags);
}

int fileSize(sqlite3_file* handle, sqlite3_int64* size)
{
    return self(handle)->real->pMethods->xFileSize(self(handle)->real, size);
}

int fileLock(sqlite3_file* handle, int level)
{
    return self(handle)->real->pMethods->xLock(self(handle)->real, level);
}

int fileUnlock(sqlite3_file* handle, int level)
{
    return self(handle)->real->pMethods->xUnlock(self(handle)->real, level);
}

int fileCheckReservedLock(sqlite3_file* handle, int* reserved)
{
    return self(handle)->real->pMethods->xCheckReservedLock(self(handle)->real, reserved);
}

int fileControl(sqlite3_file* handle, int op, void* argument)
{
    CodecFile* file = self(handle);
    // The engine would map the file for its reads, past the codec.
    if (op == SQLITE_FCNTL_MMAP_SIZE && file->kind == FileKind::MainDatabase) {
        *static_cast<sqlite3_int64*>(argument) = 0;
        return SQLITE_OK;
    }
    return file->real->pMethods->xFileControl(file->real, op, argument);
}

int fileSectorSize(sqlite3_file* handle)
{
    return self(handle)->real->pMethods->xSectorSize(self(handle)->real);
}

int fileDeviceCharacteristics(sqlite3_file* handle)
{
    return self(handle)->real->pMethods->xDeviceCharacteristics(self(handle)->real);
}

int fileShmMap(sqlite3_file* handle, int region, int size, int extend, void volatile** out)
{
    sqlite3_file* real = self(handle)->real;
    self(handle)->sharedMemoryMapped = true;
    return real->pMethods->iVersion >= 2 ? real->pMethods->xShmMap(real, region, size, extend, out)
                                         : SQLITE_IOERR_SHMMAP;
}

int fileShmLock(sqlite3_file* handle, int offset, int count, int flags)
{
    sqlite3_file* real = self(handle)->real;
    return real->pMethods->iVersion >= 2 ? real->pMethods->xShmLock(real, offset, count, flags) : SQLITE_IOERR_SHMLOCK;
}

void fileShmBarrier(sqlite3_file* handle)
{
    sqlite3_file* real = self(handle)->real;
    if (real->pMethods->iVersion >= 2)
        real->pMethods->xShmBarrier(real);
}

int fileShmUnmap(sqlite3_file* handle, int deleteFlag)
{
    sqlite3_file* real = self(handle)->real;
    return real->pMethods->iVersion >= 2 ? real->pMethods->xShmUnmap(real, deleteFlag) : SQLITE_OK;
}

int fileFetch(sqlite3_file* handle, sqlite3_int64 offset, int amount, void** out)
{
    CodecFile* file = self(handle);
    if (file->kind == FileKind::MainDatabase || file->real->pMethods->iVersion < 3) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return file->real->pMethods->xFetch(file->real, offset, amount, out);
}

int fileUnfetch(sqlite3_file* handle, sqlite3_int64 offset, void* pointer)
{
    CodecFile* file = self(handle);
    if (file->kind == FileKind::MainDatabase || file->real->pMethods->iVersion < 3)
        return SQLITE_OK;
    return file->real->pMethods->xUnfetch(file->real, offset, pointer);
}

const sqlite3_io_methods g_ioMethods = {
    3,           fileClose,  fileRead,        fileWrite,      fileTruncate,   fileSync,
    fileSize,    fileLock,   fileUnlock,      fileCheckReservedLock,          fileControl,
    fileSectorSize,          fileDeviceCharacteristics,       fileShmMap,     fileShmLock,
    fileShmBarrier,          fileShmUnmap,    fileFetch,      fileUnfetch,
};

// A keyed file's methods: those of the first version, without shared memory or mapping, so
// the engine never turns the database to a write-ahead log, whose frames would carry pages
// past the codec.
const sqlite3_io_methods g_keyedIoMethods = {
    1,           fileClose,  fileRead,        fileWrite,      fileTruncate,   fileSync,
    fileSize,    fileLock,   fileUnlock,      fileCheckReservedLock,          fileControl,
    fileSectorSize,          fileDeviceCharacteristics,       nullptr,        nullptr,
    nullptr,                 nullptr,         nullptr,        nullptr,
};

bool isCodecFile(const sqlite3_file* handle)
{
    return handle->pMethods == &g_ioMethods || handle->pMethods == &g_keyedIoMethods;
}

// Installs `codec` on the file, freeing the one it had.
void install(CodecFile& file, DbCodec* codec)
{
    dbCodecFree(file.codec);
    file.codec = codec;
    learnDiskLayout(file);
    if (hasKey(*codec) && !file.sharedMemoryMapped)
        file.base.pMethods = &g_keyedIoMethods;
}

// The shim's file of a journal's or log's database, when it is one.
CodecFile* databaseFileOf(const char* name)
{
    if (!name)
        return nullptr;
    sqlite3_file* database = sqlite3_database_file_object(name);
    return database && isCodecFile(database) ? self(database) : nullptr;
}

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* handle, int flags, int* outFlags)
{
    handle->pMethods = nullptr;
    if ((flags & SQLITE_OPEN_WAL) != 0) {
        // Write-ahead log frames would carry the pages past the codec.
        CodecFile* database = databaseFileOf(name);
        if (database && database->codec && hasKey(*database->codec))
            return SQLITE_CANTOPEN;
    }
    auto* file = new (handle) CodecFile;
    file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<uint8_t*>(handle) + sizeof(CodecFile));
    file->real->pMethods = nullptr;
    const int rc = g_parent->xOpen(g_parent, name, file->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (file->real->pMethods)
            file->real->pMethods->xClose(file->real);
        file->~CodecFile();
        handle->pMethods = nullptr;
        return rc;
    }
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
        file->kind = FileKind::MainDatabase;
    } else if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0) {
        file->kind = FileKind::MainJournal;
        file->database = databaseFileOf(name);
    }
    handle->pMethods = &g_ioMethods;
    if (file->kind == FileKind::MainDatabase && t_attachKey && t_attachKey->length() > 0) {
        DbCodec* codec = dbCodecNew();
        if (!codec) {
            fileClose(handle);
            handle->pMethods = nullptr;
            return SQLITE_NOMEM;
        }
        dbCodecKeySchedule(codec->writeKey, t_attachKey->bytes(), t_attachKey->length());
        dbCodecCopyKey(codec->readKey, codec->writeKey);
        install(*file, codec);
    }
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDirectory)
{
    return g_parent->xDelete(g_parent, name, syncDirectory);
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* result)
{
    return g_parent->xAccess(g_parent, name, flags, result);
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return g_parent->xFullPathname(g_parent, name, size, out);
}

void* vfsDlOpen(sqlite3_vfs*, const char* name)
{
    return g_parent->xDlOpen(g_parent, name);
}

void vfsDlError(sqlite3_vfs*, int size, char* out)
{
    g_parent->xDlError(g_parent, size, out);
}

void (*vfsDlSym(sqlite3_vfs*, void* library, const char* symbol))(void)
{
    return g_parent->xDlSym(g_parent, library, symbol);
}

void vfsDlClose(sqlite3_vfs*, void* library)
{
    g_parent->xDlClose(g_parent, library);
}

int vfsRandomness(sqlite3_vfs*, int size, char* out)
{
    return g_parent->xRandomness(g_parent, size, out);
}

int vfsSleep(sqlite3_vfs*, int microseconds)
{
    return g_parent->xSleep(g_parent, microseconds);
}

int vfsCurrentTime(sqlite3_vfs*, double* out)
{
    return g_parent->xCurrentTime(g_parent, out);
}

int vfsGetLastError(sqlite3_vfs*, int size, char* out)
{
    return g_parent->xGetLastError ? g_parent->xGetLastError(g_parent, size, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return g_parent->xCurrentTimeInt64(g_parent, out);
}

void registerVfs()
{
    sqlite3_initialize();
    g_parent = sqlite3_vfs_find(nullptr);
    std::memset(&g_vfs, 0, sizeof g_vfs);
    g_vfs.iVersion = 2;
    g_vfs.szOsFile = int(sizeof(CodecFile)) + g_parent->szOsFile;
    g_vfs.mxPathname = g_parent->mxPathname;
    g_vfs.zName = "tarmo-db-codec";
    g_vfs.xOpen = vfsOpen;
    g_vfs.xDelete = vfsDelete;
    g_vfs.xAccess = vfsAccess;
    g_vfs.xFullPathname = vfsFullPathname;
    g_vfs.xDlOpen = vfsDlOpen;
    g_vfs.xDlError = vfsDlError;
    g_vfs.xDlSym = vfsDlSym;
    g_vfs.xDlClose = vfsDlClose;
    g_vfs.xRandomness = vfsRandomness;
    g_vfs.xSleep = vfsSleep;
    g_vfs.xCurrentTime = vfsCurrentTime;
    g_vfs.xGetLastError = vfsGetLastError;
    g_vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    sqlite3_vfs_register(&g_vfs, 0);
}

// The shim's main-database file of the named database, or null (in memory, another VFS).
CodecFile* mainFileOf(sqlite3* database, const char* name)
{
    sqlite3_file* handle = nullptr;
    if (sqlite3_file_control(database, name, SQLITE_FCNTL_FILE_POINTER, &handle) != SQLITE_OK || !handle)
        return nullptr;
    if (!isCodecFile(handle) || self(handle)->kind != FileKind::MainDatabase)
        return nullptr;
    return self(handle);
}

// The reserve of a database's pages: its header's once it has content, otherwise what the
// engine will give it.
bool fileLayout(sqlite3* database, const char* name, CodecFile& file, uint32_t& pageSize, uint32_t& reserve)
{
    if (diskLayout(file, pageSize, reserve))
        return true;
    int requested = -1;
    if (sqlite3_file_control(database, name, SQLITE_FCNTL_RESERVE_BYTES, &requested) != SQLITE_OK || requested < 0)
        return false;
    // Page sizes are powers of two of 512 bytes or more, so only the reserve decides.
    pageSize = 65536;
    reserve = uint32_t(requested);
    return true;
}

class DatabaseMutex {
public:
    explicit DatabaseMutex(sqlite3* database) : m_mutex(sqlite3_db_mutex(database)) { sqlite3_mutex_enter(m_mutex); }
    ~DatabaseMutex() { sqlite3_mutex_leave(m_mutex); }
    DatabaseMutex(const DatabaseMutex&) = delete;
    DatabaseMutex& operator=(const DatabaseMutex&) = delete;

private:
    sqlite3_mutex* m_mutex;
};

bool takeInterrupt(CodecFile& file)
{
    return file.interrupt.exchange(false);
}

// The one-off copy a re-encryption rewrites the database from: a file of the shim beside
// it, under a random key, so no plaintext reaches the disk. Deleted when done.
class RekeyCopy {
public:
    ~RekeyCopy()
    {
        if (m_copy)
            sqlite3_close(m_copy);
        if (!m_path.empty())
            g_parent->xDelete(g_parent, m_path.c_str(), 0);
    }

    int open(const std::string& path, uint32_t reserve)
    {
        m_path = path;
        g_parent->xDelete(g_parent, m_path.c_str(), 0);
        int rc = sqlite3_open_v2(m_path.c_str(), &m_copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 dbCodecVfsName());
        if (rc != SQLITE_OK)
            return rc;
        uint8_t key[16];
        if (!platform::fillFromSystemRandom(key))
            return SQLITE_IOERR;
        rc = dbCodecAttach(m_copy, 0, key, int(sizeof key));
        mbedtls_platform_zeroize(key, sizeof key);
        if (rc != SQLITE_OK)
            return rc;
        int wanted = int(reserve);
        sqlite3_file_control(m_copy, "main", SQLITE_FCNTL_RESERVE_BYTES, &wanted);
        return sqlite3_exec(m_copy, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    }

    sqlite3* handle() const { return m_copy; }

private:
    std::string m_path;
    sqlite3* m_copy = nullptr;
};

constexpr int rekeyStepPages = 64;

// Copies `source` into `target` with the engine's online backup in steps, ending with 9 when
// the interrupt flag is raised between two. `beforeFirst` runs once the target is locked,
// `beforeFinish` with the outcome before the backup ends (and rolls a failed one back);
// `hooked` is the handle the tests' step hook is told about, or null.
template <typename BeforeFirst, typename BeforeFinish>
int copyInSteps(sqlite3* target, sqlite3* source, CodecFile& interruptible, sqlite3* hooked, BeforeFirst beforeFirst,
                BeforeFinish beforeFinish)
{
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup)
        return SQLITE_BUSY; // the target has a reader or writer of its own
    int rc = sqlite3_backup_step(backup, 0);
    if (rc == SQLITE_OK)
        rc = beforeFirst();
    while (rc == SQLITE_OK) {
        if (auto hook = g_stepHook.load(); hook && hooked)
            hook(hooked, sqlite3_backup_remaining(backup));
        if (takeInterrupt(interruptible)) {
            rc = SQLITE_INTERRUPT;
            break;
        }
        rc = sqlite3_backup_step(backup, rekeyStepPages);
    }
    beforeFinish(rc);
    const int finished = sqlite3_backup_finish(backup);
    return rc == SQLITE_DONE ? finished : rc;
}

int dataVersion(sqlite3* database)
{
    unsigned version = 0;
    sqlite3_file_control(database, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    return int(version);
}

int rewriteUnderNewKey(sqlite3* database, CodecFile& file, uint32_t reserve, const void* key, int length)
{
    const char* path = sqlite3_db_filename(database, "main");
    if (!path || !*path)
        return SQLITE_CANTOPEN;
    RekeyCopy copy;
    int rc = copy.open(std::string(path) + "-rekey", reserve);
    if (rc != SQLITE_OK)
        return rc;
    rc = copyInSteps(copy.handle(), database, file, nullptr, [] { return SQLITE_OK; }, [](int) {});
    if (rc != SQLITE_OK)
        return rc;
    const int versionCopied = dataVersion(database);

    DbCodec& codec = *file.codec;
    dbCodecKeySchedule(codec.writeKey, static_cast<const uint8_t*>(key), length);
    file.rekeying = true;
    // Another connection writing between the copy and the rewrite would be overwritten.
    rc = copyInSteps(
        database, copy.handle(), file, database,
        [&] { return dataVersion(database) == versionCopied ? SQLITE_OK : SQLITE_BUSY; },
        [&](int outcome) {
            // The rollback writes the journal's pages back under the old key.
            if (outcome != SQLITE_DONE)
                dbCodecCopyKey(codec.writeKey, codec.readKey);
        });
    file.rekeying = false;
    if (rc == SQLITE_OK)
        dbCodecCopyKey(codec.readKey, codec.writeKey);
    else
        dbCodecCopyKey(codec.writeKey, codec.readKey);
    return rc;
}

} // namespace

DbCodecAttachKey::DbCodecAttachKey(const void* key, int length)
    : m_previous(t_attachKey)
{
    // Only the first 16 bytes of a key are ever used, and a short one is repeated.
    if (key && length > 0) {
        m_length = length < 16 ? length : 16;
        std::memcpy(m_bytes, key, size_t(m_length));
    }
    t_attachKey = this;
}

DbCodecAttachKey::~DbCodecAttachKey()
{
    t_attachKey = m_previous;
    mbedtls_platform_zeroize(m_bytes, sizeof m_bytes);
}

const char* dbCodecVfsName()
{
    static std::once_flag once;
    std::call_once(once, registerVfs);
    return g_vfs.zName;
}

int dbCodecAttach(sqlite3* database, const char* databaseName, const void* key, int length)
{
    dbCodecVfsName();
    CodecFile* file = mainFileOf(database, databaseName);
    if (!file)
        return SQLITE_OK;
    if (key && length > 0) {
        // Temporary tables, sorts and statement journals stay in memory for a keyed handle.
        const int rc = sqlite3_exec(database, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    DbCodec* codec = dbCodecNew();
    if (!codec)
        return SQLITE_NOMEM;
    int reserve = int(dbCodecReserveBytes);
    sqlite3_file_control(database, databaseName, SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    dbCodecKeySchedule(codec->writeKey, static_cast<const uint8_t*>(key), length);
    dbCodecCopyKey(codec->readKey, codec->writeKey);
    install(*file, codec);
    if (std::strcmp(databaseName, "main") == 0) {
        std::lock_guard lock(g_handlesLock);
        g_handles[database] = file;
    }
    return SQLITE_OK;
}

int dbCodecAttach(sqlite3* database, int databaseIndex, const void* key, int length)
{
    const char* name = sqlite3_db_name(database, databaseIndex);
    return name ? dbCodecAttach(database, name, key, length) : SQLITE_OK;
}

int dbCodecSetKey(sqlite3* database, const void* key, int length)
{
    DatabaseMutex lock(database);
    if (!sqlite3_get_autocommit(database))
        return SQLITE_BUSY;
    return dbCodecAttach(database, "main", key, length);
}

DbCodecKeyView dbCodecGetKey(sqlite3* database, int)
{
    dbCodecVfsName();
    CodecFile* file = mainFileOf(database, "main");
    if (!file || !file->codec || file->codec->writeKey.noKey)
        return {};
    return {file->codec->writeKey.keyBytes, file->codec->writeKey.keyLength};
}

bool dbCodecCanEncrypt(sqlite3* database)
{
    dbCodecVfsName();
    CodecFile* file = mainFileOf(database, "main");
    uint32_t pageSize = 0;
    uint32_t reserve = 0;
    return file && fileLayout(database, "main", *file, pageSize, reserve) && dbCodecHasRoom(pageSize, reserve);
}

int dbCodecRekey(sqlite3* database, const void* key, int length)
{
    DatabaseMutex lock(database);
    if (!sqlite3_get_autocommit(database))
        return SQLITE_BUSY;
    if (!dbCodecCanEncrypt(database))
        return dbCodecNoRoom;
    if (sqlite3_db_readonly(database, "main") == 1)
        return SQLITE_READONLY;
    CodecFile* file = mainFileOf(database, "main");
    // A file never keyed holds plain pages: they are read as they are and written under the
    // new key.
    if (!file->codec && dbCodecAttach(database, "main", nullptr, 0) != SQLITE_OK)
        return SQLITE_NOMEM;
    if (!file->codec)
        return SQLITE_NOMEM;
    uint32_t pageSize = 0;
    uint32_t reserve = 0;
    fileLayout(database, "main", *file, pageSize, reserve);
    return rewriteUnderNewKey(database, *file, reserve, key, length);
}

void dbCodecInterrupt(sqlite3* database)
{
    std::lock_guard lock(g_handlesLock);
    auto found = g_handles.find(database);
    if (found != g_handles.end())
        found->second->interrupt = true;
}

void dbCodecSetRekeyStepHook(DbCodecRekeyStepHook hook)
{
    g_stepHook = hook;
}

} // namespace ovrik
