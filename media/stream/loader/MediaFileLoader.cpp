#include "media/stream/loader/MediaFileLoader.h"

#include "memory/SystemAlloc.h"
#include "platform/Thread.h"
#include "storage/files/FileManager.h"

#include <cstring>
#include <new>

namespace media {

namespace {

constexpr uint32_t kTagHeaderBytes = 11;

uint32_t bigEndian24(const uint8_t* at)
{
    return uint32_t(at[0]) << 16 | uint32_t(at[1]) << 8 | at[2];
}

// A message whose header is the FLV tag header `header` (type, size, time, stream id).
QKMessage* messageForTagHeader(const uint8_t* header)
{
    const uint32_t size = bigEndian24(header + 1);
    QKMessage* const message = newQKMessage(size);
    if (message->payloadLength() != size) {
        releaseQKMessage(message);
        return nullptr;
    }
    message->setType(header[0]);
    message->setDataSize(size);
    message->setTimestamp(bigEndian24(header + 4) | uint32_t(header[7]) << 24);
    message->setStreamId(bigEndian24(header + 8));
    return message;
}

// A message of `type` whose payload is `prefix` and then `size` bytes still to be read.
QKMessage* prefixedMessage(uint8_t type, const uint8_t* prefix, uint32_t prefixLength, uint32_t size, int32_t time)
{
    if (size > QKMessage::kMaxDataSize - prefixLength)
        return nullptr;
    const uint32_t total = prefixLength + size;
    QKMessage* const message = newQKMessage(total);
    if (message->payloadLength() != total) {
        releaseQKMessage(message);
        return nullptr;
    }
    message->setType(type);
    message->setDataSize(total);
    message->setTimestamp(uint32_t(time));
    message->setStreamId(0);
    if (prefixLength)
        std::memcpy(message->payload(), prefix, prefixLength);
    return message;
}

template <typename Entry>
int findIndexEntry(const Entry* entries, int lo, int hi, int32_t time)
{
    if (lo == 0 && hi > 0 && entries[0].time >= time)
        return 0;
    for (;;) {
        const int mid = (lo + hi) / 2;
        if (mid == lo)
            return mid;
        if (entries[mid].time > time)
            hi = mid;
        else
            lo = mid;
    }
}

} // namespace

int findFlvIndexEntry(const FlvIndexEntry* entries, int lo, int hi, int32_t time)
{
    return findIndexEntry(entries, lo, hi, time);
}

int findMp4IndexEntry(const Mp4IndexEntry* entries, int lo, int hi, int32_t time)
{
    return findIndexEntry(entries, lo, hi, time);
}

uint32_t readUIntBE(BaseIO* source, int n, bool* error)
{
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t byte = 0;
        uint32_t got = 0;
        if (!source->read(&byte, 1, &got) || got != 1) {
            *error = true;
            return 0;
        }
        value = value << 8 | byte;
    }
    return value;
}

void readFully(BaseIO* source, void* destination, uint32_t n, bool* error)
{
    if (n == 0)
        return;
    uint32_t got = 0;
    if (!source->read(destination, n, &got) || got != n)
        *error = true;
}

MediaFileLoader::MediaFileLoader(int32_t swfVersion, bool useAmf3)
    : m_swfVersion(swfVersion)
    , m_useAmf3(useAmf3)
{
    for (int32_t& pending : m_pendingEntries)
        pending = -1;
}

MediaFileLoader::~MediaFileLoader()
{
    freeConfigList();
    clearMessages();
    freePendingChunks();
    releaseFileState();
}

// ---- The ring.

void MediaFileLoader::clearMessages()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    for (QKMessage*& message : m_ring) {
        releaseQKMessage(message);
        message = nullptr;
    }
    m_ringTail = 0;
    m_ringHead = 0;
}

QKMessage* MediaFileLoader::popMessage()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (m_ringHead == m_ringTail)
        return nullptr;
    QKMessage* const message = m_ring[m_ringHead];
    m_ring[m_ringHead] = nullptr;
    m_ringHead = (m_ringHead + 1) % kRingSize;
    return message;
}

uint32_t MediaFileLoader::freeSlots() const
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (m_ringTail >= m_ringHead)
        return kRingSize - (m_ringTail - m_ringHead);
    return m_ringHead - m_ringTail;
}

bool MediaFileLoader::hasMessages() const
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_ringHead != m_ringTail;
}

bool MediaFileLoader::putMessage(QKMessage* message)
{
    if (!message)
        return false;
    Gelmo::CriticalSectionGuard guard(m_lock);
    // One slot always stays empty: a full ring would read as an empty one.
    if (freeSlots() <= 1) {
        releaseQKMessage(message);
        return false;
    }
    m_ring[m_ringTail] = message;
    m_ringTail = (m_ringTail + 1) % kRingSize;
    return true;
}

void MediaFileLoader::putMessages(std::vector<QKMessage*>& staged)
{
    for (QKMessage* message : staged)
        putMessage(message);
    staged.clear();
}

// ---- Requests.

void MediaFileLoader::requestSeek(int32_t timeMs)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    clearMessages();
    m_seekTime = timeMs < 0 ? 0 : timeMs;
    m_requestFlags |= FlagSeek;
}

uint32_t MediaFileLoader::requestFlags()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return m_requestFlags;
}

uint32_t MediaFileLoader::takeFlags(uint32_t bits)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    const uint32_t taken = m_requestFlags & bits;
    m_requestFlags &= ~bits;
    return taken;
}

void MediaFileLoader::setFlags(uint32_t bits)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_requestFlags |= bits;
}

// ---- The byte source.

void MediaFileLoader::adoptSource(BaseIO* source, int64_t totalSize, bool complete)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    delete m_source;
    m_source = source;
    m_queueChunks = false;
    int64_t size = 0;
    if (source) {
        source->lock(false);
        if (!source->size(&size))
            size = 0;
        source->unlock(false);
    }
    m_available = size;
    m_totalSize = totalSize;
    m_complete = complete;
}

void MediaFileLoader::setUrl(const vello::UrlResolution& url)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    m_url = url;
}

bool MediaFileLoader::atEnd()
{
    int64_t position = 0;
    if (!m_source || !m_source->tell(&position))
        return true;
    const int64_t total = m_totalSize.load();
    return total > 0 && position >= total;
}

uint32_t MediaFileLoader::pendingBytes() const
{
    uint64_t sum = 0;
    for (const PendingChunk* chunk = m_pendingHead; chunk; chunk = chunk->next)
        sum += chunk->length;
    return sum > 0xFFFF'FFFFu ? 0xFFFF'FFFFu : uint32_t(sum);
}

bool MediaFileLoader::drainPending(bool keepLock)
{
    if (!m_source || !m_source->isOpen())
        return m_pendingHead != nullptr;
    uint32_t budget = freeSlots();
    if (budget == 0)
        budget = 1;
    while (m_pendingHead && budget-- > 0) {
        PendingChunk* const chunk = m_pendingHead;
        m_pendingHead = chunk->next;
        if (!m_pendingHead)
            m_pendingTail = nullptr;
        if (!m_shuttingDown) {
            BaseIO* const source = m_source;
            if (!keepLock)
                m_lock.leave();
            bool setEnd = false;
            source->lock(false);
            if (chunk->data) {
                if (source->seekTo(0, SeekEnd))
                    source->write(chunk->data, chunk->length);
                int64_t size = 0;
                if (source->size(&size))
                    m_available = size;
            } else {
                m_complete = true;
                const int64_t before = m_totalSize.load();
                int64_t size = 0;
                if (source->size(&size))
                    m_totalSize = size;
                // The reader waits at the end when its next read starts there; the
                // writer's own position is always at the end.
                const int64_t reading = source->savedPosition();
                setEnd = m_totalSize.load() != before && reading >= 0 && reading >= m_totalSize.load();
            }
            source->unlock(false);
            if (!keepLock)
                m_lock.enter();
            if (setEnd)
                m_requestFlags |= FlagEnd;
        }
        Gelmo::systemFree(chunk->data);
        delete chunk;
    }
    return m_pendingHead != nullptr;
}

void MediaFileLoader::freePendingChunks()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    while (PendingChunk* chunk = m_pendingHead) {
        m_pendingHead = chunk->next;
        Gelmo::systemFree(chunk->data);
        delete chunk;
    }
    m_pendingTail = nullptr;
}

void MediaFileLoader::freeConfigList()
{
    while (ConfigNode* node = m_configList) {
        m_configList = node->next;
        delete node;
    }
    m_configScanned = 0;
}

void MediaFileLoader::sleepBriefly()
{
    platform::sleepMilliseconds(50);
}

bool MediaFileLoader::shouldStopWaiting()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    return (m_requestFlags & FlagQuit) != 0;
}

// ---- Per-file state.

void MediaFileLoader::freeIndex()
{
    m_flvIndex.reset();
    m_flvCount = 0;
    m_flvCapacity = 0;
    m_mp4Index.reset();
    m_mp4Count = 0;
    m_position = 0;
    freeConfigList();
}

void MediaFileLoader::resetFileState()
{
    m_container = ContainerNone;
    m_videoSeen = false;
    m_afterSeek = false;
    m_flvCount = 0;
    m_flvCapacity = 0;
    m_flvIndex.reset();
    m_mp4Count = 0;
    m_mp4Index.reset();
    m_position = 0;
    m_avcEndRequest = -1;
    m_pendingCount = 0;
    for (int32_t& pending : m_pendingEntries)
        pending = -1;
}

void MediaFileLoader::releaseFileState()
{
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        delete m_source;
        m_source = nullptr;
    }
    freeIndex();
    delete m_mp4;
    m_mp4 = nullptr;
    delete m_xmp;
    m_xmp = nullptr;
}

// ---- The loop.

MediaFileLoader::PassResult MediaFileLoader::pass()
{
    m_lock.enter();
    const bool chunksRemain = drainPending(false);
    if (m_requestFlags & FlagQuit) {
        m_lock.leave();
        return PassResult::Quit;
    }
    if ((m_requestFlags & FlagEnd) && m_avcEndRequest == 1) {
        if (currentSwfVersion() >= 11) {
            while (freeSlots() <= 1 && !(m_requestFlags & FlagQuit)) {
                m_lock.leave();
                sleepBriefly();
                m_lock.enter();
            }
            static constexpr uint8_t kEndOfSequence[5] = {0x17, 0x02, 0x00, 0x00, 0x00};
            if (QKMessage* const end = prefixedMessage(9, kEndOfSequence, 5, 0, m_lastAvcTimePlusOne))
                putMessage(end);
        }
        m_avcEndRequest = -1;
    }
    if (m_requestFlags & FlagOpen) {
        m_requestFlags &= ~FlagOpen;
        m_lock.leave();
        freeIndex();
        m_lock.enter();
        const int32_t protocol = m_url.m_protocol;
        if (protocol == vello::UrlResolution::kProtocolFile || protocol == vello::UrlResolution::kProtocolNetworkPath) {
            if (!openLocalFile()) {
                m_requestFlags |= FlagNotFound;
                m_lock.leave();
                resetFileState();
                return PassResult::Sleep;
            }
        } else if (protocol == vello::UrlResolution::kProtocolHttp || protocol == vello::UrlResolution::kProtocolFtp) {
            if (!m_source || !m_source->isOpen()) {
                // The request waits for the pushed bytes to make the source.
                m_requestFlags |= FlagOpen;
                m_lock.leave();
                resetFileState();
                return PassResult::Sleep;
            }
        }
        resetFileState();
    }
    if (!m_source || !m_source->isOpen()) {
        m_lock.leave();
        return PassResult::Idle;
    }
    m_lock.leave();

    if (m_container == ContainerNone && !m_stopped)
        recognise();
    if (m_container == ContainerMp4 && m_xmpPending && !m_stopped)
        readXmp();
    const int64_t readingPosition = m_source->savedPosition();

    Outcome outcome;
    m_lock.enter();
    if ((m_requestFlags & FlagSeek) && m_container != ContainerNone) {
        const int32_t target = m_seekTime;
        m_lock.leave();
        clearMessages();
        if (m_container == ContainerFlv)
            seekFlv(target, readingPosition, outcome);
        else
            seekMp4(target, outcome);
        m_lock.enter();
        m_avcEndRequest = -1;
    }
    // Room for what one step can ring at most: a configuration replay or the start's
    // data messages besides the message itself, and the pending captions and images.
    if (freeSlots() > m_pendingCount + kStepMargin && !(m_requestFlags & FlagSeek) && !m_stopped) {
        m_lock.leave();
        if (m_container == ContainerFlv)
            readFlvTag(readingPosition, outcome);
        else if (m_container == ContainerMp4)
            deliverMp4(outcome);
        m_lock.enter();
    }
    if (outcome.endReached)
        m_requestFlags |= FlagEnd;
    if (outcome.invalidSeek) {
        m_requestFlags &= ~FlagSeek;
        m_requestFlags |= FlagInvalidTime;
    }
    if (outcome.seekDone)
        m_requestFlags |= FlagSeekNotify;
    m_lock.leave();
    return chunksRemain || outcome.busy ? PassResult::Busy : PassResult::Idle;
}

// Called with `m_lock` held; leaves it around the open.
bool MediaFileLoader::openLocalFile()
{
    const char* const text = m_url.m_url.buffer() ? m_url.m_url.buffer() : "";
    std::string path;
    vello::UrlText converted;
    auto* const converter = dynamic_cast<vello::FilePathConverter*>(m_files);
    if (vello::fileUrlToPlatformPath(converter, text, &converted, false, true) && converted.buffer()
        && m_files && m_files->exists(converted.buffer()))
        path = converted.buffer();
    else
        path = m_url.m_path.buffer() ? m_url.m_path.buffer() : "";
    if (!m_source)
        m_source = new ReadFileIO(path, m_files);
    BaseIO* const source = m_source;
    m_lock.leave();
    bool opened = source->isOpen() || source->open();
    int64_t size = 0;
    if (opened) {
        source->lock(false);
        opened = source->size(&size);
        source->unlock(false);
    }
    m_lock.enter();
    if (!opened)
        return false;
    m_totalSize = size;
    m_available = size;
    m_complete = true;
    return true;
}

// ---- Recognition.

void MediaFileLoader::recognise()
{
    BaseIO* const source = m_source;
    source->lock(false);
    int64_t size = 0;
    if (!source->size(&size) || size < 8 || m_stopped) {
        source->unlock(false);
        return;
    }
    uint8_t head[8] = {};
    bool error = !source->seekTo(0, SeekBegin);
    if (!error)
        readFully(source, head, 8, &error);
    if (error) {
        source->unlock(false);
        return;
    }
    if (head[0] == 'F' && head[1] == 'L' && head[2] == 'V') {
        if (readFlvHeader()) {
            source->unlock(true);
            setFlags(FlagStart);
            m_container = ContainerFlv;
        } else {
            source->unlock(false);
        }
        return;
    }
    if (std::memcmp(head + 4, "ftyp", 4) == 0 || std::memcmp(head + 4, "moov", 4) == 0
        || std::memcmp(head + 4, "wide", 4) == 0) {
        openMp4();
        return;
    }
    source->unlock(true);
    setFlags(FlagNotFound);
    m_stopped = true;
}

bool MediaFileLoader::readFlvHeader()
{
    BaseIO* const source = m_source;
    bool error = !source->seekTo(0, SeekBegin);
    if (!error)
        readUIntBE(source, 4, &error);
    if (!error)
        readUIntBE(source, 1, &error);
    const uint32_t dataOffset = error ? 0 : readUIntBE(source, 4, &error);
    if (!error && !source->seekTo(dataOffset, SeekBegin))
        error = true;
    if (!error)
        readUIntBE(source, 4, &error);
    return !error;
}

// ---- FLV.

void MediaFileLoader::appendFlvEntry(int32_t time, int64_t offset, bool keyFrame, uint16_t kind)
{
    if (m_position == m_flvCount) {
        if (m_flvCount == m_flvCapacity) {
            const uint32_t capacity = m_flvCapacity == 0 ? kFirstFlvIndexCapacity : m_flvCapacity * 2;
            auto grown = std::make_unique<FlvIndexEntry[]>(capacity);
            if (m_flvCount)
                std::memcpy(grown.get(), m_flvIndex.get(), sizeof(FlvIndexEntry) * m_flvCount);
            m_flvIndex = std::move(grown);
            m_flvCapacity = capacity;
        }
        m_flvIndex[m_flvCount++] = FlvIndexEntry{time, offset, int16_t(keyFrame ? 1 : 0), kind};
    }
    ++m_position;
}

void MediaFileLoader::readFlvTag(int64_t tagPosition, Outcome& outcome)
{
    BaseIO* const source = m_source;
    source->lock(true);
    const bool wasAtEnd = atEnd();
    uint8_t header[kTagHeaderBytes];
    bool error = false;
    readFully(source, header, kTagHeaderBytes, &error);
    QKMessage* message = error ? nullptr : messageForTagHeader(header);
    if (message)
        readFully(source, message->payload(), message->dataSize(), &error);
    if (message && !error) {
        const uint8_t type = message->type();
        const uint32_t size = message->dataSize();
        const uint8_t* const payload = message->payload();
        uint16_t kind = 0;
        if (size >= 2) {
            if (type == 8 && payload[0] >> 4 == 10 && payload[1] == 0)
                kind = 9;
            else if (type == 9 && (payload[0] & 0x0F) == 7 && payload[1] == 0)
                kind = 6;
        }
        if (type == 9 && size >= 1)
            m_lastVideoCodec = payload[0] & 0x0F;
        readUIntBE(source, 4, &error);
        if (!error) {
            if (atEnd()) {
                outcome.endReached = true;
                if (m_lastVideoCodec == 7 && m_avcEndRequest == -1)
                    m_avcEndRequest = 1;
            }
            source->unlock(true);
            const int32_t time = int32_t(message->timestamp());
            bool keyFrame = false;
            if (type == 9) {
                const int codec = size >= 1 ? payload[0] & 0x0F : -1;
                keyFrame = size >= 1 && payload[0] >> 4 == 1;
                if (codec == 7) {
                    const int packetType = size >= 2 ? payload[1] : -1;
                    if (packetType == 2)
                        m_avcEndRequest = 0;
                    else
                        m_lastAvcTimePlusOne = time + 1;
                }
                if (m_afterSeek && keyFrame) {
                    if (codec == 7 && size >= 2 && payload[1] == 1)
                        replayFlvConfigs(time);
                    m_afterSeek = false;
                }
                m_videoSeen = true;
            }
            putMessage(message);
            outcome.busy = true;
            appendFlvEntry(time, tagPosition, keyFrame, kind);
            return;
        }
    }
    releaseQKMessage(message);
    if (!wasAtEnd && atEnd())
        outcome.endReached = true;
    source->unlock(false);
}

void MediaFileLoader::seekFlv(int32_t target, int64_t readingPosition, Outcome& outcome)
{
    BaseIO* const source = m_source;
    const int count = int(m_flvCount);
    const FlvIndexEntry* const index = m_flvIndex.get();
    const bool eightOrMore = m_swfVersion >= 8;
    auto backOverEqualTimes = [&](int p) {
        while (p > 0 && index[p].time == index[p - 1].time)
            --p;
        return p;
    };
    if (count > 0 && target <= index[count - 1].time) {
        int p = findFlvIndexEntry(index, 0, count, target);
        if (eightOrMore && p > 0)
            p = backOverEqualTimes(p);
        bool found = true;
        if (m_videoSeen && !index[p].keyFrame) {
            found = false;
            for (int q = p + 1; q < count; ++q) {
                if (index[q].keyFrame) {
                    p = q;
                    found = true;
                    break;
                }
            }
        }
        if (found) {
            if (eightOrMore && p > 0)
                p = backOverEqualTimes(p);
            source->lock(true);
            if (source->seekTo(index[p].offset, SeekBegin))
                source->unlock(true);
            else
                source->unlock(false);
            takeFlags(FlagSeek);
            m_position = uint32_t(p);
            m_afterSeek = true;
            if (eightOrMore)
                outcome.seekDone = true;
            return;
        }
    }
    // Forward: one tag header from the reading position, indexed as it is passed.
    (void)readingPosition;
    source->lock(true);
    const bool wasAtEnd = atEnd();
    uint8_t header[kTagHeaderBytes];
    bool error = false;
    readFully(source, header, kTagHeaderBytes, &error);
    uint16_t kind = 0;
    bool keyFrame = false;
    if (!error) {
        const uint8_t type = header[0];
        const uint32_t size = bigEndian24(header + 1);
        uint32_t consumed = 0;
        if (type == 9 && size > 0) {
            const uint32_t first = readUIntBE(source, 1, &error);
            consumed = 1;
            uint32_t second = 0xFF;
            if (!error && size >= 2) {
                second = readUIntBE(source, 1, &error);
                consumed = 2;
            }
            if ((first & 0x0F) == 7 && second == 0)
                kind = 6;
            keyFrame = first >> 4 == 1;
            m_videoSeen = true;
        } else if (type == 8 && size > 0) {
            const uint32_t first = readUIntBE(source, 1, &error);
            consumed = 1;
            uint32_t second = 0xFF;
            if (!error && size >= 2) {
                second = readUIntBE(source, 1, &error);
                consumed = 2;
            }
            if (first >> 4 == 10 && second == 0)
                kind = 9;
        }
        if (!error) {
            const int64_t skip = int64_t(size) + 4 - consumed;
            int64_t newPosition = 0;
            // A skip past the data is no tag passed: the position must land inside it.
            int64_t sizeNow = 0;
            if (!source->tell(&newPosition) || !source->size(&sizeNow) || newPosition + skip > sizeNow
                || !source->seekTo(skip, SeekCurrent))
                error = true;
        }
    }
    if (!error) {
        int64_t newPosition = 0;
        source->tell(&newPosition);
        const int64_t total = m_totalSize.load();
        if (total > 0 && newPosition >= total)
            outcome.endReached = true;
        source->unlock(true);
        if (m_swfVersion == 8)
            outcome.seekDone = true;
        outcome.busy = true;
        const int32_t time = int32_t(bigEndian24(header + 4) | uint32_t(header[7]) << 24);
        appendFlvEntry(time, readingPosition, keyFrame, kind);
        return;
    }
    if (!wasAtEnd && atEnd())
        outcome.endReached = true;
    source->unlock(false);
    if (!eightOrMore)
        return;
    uint32_t limit = 0;
    if (count > 0) {
        limit = uint32_t(index[count - 1].time);
        if (m_videoSeen && count >= 2) {
            int key = 0;
            for (int q = count - 1; q >= 1; --q) {
                if (index[q].keyFrame) {
                    key = q;
                    break;
                }
            }
            limit = uint32_t(index[key].time);
        }
    }
    m_seekLimit = limit;
    outcome.invalidSeek = true;
}

void MediaFileLoader::scanConfigs(int32_t count, uint16_t (*kindAt)(const MediaFileLoader&, int32_t))
{
    for (int32_t i = m_configScanned; i < count; ++i) {
        const uint16_t kind = kindAt(*this, i);
        if (kind == 6 || kind == 9)
            m_configList = new ConfigNode{i, m_configList};
    }
    if (count > m_configScanned)
        m_configScanned = count;
}

void MediaFileLoader::replayFlvConfigs(int32_t time)
{
    // Entries indexed since the last scan join the list too, so that the configuration
    // in force is the newest one and not the first one ever seen.
    scanConfigs(int32_t(m_flvCount),
                [](const MediaFileLoader& loader, int32_t i) { return loader.m_flvIndex[size_t(i)].kind; });
    BaseIO* const source = m_source;
    for (const uint16_t kind : {uint16_t(6), uint16_t(9)}) {
        const int32_t position = configInForce(m_flvIndex.get(), kind, time);
        if (position < 0)
            continue;
        source->lock(false);
        uint8_t header[kTagHeaderBytes];
        bool error = !source->seekTo(m_flvIndex[size_t(position)].offset, SeekBegin);
        if (!error)
            readFully(source, header, kTagHeaderBytes, &error);
        QKMessage* message = error ? nullptr : messageForTagHeader(header);
        if (message) {
            message->setTimestamp(uint32_t(time));
            readFully(source, message->payload(), message->dataSize(), &error);
        }
        source->unlock(false);
        if (message && !error)
            putMessage(message);
        else
            releaseQKMessage(message);
    }
}

// ---- ISO base media.

void MediaFileLoader::openMp4()
{
    BaseIO* const source = m_source;
    if (!m_mp4)
        m_mp4 = new MP4File();
    if (!m_xmp)
        m_xmp = new XMPFile();
    if (!m_mp4->parseBoxes(source, m_totalSize.load(), -1)) {
        source->unlock(true);
        if (m_mp4->isInvalid()) {
            setFlags(FlagBadStructure);
            m_stopped = true;
        }
        return;
    }
    const uint64_t announced = m_mp4->totalMessageCount();
    if (announced == 0) {
        source->unlock(true);
        setFlags(FlagNoTrack);
        m_container = ContainerMp4;
        m_stopped = true;
        return;
    }
    // The count comes from the file's sample tables, which the parser already holds.
    const uint32_t capacity = announced > 0x7FFF'FFFFu ? 0x7FFF'FFFFu : uint32_t(announced);
    std::unique_ptr<Mp4IndexEntry[]> index(new (std::nothrow) Mp4IndexEntry[capacity]());
    if (!index) {
        source->unlock(true);
        setFlags(FlagBadStructure);
        m_stopped = true;
        return;
    }
    uint32_t filled = 0;
    MP4MessageInfo info{};
    while (filled < capacity && m_mp4->getNextMessage(&info)) {
        index[filled++] = Mp4IndexEntry{info.time, int64_t(info.offset), info.size, info.compositionOffset, info.kind,
                                        info.track, uint8_t(info.flags & 3)};
        info = MP4MessageInfo{};
    }
    m_mp4Index = std::move(index);
    m_mp4Count = filled;
    source->unlock(true);
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_requestFlags &= ~FlagSeek;
        m_requestFlags |= FlagStart;
    }
    m_container = ContainerMp4;
    m_position = 0;
}

void MediaFileLoader::readXmp()
{
    BaseIO* const source = m_source;
    source->lock(true);
    if (m_xmp->parseBoxes(source, m_totalSize.load(), -1))
        m_xmpPending = false;
    else
        m_xmpPending = !m_xmp->isDone();
    source->unlock(true);
}

QKMessage* MediaFileLoader::newDataMessage(const uint8_t* body, uint32_t length, int32_t time)
{
    if (!body)
        return nullptr;
    QKMessage* const message = prefixedMessage(m_useAmf3 ? 15 : 18, body, length, 0, time);
    return message;
}

void MediaFileLoader::replayMp4Configs(int32_t time, std::vector<QKMessage*>& staged)
{
    scanConfigs(int32_t(m_mp4Count),
                [](const MediaFileLoader& loader, int32_t i) -> uint16_t { return loader.m_mp4Index[size_t(i)].kind; });
    BaseIO* const source = m_source;
    for (const uint8_t kind : {uint8_t(6), uint8_t(9)}) {
        const int32_t position = configInForce(m_mp4Index.get(), kind, time);
        if (position < 0)
            continue;
        const Mp4IndexEntry& entry = m_mp4Index[size_t(position)];
        source->lock(false);
        QKMessage* message = nullptr;
        if (kind == 9) {
            static constexpr uint8_t kAac[2] = {0xAF, 0x00};
            message = prefixedMessage(8, kAac, 2, entry.size, time);
        } else {
            const uint8_t avc[5] = {uint8_t(entry.frameType != 0 ? 0x17 : 0x27), 0, 0, 0, 0};
            message = prefixedMessage(9, avc, 5, entry.size, time);
        }
        bool error = !message || !source->seekTo(entry.offset, SeekBegin);
        if (!error)
            readFully(source, message->payload() + (kind == 9 ? 2 : 5), entry.size, &error);
        source->unlock(false);
        if (!error)
            staged.push_back(message);
        else
            releaseQKMessage(message);
    }
}

void MediaFileLoader::deliverMp4(Outcome& outcome)
{
    if (!m_mp4Index || m_position >= m_mp4Count)
        return;
    BaseIO* const source = m_source;
    std::vector<QKMessage*> staged;
    source->lock(true);
    const bool wasAtEnd = atEnd();
    if (m_position == 0) {
        uint32_t length = 0;
        uint8_t* const meta = m_mp4->buildOnMetaData(m_useAmf3, &length);
        if (QKMessage* message = newDataMessage(meta, length, 0))
            staged.push_back(message);
        Gelmo::systemFree(meta);
    }
    if (m_xmp->isFound() && (m_position == 0 || m_xmpNotSent)) {
        uint32_t length = 0;
        uint8_t* const xmp = m_xmp->buildOnXMPData(m_useAmf3, &length);
        if (QKMessage* message = newDataMessage(xmp, length, 0))
            staged.push_back(message);
        Gelmo::systemFree(xmp);
        m_xmpNotSent = false;
    }
    const Mp4IndexEntry& e = m_mp4Index[m_position];
    if (m_pendingCount) {
        for (uint32_t track = 0; track < kMaxPendingEntries; ++track) {
            const int32_t pending = m_pendingEntries[track];
            if (pending < 0)
                continue;
            m_pendingEntries[track] = -1;
            const Mp4IndexEntry& entry = m_mp4Index[size_t(pending)];
            if (!source->seekTo(entry.offset, SeekBegin))
                continue;
            std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[entry.size ? entry.size : 1]);
            bool error = !bytes;
            if (!error)
                readFully(source, bytes.get(), entry.size, &error);
            if (error)
                continue;
            uint32_t length = 0;
            uint8_t* const body = entry.kind == MP4MessageImage
                ? m_mp4->buildOnImageData(entry.track, m_useAmf3, bytes.get(), entry.size, &length)
                : m_mp4->buildOnTextData(entry.track, m_useAmf3, bytes.get(), entry.size, &length);
            if (QKMessage* message = newDataMessage(body, length, e.time))
                staged.push_back(message);
            Gelmo::systemFree(body);
        }
        m_pendingCount = 0;
    }
    const bool avcKind = e.kind == MP4MessageAvc || e.kind == MP4MessageAvcConfig || e.kind == MP4MessageAvcEnd;
    if (avcKind && m_afterSeek && e.frameType != 0) {
        if (e.kind == MP4MessageAvc)
            replayMp4Configs(e.time, staged);
        m_afterSeek = false;
    }
    QKMessage* message = nullptr;
    bool failed = !source->seekTo(e.offset, SeekBegin);
    bool known = true;
    if (!failed) {
        uint8_t prefix[5] = {};
        uint32_t prefixLength = 0;
        uint8_t type = 0;
        switch (e.kind) {
        case MP4MessageAmf0:
            type = 18;
            break;
        case MP4MessageAmf3:
            type = 15;
            break;
        case MP4MessageText:
        case MP4MessageImage:
            type = m_useAmf3 ? 15 : 18;
            break;
        case MP4MessageVp6:
        case MP4MessageVp6Alpha: {
            type = 9;
            prefix[0] = uint8_t((e.frameType != 0 ? 0x14 : 0x24) + (e.kind == MP4MessageVp6Alpha ? 1 : 0));
            const uint32_t width = uint32_t(m_mp4->width()) % 16;
            const uint32_t height = uint32_t(m_mp4->height()) % 16;
            prefix[1] = uint8_t((15 - width) * 16 + (15 - height));
            prefixLength = 2;
            break;
        }
        case MP4MessageAvc:
        case MP4MessageAvcConfig:
        case MP4MessageAvcEnd: {
            type = 9;
            prefix[0] = e.frameType != 0 ? 0x17 : 0x27;
            prefix[1] = e.kind == MP4MessageAvc ? 1 : e.kind == MP4MessageAvcConfig ? 0 : 2;
            if (e.kind == MP4MessageAvc) {
                const uint32_t offset = uint32_t(e.compositionOffset);
                prefix[2] = uint8_t(offset >> 16);
                prefix[3] = uint8_t(offset >> 8);
                prefix[4] = uint8_t(offset);
            }
            prefixLength = 5;
            break;
        }
        case MP4MessageMp3:
            type = 8;
            prefix[0] = 0x2F;
            prefixLength = 1;
            break;
        case MP4MessageAacConfig:
        case MP4MessageAac:
            type = 8;
            prefix[0] = 0xAF;
            prefix[1] = e.kind == MP4MessageAacConfig ? 0 : 1;
            prefixLength = 2;
            break;
        default:
            known = false;
            break;
        }
        if (known) {
            message = prefixedMessage(type, prefix, prefixLength, e.size, e.time);
            failed = !message;
            if (!failed)
                readFully(source, message->payload() + prefixLength, e.size, &failed);
            if (!failed && (e.kind == MP4MessageText || e.kind == MP4MessageImage)) {
                uint32_t length = 0;
                uint8_t* const body = e.kind == MP4MessageImage
                    ? m_mp4->buildOnImageData(e.track, m_useAmf3, message->payload(), e.size, &length)
                    : m_mp4->buildOnTextData(e.track, m_useAmf3, message->payload(), e.size, &length);
                releaseQKMessage(message);
                message = newDataMessage(body, length, e.time);
                Gelmo::systemFree(body);
                failed = !message;
            }
            if (e.kind >= MP4MessageVp6 && e.kind <= MP4MessageAvcEnd)
                m_videoSeen = true;
        }
    }
    if (!failed) {
        source->unlock(true);
        if (m_position + 1 == m_mp4Count)
            outcome.endReached = true;
        if (message)
            staged.push_back(message);
        putMessages(staged);
        outcome.busy = true;
        ++m_position;
        return;
    }
    releaseQKMessage(message);
    if (!wasAtEnd && atEnd())
        outcome.endReached = true;
    source->unlock(false);
    putMessages(staged);
}

void MediaFileLoader::seekMp4(int32_t target, Outcome& outcome)
{
    const int count = int(m_mp4Count);
    const Mp4IndexEntry* const index = m_mp4Index.get();
    if (count == 0 || !index)
        return;
    if (target > index[count - 1].time) {
        // The time reported is the last one a seek can land on: the last key frame's,
        // or the last entry's in a file without video.
        int32_t limit = index[count - 1].time;
        for (int q = count - 1; q >= 0; --q) {
            const uint8_t kind = index[q].kind;
            const bool coded = kind == MP4MessageVp6 || kind == MP4MessageVp6Alpha || kind == MP4MessageAvc;
            if (index[q].frameType == MP4FrameKey && coded) {
                limit = index[q].time;
                break;
            }
        }
        m_seekLimit = uint32_t(limit);
        outcome.endReached = true;
        outcome.invalidSeek = true;
        return;
    }
    auto backOverEqualTimes = [&](int p) {
        while (p > 0 && index[p].time == index[p - 1].time)
            --p;
        return p;
    };
    int p = findMp4IndexEntry(index, 0, count, target);
    p = backOverEqualTimes(p);
    if (m_videoSeen) {
        int key = -1;
        for (int q = p; q >= 0; --q) {
            if (index[q].frameType == MP4FrameKey) {
                key = q;
                break;
            }
        }
        if (key >= 0) {
            p = backOverEqualTimes(key);
        } else {
            // No key frame at or before the target: the nearest earlier sync sample of
            // another track itself, else the file's start.
            key = 0;
            for (int q = p; q >= 0; --q) {
                if (index[q].frameType == MP4FrameSync) {
                    key = q;
                    break;
                }
            }
            p = key;
        }
    }
    BaseIO* const source = m_source;
    source->lock(true);
    if (source->seekTo(index[p].offset, SeekBegin)) {
        source->unlock(true);
        outcome.seekDone = true;
    } else {
        source->unlock(false);
        outcome.endReached = true;
    }
    takeFlags(FlagSeek);
    m_pendingCount = 0;
    for (int32_t& pending : m_pendingEntries)
        pending = -1;
    if (m_mp4->hasTextTrack() || m_mp4->hasImageTrack()) {
        const uint32_t tracks = m_mp4->trackCount() < kMaxPendingEntries ? m_mp4->trackCount() : kMaxPendingEntries;
        for (uint32_t track = 0; track < tracks; ++track) {
            // Entries before the new position: the one at it is delivered anyway.
            for (int q = p - 1; q >= 0; --q) {
                if ((index[q].kind == MP4MessageText || index[q].kind == MP4MessageImage) && index[q].track == track) {
                    m_pendingEntries[track] = q;
                    ++m_pendingCount;
                    break;
                }
            }
        }
    }
    m_position = uint32_t(p);
    m_afterSeek = true;
}

} // namespace media
