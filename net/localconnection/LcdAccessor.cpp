#include "net/localconnection/LcdAccessor.h"
#include "net/localconnection/OsXLocalConnectionManager.h"

#include "memory/RuntimeClocks.h"
#include "platform/Assert.h"
#include "platform/SharedSegment.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vello {

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(const char* a, size_t aLength, const char* b)
{
    const size_t bLength = std::strlen(b);
    if (aLength != bLength)
        return false;
    for (size_t i = 0; i < aLength; ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

bool isSuffixString(const char* s, size_t length)
{
    return length >= 2 && s[0] == ':' && s[1] == ':';
}

} // namespace

bool lcdEntryInvisible(int caller, char sandboxChar)
{
    const int k = sandboxChar - '1';
    if (caller == int(LcdSandbox::LocalWithFile))
        return k == int(LcdSandbox::Remote) || k == int(LcdSandbox::LocalWithNetwork);
    if (caller == int(LcdSandbox::Remote) || caller == int(LcdSandbox::LocalWithNetwork))
        return k == int(LcdSandbox::LocalWithFile);
    return false;
}

void CoreLcdAccessor::attach(uint8_t* memory, bool initialise)
{
    m_memory = memory;
    if (!initialise || !memory)
        return;
    setWord(LcdLayout::kMarker, 1);
    setWord(LcdLayout::kSecondWord, 1);
    m_memory[LcdLayout::kTable] = 0;
    setWord(LcdLayout::kLength, 0);
    setWord(LcdLayout::kTimeStamp, 0);
}

bool CoreLcdAccessor::isValid() const
{
    return m_memory && word(LcdLayout::kMarker) == 1;
}

uint32_t CoreLcdAccessor::word(size_t offset) const
{
    uint32_t value;
    std::memcpy(&value, m_memory + offset, sizeof value);
    return value;
}

void CoreLcdAccessor::setWord(size_t offset, uint32_t value)
{
    std::memcpy(m_memory + offset, &value, sizeof value);
}

const char* CoreLcdAccessor::tableString(size_t offset) const
{
    return reinterpret_cast<const char*>(m_memory + LcdLayout::kTable + offset);
}

// A string that runs to the segment's end without its zero ends there.
size_t CoreLcdAccessor::stringLength(size_t offset) const
{
    if (offset >= LcdLayout::kTableSize)
        return 0;
    return strnlen(tableString(offset), LcdLayout::kTableSize - offset);
}

CoreLcdAccessor::Found CoreLcdAccessor::find(const char* name, int sandbox) const
{
    size_t offset = 0;
    while (offset < LcdLayout::kTableSize) {
        const size_t length = stringLength(offset);
        if (length == 0)
            return {offset, false, true};
        if (equalIgnoringCase(tableString(offset), length, name)) {
            const size_t versionAt = offset + length + 1;
            const size_t versionLength = stringLength(versionAt);
            const size_t sandboxAt = versionAt + versionLength + 1;
            const size_t sandboxLength = stringLength(sandboxAt);
            const bool bothSuffixes = isSuffixString(tableString(versionAt), versionLength)
                && isSuffixString(tableString(sandboxAt), sandboxLength);
            if (!bothSuffixes || sandboxLength < 3 || !lcdEntryInvisible(sandbox, tableString(sandboxAt)[2]))
                return {offset, true, false};
        }
        offset += length + 1;
    }
    return {LcdLayout::kTableSize, false, false};
}

int CoreLcdAccessor::getListenerVersion(const char* name, int sandbox)
{
    const Found entry = find(name, sandbox);
    if (!entry.found)
        return 0;
    const size_t versionAt = entry.offset + stringLength(entry.offset) + 1;
    const size_t versionLength = stringLength(versionAt);
    if (!isSuffixString(tableString(versionAt), versionLength))
        return 1;
    return versionLength >= 3 ? tableString(versionAt)[2] - '0' : -'0';
}

std::vector<const char*> CoreLcdAccessor::listListeners(const char* prefix, const char* suffix)
{
    std::vector<const char*> names;
    const size_t prefixLength = prefix ? std::strlen(prefix) : 0;
    const size_t suffixLength = suffix ? std::strlen(suffix) : 0;
    size_t offset = 0;
    while (offset < LcdLayout::kTableSize) {
        const size_t length = stringLength(offset);
        if (length == 0)
            break;
        const char* const s = tableString(offset);
        // A string cut by the segment's end is no name a caller could read.
        const bool terminated = offset + length < LcdLayout::kTableSize;
        const bool isName = terminated && s[0] != ':' && (length < 2 || s[1] != ':');
        const bool prefixMatches = !prefix
            || (length >= prefixLength && equalIgnoringCase(s, prefixLength, prefix));
        const bool suffixMatches = !suffix
            || (length >= suffixLength && equalIgnoringCase(s + length - suffixLength, suffixLength, suffix));
        if (isName && prefixMatches && suffixMatches)
            names.push_back(s);
        offset += length + 1;
    }
    return names;
}

bool CoreLcdAccessor::removeListener(const char* name, int sandbox)
{
    const Found entry = find(name, sandbox);
    if (!entry.found)
        return false;
    size_t end = entry.offset + stringLength(entry.offset) + 1;
    for (int i = 0; i < 2 && end < LcdLayout::kTableSize; ++i) {
        const size_t length = stringLength(end);
        if (!isSuffixString(tableString(end), length))
            break;
        end += length + 1;
    }
    end = std::min(end, LcdLayout::kTableSize);
    // The rest of the table, its closing zero included (or up to the segment's end).
    size_t tableEnd = end;
    while (tableEnd < LcdLayout::kTableSize) {
        const size_t length = stringLength(tableEnd);
        tableEnd = std::min(tableEnd + length + 1, LcdLayout::kTableSize);
        if (length == 0)
            break;
    }
    uint8_t* const table = m_memory + LcdLayout::kTable;
    std::memmove(table + entry.offset, table + end, tableEnd - end);
    if (tableEnd == LcdLayout::kTableSize && entry.offset + (tableEnd - end) < LcdLayout::kTableSize)
        table[entry.offset + (tableEnd - end)] = 0;
    return true;
}

bool CoreLcdAccessor::addListener(const char* name, int sandbox, int sandboxType, char versionChar)
{
    const Found end = find(name, sandbox);
    if (!end.closed)
        return false;
    const size_t nameLength = std::strlen(name);
    if (end.offset + nameLength + 10 > LcdLayout::kTableSize)
        return false;
    uint8_t* at = m_memory + LcdLayout::kTable + end.offset;
    std::memcpy(at, name, nameLength);
    at += nameLength;
    const uint8_t suffixes[] = {0, ':', ':', uint8_t(versionChar), 0, ':', ':', uint8_t('1' + sandboxType), 0, 0};
    std::memcpy(at, suffixes, sizeof suffixes);
    return true;
}

size_t CoreLcdAccessor::readableLength() const
{
    const int32_t length = int32_t(word(LcdLayout::kLength));
    // A foreign writer's length beyond the body makes the slot unreadable until it is stale.
    return length > 0 && size_t(length) <= LcdLayout::kBodySize ? size_t(length) : 0;
}

bool CoreLcdAccessor::getMessageTarget(char* buffer, size_t size)
{
    const size_t length = readableLength();
    if (length <= 1)
        return false;
    const uint8_t* const body = m_memory + LcdLayout::kBody;
    uint64_t header;
    uint64_t stringLength;
    if (body[0] == 0x02) {
        header = 3;
        stringLength = length >= 3 ? (uint64_t(body[1]) << 8) | body[2] : ~uint64_t(0) >> 1;
    } else if (body[0] == 0x0C) {
        header = 5;
        stringLength = length >= 5
            ? (uint64_t(body[1]) << 24) | (uint64_t(body[2]) << 16) | (uint64_t(body[3]) << 8) | body[4]
            : ~uint64_t(0) >> 1;
    } else {
        return false;
    }
    if (uint64_t(length) < header + stringLength || stringLength + 1 > size)
        return false;
    std::memcpy(buffer, body + header, size_t(stringLength));
    buffer[stringLength] = 0;
    return true;
}

LcdPostResult CoreLcdAccessor::postMessage(const uint8_t* body, size_t length, int senderSwfVersion,
                                           int expectedVersion, int senderSandbox)
{
    TARMO_ASSERT(length <= LcdLayout::kBodySize);
    if (word(LcdLayout::kLength) != 0)
        return LcdPostResult::Busy;
    setWord(LcdLayout::kTimeStamp, currentTick());
    setWord(LcdLayout::kLength, uint32_t(length));
    std::memcpy(m_memory + LcdLayout::kBody, body, length);

    char target[1024];
    if (!getMessageTarget(target, sizeof target))
        return LcdPostResult::Status;
    const int version = getListenerVersion(target, senderSandbox);
    if (version == 0) {
        clearMessage();
        return LcdPostResult::Error;
    }
    if (senderSwfVersion <= 8 || version == expectedVersion)
        return LcdPostResult::Status;
    if (senderSwfVersion > 10)
        clearMessage();
    return LcdPostResult::Error;
}

bool CoreLcdAccessor::clearMessage()
{
    setWord(LcdLayout::kTimeStamp, 0);
    setWord(LcdLayout::kLength, 0);
    return true;
}

bool CoreLcdAccessor::expireStaleMessage()
{
    if (word(LcdLayout::kLength) == 0)
        return false;
    const int32_t age = int32_t(currentTick() - word(LcdLayout::kTimeStamp));
    if (age <= int32_t(staleTickLimit()))
        return false;
    char target[1024];
    if (getMessageTarget(target, sizeof target)) {
        // Nobody took it: the receiver is gone, and so are all its entries.
        while (removeListener(target, int(LcdSandbox::LocalTrusted))) {
        }
    }
    return clearMessage();
}

bool CoreLcdAccessor::peekMessage(const uint8_t*& body, size_t& length)
{
    length = readableLength();
    body = length ? m_memory + LcdLayout::kBody : nullptr;
    return length != 0;
}

// ---- names of the mailboxes

uint32_t lcdUserHash(uint32_t h)
{
    h += ~(h << 15);
    h ^= h >> 10;
    h += h << 3;
    h ^= h >> 6;
    h += (h << 2) + (h << 14);
    h ^= h >> 16;
    return h;
}

LcdMailboxName lcdPerUserMailbox(uint32_t hash)
{
    if (hash == 0)
        hash = 1;
    char name[20];
    std::snprintf(name, sizeof name, "%u", hash);
    return {int32_t(hash), name};
}

LcdMailboxName lcdSharedMailbox()
{
    return {int32_t(0x77385C17), "BrakemoorSemaphoreDig"};
}

namespace {
LcdMailboxSetting g_setting;
bool g_hasSetting = false;
} // namespace

void setLcdMailboxSetting(const LcdMailboxSetting* setting)
{
    g_hasSetting = setting != nullptr;
    g_setting = setting ? *setting : LcdMailboxSetting {};
}

LcdMailboxName lcdMailboxName(bool perUser)
{
    if (g_hasSetting) {
        const LcdMailboxName& named = perUser ? g_setting.perUser : g_setting.shared;
        if (!named.semaphore.empty())
            return named;
    }
    return perUser ? lcdPerUserMailbox(lcdUserHash(platform::currentUserId())) : lcdSharedMailbox();
}

// ---- the segment calls

namespace {

constexpr int kNoSegment = -1;

unsigned segmentMode(bool perUser)
{
    return perUser ? 0600 : 0666;
}

bool sharedSegmentCreate(int& id, int32_t key, size_t size, bool perUser, bool& existed)
{
    const int got = platform::sharedSegmentGet(key, size, true, segmentMode(perUser));
    if (got == -1)
        return false;
    uint32_t count = 0;
    existed = platform::sharedSegmentAttachCount(got, count) && count != 0;
    id = got;
    return true;
}

uint8_t* sharedSegmentOpen(const int& id)
{
    return static_cast<uint8_t*>(platform::sharedSegmentAttach(id));
}

void sharedSegmentRemoveIfDetached(int& id)
{
    uint32_t count = 0;
    if (id != kNoSegment && platform::sharedSegmentAttachCount(id, count) && count == 0) {
        platform::sharedSegmentRemove(id);
        id = kNoSegment;
    }
}

thread_local int t_sharedDepth = 0;
thread_local int t_perUserDepth = 0;

} // namespace

int& OsXLocalConnectionManager::depth()
{
    return m_perUser ? t_perUserDepth : t_sharedDepth;
}

OsXLocalConnectionManager::OsXLocalConnectionManager(LocalConnectionHost& host, bool perUser)
    : LocalConnectionManager(host)
    , m_segmentId(std::make_unique<int>(kNoSegment))
    , m_perUser(perUser)
{
    open();
}

OsXLocalConnectionManager::OsXLocalConnectionManager(std::unique_ptr<LocalConnectionHost> host, bool perUser)
    : LocalConnectionManager(std::move(host))
    , m_segmentId(std::make_unique<int>(kNoSegment))
    , m_perUser(perUser)
{
    open();
}

void OsXLocalConnectionManager::open()
{
    const bool perUser = m_perUser;
    depth() = 0;
    const LcdMailboxName name = lcdMailboxName(perUser);
    auto semaphore = std::make_unique<platform::NamedSemaphore>();
    if (!semaphore->open(name.semaphore, segmentMode(perUser), 1))
        return;
    m_semaphore = std::move(semaphore);
    bool gotSegment = false;
    if (m_semaphore->wait(kLockWaitMilliseconds)) {
        bool existed = false;
        gotSegment = sharedSegmentCreate(*m_segmentId, name.key, LcdLayout::kSegmentSize, perUser, existed);
        if (gotSegment) {
            if (uint8_t* const address = sharedSegmentOpen(*m_segmentId)) {
                m_segmentAddress = address;
                attach(address, !existed);
                if (!isValid()) {
                    platform::sharedSegmentDetach(address);
                    attach(nullptr, false);
                    m_segmentAddress = nullptr;
                }
            }
        }
        m_semaphore->post();
    }
    if (!m_segmentAddress) {
        if (gotSegment)
            sharedSegmentRemoveIfDetached(*m_segmentId);
        m_semaphore.reset();
    }
}

OsXLocalConnectionManager::~OsXLocalConnectionManager()
{
    // The entries go while the mailbox is still there.
    removeAllConnections();
    if (!m_segmentId)
        return;
    if (m_segmentAddress)
        platform::sharedSegmentDetach(m_segmentAddress);
    m_segmentAddress = nullptr;
    attach(nullptr, false);
    sharedSegmentRemoveIfDetached(*m_segmentId);
    m_semaphore.reset();
    m_segmentId.reset();
}

int OsXLocalConnectionManager::lock()
{
    if (!m_segmentAddress || !m_segmentId)
        return 0;
    int& held = depth();
    if (held > 0)
        return ++held;
    if (!m_semaphore || !m_semaphore->wait(kLockWaitMilliseconds)) {
        held = 0;
        return 0;
    }
    m_lockTick = Gelmo::platformTickCount();
    held = 1;
    return 1;
}

void OsXLocalConnectionManager::unlock()
{
    if (!m_segmentId)
        return;
    int& held = depth();
    if (held > 1) {
        --held;
        return;
    }
    // Only a hold of this thread is given back: a post without one would let two
    // players into the mailbox at once.
    if (held == 1 && m_semaphore)
        m_semaphore->post();
    held = 0;
}

} // namespace vello
