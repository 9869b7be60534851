#include "media/stream/loader/FileStream.h"

#include "media/stream/netstream/NetStream.h"

#include "memory/SystemAlloc.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "platform/Thread.h"
#include "player/core/CString.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ObjectHost.h"
#include "player/script2/ScriptConversions.h"
#include "storage/files/FileManager.h"

#include <algorithm>
#include <cstring>

namespace vello {

namespace {

constexpr uint32_t kEventBits = media::MediaFileLoader::FlagStart | media::MediaFileLoader::FlagNotFound
    | media::MediaFileLoader::FlagInvalidTime | media::MediaFileLoader::FlagSeekNotify
    | media::MediaFileLoader::FlagBadStructure | media::MediaFileLoader::FlagNoTrack;

bool isDeliveredType(uint8_t type)
{
    return type == 8 || type == 9 || type == 18 || type == 15;
}

} // namespace

NetStreamFileSource* FileStream::fileSourceOfObject(ScriptObject* object)
{
    // The object is the older engine's NetStream object when a stream of the player's
    // connections reports to it; its loader, if any, is the file source.
    if (!object)
        return nullptr;
    Gelmo::GC* const gc = ObjectHost::collectorHolding(object);
    CorePlayer* const player = gc ? CorePlayer::forCollector(gc) : nullptr;
    PlayerNetConnections* const connections = player ? PlayerNetConnections::find(*player) : nullptr;
    if (!connections)
        return nullptr;
    for (ScriptNetConnection* connection : connections->connections()) {
        Gelmo::CriticalSectionGuard guard(connection->streamLock());
        for (ConnectionStream* entry : connection->streams()) {
            auto* const stream = dynamic_cast<NetStream*>(entry);
            if (!stream || stream->m_clientObject != object)
                continue;
            auto* const loader = dynamic_cast<FileStream*>(stream->m_fileStream);
            return loader ? &loader->fileSource() : nullptr;
        }
    }
    return nullptr;
}

void installNetStreamNatives()
{
    installNetStreamCommands();
    installStreamFileSourceFactory(&makeFileStream);
    installNetStreamFileSourceLookup(&FileStream::fileSourceOfObject);
}

StreamFileSource* makeFileStream(NetStream& stream, const char* url)
{
    if (!stream.m_player)
        return nullptr;
    return new FileStream(&stream, stream.movieSwfVersion(), stream.m_player->gc(), url ? url : "");
}

FileStream::FileStream(NetStream* netStream, int32_t swfVersion, Gelmo::GC* gc, std::string url)
    : Gelmo::GCRoot(gc, this, sizeof(FileStream))
    , media::MediaFileLoader(swfVersion, netStream && netStream->getScriptObject() != nullptr)
    , m_wake(std::make_unique<Gelmo::TThreadWait>(&m_thread))
    , m_netStream(netStream)
    , m_requestedUrl(std::move(url))
{
    clearMessages();
    m_thread.start(&FileStream::threadEntry, this);
}

FileStream::~FileStream()
{
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_requestFlags |= FlagQuit;
    }
    wake();
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        m_shuttingDown = true;
    }
    // The thread still reads the ring, the chunks and the wake event: when it has not
    // ended within the limit, the wait goes on until it has.
    if (!m_thread.stop(m_stopWait)) {
        while (m_thread.isRunning()) {
            wake();
            platform::sleepMilliseconds(10);
        }
    }
    // The configuration list is the thread's: it goes with the rest once it has ended.
    clearMessages();
    freePendingChunks();
    freeConfigList();
    m_wake.reset();
}

void FileStream::threadEntry(void* argument)
{
    if (argument)
        static_cast<FileStream*>(argument)->run();
}

void FileStream::run()
{
    auto files = std::make_unique<CTFileManager>();
    setFileManager(files.get());
    for (;;) {
        const PassResult result = pass();
        if (result == PassResult::Quit)
            break;
        if (result == PassResult::Sleep) {
            sleepBriefly();
            continue;
        }
        if (result == PassResult::Busy)
            continue;
        if (m_thread.shouldQuit())
            break;
        m_wake->wait(-1);
    }
    releaseFileState();
    setFileManager(nullptr);
}

int32_t FileStream::currentSwfVersion()
{
    CorePlayer* const player = m_netStream ? m_netStream->m_player : nullptr;
    return player ? player->version().currentSwfVersion() : m_swfVersion;
}

bool FileStream::shouldStopWaiting()
{
    return MediaFileLoader::shouldStopWaiting() || m_thread.shouldQuit();
}

void FileStream::wake()
{
    if (m_wake)
        m_wake->signal();
}

bool FileStream::play(const char* url)
{
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        clearMessages();
        UrlResolution resolution;
        resolution.setUrl(url ? url : "", UrlResolution::kUtf8Mode, false);
        CorePlayer* const player = m_netStream ? m_netStream->m_player : nullptr;
        UrlResolution mapped;
        if (player && player->mapUrl(resolution, mapped))
            resolution = mapped;
        m_url = resolution;
        m_urlText = resolution.m_url.buffer() ? resolution.m_url.buffer() : "";
        m_totalSize = -1;
        m_complete = false;
        m_available = 0;
        m_requestFlags = (m_requestFlags & FlagQuit) | FlagOpen;
    }
    wake();
    return true;
}

void FileStream::requestSeek(double timeMs)
{
    MediaFileLoader::requestSeek(timeMs > 0 ? int32_t(std::min(timeMs, 2'147'483'647.0)) : 0);
    setFirstFrameFlags();
    wake();
}

void FileStream::setFirstFrameFlags()
{
    m_firstFrame[0] = true;
    m_firstFrame[1] = true;
}

media::BaseIO* FileStream::newTemporarySource()
{
    CTFileManager* files = CoreGlobals::fileManager();
    if (!files) {
        if (!m_pushFiles)
            m_pushFiles = std::make_unique<CTFileManager>();
        files = m_pushFiles.get();
    }
    return new media::TempFileIO(files);
}

void FileStream::PushLink::append(const uint8_t* data, int32_t length, int64_t total)
{
    FileStream& owner = m_owner;
    if (securityContext)
        owner.m_securityContext = securityContext;
    if (!url.empty() && url != owner.m_urlText) {
        UrlResolution resolution;
        resolution.setUrl(url.c_str(), UrlResolution::kUtf8Mode, false);
        owner.setUrl(resolution);
        owner.m_urlText = url;
    }
    owner.pushData(data, length > 0 ? uint32_t(length) : 0, total);
}

void FileStream::appendChunk(const uint8_t* data, uint32_t length)
{
    auto* const chunk = new PendingChunk{nullptr, 0, nullptr};
    if (data) {
        chunk->data = static_cast<uint8_t*>(Gelmo::systemAlloc(length ? length : 1));
        std::memcpy(chunk->data, data, length);
        chunk->length = length;
    }
    if (m_pendingTail)
        m_pendingTail->next = chunk;
    else
        m_pendingHead = chunk;
    m_pendingTail = chunk;
}

void FileStream::pushData(const uint8_t* data, uint32_t length, int64_t total)
{
    if (!data) {
        media::BaseIO* source = nullptr;
        bool queued = false;
        {
            Gelmo::CriticalSectionGuard guard(m_lock);
            source = m_source;
            if (source && m_queueChunks) {
                appendChunk(nullptr, 0);
                queued = true;
            }
        }
        if (queued) {
            wake();
            return;
        }
        if (!source) {
            if (m_netStream)
                m_netStream->dispatchStatus("NetStream.Play.StreamNotFound", "error");
            return;
        }
        source->lock(false);
        m_complete = true;
        const int64_t before = m_totalSize.load();
        int64_t size = 0;
        const bool sized = source->size(&size);
        if (sized)
            m_totalSize = size;
        // The reader waits at the end when its next read starts there; the writer's own
        // position is always at the end.
        const int64_t reading = source->savedPosition();
        const bool ended = sized && m_totalSize.load() != before && reading >= 0 && reading >= size;
        source->unlock(false);
        if (ended)
            setFlags(FlagEnd);
        wake();
        if (!sized && m_netStream)
            m_netStream->closeStream();
        return;
    }
    if (total > 0)
        m_totalSize = total;
    bool noSource = false;
    bool writeFailed = false;
    m_lock.enter();
    if (!m_source) {
        media::BaseIO* const temporary = newTemporarySource();
        if (temporary && temporary->open()) {
            m_source = temporary;
            m_queueChunks = true;
        } else {
            delete temporary;
            auto* const memory = new media::MemIO();
            if (memory->open()) {
                m_source = memory;
                m_queueChunks = false;
            } else {
                delete memory;
                noSource = true;
            }
        }
    }
    if (m_source && m_source->isOpen()) {
        if (m_queueChunks && length < kQueueLimit && pendingBytes() < kQueueLimit) {
            appendChunk(data, length);
        } else {
            drainPending(true);
            media::BaseIO* const source = m_source;
            m_lock.leave();
            source->lock(false);
            int64_t size = 0;
            if (!source->seekTo(0, media::SeekEnd) || !source->write(data, length) || !source->size(&size))
                writeFailed = true;
            else
                m_available = size;
            source->unlock(false);
            m_lock.enter();
        }
    }
    m_lock.leave();
    wake();
    if (noSource && m_netStream)
        m_netStream->dispatchStatus("NetStream.Play.Failed", "error");
    // Closing deletes this loader: nothing of it is touched afterwards.
    if (writeFailed && m_netStream)
        m_netStream->closeStream();
}

// ---- The main thread's side.

void FileStream::dispatchEvents(uint32_t events, bool ended)
{
    NetStream* const stream = m_netStream;
    if (!stream)
        return;
    const int32_t swfVersion = m_swfVersion;
    const uint32_t seekLimit = this->seekLimit();
    if (events & FlagStart)
        stream->dispatchStatus("NetStream.Play.Start", "status");
    if (events & FlagNotFound)
        stream->dispatchStatus("NetStream.Play.StreamNotFound", "error");
    if (events & FlagInvalidTime) {
        char* const details = ScriptConversions::numberToString(double(seekLimit) / 1000.0);
        stream->dispatchStatus("NetStream.Seek.InvalidTime", "error", nullptr, details);
        freeCString(details);
    }
    if (events & FlagSeekNotify) {
        stream->m_playback.m_freshStart = 1;
        stream->dispatchStatus("NetStream.Seek.Notify", "status");
    }
    if (ended) {
        if (swfVersion < 11)
            stream->dispatchStatus("NetStream.Buffer.Flush", "status");
        stream->dispatchStatus("NetStream.Play.Stop", "status");
    }
    if (events & FlagBadStructure)
        stream->dispatchStatus("NetStream.Play.FileStructureInvalid", "status");
    if (events & FlagNoTrack)
        stream->dispatchStatus("NetStream.Play.NoSupportedTrackFound", "status");
}

void FileStream::service()
{
    if (!m_netStream)
        return;
    const bool ringHolds = hasMessages();
    uint32_t events = 0;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (!ringHolds && m_requestFlags == 0)
            return;
        if (m_requestFlags != 0) {
            events = m_requestFlags & kEventBits;
            m_requestFlags &= ~kEventBits;
            if (m_requestFlags & FlagSeek) {
                // Nothing is delivered while the seek is in progress; its events go out.
                m_lock.leave();
                dispatchEvents(events, false);
                m_lock.enter();
                wake();
                return;
            }
        }
    }
    PlaybackBuffer& buffer = m_netStream->m_playback;
    bool ended = false;
    bool drain = false;
    if (buffer.m_bufferTime != 0) {
        deliverMessages();
        const uint32_t length = buffer.bufferLength();
        {
            Gelmo::CriticalSectionGuard guard(m_lock);
            if (m_requestFlags & FlagEnd) {
                if (length == 0) {
                    m_requestFlags &= ~FlagEnd;
                    ended = true;
                } else {
                    drain = true;
                }
            }
        }
        if (drain) {
            // The last messages play although the buffer will not fill again.
            Gelmo::CriticalSectionGuard guard(buffer.lock());
            buffer.m_audioClockFallback = 1;
            if (buffer.m_buffering) {
                buffer.m_buffering = 0;
                buffer.m_bufferFull = 1;
            }
        }
    }
    dispatchEvents(events, ended);
}

void FileStream::deliverMessages()
{
    if (!m_netStream)
        return;
    NetStream& stream = *m_netStream;
    PlaybackBuffer& buffer = stream.m_playback;
    if (buffer.m_bufferTime == 0)
        return;
    for (int i = 0; i < int(kRingSize); ++i) {
        Gelmo::CriticalSectionGuard guard(buffer.lock());
        const media::QKMessage* const audioHead = buffer.head(0);
        const media::QKMessage* const audioTail = buffer.tail(0);
        const bool audioNeedsData = buffer.m_audioBaseTime != -1 && buffer.m_soundChannel
            && (!audioHead || messageTime(*audioTail) - messageTime(*audioHead) < buffer.m_bufferTime);
        if (!audioNeedsData) {
            const uint32_t length = buffer.bufferLengthLocked();
            const uint32_t most = std::max(buffer.m_bufferTime, stream.m_underrunBufferTime);
            if (length != uint32_t(-1) && length > most) {
                const int32_t units = stream.decoderUnitsNeeded();
                const bool takeMore = buffer.m_nalCount < 4 * units || (buffer.m_buffering && !buffer.m_bufferFull);
                if (!takeMore)
                    return;
            }
        }
        media::QKMessage* const message = popMessage();
        if (!message)
            return;
        if (isDeliveredType(message->type())) {
            buffer.enqueue(message, false);
            wake();
        } else {
            media::releaseQKMessage(message);
        }
    }
    wake();
}

void FileStream::serviceDataOnly()
{
    if (!m_netStream || !hasMessages())
        return;
    PlaybackBuffer& buffer = m_netStream->m_playback;
    if (buffer.m_bufferTime == 0)
        return;
    for (uint32_t i = 0; i < kRingSize; ++i) {
        media::QKMessage* const message = popMessage();
        if (!message)
            continue;
        const uint8_t type = message->type();
        if (type == 18 || type == 15) {
            if (!buffer.appendDataMessage(message))
                media::releaseQKMessage(message);
            m_emptyDataSent = false;
        } else {
            if (message->timestamp() != 0 && !m_emptyDataSent) {
                media::QKMessage* const empty = media::newQKMessage(0);
                empty->setType(18);
                empty->setDataSize(0);
                empty->setTimestamp(0);
                empty->setStreamId(0);
                if (!buffer.appendDataMessage(empty))
                    media::releaseQKMessage(empty);
                m_emptyDataSent = true;
            }
            media::releaseQKMessage(message);
        }
        wake();
    }
}

} // namespace vello
