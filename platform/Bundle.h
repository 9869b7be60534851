// The application bundle: the folder the application runs from, its resources and the
// settings of its Info.plist.
#pragma once

#include "platform/Mutex.h"
#include "platform/PlistReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Bundle {
public:
    // The application's own bundle: the folder set by `setMainBundlePath`, by default
    // the executable's directory.
    static Bundle& main();
    // Points the main bundle at another folder; its Info.plist is read afresh.
    static void setMainBundlePath(std::string path);

    explicit Bundle(std::string path);

    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    std::string bundlePath() const;
    // Counts the times the bundle was pointed at a folder: what a reader kept of the
    // bundle belongs to the folder before when the count has changed since.
    uint64_t pointings() const;
    // Resources sit in the bundle folder itself.
    std::string resourcePath() const { return bundlePath(); }
    // "CFBundleExecutable" of the Info.plist, else the running executable's file name.
    std::string executableName() const;

    // A key of the Info.plist (strings, booleans, integers, and the arrays and
    // dictionaries made of them), or null when absent. The file is read once, on first
    // use; a missing file reads as an empty dictionary, a malformed one too, with one
    // error line.
    const PlistValue* infoValue(std::string_view key) const;
    const PlistValue& infoDictionary() const;
    // Puts `value` in place of the Info.plist's key of that name, whatever folder the
    // bundle is pointed at (none: the file's own again); readers read the bundle afresh,
    // as after a new pointing. How a command line sets a key.
    void overrideInfoValue(const std::string& key, std::optional<PlistValue> value);

    // The path of the resource file `name`.`type` when it exists. Only plain names are
    // joined: a name or type holding "/" or equal to ".." finds nothing.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;

private:
    void setPath(std::string path);

    mutable Mutex m_mutex;
    std::string m_path;
    uint64_t m_pointings = 0;
    mutable std::optional<PlistValue> m_info;
    PlistValue::Dictionary m_overrides;
};

} // namespace platform
