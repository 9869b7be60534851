// Where a shared object lives: its lookup key, its file paths under the two storage
// roots, its legacy path and the folders of its site, all derived by `buildPath` from
// the requesting content's security context, the object's name and the optional local
// path, secure flag and server URI. The same derivation with the name "dummy" gives the
// site folders that the usage and removal operations work on.
//
// Names and local paths come from script, and the site from the content's own URL: a
// name is checked (`isValidName`), a local path must frame the content's URL path, and
// the relative path may not climb above its start, also through escaped dots and
// separators. Paths longer than 255 characters are stored in a folder named by a hash
// of the long path, their files recognised by the long path they carry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vello {

class SecurityContext;
class SharedObjectRegistry;

namespace solpaths {
// The longest primary (or alternate) path stored under its own name.
inline constexpr size_t kMaxStoredPath = 255;
// The longest component written to the file system; longer ones are split.
inline constexpr size_t kMaxComponent = 31;
// The folder of the second root inside the first, and the length of its subfolder.
inline constexpr std::string_view kStoreFolder = "#SharedObjects";
inline constexpr size_t kStoreNameLength = 8;
} // namespace solpaths

// The file kinds, by their suffix.
enum class SolKind { Local, LocalSecure, Remote, RemoteSecure };
std::string_view solSuffix(SolKind kind);

// What `buildPath` is asked.
struct SolPathRequest {
    // The requesting content, or none (the site queries).
    SecurityContext* context = nullptr;
    // An explicit site URL (the site queries only), else none.
    const char* siteUrl = nullptr;
    // The server URI of a remote object, else none.
    const char* serverUri = nullptr;
    // The local path argument, else none.
    const char* localPath = nullptr;
    std::string_view name;
    // Set when an object is created and for the site queries; clear for the lookup of an
    // existing object, which needs only the key.
    bool storageMode = false;
    bool secure = false;
    // The long-path output (and with it the current path and the hashed naming).
    bool wantLongPath = true;
};

// What `buildPath` answers.
struct SolPaths {
    std::string key;
    std::string primaryPath;
    std::string altPath;
    std::string currentPath;
    std::string altFolder;
    std::string primaryFolder;
    std::string legacyPath;
    std::string longPath;
};

// The name check: refused when empty, with a byte of 0x1F or below, one of the 13
// reserved characters, two slashes in a row, or "../" at its start or after a slash.
bool isValidName(std::string_view name);
// The name as paths use it: leading slashes and "./" pairs removed, then "#" in front
// when a slash remains.
std::string cleanName(std::string_view name);
// Every byte above 0x7F as its high hexadecimal digit, "#", its low digit.
void escapeHighBytes(std::string& path);
// Components of more than 31 characters cut from their end into a last piece of 31 and
// earlier pieces of up to 30, each of those followed by "#".
void splitLongComponents(std::string& path);
// "##" and the sixteen upper-case hexadecimal digits of the two rolling hashes of the
// text (ASCII letters folded to lower case).
std::string hashLongPath(std::string_view text);
// Appends `component` to `path` as a path component: one "/" between them unless the
// path is empty or ends with one, and one or two leading "/" of the component dropped.
void appendComponent(std::string& path, std::string_view component);
// Whether the texts are equal ignoring ASCII letter case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Derives the key and the paths; false when the name, the server URI or the local path
// is refused, the path climbs above its start, a root is missing in storage mode, or
// the content may not store here.
bool buildPath(SharedObjectRegistry& registry, const SolPathRequest& request, SolKind kind, SolPaths& out);

// The first root (`withFolder` clear: the user data directory) or the second (its
// "#SharedObjects/<8 characters>"), computed once per registry; empty when it cannot be
// had, which is not kept, so the next request tries again.
std::string getStorageRoot(SharedObjectRegistry& registry, bool withFolder);
// The 8-character folder name of 8 seed bytes: each byte's low 5 bits index A-Z without
// I and O, then 2-9.
std::string storeNameFromSeed(std::span<const uint8_t, solpaths::kStoreNameLength> seed);

// Searches `folder` (a hash folder) for the file of `longPath`: its path, or empty.
// `highest` keeps the highest hexadecimal file number met that is not the one sought.
std::string findHashedFile(SharedObjectRegistry& registry, const std::string& folder, std::string_view longPath,
                           std::string_view suffix, uint32_t& highest);
// Whether the file at `path` carries `longPath` in its tag 3.
bool fileHoldsLongPath(SharedObjectRegistry& registry, const std::string& path, std::string_view longPath);
// Whether a folder is one the usage and removal operations leave alone: the settings
// folder of the player's own interface content, or one of the runtime maker's reserved
// settings folders.
bool isProtectedPath(SharedObjectRegistry& registry, const std::string& path);

} // namespace vello
