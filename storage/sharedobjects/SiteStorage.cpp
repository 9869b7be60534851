// The stored files of a whole site: deleteAll (operation 206) removes them, getDiskUsage
// (207) measures them. Both serve the player's own interface content only. A site's
// folders are those `buildPath` derives for the name "dummy"; protected folders are
// never measured or deleted.
#include "storage/sharedobjects/SharedObject.h"

#include "net/http/security/SecurityContext.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "storage/files/FileManager.h"

#include <algorithm>
#include <vector>

namespace vello {

namespace {

constexpr std::string_view kBothLocalSites = "file:///";
constexpr std::string_view kLocalSites[] = {"file:///local", "file:///localWithNet"};
// Every file counts at least this many bytes.
constexpr int64_t kMinimumFileSize = 1024;

// The site folders of `siteUrl`; false when `buildPath` refuses the URL.
bool siteFolders(SharedObjectRegistry& registry, const std::string& siteUrl, SolPaths& paths)
{
    SolPathRequest request;
    request.siteUrl = siteUrl.c_str();
    request.name = "dummy";
    request.storageMode = true;
    request.wantLongPath = false;
    return buildPath(registry, request, SolKind::Local, paths);
}

std::string entryPath(const std::string& folder, const std::string& name)
{
    std::string path = folder;
    appendComponent(path, name);
    return path;
}

// "http://a." + domain measures the domain.
std::string withoutPrefixLabel(std::string url)
{
    constexpr std::string_view kPrefix = "http://a.";
    if (url.starts_with(kPrefix))
        url = "http://" + url.substr(kPrefix.size());
    return url;
}

} // namespace

int64_t folderUsage(SharedObjectRegistry& registry, const std::string& folder, const std::string* excluded,
                    bool recursive)
{
    if (isProtectedPath(registry, folder))
        return 0;
    CoreFileManager& files = registry.files();
    DirectoryEntry entry;
    std::unique_ptr<IFileIterator> listing = files.isDirectory(folder) ? files.openDirectory(folder, entry) : nullptr;
    if (!listing)
        return 0;
    int64_t total = 0;
    do {
        const std::string path = entryPath(folder, entry.name);
        if (entry.isDirectory) {
            if (recursive)
                total += folderUsage(registry, path, excluded, true);
            continue;
        }
        if (excluded && equalsIgnoringCase(path, *excluded))
            continue;
        int64_t size = 0;
        if (files.getFileSize(path, size))
            total += std::max(size, kMinimumFileSize);
    } while (files.nextDirectoryEntry(*listing, entry));
    files.closeDirectory(std::move(listing));
    return total;
}

int32_t siteUsage(SharedObjectRegistry& registry, const std::string& siteUrl)
{
    int64_t total = 0;
    if (siteUrl == kBothLocalSites) {
        for (const std::string_view site : kLocalSites)
            total += siteUsage(registry, std::string(site));
    } else if (SolPaths paths; siteFolders(registry, siteUrl, paths)) {
        total = folderUsage(registry, paths.primaryFolder, nullptr, true);
    }
    return int32_t(std::clamp<int64_t>(total, 0, INT32_MAX));
}

bool deleteFolderTree(SharedObjectRegistry& registry, const std::string& folder, bool recursive)
{
    if (isProtectedPath(registry, folder))
        return false;
    CoreFileManager& files = registry.files();
    DirectoryEntry entry;
    std::unique_ptr<IFileIterator> listing = files.isDirectory(folder) ? files.openDirectory(folder, entry) : nullptr;
    if (!listing)
        return false;
    std::vector<std::string> collected;
    bool removed = false;
    do {
        const std::string path = entryPath(folder, entry.name);
        if (!entry.isDirectory)
            collected.push_back(path);
        else if (recursive && deleteFolderTree(registry, path, true))
            removed = true;
    } while (files.nextDirectoryEntry(*listing, entry));
    files.closeDirectory(std::move(listing));
    for (const std::string& path : collected)
        removed = files.deleteFile(path) || removed;
    return files.deleteEmptyDirectory(folder) || removed;
}

void deleteSite(SharedObjectRegistry& registry, const std::string& siteUrl)
{
    if (siteUrl == kBothLocalSites) {
        for (const std::string_view site : kLocalSites)
            deleteSite(registry, std::string(site));
        return;
    }
    SolPaths paths;
    if (!siteFolders(registry, siteUrl, paths))
        return;
    deleteFolderTree(registry, paths.altFolder, true);
    deleteFolderTree(registry, paths.primaryFolder, true);
    // The live objects of the site are written again at their next flush.
    for (SharedObject* object = registry.first(); object; object = object->m_next) {
        if (equalsIgnoringCase(object->m_primaryFolder, paths.primaryFolder))
            object->m_dirty = true;
    }
}

std::optional<int32_t> siteStorageOperation(SharedObjectRegistry& registry, int32_t index, const ScriptAtom& siteUrl)
{
    CorePlayer& player = registry.player();
    const SecurityContext* const caller = player.security().currentContext();
    const ScriptAtom plain = siteUrl.unboxed();
    if (!caller || !caller->isInPlayerUiDomain() || (plain.tag() != ScriptAtom::kString && plain.tag() != ScriptAtom::kName))
        return std::nullopt;
    const OwnedCString text(plain.toUTF8CString());
    const std::string url = withoutPrefixLabel(text ? text.get() : "");
    if (index == sharedobjectop::kDeleteAll)
        deleteSite(registry, url);
    return siteUsage(registry, url);
}

} // namespace vello
