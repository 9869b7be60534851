#include "storage/sharedobjects/SolPaths.h"

#include "storage/sharedobjects/SharedObject.h"
#include "storage/sharedobjects/SolImage.h"

#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityDecisionCallout.h"
#include "storage/files/FileManager.h"

#include <array>
#include <cstring>

namespace vello {

namespace {

constexpr std::string_view kReservedCharacters = "~&\\;:\"',<>? #";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
// The site queries' object name.
constexpr std::string_view kDummyName = "dummy";

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// "/" + the path without its leading and trailing slashes + "/": the form two paths are
// compared in when one must frame the other.
std::string framed(std::string_view path)
{
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path.empty() ? std::string("/") : "/" + std::string(path) + "/";
}

bool framesPath(std::string_view path, std::string_view prefix)
{
    return startsWithIgnoringCase(framed(path), framed(prefix));
}

UrlResolution parsedUrl(const char* text)
{
    UrlResolution url;
    url.setUrl(text ? text : "", UrlResolution::kUtf8Mode, false);
    return url;
}

// The text before the first "?".
std::string withoutQuery(const char* text)
{
    const std::string_view view = text ? text : "";
    return std::string(view.substr(0, view.find('?')));
}

// The path of a file or app-storage URL without up to two leading "/" and its first
// component.
std::string_view pathAfterFirstComponent(std::string_view path)
{
    for (int i = 0; i < 2 && !path.empty() && path.front() == '/'; ++i)
        path.remove_prefix(1);
    const size_t slash = path.find('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
}

// Step 7: the path part of the relative path and of the key; false when the local path
// does not frame the content's path.
bool choosePathPart(const UrlResolution& site, const std::string& siteText, const char* localPath,
                    std::string& relative, std::string& keyPart)
{
    const std::string_view sitePath = site.m_path.c_str();
    if (site.m_protocol == UrlResolution::kProtocolFile || site.m_protocol == UrlResolution::kProtocolAppStorage) {
        // The record keeps a file URL's path in the platform's own form: the path is the
        // URL's text after its scheme.
        std::string_view urlPath = siteText;
        const size_t scheme = urlPath.find("://");
        urlPath.remove_prefix(scheme != std::string_view::npos ? scheme + 3 : std::min(urlPath.find(':') + 1, urlPath.size()));
        const std::string_view rest = pathAfterFirstComponent(urlPath);
        if (!localPath) {
            appendComponent(relative, rest);
            keyPart = rest;
        } else if (framesPath(rest, localPath)) {
            appendComponent(relative, localPath);
            keyPart = localPath;
        } else if (framesPath(siteText, localPath)) {
            appendComponent(relative, rest);
            keyPart = rest;
        } else {
            return false;
        }
        return true;
    }
    if (!localPath) {
        appendComponent(relative, sitePath);
        keyPart = sitePath;
        return true;
    }
    // A local path is a path; one written as a URL gives its path. (The record keeps a
    // file URL's path in the platform's own form, which is no path to compare.)
    const UrlResolution local = parsedUrl(localPath);
    const std::string localText = local.m_protocol == UrlResolution::kProtocolFile ? localPath : local.m_path.c_str();
    if (!framesPath(sitePath, localText))
        return false;
    appendComponent(relative, localText);
    keyPart = localText;
    return true;
}

// Step 5: the site part, appended to the relative path and the key.
void appendSitePart(const SolPathRequest& request, const UrlResolution& site, int32_t sandboxKind,
                    std::string& relative, std::string& key)
{
    SecurityDecisionCallout* const callout = request.context ? request.context->getDecisionCallout() : nullptr;
    if (callout) {
        if (const std::optional<std::string> folder = callout->getSharedObjectFolder(request.context)) {
            appendComponent(relative, *folder);
            const std::optional<std::string> identity = callout->getApplicationValue(request.context);
            appendComponent(key, identity ? *identity : std::string("error"));
            return;
        }
    }
    std::string part;
    if (site.m_protocol == UrlResolution::kProtocolFile) {
        part = sandboxKind == kSandboxLocalWithNetwork ? "#localWithNet" : "localhost";
    } else {
        UrlText domain;
        site.getStorageDomain(domain, request.context, request.siteUrl != nullptr);
        part = domain.c_str();
        if (part == "localhost")
            part = "#localhost";
    }
    appendComponent(relative, part);
    appendComponent(key, part);
}

// Step 14's hashed naming for a primary path over 255 characters.
void applyHashedNaming(SharedObjectRegistry& registry, std::string_view suffix, SolPaths& out)
{
    const std::string hash = hashLongPath(out.longPath);
    uint32_t highest = 0;
    std::string hashFolder = out.primaryFolder;
    appendComponent(hashFolder, hash);
    const std::string foundPrimary = findHashedFile(registry, hashFolder, out.longPath, suffix, highest);
    const bool altIsLong = out.altPath.size() > solpaths::kMaxStoredPath;
    std::string foundAlt;
    if (altIsLong && foundPrimary.empty()) {
        std::string altHashFolder = out.altFolder;
        appendComponent(altHashFolder, hash);
        foundAlt = findHashedFile(registry, altHashFolder, out.longPath, suffix, highest);
    }
    if (!foundPrimary.empty()) {
        out.primaryPath = foundPrimary;
        out.currentPath = foundPrimary;
        return;
    }
    if (!altIsLong) {
        out.currentPath = registry.files().exists(out.altPath) ? out.altPath : std::string();
    } else {
        out.currentPath = foundAlt;
        if (foundAlt.empty())
            out.altPath.clear();
    }
    char number[9];
    const uint32_t next = highest + 1;
    for (int i = 0; i < 8; ++i)
        number[i] = kHexDigits[(next >> (28 - 4 * i)) & 0xF];
    number[8] = '\0';
    out.primaryPath = hashFolder;
    appendComponent(out.primaryPath, std::string(number) + std::string(suffix));
}

// Whether the content is the maker's own outside its interface domain, under the
// reserved "/velloplayer/" path (step 4).
bool claimsMakersPath(SharedObjectRegistry& registry, const SolPathRequest& request, const UrlResolution& site)
{
    if (!startsWithIgnoringCase(site.m_path.c_str(), "/velloplayer/"))
        return false;
    if (request.context && request.context->isInPlayerUiDomain())
        return false;
    return equalsIgnoringCase(urlToDomain(site.m_url.c_str(), false), registry.settings().makerDomain);
}

} // namespace

std::string_view solSuffix(SolKind kind)
{
    switch (kind) {
    case SolKind::Local:
        return ".sol";
    case SolKind::LocalSecure:
        return ".ssl";
    case SolKind::Remote:
        return ".sor";
    case SolKind::RemoteSecure:
        return ".ssr";
    }
    return ".sol";
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

bool isValidName(std::string_view name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t c = uint8_t(name[i]);
        if (c <= 0x1F || kReservedCharacters.find(char(c)) != std::string_view::npos)
            return false;
        if (c == '/' && i + 1 < name.size() && name[i + 1] == '/')
            return false;
        if ((i == 0 || name[i - 1] == '/') && name.substr(i, 3) == "../")
            return false;
    }
    return true;
}

std::string cleanName(std::string_view name)
{
    for (;;) {
        if (name.starts_with("/"))
            name.remove_prefix(1);
        else if (name.starts_with("./"))
            name.remove_prefix(2);
        else
            break;
    }
    std::string cleaned(name);
    if (cleaned.find('/') != std::string::npos)
        cleaned.insert(cleaned.begin(), '#');
    return cleaned;
}

void escapeHighBytes(std::string& path)
{
    std::string escaped;
    escaped.reserve(path.size());
    for (const char c : path) {
        const uint8_t byte = uint8_t(c);
        if (byte <= 0x7F) {
            escaped += c;
            continue;
        }
        escaped += kHexDigits[byte >> 4];
        escaped += '#';
        escaped += kHexDigits[byte & 0xF];
    }
    path = std::move(escaped);
}

void splitLongComponents(std::string& path)
{
    std::string reversed;
    reversed.reserve(path.size() + path.size() / 15);
    size_t count = 0;
    for (size_t i = path.size(); i-- > 0;) {
        const char c = path[i];
        if (c == '/') {
            count = 0;
            reversed += c;
            continue;
        }
        if (count == solpaths::kMaxComponent) {
            // Reversed, "/#" reads as "#/": the earlier piece ends with the number sign.
            reversed += "/#";
            count = 2;
            reversed += c;
            continue;
        }
        ++count;
        reversed += c;
    }
    path.assign(reversed.rbegin(), reversed.rend());
}

std::string hashLongPath(std::string_view text)
{
    uint32_t first = 0;
    uint32_t second = 0;
    for (const char c : text) {
        const uint32_t b = uint8_t(lowerAscii(c));
        first = b + ((first << 5) | (first >> 27));
        second = b + ((second << 6) | (second >> 26));
    }
    std::string hash = "##";
    for (const uint32_t value : {first, second}) {
        for (int shift = 28; shift >= 0; shift -= 4)
            hash += kHexDigits[(value >> shift) & 0xF];
    }
    return hash;
}

void appendComponent(std::string& path, std::string_view component)
{
    for (int i = 0; i < 2 && component.starts_with("/"); ++i)
        component.remove_prefix(1);
    if (component.empty())
        return;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += component;
}

std::string storeNameFromSeed(std::span<const uint8_t, solpaths::kStoreNameLength> seed)
{
    // The letters without I and O, then the digits without 0 and 1: no two symbols look
    // alike.
    static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string name;
    for (const uint8_t byte : seed)
        name += kAlphabet[byte & 0x1F];
    return name;
}

std::string getStorageRoot(SharedObjectRegistry& registry, bool withFolder)
{
    std::string& first = registry.m_firstRoot;
    if (first.empty()) {
        std::string directory;
        if (!registry.files().getUserDataDirectory(directory))
            return std::string();
        first = directory;
    }
    if (!withFolder)
        return first;
    std::string& second = registry.m_secondRoot;
    if (!second.empty())
        return second;
    CoreFileManager& files = registry.files();
    std::string store = first;
    appendComponent(store, solpaths::kStoreFolder);
    if (!files.createDirectory(store))
        return std::string();
    std::string adopted;
    DirectoryEntry entry;
    if (std::unique_ptr<IFileIterator> listing = files.openDirectory(store, entry)) {
        do {
            if (entry.isDirectory && entry.name.size() == solpaths::kStoreNameLength) {
                adopted = entry.name;
                break;
            }
        } while (files.nextDirectoryEntry(*listing, entry));
        files.closeDirectory(std::move(listing));
    }
    if (adopted.empty()) {
        std::array<uint8_t, solpaths::kStoreNameLength> seed{};
        registry.seedBytes(seed);
        adopted = storeNameFromSeed(seed);
    }
    appendComponent(store, adopted);
    if (!files.createDirectory(store))
        return std::string();
    second = store;
    return second;
}

bool buildPath(SharedObjectRegistry& registry, const SolPathRequest& request, SolKind kind, SolPaths& out)
{
    // Step 1: the site URLs and the sandbox kind.
    std::string firstSite;
    std::string secondSite;
    int32_t sandboxKind = 0;
    if (request.siteUrl) {
        const std::string_view explicitUrl = request.siteUrl;
        if (startsWithIgnoringCase(explicitUrl, "file://")) {
            sandboxKind = explicitUrl == "file:///local" ? 1 : explicitUrl == "file:///localWithNet" ? 2 : 0;
            firstSite = secondSite = "file:///";
        } else {
            firstSite = secondSite = explicitUrl;
        }
    } else if (request.context) {
        firstSite = request.context->getOwnOrParentUrl().m_url.c_str();
        secondSite = request.context->getOriginUrl().m_url.c_str();
        sandboxKind = request.context->getSandboxType();
    } else {
        return false;
    }
    const UrlResolution site = parsedUrl(withoutQuery(firstSite.c_str()).c_str());
    const UrlResolution origin = parsedUrl(withoutQuery(secondSite.c_str()).c_str());

    // Step 2: a remote object's server URI.
    UrlResolution server;
    if (request.serverUri) {
        server.resolveRelative(request.serverUri, &origin, false);
        if (server.m_protocol != UrlResolution::kProtocolRtmp)
            return false;
        const std::string_view serverPath = server.m_path.c_str();
        if (serverPath.empty() || !isValidName(serverPath.substr(1)))
            return false;
    }

    // Step 3: the roots.
    out = SolPaths();
    out.key = "/";
    std::string firstRoot;
    std::string secondRoot;
    if (request.storageMode) {
        SecurityDecisionCallout* const callout = request.context ? request.context->getDecisionCallout() : nullptr;
        if (callout) {
            if (const std::optional<std::string> store = callout->getSharedObjectStore(request.context))
                firstRoot = secondRoot = *store;
        }
        if (firstRoot.empty() && secondRoot.empty()) {
            firstRoot = getStorageRoot(registry, false);
            secondRoot = getStorageRoot(registry, true);
        }
        if (firstRoot.empty() || secondRoot.empty())
            return false;
    }

    // Step 4: the maker's reserved path.
    if (claimsMakersPath(registry, request, site))
        return false;

    // Step 5: the site part.
    std::string relative;
    appendSitePart(request, site, sandboxKind, relative, out.key);
    std::string siteCopy = relative;

    // Step 6: the name.
    if (!isValidName(request.name))
        return false;
    const std::string cleaned = cleanName(request.name);
    appendComponent(out.key, cleaned);

    // Steps 7 and 8: the path part, and a remote object's server path.
    std::string keyPart;
    if (!choosePathPart(site, withoutQuery(firstSite.c_str()), request.localPath, relative, keyPart))
        return false;
    if (request.serverUri) {
        appendComponent(relative, server.m_path.c_str());
        keyPart = server.m_path.c_str();
    }
    appendComponent(out.key, keyPart);

    // Step 9: the name and the suffix.
    appendComponent(relative, cleaned);
    relative += solSuffix(kind);

    // Step 10: no climb above the start, also through escapes.
    if (pathEscapesRoot(relative.c_str(), false))
        return false;

    // Step 11.
    out.longPath = relative;
    out.legacyPath = firstRoot;
    appendComponent(out.legacyPath, relative);

    // Steps 12 and 13.
    escapeHighBytes(siteCopy);
    escapeHighBytes(relative);
    splitLongComponents(siteCopy);
    splitLongComponents(relative);
    out.altFolder = firstRoot;
    appendComponent(out.altFolder, siteCopy);
    out.primaryFolder = secondRoot;
    appendComponent(out.primaryFolder, siteCopy);
    out.altPath = firstRoot;
    appendComponent(out.altPath, relative);
    out.primaryPath = secondRoot;
    appendComponent(out.primaryPath, relative);

    // Step 14.
    if (!request.wantLongPath) {
        out.longPath.clear();
        return true;
    }
    if (request.storageMode && out.primaryPath.size() > solpaths::kMaxStoredPath) {
        applyHashedNaming(registry, solSuffix(kind), out);
        return true;
    }
    out.longPath.clear();
    if (request.storageMode) {
        CoreFileManager& files = registry.files();
        if (files.exists(out.primaryPath))
            out.currentPath = out.primaryPath;
        else if (files.exists(out.altPath))
            out.currentPath = out.altPath;
    }
    return true;
}

bool fileHoldsLongPath(SharedObjectRegistry& registry, const std::string& path, std::string_view longPath)
{
    uint32_t size = 0;
    const std::unique_ptr<uint8_t[]> bytes = registry.files().readWholeFile(path, size);
    return bytes && imageHoldsLongPath(std::span<const uint8_t>(bytes.get(), size), longPath);
}

std::string findHashedFile(SharedObjectRegistry& registry, const std::string& folder, std::string_view longPath,
                           std::string_view suffix, uint32_t& highest)
{
    CoreFileManager& files = registry.files();
    if (!files.isDirectory(folder))
        return std::string();
    std::string found;
    DirectoryEntry entry;
    std::unique_ptr<IFileIterator> listing = files.openDirectory(folder, entry);
    if (!listing)
        return std::string();
    do {
        if (entry.isDirectory || entry.name.size() < 4 || entry.name.size() < suffix.size()
            || !equalsIgnoringCase(std::string_view(entry.name).substr(entry.name.size() - suffix.size()), suffix))
            continue;
        const uint32_t number = uint32_t(std::strtoul(entry.name.c_str(), nullptr, 16));
        std::string path = folder;
        appendComponent(path, entry.name);
        if (fileHoldsLongPath(registry, path, longPath)) {
            found = std::move(path);
            break;
        }
        if (number > highest)
            highest = number;
    } while (files.nextDirectoryEntry(*listing, entry));
    files.closeDirectory(std::move(listing));
    return found;
}

bool isProtectedPath(SharedObjectRegistry& registry, const std::string& path)
{
    // The interface content's own settings folder.
    if (SecurityContext* const ui = registry.playerUiContext()) {
        SolPathRequest request;
        request.context = ui;
        request.name = kDummyName;
        request.storageMode = true;
        request.wantLongPath = false;
        SolPaths paths;
        if (buildPath(registry, request, SolKind::Local, paths)) {
            for (std::string folder : {paths.altPath, paths.primaryPath}) {
                for (int i = 0; i < 2; ++i) {
                    const size_t slash = folder.rfind('/');
                    folder.resize(slash == std::string::npos ? 0 : slash);
                }
                if (!folder.empty() && folder == path)
                    return true;
            }
        }
    }
    // The maker's reserved settings folders under either root.
    for (const std::string& root : {registry.m_firstRoot, registry.m_secondRoot}) {
        if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0
            || path[root.size()] != '/')
            continue;
        std::string_view below = std::string_view(path).substr(root.size() + 1);
        const size_t slash = below.find('/');
        const std::string_view site = below.substr(0, slash);
        if (!equalsIgnoringCase(urlToDomain(std::string(site).c_str(), false), registry.settings().makerDomain))
            continue;
        below = slash == std::string_view::npos ? std::string_view() : below.substr(slash + 1);
        if (framesPath(below, registry.settings().settingsPrefix))
            return true;
    }
    return false;
}

} // namespace vello
