// The file manager: every file-system access of the runtime goes through it. Opening
// handles, attributes, existence and access tests, directories and their listings, copy
// and move, links, free space, the special directories, temporary names and the
// conversion between paths and file URLs. A manager is a small value-like object (its
// last error) that any code may make; each thread that touches files makes its own.
// Paths are UTF-8 with "/" as the separator; the player converts its own strings.
#pragma once

#include "net/http/UrlResolution.h"
#include "storage/files/FileHandle.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vello {

// Player error numbers a manager or handle stores.
namespace fileerror {
inline constexpr int32_t kIOError = 2038;
inline constexpr int32_t kIllegalPath = 3000;
inline constexpr int32_t kAccessDenied = 3001;
inline constexpr int32_t kDoesNotExist = 3003;
inline constexpr int32_t kInsufficientSpace = 3004;
inline constexpr int32_t kNotAFile = 3006;
inline constexpr int32_t kNotADirectory = 3007;
inline constexpr int32_t kReadOnlyMedia = 3008;
inline constexpr int32_t kDirectoryNotEmpty = 3010;
inline constexpr int32_t kDestinationExists = 3011;
inline constexpr int32_t kCannotDelete = 3012;
inline constexpr int32_t kInUse = 3013;
}

// A system error number as a player error number.
int32_t errnoToFileError(int error);

struct DirectoryEntry {
    bool isDirectory = false;
    // Relative to the listed directory.
    std::string name;
};

class IFileIterator {
public:
    virtual ~IFileIterator() = default;
    virtual bool next(DirectoryEntry& entry) = 0;
};

// One level of a directory, in the system's order.
class OSXFileIterator final : public IFileIterator {
public:
    OSXFileIterator(std::string basePath, std::vector<std::string> names);
    bool next(DirectoryEntry& entry) override;

private:
    std::string m_basePath;
    std::vector<std::string> m_names;
    size_t m_next = 0;
};

// The volumes after the first: there are none.
class TrivialVolumeIterator final : public IFileIterator {
public:
    bool next(DirectoryEntry&) override { return false; }
};

class CoreFileManager {
public:
    virtual ~CoreFileManager() = default;

    // The user data directory's "Logs", made when missing.
    bool getLogDirectory(std::string& path);
    virtual std::unique_ptr<IVelloFileReadWriteTemp> createTempFile() = 0;
    virtual std::unique_ptr<IVelloFileAppendOnly> openFileForAppend(const std::string& path, bool truncateFirst) = 0;
    virtual std::unique_ptr<IVelloFileReadOnly> openFileForRead(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    virtual bool getFileSize(const std::string& path, int64_t& size) = 0;
    virtual bool deleteFile(const std::string& path) = 0;
    virtual bool rename(const std::string& newNameOrPath, const std::string& path) = 0;
    // Milliseconds since 1970.
    virtual bool getFileTimes(const std::string& path, double& created, double& modified) = 0;
    // 0 missing, 1 exists but not readable, 2 readable but not writable, 3 both.
    virtual int getAccess(const std::string& path) = 0;
    virtual std::unique_ptr<IFileIterator> openDirectory(const std::string& path, DirectoryEntry& first) = 0;
    virtual bool nextDirectoryEntry(IFileIterator& iterator, DirectoryEntry& entry) = 0;
    virtual bool closeDirectory(std::unique_ptr<IFileIterator> iterator) = 0;
    virtual bool getUserDataDirectory(std::string& path) = 0;
    virtual bool getAppStorageDirectory(std::string& path) = 0;
    virtual bool getCurrentDirectory(std::string& path) = 0;
    virtual bool createDirectory(const std::string& path) = 0;
    virtual bool deleteEmptyDirectory(const std::string& path) = 0;
    virtual bool adjustPath(std::string& path) = 0;
    virtual bool getHomeDirectory(std::string& path) = 0;
    virtual void setCallerTag(uint32_t) {}
    virtual bool setDownloadedStatus(const std::string&, const std::string&, const std::string&, bool) { return true; }
    virtual bool getDownloadedStatus(const std::string&) { return false; }
    virtual bool noteDownloadedFile(uint32_t, const std::string&) { return false; }
    virtual bool isDirectory(const std::string& path) = 0;
    virtual bool deleteDirectoryTree(const std::string& path) = 0;
    virtual bool getVolumeSpace(const std::string& path, double& free, double& total) = 0;
    virtual bool getSizeOrZero(const std::string& path, int64_t& size) = 0;
    virtual bool pathToFileURL(const std::string& path, std::string& url) = 0;
    virtual bool fileURLToPath(const std::string& url, std::string& path) = 0;
    virtual bool isHidden(const std::string& path) = 0;
    virtual bool isPackage(const std::string& path) = 0;
    virtual bool isSymbolicLink(const std::string& path) = 0;
    virtual bool createSymbolicLink(const std::string& linkPath, const std::string& targetPath) = 0;
    virtual bool readSymbolicLink(const std::string& path, std::string& target) = 0;
    virtual std::unique_ptr<IVelloFileReadWriteTemp> openFile(const std::string& path, uint32_t modes) = 0;
    virtual bool getUserDirectory(std::string& path) = 0;
    virtual bool getDesktopDirectory(std::string& path) = 0;
    virtual bool getDocumentsDirectory(std::string& path) = 0;
    virtual bool getApplicationSupportDirectory(std::string& path) = 0;
    virtual bool createTempFileName(std::string& path) = 0;
    virtual bool createTempDirectory(std::string& path) = 0;
    virtual bool copy(const std::string& from, const std::string& to, bool replace) = 0;
    virtual bool move(const std::string& from, const std::string& to, bool replace) = 0;
    virtual bool moveToTrash(const std::string& path) = 0;
    virtual std::unique_ptr<IFileIterator> openVolumes(DirectoryEntry& first) = 0;
    virtual bool canonicalizeStep(std::string& path) = 0;
    virtual bool getSpaceAvailable(const std::string& path, double& free) = 0;
    virtual bool openWithDefaultApplication(const std::string& path) = 0;
    virtual bool isBlackListed(const std::string& path) = 0;
    virtual int32_t getLastError() const = 0;
    virtual std::string getNativePath(const std::string& path) { return path; }

    // Non-table operations of every manager.
    // The file's bytes followed by two zero bytes (not counted in the size); none when it
    // cannot be read whole or is larger than 32 bits can count.
    std::unique_ptr<uint8_t[]> readWholeFile(const std::string& path, uint32_t& size);
    // The file as UTF-8 by its byte-order mark: UTF-8, UTF-16 of either order, else
    // ASCII as it stands and Mac OS Roman otherwise; none when it cannot be read.
    std::unique_ptr<std::string> readTextFile(const std::string& path);
    static std::unique_ptr<std::string> decodeText(std::string_view bytes);
    bool writeLogFile(const std::string& fileName, const std::string& text, bool truncateFirst);
    bool createParentDirectory(const std::string& path);
    // Letter case and links resolved until the path stops changing (at most 30 steps).
    bool canonicalizePath(std::string& path);
    // True when nothing is at the path afterwards; `replace` allows removing a directory tree.
    bool clearDestination(const std::string& path, bool replace);

    // Negative values give 0, values above INT32_MAX give INT32_MAX (both answer true:
    // clamped); others are copied (false).
    static bool clampInt64ToInt32(int64_t value, int32_t& out);
};

class OSXFileManager : public CoreFileManager, public FilePathConverter {
public:
    std::unique_ptr<IVelloFileReadWriteTemp> createTempFile() override;
    std::unique_ptr<IVelloFileAppendOnly> openFileForAppend(const std::string& path, bool truncateFirst) override;
    std::unique_ptr<IVelloFileReadOnly> openFileForRead(const std::string& path) override;
    bool exists(const std::string& path) override;
    bool getFileSize(const std::string& path, int64_t& size) override;
    bool deleteFile(const std::string& path) override;
    bool rename(const std::string& newNameOrPath, const std::string& path) override;
    bool getFileTimes(const std::string& path, double& created, double& modified) override;
    int getAccess(const std::string& path) override;
    std::unique_ptr<IFileIterator> openDirectory(const std::string& path, DirectoryEntry& first) override;
    bool nextDirectoryEntry(IFileIterator& iterator, DirectoryEntry& entry) override;
    bool closeDirectory(std::unique_ptr<IFileIterator> iterator) override;
    bool getCurrentDirectory(std::string& path) override;
    bool createDirectory(const std::string& path) override;
    bool deleteEmptyDirectory(const std::string& path) override;
    bool getHomeDirectory(std::string& path) override;
    bool isDirectory(const std::string& path) override;
    bool deleteDirectoryTree(const std::string& path) override;
    bool getVolumeSpace(const std::string& path, double& free, double& total) override;
    bool getSizeOrZero(const std::string& path, int64_t& size) override;
    bool pathToFileURL(const std::string& path, std::string& url) override;
    bool fileURLToPath(const std::string& url, std::string& path) override;
    bool isSymbolicLink(const std::string& path) override;
    bool createSymbolicLink(const std::string& linkPath, const std::string& targetPath) override;
    bool readSymbolicLink(const std::string& path, std::string& target) override;
    std::unique_ptr<IVelloFileReadWriteTemp> openFile(const std::string& path, uint32_t modes) override;
    bool getUserDirectory(std::string& path) override;
    bool getDesktopDirectory(std::string& path) override;
    bool getDocumentsDirectory(std::string& path) override;
    bool createTempFileName(std::string& path) override;
    bool createTempDirectory(std::string& path) override;
    bool copy(const std::string& from, const std::string& to, bool replace) override;
    bool move(const std::string& from, const std::string& to, bool replace) override;
    std::unique_ptr<IFileIterator> openVolumes(DirectoryEntry& first) override;
    bool getSpaceAvailable(const std::string& path, double& free) override;
    int32_t getLastError() const override { return m_lastError; }

    // Linux files carry no creator code: 0 with 3003.
    uint32_t getCreatorCode(const std::string& path);
    bool createUniqueFile(const std::string& directory, std::string& path);
    bool createUniqueDirectory(const std::string& directory, std::string& path);
    void setLastError(int32_t error) { m_lastError = error; }
    virtual bool createTempFilePath(std::string& path) = 0;
    virtual bool getTempDirectory(std::string& path) = 0;

    // An HFS-style path (a ':' before the first '/', or no '/') as a POSIX path; any
    // other text unchanged. False when it cannot be converted.
    static bool convertToPosixPath(const std::string& in, std::string& out);
    bool convertPath(const char* path, std::string& utf8) const override;
    // The application bundle's path.
    static std::string getBundlePath();

protected:
    // Stores the mapped error and answers false.
    bool failWith(int error);

private:
    bool createUniqueName(const std::string& directory, std::string& path, bool makeDirectory);
    bool copyOrMove(const std::string& from, const std::string& to, bool replace, bool isMove);

    int32_t m_lastError = 0;
};

// The Linux manager: its special directories follow $HOME, $XDG_DATA_HOME and $TMPDIR.
class CTFileManager : public OSXFileManager {
public:
    bool getUserDataDirectory(std::string& path) override;
    bool getAppStorageDirectory(std::string& path) override;
    bool adjustPath(std::string&) override { return true; }
    bool isHidden(const std::string& path) override;
    bool isPackage(const std::string&) override { return false; }
    bool getApplicationSupportDirectory(std::string& path) override;
    bool moveToTrash(const std::string& path) override;
    bool canonicalizeStep(std::string& path) override;
    bool openWithDefaultApplication(const std::string&) override { return false; }
    bool isBlackListed(const std::string&) override { return false; }
    bool createTempFilePath(std::string& path) override;
    bool getTempDirectory(std::string& path) override;
};

} // namespace vello
