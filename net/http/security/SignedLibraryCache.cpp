#include "net/http/security/SignedLibraryCache.h"

#include "net/http/Sha256.h"
#include "net/http/security/SecurityHost.h"

#include "memory/Random.h"
#include "platform/Clock.h"
#include "platform/Directory.h"
#include "platform/FileData.h"
#include "platform/HexDigits.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

namespace vello {

namespace {

constexpr size_t kNameLength = 40;
constexpr size_t kDigestTextLength = 64;
// NAME and a four-character extension.
constexpr size_t kEntryNameLength = kNameLength + 4;
constexpr size_t kFolderNameLength = 8;
constexpr int64_t kBytesPerMegabyte = 1024 * 1024;
constexpr int64_t kBytesPerKilobyte = 1024;
constexpr const char* kCacheSizeSetting = "secureCrossDomainCacheSize";
// A record's time is read as 64-bit digits into a double; written back within what
// 64 bits hold, whatever a damaged record claimed.
constexpr double kTimeBound = 9.2e18;

std::string hexText(const uint8_t* bytes, size_t count)
{
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text += platform::hexDigitUpper(bytes[i] >> 4);
        text += platform::hexDigitUpper(bytes[i]);
    }
    return text;
}

// At most `bound` bytes of the file; none when it cannot be opened.
std::optional<std::string> readBounded(const std::string& path, size_t bound)
{
    platform::InputFile file;
    if (!file.open(path))
        return std::nullopt;
    std::string bytes(bound, '\0');
    size_t filled = 0;
    while (filled < bound) {
        const int64_t got = file.read(reinterpret_cast<uint8_t*>(bytes.data()) + filled, bound - filled);
        if (got <= 0)
            break;
        filled += size_t(got);
    }
    bytes.resize(filled);
    return bytes;
}

bool writeFile(const std::string& path, std::string_view bytes)
{
    platform::OutputFile file;
    return file.open(path, platform::OutputFile::Mode::Truncate) && file.write(bytes);
}

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The plain files of the folder (links, folders and anything else passed over).
std::vector<std::string> plainFiles(const std::string& folder)
{
    std::vector<std::string> names;
    if (const auto entries = platform::listDirectory(folder)) {
        for (const platform::DirectoryEntry& entry : *entries) {
            if (entry.kind == platform::DirectoryEntry::Kind::File)
                names.push_back(entry.name);
        }
    }
    return names;
}

// A record names its library by 40 hex digits; anything else (a slash, a dot) would
// reach outside the folder, so eviction removes nothing by it.
bool isEntryName(std::string_view name)
{
    return name.size() == kNameLength &&
           std::all_of(name.begin(), name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The library's size in whole blocks plus the block of its record.
int64_t entrySize(int64_t librarySize)
{
    return (librarySize / SignedLibraryCache::kBlockSize + 2) * SignedLibraryCache::kBlockSize;
}

} // namespace

SignedLibraryCache::SignedLibraryCache(SecurityHost& host)
    : m_host(host)
{
}

bool SignedLibraryCache::open(const char* folderName)
{
    m_dir.clear();
    m_sizeFile.clear();
    m_limitOverride = -1;
    std::string storage;
    if (!m_host.applicationStorageDirectory(storage) || storage.empty())
        return false;
    const std::string folder = storage + "/" + folderName;
    if (!platform::createDirectory(storage) || !platform::createDirectory(folder))
        return false;
    std::string chosen;
    if (const auto entries = platform::listDirectory(folder)) {
        for (const platform::DirectoryEntry& entry : *entries) {
            if (entry.kind == platform::DirectoryEntry::Kind::Directory && entry.name.size() == kFolderNameLength) {
                chosen = entry.name;
                break;
            }
        }
    }
    if (chosen.empty()) {
        std::array<uint8_t, kFolderNameLength> random{};
        Gelmo::gatherRandomSeedBytes(random);
        for (const uint8_t byte : random)
            chosen += kFolderAlphabet[byte & 0x1F];
        if (!platform::createDirectory(folder + "/" + chosen))
            return false;
    }
    m_dir = folder + "/" + chosen + "/";
    m_sizeFile = m_dir + kSizeFileName;
    return true;
}

bool SignedLibraryCache::openOnce(const char* folderName)
{
    if (!std::exchange(m_openTried, true))
        open(folderName);
    return isUsable();
}

int64_t SignedLibraryCache::getLimit()
{
    if (m_host.isLocalFileReadDisabledFor(nullptr))
        return 0;
    if (m_limitOverride >= 0)
        return m_limitOverride;
    const int32_t administrator = m_host.administratorCacheSize();
    if (administrator >= 0)
        return int64_t(administrator) * kBytesPerMegabyte;
    const int32_t setting = m_host.playerSettingInt(kCacheSizeSetting);
    return setting == -1 ? kDefaultLimit : int64_t(setting) * kBytesPerKilobyte;
}

std::string SignedLibraryCache::lookup(const std::array<uint8_t, 32>& libraryDigest, std::string_view urlText)
{
    m_limit = getLimit();
    if (m_limit == 0 || !isUsable())
        return {};
    const std::string name = hexText(libraryDigest.data(), kNameLength / 2);
    const std::string library = pathOf(name + ".swz");
    if (!platform::isRegularFile(library))
        return {};
    uint8_t urlDigest[32];
    sha256Digest(reinterpret_cast<const uint8_t*>(urlText.data()), urlText.size(), urlDigest);
    // The digest's text reads as empty when its first byte is 0, as the records have it.
    const std::string urlDigestText = urlDigest[0] == 0 ? std::string() : hexText(urlDigest, sizeof urlDigest);
    updateRecord(name, hexText(libraryDigest.data(), libraryDigest.size()), urlDigestText);
    return library;
}

void SignedLibraryCache::updateRecord(const std::string& name, const std::string& libraryDigest,
                                      const std::string& urlDigest)
{
    const std::string path = pathOf(name + ".heu");
    Record old;
    if (const auto bytes = readBounded(path, kRecordBound))
        old = parseRecord(*bytes);
    Record record;
    record.shared = old.shared || (old.urlDigest.size() == kDigestTextLength &&
                                   urlDigest.size() == kDigestTextLength && old.urlDigest != urlDigest);
    record.lastUse = double(platform::processClock().wallClockMicroseconds() / 1000);
    record.useCount = old.useCount < std::numeric_limits<int32_t>::max() ? old.useCount + 1 : old.useCount;
    record.libraryDigest = libraryDigest;
    if (urlDigest.size() == kDigestTextLength)
        record.urlDigest = urlDigest;
    writeFile(path, formatRecord(record));
}

SignedLibraryCache::Record SignedLibraryCache::parseRecord(std::string_view bytes)
{
    std::string_view fields[5];
    size_t count = 0;
    while (count < 5 && !bytes.empty()) {
        const size_t end = bytes.find('\0');
        fields[count++] = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    }
    Record record;
    record.shared = parseSize(fields[0]) == 1;
    record.lastUse = double(parseSize(fields[1]));
    record.useCount = int32_t(parseSize(fields[2]));
    record.libraryDigest = std::string(fields[3]);
    record.urlDigest = std::string(fields[4]);
    return record;
}

int64_t SignedLibraryCache::parseSize(std::string_view bytes)
{
    int64_t value = 0;
    const char* const end = bytes.data() + bytes.size();
    const auto [stop, error] = std::from_chars(bytes.data(), end, value);
    (void)stop;
    return error == std::errc() ? value : 0;
}

std::string SignedLibraryCache::formatRecord(const Record& record)
{
    std::string text;
    for (const std::string& field :
         {std::string(record.shared ? "1" : "0"), std::to_string(int64_t(std::clamp(record.lastUse, -kTimeBound, kTimeBound))),
          std::to_string(record.useCount), record.libraryDigest}) {
        text += field;
        text += '\0';
    }
    if (!record.urlDigest.empty()) {
        text += record.urlDigest;
        text += '\0';
    }
    return text;
}

int64_t SignedLibraryCache::addToTotalSize(int64_t delta)
{
    int64_t total = 0;
    if (const auto bytes = readBounded(m_sizeFile, kSizeUpdateBound))
        total = parseSize(*bytes);
    total += delta;
    writeFile(m_sizeFile, std::to_string(total));
    return total;
}

int64_t SignedLibraryCache::getTotalSize()
{
    if (!isUsable())
        return 0;
    if (const auto bytes = readBounded(m_sizeFile, kSizeReadBound))
        return parseSize(*bytes);
    int64_t total = 0;
    for (const std::string& name : plainFiles(m_dir)) {
        if (endsWith(name, ".swz"))
            total += entrySize(std::max<int64_t>(platform::regularFileSize(pathOf(name)), 0));
    }
    return addToTotalSize(total);
}

std::vector<SignedLibraryCache::IndexEntry> SignedLibraryCache::readIndex(bool includeShared) const
{
    std::vector<IndexEntry> index(1);
    for (const std::string& name : plainFiles(m_dir)) {
        if (!endsWith(name, ".heu"))
            continue;
        const auto bytes = readBounded(pathOf(name), kRecordBound);
        if (!bytes)
            continue;
        const Record record = parseRecord(*bytes);
        if (record.shared && !includeShared)
            continue;
        index.push_back({record.lastUse, record.useCount, record.libraryDigest.substr(0, kNameLength)});
    }
    return index;
}

int64_t SignedLibraryCache::evict(bool includeShared, int64_t total)
{
    std::vector<IndexEntry> index = readIndex(includeShared);
    if (index.size() >= 2) {
        int64_t toFree = total - int64_t(0.6 * double(m_limit));
        std::sort(index.begin() + 1, index.end(),
                  [](const IndexEntry& a, const IndexEntry& b) { return a.lastUse < b.lastUse; });
        for (size_t i = 1; i < index.size() && toFree > 0; ++i) {
            const std::string& name = index[i].name;
            if (!isEntryName(name))
                continue;
            const std::string library = pathOf(name + ".swz");
            const int64_t size = platform::regularFileSize(library);
            if (size >= 0 && platform::removeFile(library))
                toFree -= (size / kBlockSize + 1) * kBlockSize;
            if (platform::removeFile(pathOf(name + ".heu")))
                toFree -= kBlockSize;
        }
    }
    platform::removeFile(m_sizeFile);
    return getTotalSize();
}

int64_t SignedLibraryCache::removeForeignFiles()
{
    for (const std::string& name : plainFiles(m_dir)) {
        if (name.size() != kEntryNameLength)
            platform::removeFile(pathOf(name));
    }
    platform::removeFile(m_sizeFile);
    return getTotalSize();
}

int64_t SignedLibraryCache::enforceLimit()
{
    if (!isUsable())
        return 0;
    m_limit = getLimit();
    int64_t total = getTotalSize();
    if (total <= m_limit)
        return total;
    total = evict(false, total);
    if (total <= m_limit)
        return total;
    total = removeForeignFiles();
    if (total <= m_limit)
        return total;
    return evict(true, total);
}

} // namespace vello
