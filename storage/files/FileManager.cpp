#include "storage/files/FileManager.h"

#include "memory/TextConv.h"
#include "platform/Bundle.h"
#include "platform/FileSystem.h"
#include "platform/LocaleServices.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace vello {

using platform::FileAttributes;

namespace {

constexpr const char* kUniquePrefix = "VelloTmp";
constexpr const char* kTempFilePattern = "/tmp/temp.XXXXXX";
constexpr size_t kLinkTargetLimit = 1024;
constexpr int kCanonicalPasses = 30;

std::string join(const std::string& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Names and paths are answered in their composed form (NFC). Linux file systems keep the
// bytes a name was made with, so the composed form is answered only where it reaches the
// same item as the given one: every answer stays openable.
std::string composedEntry(const std::string& directory, const std::string& name)
{
    std::string composedName = platform::composeUtf8Text(name);
    if (composedName == name || !platform::isSameItem(join(directory, name), join(directory, composedName)))
        return name;
    return composedName;
}

std::string composed(const std::string& path)
{
    return composedEntry(std::string(), path);
}

std::string parentOf(const std::string& path)
{
    return platform::directoryOf(path);
}

std::optional<FileAttributes> attributes(const std::string& path, bool followLinks = true)
{
    return platform::fileAttributes(path, followLinks);
}

// The path's components; an absolute path yields "/" first.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    if (path.starts_with('/'))
        parts.emplace_back("/");
    size_t at = 0;
    while (at < path.size()) {
        const size_t slash = path.find('/', at);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// "." and ".." steps and repeated separators removed as text.
std::string standardized(const std::string& path)
{
    std::vector<std::string> kept;
    const bool absolute = path.starts_with('/');
    for (const std::string& part : components(path)) {
        if (part == "/" || part == ".")
            continue;
        if (part == ".." && !kept.empty() && kept.back() != "..")
            kept.pop_back();
        else if (part != ".." || !absolute)
            kept.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i)
        out += (i ? "/" : "") + kept[i];
    return out.empty() ? "." : out;
}

// Whether the item at `path` would be made inside the directory `directory`: its parent
// is the directory or lies below it. The part of the parent that exists is taken as the
// file system resolves it (links followed), the part still to be made as text. A link is
// no directory here, since copies and moves take a link as it is.
bool liesInsideDirectory(const std::string& path, const std::string& directory)
{
    const std::optional<FileAttributes> kind = attributes(directory, false);
    if (!kind || kind->type != FileAttributes::Type::Directory)
        return false;
    const std::optional<std::string> resolvedDirectory = platform::resolvedPath(directory);
    if (!resolvedDirectory)
        return false;
    std::string existing = parentOf(path);
    std::string rest;
    std::optional<std::string> resolved;
    while (!(resolved = platform::resolvedPath(existing))) {
        const std::string up = parentOf(existing);
        if (up == existing)
            return false;
        const std::string name = platform::lastComponent(existing);
        rest = rest.empty() ? name : name + "/" + rest;
        existing = up;
    }
    // The resolved part holds no links and no dot steps, so the rest's steps apply as text.
    const std::string parent = standardized(join(*resolved, rest));
    return *resolvedDirectory == "/" || parent == *resolvedDirectory || parent.starts_with(*resolvedDirectory + "/");
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

constexpr bool isUrlPathByte(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
}

void appendEscape(std::string& out, uint8_t byte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every well-formed "%XY" decoded; none when the result is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low >= 0) {
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    if (!platform::isValidUtf8(out))
        return std::nullopt;
    return out;
}

// The bytes a URL may not hold as they are (spaces, quotes, brackets, '%', non-ASCII, ...)
// escaped; the URL delimiters stay.
std::string percentEncoded(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const uint8_t byte = uint8_t(c);
        if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"%<>[\\]^`{|}", c))
            appendEscape(out, byte);
        else
            out += c;
    }
    return out;
}

} // namespace

int32_t errnoToFileError(int error)
{
    switch (error) {
    case EPERM:
    // Linux's answer where others answer EPERM: unlinking a directory.
    case EISDIR:
        return fileerror::kNotAFile;
    case ENOENT:
        return fileerror::kDoesNotExist;
    case EACCES:
        return fileerror::kAccessDenied;
    case EBUSY:
        return fileerror::kInUse;
    case EEXIST:
        return fileerror::kDestinationExists;
    case ENOTDIR:
        return fileerror::kNotADirectory;
    case EINVAL:
    case ELOOP:
    case ENAMETOOLONG:
        return fileerror::kIllegalPath;
    case ENOSPC:
    case EDQUOT:
        return fileerror::kInsufficientSpace;
    case EROFS:
        return fileerror::kReadOnlyMedia;
    case ENOTEMPTY:
        return fileerror::kDirectoryNotEmpty;
    default:
        return fileerror::kIOError;
    }
}

// ---- Iterators.

OSXFileIterator::OSXFileIterator(std::string basePath, std::vector<std::string> names)
    : m_basePath(std::move(basePath))
    , m_names(std::move(names))
{
}

bool OSXFileIterator::next(DirectoryEntry& entry)
{
    if (m_next >= m_names.size())
        return false;
    const std::string& name = m_names[m_next++];
    entry.name = composedEntry(m_basePath, name);
    const std::optional<FileAttributes> found = attributes(join(m_basePath, name));
    entry.isDirectory = found && found->type == FileAttributes::Type::Directory;
    return true;
}

// ---- The neutral interface's own operations.

bool CoreFileManager::getLogDirectory(std::string& path)
{
    path.clear();
    getUserDataDirectory(path);
    path = join(path, "Logs");
    return createDirectory(path);
}

std::unique_ptr<uint8_t[]> CoreFileManager::readWholeFile(const std::string& path, uint32_t& size)
{
    std::unique_ptr<IVelloFileReadOnly> file = openFileForRead(path);
    uint64_t length = 0;
    if (!file || !file->getSize(length) || length > std::numeric_limits<uint32_t>::max() - 2)
        return nullptr;
    size = uint32_t(length);
    auto bytes = std::make_unique<uint8_t[]>(size_t(size) + 2);
    for (uint32_t done = 0; done < size;) {
        uint32_t got = 0;
        if (!file->read(bytes.get() + done, size - done, got) || got == 0)
            return nullptr;
        done += got;
    }
    bytes[size] = bytes[size + 1] = 0;
    return bytes;
}

std::unique_ptr<std::string> CoreFileManager::readTextFile(const std::string& path)
{
    uint32_t size = 0;
    const std::unique_ptr<uint8_t[]> bytes = readWholeFile(path, size);
    if (!bytes)
        return nullptr;
    return decodeText(std::string_view(reinterpret_cast<const char*>(bytes.get()), size));
}

std::unique_ptr<std::string> CoreFileManager::decodeText(std::string_view text)
{
    const auto startsWith = [&](std::string_view mark) { return text.starts_with(mark); };
    if (startsWith("\xEF\xBB\xBF"))
        return std::make_unique<std::string>(text.substr(3));
    if (startsWith("\xFF\xFE"))
        return std::make_unique<std::string>(Gelmo::convertToUTF8(text.substr(2), Gelmo::TextEncoding::Utf16LittleEndian));
    if (startsWith("\xFE\xFF"))
        return std::make_unique<std::string>(Gelmo::convertToUTF8(text.substr(2), Gelmo::TextEncoding::Utf16BigEndian));
    // Up to the first zero byte, as the text readers see it; ASCII comes back as it is.
    return std::make_unique<std::string>(Gelmo::convertToUTF8(text, Gelmo::TextEncoding::PlatformDefault));
}

bool CoreFileManager::writeLogFile(const std::string& fileName, const std::string& text, bool truncateFirst)
{
    std::string path;
    if (!getLogDirectory(path))
        return false;
    path = join(path, fileName);
    if (text.empty() && !truncateFirst)
        return false;
    std::unique_ptr<IVelloFileAppendOnly> file = openFileForAppend(path, truncateFirst);
    return file && (text.empty() || file->append(text.data(), uint32_t(text.size())));
}

bool CoreFileManager::createParentDirectory(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    return createDirectory(slash == 0 ? "/" : path.substr(0, slash));
}

bool CoreFileManager::canonicalizePath(std::string& path)
{
    std::string working = path;
    for (int pass = 0; pass < kCanonicalPasses; ++pass) {
        const std::string before = working;
        if (!canonicalizeStep(working))
            return false;
        if (working == before) {
            path = working;
            return true;
        }
    }
    return false;
}

bool CoreFileManager::clearDestination(const std::string& path, bool replace)
{
    if (replace) {
        if (isDirectory(path))
            deleteDirectoryTree(path);
        else if (exists(path))
            deleteFile(path);
    }
    return !exists(path) && !isSymbolicLink(path);
}

bool CoreFileManager::clampInt64ToInt32(int64_t value, int32_t& out)
{
    if (value < 0) {
        out = 0;
        return true;
    }
    if (value > std::numeric_limits<int32_t>::max()) {
        out = std::numeric_limits<int32_t>::max();
        return true;
    }
    out = int32_t(value);
    return false;
}

// ---- The POSIX manager.

bool OSXFileManager::failWith(int error)
{
    m_lastError = errnoToFileError(error);
    return false;
}

std::unique_ptr<IVelloFileReadWriteTemp> OSXFileManager::createTempFile()
{
    std::unique_ptr<FILEWrapper> file = openFileHandle(*this, {}, 0x93);
    if (file)
        file->setDeleteOnClose(true);
    return file;
}

std::unique_ptr<IVelloFileAppendOnly> OSXFileManager::openFileForAppend(const std::string& path, bool truncateFirst)
{
    return openFileHandle(*this, path, truncateFirst ? 0x72 : 0x52);
}

std::unique_ptr<IVelloFileReadOnly> OSXFileManager::openFileForRead(const std::string& path)
{
    return openFileHandle(*this, path, filemode::kRead);
}

bool OSXFileManager::exists(const std::string& path)
{
    return attributes(path).has_value();
}

bool OSXFileManager::getFileSize(const std::string& path, int64_t& size)
{
    const std::optional<FileAttributes> found = attributes(path);
    if (!found)
        return false;
    size = int64_t(found->size);
    return true;
}

bool OSXFileManager::deleteFile(const std::string& path)
{
    const int error = platform::unlinkItem(path);
    return error == 0 || failWith(error);
}

bool OSXFileManager::rename(const std::string& newNameOrPath, const std::string& path)
{
    if (newNameOrPath.empty() || path.empty())
        return false;
    std::string destination = newNameOrPath;
    if (newNameOrPath.find('/') == std::string::npos) {
        // A bare name stays in the item's own directory.
        if (newNameOrPath == "." || newNameOrPath == "..") {
            m_lastError = fileerror::kIllegalPath;
            return false;
        }
        if (path.find('/') != std::string::npos)
            destination = join(parentOf(path), newNameOrPath);
    }
    const int error = platform::moveItem(path, destination);
    return error == 0 || failWith(error);
}

bool OSXFileManager::getFileTimes(const std::string& path, double& created, double& modified)
{
    const std::optional<FileAttributes> found = attributes(path);
    if (!found) {
        m_lastError = fileerror::kDoesNotExist;
        return false;
    }
    modified = found->modifiedSeconds * 1000;
    created = found->createdSeconds.value_or(found->modifiedSeconds) * 1000;
    return true;
}

int OSXFileManager::getAccess(const std::string& path)
{
    if (!exists(path))
        return 0;
    if (!platform::isReadable(path))
        return 1;
    return platform::isWritable(path) ? 3 : 2;
}

std::unique_ptr<IFileIterator> OSXFileManager::openDirectory(const std::string& path, DirectoryEntry& first)
{
    if (!exists(path))
        return nullptr;
    std::optional<std::vector<std::string>> names = platform::directoryNames(path);
    if (!names)
        return nullptr;
    auto iterator = std::make_unique<OSXFileIterator>(path, std::move(*names));
    if (!iterator->next(first))
        return nullptr;
    return iterator;
}

bool OSXFileManager::nextDirectoryEntry(IFileIterator& iterator, DirectoryEntry& entry)
{
    return iterator.next(entry);
}

bool OSXFileManager::closeDirectory(std::unique_ptr<IFileIterator>)
{
    return true;
}

bool OSXFileManager::getCurrentDirectory(std::string& path)
{
    std::string current = platform::currentDirectory();
    if (current.empty())
        return false;
    path = composed(current == "/" ? platform::homeDirectory() : current);
    return true;
}

bool OSXFileManager::createDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    if (const std::optional<FileAttributes> found = attributes(path))
        return found->type == FileAttributes::Type::Directory;
    std::string current;
    for (const std::string& component : components(path)) {
        const std::string next = current.empty() ? component : join(current, component);
        if (const std::optional<FileAttributes> found = attributes(next)) {
            if (found->type != FileAttributes::Type::Directory)
                return false;
        } else {
            if (const int error = platform::makeDirectory(next))
                return failWith(error);
            // Each level made takes its parent's owner, group and permissions.
            if (const std::optional<FileAttributes> parent = attributes(current.empty() ? "." : current))
                platform::applyOwnership(next, parent->owner, parent->group, parent->permissions);
        }
        current = next;
    }
    return true;
}

bool OSXFileManager::deleteEmptyDirectory(const std::string& path)
{
    const std::optional<FileAttributes> found = attributes(path, false);
    const int error = found && found->type == FileAttributes::Type::SymbolicLink ? platform::unlinkItem(path)
                                                                                  : platform::removeEmptyDirectory(path);
    return error == 0 || failWith(error);
}

bool OSXFileManager::getHomeDirectory(std::string& path)
{
    path = composed(platform::homeDirectory());
    return true;
}

bool OSXFileManager::isDirectory(const std::string& path)
{
    const std::optional<FileAttributes> found = attributes(path);
    return found && found->type == FileAttributes::Type::Directory;
}

bool OSXFileManager::deleteDirectoryTree(const std::string& path)
{
    if (!exists(path)) {
        m_lastError = fileerror::kDoesNotExist;
        return false;
    }
    const int error = platform::removeTree(path);
    return error == 0 || failWith(error);
}

bool OSXFileManager::getVolumeSpace(const std::string& path, double& free, double& total)
{
    const std::optional<platform::VolumeSpace> space = platform::volumeSpace(path);
    if (!space)
        return false;
    free = space->freeBytes;
    total = space->totalBytes;
    return true;
}

bool OSXFileManager::getSizeOrZero(const std::string& path, int64_t& size)
{
    if (std::unique_ptr<IVelloFileReadOnly> file = openFileForRead(path)) {
        uint64_t length = 0;
        file->getSize(length);
        size = int64_t(length);
        return true;
    }
    if (!isDirectory(path))
        return false;
    size = 0;
    return true;
}

bool OSXFileManager::pathToFileURL(const std::string& path, std::string& url)
{
    std::string absolute = platform::expandTilde(path);
    if (!absolute.starts_with('/')) {
        std::string current;
        if (!getCurrentDirectory(current))
            return false;
        absolute = join(current, absolute);
    }
    url = "file://";
    for (const char c : absolute) {
        if (isUrlPathByte(uint8_t(c)))
            url += c;
        else
            appendEscape(url, uint8_t(c));
    }
    if (url != "file://localhost/" && url != "file://" && url.ends_with('/'))
        url.pop_back();
    return true;
}

bool OSXFileManager::fileURLToPath(const std::string& url, std::string& path)
{
    std::string text = url;
    if (text.find('%') != std::string::npos) {
        if (std::optional<std::string> decoded = percentDecoded(text))
            text = std::move(*decoded);
    }
    text = percentEncoded(text);
    std::string escaped;
    for (const char c : text)
        escaped += c == '?' ? std::string("%3F") : std::string(1, c);
    // The URL's path: after the scheme and authority, before the fragment.
    std::string_view rest = escaped;
    const size_t colon = rest.find(':');
    const bool hasScheme = colon != std::string_view::npos && colon > 0
                           && rest.substr(0, colon).find_first_of("/#") == std::string_view::npos;
    if (hasScheme) {
        rest.remove_prefix(colon + 1);
        if (rest.starts_with("//")) {
            const size_t slash = rest.find('/', 2);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        }
    }
    rest = rest.substr(0, rest.find('#'));
    const std::optional<std::string> decoded = percentDecoded(rest);
    if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos)
        return false;
    path = *decoded;
    return true;
}

bool OSXFileManager::isSymbolicLink(const std::string& path)
{
    const std::optional<FileAttributes> found = attributes(path, false);
    return found && found->type == FileAttributes::Type::SymbolicLink;
}

bool OSXFileManager::createSymbolicLink(const std::string& linkPath, const std::string& targetPath)
{
    const int error = platform::makeSymbolicLink(linkPath, targetPath);
    return error == 0 || failWith(error);
}

bool OSXFileManager::readSymbolicLink(const std::string& path, std::string& target)
{
    const int error = platform::readSymbolicLink(path, target, kLinkTargetLimit);
    return error == 0 || failWith(error);
}

std::unique_ptr<IVelloFileReadWriteTemp> OSXFileManager::openFile(const std::string& path, uint32_t modes)
{
    if (isDirectory(path)) {
        m_lastError = fileerror::kNotAFile;
        return nullptr;
    }
    return openFileHandle(*this, path, modes);
}

bool OSXFileManager::getUserDirectory(std::string& path)
{
    return getHomeDirectory(path);
}

bool OSXFileManager::getDesktopDirectory(std::string& path)
{
    path = composed(join(platform::homeDirectory(), "Desktop"));
    return true;
}

bool OSXFileManager::getDocumentsDirectory(std::string& path)
{
    path = composed(join(platform::homeDirectory(), "Documents"));
    return true;
}

bool OSXFileManager::createTempFileName(std::string& path)
{
    std::string directory;
    return getTempDirectory(directory) && createUniqueName(directory, path, false);
}

bool OSXFileManager::createTempDirectory(std::string& path)
{
    std::string directory;
    return getTempDirectory(directory) && createUniqueName(directory, path, true);
}

bool OSXFileManager::copy(const std::string& from, const std::string& to, bool replace)
{
    return copyOrMove(from, to, replace, false);
}

bool OSXFileManager::move(const std::string& from, const std::string& to, bool replace)
{
    return copyOrMove(from, to, replace, true);
}

bool OSXFileManager::copyOrMove(const std::string& from, const std::string& to, bool replace, bool isMove)
{
    if (!exists(from) && !isSymbolicLink(from)) {
        m_lastError = fileerror::kDoesNotExist;
        return false;
    }
    // A directory copied into itself would copy its own copy until the path is too long,
    // and a replaced destination inside it would be part of the source: both are refused
    // before anything is touched, with the system's answer to a move into itself (EINVAL).
    if (liesInsideDirectory(to, from)) {
        m_lastError = errnoToFileError(EINVAL);
        return false;
    }
    // An existing destination that is kept fails as one that cannot be deleted.
    if (!clearDestination(to, replace)) {
        m_lastError = fileerror::kCannotDelete;
        return false;
    }
    createParentDirectory(to);
    if (!isMove && !platform::isReadable(from)) {
        m_lastError = fileerror::kAccessDenied;
        return false;
    }
    const int error = isMove ? platform::moveItem(from, to) : platform::copyTree(from, to);
    return error == 0 || failWith(error);
}

std::unique_ptr<IFileIterator> OSXFileManager::openVolumes(DirectoryEntry& first)
{
    first = {true, "/"};
    return std::make_unique<TrivialVolumeIterator>();
}

bool OSXFileManager::getSpaceAvailable(const std::string& path, double& free)
{
    double total = 0;
    return getVolumeSpace(path, free, total);
}

uint32_t OSXFileManager::getCreatorCode(const std::string&)
{
    m_lastError = fileerror::kDoesNotExist;
    return 0;
}

bool OSXFileManager::createUniqueFile(const std::string& directory, std::string& path)
{
    return createUniqueName(directory, path, false);
}

bool OSXFileManager::createUniqueDirectory(const std::string& directory, std::string& path)
{
    return createUniqueName(directory, path, true);
}

bool OSXFileManager::createUniqueName(const std::string& directory, std::string& path, bool makeDirectory)
{
    for (uint64_t n = 0;; ++n) {
        path = join(directory, kUniquePrefix + std::to_string(n));
        if (!exists(path) && !isSymbolicLink(path))
            break;
    }
    if (makeDirectory)
        return createDirectory(path);
    if (platform::makeEmptyFile(path) != 0) {
        m_lastError = fileerror::kIOError;
        return false;
    }
    return true;
}

bool OSXFileManager::convertToPosixPath(const std::string& in, std::string& out)
{
    const size_t slash = in.find('/');
    const size_t colon = in.find(':');
    const bool hfs = slash == std::string::npos || (colon != std::string::npos && colon < slash);
    if (!hfs) {
        out = in;
        return true;
    }
    if (in.empty())
        return false;
    // The volume's name leads an HFS path; on this system the one volume is the root. A
    // '/' inside an HFS name is a ':' in its POSIX form.
    std::string posix;
    posix.reserve(in.size() + 1);
    posix.push_back('/');
    for (const char c : in)
        posix.push_back(c == ':' ? '/' : c == '/' ? ':' : c);
    out = composed(posix);
    return true;
}

bool OSXFileManager::convertPath(const char* path, std::string& utf8) const
{
    return path && convertToPosixPath(path, utf8);
}

std::string OSXFileManager::getBundlePath()
{
    return platform::Bundle::main().bundlePath();
}

// ---- The Linux manager.

bool CTFileManager::getUserDataDirectory(std::string& path)
{
    return getDocumentsDirectory(path);
}

bool CTFileManager::getAppStorageDirectory(std::string& path)
{
    std::string temporary;
    if (!getTempDirectory(temporary))
        return false;
    path = join(join(temporary, ".quenby"), "Vello_Player");
    return true;
}

bool CTFileManager::isHidden(const std::string& path)
{
    if (!exists(path)) {
        setLastError(fileerror::kDoesNotExist);
        return false;
    }
    return platform::lastComponent(path).starts_with('.');
}

bool CTFileManager::getApplicationSupportDirectory(std::string& path)
{
    const std::string directory = platform::expandTilde(platform::applicationSupportDirectory());
    if (directory.empty())
        return false;
    path = composed(directory);
    return true;
}

bool CTFileManager::moveToTrash(const std::string& path)
{
    if (!exists(path) && !isSymbolicLink(path)) {
        setLastError(fileerror::kDoesNotExist);
        return false;
    }
    // There is no trash: the item goes.
    return clearDestination(path, true);
}

bool CTFileManager::canonicalizeStep(std::string& path)
{
    if (isSymbolicLink(path)) {
        std::string target;
        if (!readSymbolicLink(path, target))
            return false;
        path = composed(target.starts_with('/') ? target : join(parentOf(path), target));
        return true;
    }
    std::string current;
    for (const std::string& component : components(standardized(path))) {
        std::string next = current.empty() ? component : join(current, component);
        if (!attributes(next, false)) {
            const std::string parent = current.empty() ? "." : current;
            const std::optional<std::vector<std::string>> names = platform::directoryNames(parent);
            const std::string* match = nullptr;
            for (size_t i = 0; names && i < names->size() && !match; ++i) {
                if (equalsIgnoringCase((*names)[i], component))
                    match = &(*names)[i];
            }
            if (!match)
                return false;
            next = current.empty() ? *match : join(current, *match);
        }
        current = std::move(next);
    }
    path = composed(current);
    return true;
}

bool CTFileManager::createTempFilePath(std::string& path)
{
    const std::optional<std::string> made = platform::makeTemporaryFile(kTempFilePattern);
    if (!made)
        return false;
    path = *made;
    return true;
}

bool CTFileManager::getTempDirectory(std::string& path)
{
    path = platform::temporaryDirectory();
    return true;
}

} // namespace vello
