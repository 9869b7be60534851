// The player's cache of signed libraries on disk. A load that carries a library's digest
// asks the cache first: a cached file for that digest serves the load instead, and its
// bookkeeping record notes the use. The cache keeps itself under its size limit by
// deleting the entries used least recently; it reads, counts and evicts entries, it
// never adds one.
//
// The folder holds, per library, NAME.swz (the library; NAME the first 20 bytes of its
// digest in 40 upper-case hexadecimal digits) and NAME.heu (five NUL-terminated fields:
// the shared flag, the time of the last use in milliseconds since 1970, the use count,
// the whole digest, and the digest of the URL that asked), and "cacheSize.txt" with the
// total size in bytes; without that file the total is counted again. Every read of a
// record or of the size file stops at its bound. Only plain files inside the folder are
// ever deleted, by name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vello {

class SecurityHost;

class SignedLibraryCache {
public:
    // The folder the player's cache opens, inside the application's storage.
    static constexpr const char* kFolderName = "AssetCache";
    static constexpr int64_t kBlockSize = 4096;
    // Without a setting.
    static constexpr int64_t kDefaultLimit = 20 * 1024 * 1024;
    // The read bounds: a record, the size file when it is updated and when it is read. A
    // record of five whole fields takes up to 159 bytes (its two digests 130 of them), so
    // its bound leaves room for all of them.
    static constexpr size_t kRecordBound = 160;
    static constexpr size_t kSizeUpdateBound = 20;
    static constexpr size_t kSizeReadBound = 10;
    static constexpr const char* kSizeFileName = "cacheSize.txt";
    // The letters of a new folder's name; each random byte's low 5 bits pick one.
    static constexpr std::string_view kFolderAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

    explicit SignedLibraryCache(SecurityHost& host);

    // The folder `folderName` in the application's storage, and in it the first
    // sub-folder of 8 characters (one of random letters when there is none), both made
    // when missing. False, and a cache that stays unusable, when either cannot be made.
    bool open(const char* folderName);
    // Opens at the first call only; whether the cache is usable.
    bool openOnce(const char* folderName);
    bool isUsable() const { return !m_dir.empty(); }
    // The cache's folder, with a closing '/'; empty when unusable.
    const std::string& directory() const { return m_dir; }

    // The path of the cached library of `libraryDigest`, after noting its use by
    // `urlText` in its record; empty for none (no such file, or a limit of 0).
    std::string lookup(const std::array<uint8_t, 32>& libraryDigest, std::string_view urlText);
    // 0 when local files may not be read; else a limit set by code, the administrator's
    // (megabytes), the player's setting (kilobytes) or 20 MB.
    int64_t getLimit();
    void setLimitOverride(int32_t bytes) { m_limitOverride = bytes; }
    int64_t getTotalSize();
    // The size file's total plus `delta`, written back; the new total.
    int64_t addToTotalSize(int64_t delta);
    // Evicts until the total is within the limit: unshared entries first, then foreign
    // files, then every entry. The total afterwards.
    int64_t enforceLimit();

    // What reading a record or a size file finds: a record's fields (the URL digest may
    // be absent), and the leading number of a size text.
    struct Record {
        bool shared = false;
        double lastUse = 0;
        int32_t useCount = 0;
        std::string libraryDigest;
        std::string urlDigest;
    };
    static Record parseRecord(std::string_view bytes);
    static int64_t parseSize(std::string_view bytes);
    static std::string formatRecord(const Record& record);

private:
    struct IndexEntry {
        double lastUse = 0;
        int32_t useCount = 0;
        std::string name;
    };

    std::string pathOf(const std::string& name) const { return m_dir + name; }
    void updateRecord(const std::string& name, const std::string& libraryDigest, const std::string& urlDigest);
    // The entries of the records (the unshared ones only, unless `includeShared`), after
    // an empty entry 0.
    std::vector<IndexEntry> readIndex(bool includeShared) const;
    int64_t evict(bool includeShared, int64_t total);
    int64_t removeForeignFiles();

    SecurityHost& m_host;
    bool m_openTried = false;
    std::string m_dir;
    std::string m_sizeFile;
    int32_t m_limitOverride = -1;
    int64_t m_limit = 0;
};

} // namespace vello
