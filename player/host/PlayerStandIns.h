// STAND-INS: the smallest forms of types that other parts of the player own, enough for
// the globals, the entry protocol and the scoped action target. Each is replaced
// whole by its owner's real type:
//   CTFileManager, OSXFileManager  the file managers of the files subsystem
#pragma once

#include "net/http/UrlResolution.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/movie/ScriptPlayer.h"
#include "player/core/VelloString.h"

#include "platform/Bundle.h"
#include "platform/FileData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vello {

// A file open for reading; deleting it closes the file.
class IVelloFileReadOnly {
public:
    virtual ~IVelloFileReadOnly() = default;
    // Up to `capacity` bytes into `buffer`, their number in `count` (0 at the end);
    // false on a read error.
    virtual bool read(uint8_t* buffer, int32_t capacity, int32_t& count) = 0;
    // The file's size in bytes.
    virtual int64_t size() const = 0;
};

// The directories the globals and the runtime need of the file manager (the application
// bundle, where the configuration files are, the "Logs" directory inside it, the
// application-support and working directories) and the file operations of the URL
// streams' local files.
class CTFileManager {
public:
    // A worker's manager (storage/background) takes the ordinary kind.
    explicit CTFileManager(int32_t kind = 0)
        : m_kind(kind)
    {
    }
    int32_t kind() const { return m_kind; }
    std::string bundleDirectory() const { return platform::Bundle::main().bundlePath(); }
    std::string logDirectory() const { return bundleDirectory() + "/Logs"; }
    // The user's application-support directory; false when the system names none.
    bool applicationSupportDirectory(std::string& path) const;
    // The launch's working directory: the folder that holds the application bundle (as
    // the phone's sandbox home holds it), so that the bundle's own content resolves
    // inside it; false when the bundle has no parent folder.
    bool currentDirectory(std::string& path) const;
    bool fileExists(const std::string& path) const { return platform::isRegularFile(path); }
    // The file at `path` opened for reading, or null.
    std::unique_ptr<IVelloFileReadOnly> openForReading(const std::string& path) const;

private:
    int32_t m_kind;
};

// The path conversions the URL functions need of the platform file manager. This
// stand-in converts no path text into a platform path.
class OSXFileManager : public FilePathConverter {
public:
    bool convertPath(const char* path, std::string& utf8) const override
    {
        (void)path;
        (void)utf8;
        return false;
    }
    // A path whose separators are ':' (a URL record's file path) as a POSIX path: every
    // ':' becomes '/' below the root; an absolute path (a leading '/') is kept. False for
    // an empty path.
    static bool colonPathToPosix(const char* path, std::string& posix);
};

// STAND-IN for the network-change notices: the player's detector of changes of
// the network.
struct NetworkDetector {};

} // namespace vello
