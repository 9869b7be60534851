#include "player/host/PlatformUrlStream.h"

#include "player/core/CString.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerStandIns.h"

#include "memory/SystemAlloc.h"
#include "memory/TextConv.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <climits>

namespace vello {

namespace {

// The reader's kind of worker thread: a loader.
constexpr int kReaderThreadType = 3;
// The SWF version from which local paths are UTF-8 (older movies write the code page).
constexpr int kUtf8PathVersion = 6;

bool isLocalProtocol(int32_t protocol)
{
    return protocol == UrlResolution::kProtocolFile || protocol == UrlResolution::kProtocolApp
           || protocol == UrlResolution::kProtocolAppStorage;
}

int32_t clampedLength(int64_t length)
{
    return int32_t(std::clamp<int64_t>(length, -1, INT32_MAX));
}

} // namespace

PlatformURLStream::PlatformURLStream(CorePlayer* player)
    : URLStream(player)
    , m_readerThread(kReaderThreadType)
{
}

// The queue deletes a stream only once it is idle, so a reader thread has ended by then.
PlatformURLStream::~PlatformURLStream()
{
    cancelConnection();
}

// ---- Starting.

bool PlatformURLStream::startLoad()
{
    if (const auto content = m_player->embeddedContentForUrl(m_requestUrl.m_url.c_str())) {
        // The whole movie in one push, in place.
        if (!forwardToPlayer()) {
            abort();
            return false;
        }
        setLength(clampedLength(int64_t(content->size())));
        writeData(content->data(), clampedLength(int64_t(content->size())));
        finish();
        return true;
    }
    if (isLocalProtocol(m_requestUrl.m_protocol))
        return startLocalLoad();
    // The network road: the player hears of the load whatever it answers.
    forwardToPlayer();
    char* const url = trimAndEscapeSpaces(m_requestUrl.m_url);
    const bool started = startNetworkRequest(url ? url : "");
    Gelmo::systemFree(url);
    return started;
}

bool PlatformURLStream::restartRequest(bool redirecting)
{
    if (!redirecting) {
        idle.store(true);
        return true;
    }
    const bool follow = onRedirect(int32_t(m_httpStatus));
    m_httpStatus = 0;
    if (!follow) {
        idle.store(true);
        return true;
    }
    char* const url = trimAndEscapeSpaces(m_requestUrl.m_url);
    startNetworkRequest(url ? url : "");
    Gelmo::systemFree(url);
    return true;
}

int32_t PlatformURLStream::createRequest(const char* /*url*/)
{
    // STAND-IN until the HTTP transport: no request object can be made.
    return kNoRequest;
}

bool PlatformURLStream::startNetworkRequest(const char* url)
{
    const int32_t status = createRequest(url);
    if (status == 0)
        return true;
    // A request that cannot be made ends the load, which would otherwise wait for ever.
    onLoadError(status);
    return false;
}

bool PlatformURLStream::startLocalLoad()
{
    if (!checkResponseUrl(m_requestUrl.m_url.c_str()))
        return false;
    UrlResolution record = m_requestUrl;
    UrlResolution mapped;
    if (m_player->mapUrl(record, mapped))
        record = mapped;
    const std::string path = localPath(record);
    const CTFileManager temporary(0);
    const CTFileManager& files = CoreGlobals::fileManager() ? *CoreGlobals::fileManager() : temporary;
    std::unique_ptr<IVelloFileReadOnly> file = path.empty() ? nullptr : files.openForReading(path);
    if (!file || !forwardToPlayer()) {
        abort();
        return false;
    }
    const int64_t size = file->size();
    if (size != 0)
        setLength(clampedLength(size));
    if (size > kReadBlockBytes && !m_synchronous) {
        m_file = std::move(file);
        m_readerStarted = true;
        idle.store(false);
        if (m_readerThread.start(&PlatformURLStream::readerMain, this))
            return true;
        m_file.reset();
        idle.store(true);
        abort();
        return false;
    }
    std::vector<uint8_t> block(kReadBlockBytes);
    bool readAll = true;
    for (;;) {
        int32_t count = 0;
        if (!file->read(block.data(), kReadBlockBytes, count)) {
            readAll = false;
            break;
        }
        // The last read, of 0 bytes, is handed over too.
        writeData(block.data(), count);
        if (count == 0 || isClosedStream())
            break;
    }
    file.reset();
    if (!readAll) {
        m_errorCode = kLocalReadError;
        abort();
        return false;
    }
    finish();
    return true;
}

std::string PlatformURLStream::localPath(const UrlResolution& record) const
{
    const CTFileManager temporary(0);
    const CTFileManager& files = CoreGlobals::fileManager() ? *CoreGlobals::fileManager() : temporary;
    if (!record.m_path.buffer())
        return {};
    const std::string pathText = m_player->version().currentSwfVersion() >= kUtf8PathVersion
                                     ? std::string(record.m_path.c_str())
                                     : Gelmo::convertToUTF8(std::string_view(record.m_path.c_str()), Gelmo::TextEncoding::PlatformDefault);
    std::string posix;
    if (OSXFileManager::colonPathToPosix(pathText.c_str(), posix) && posix.size() <= kMaxPathBytes
        && files.fileExists(posix))
        return posix;
    // Else the URL text itself, made a file URL of an absolute path.
    const char* const url = record.m_url.c_str();
    const char* rest = skipPrefixNoCase(url, "file://localhost");
    if (!rest)
        rest = skipPrefixNoCase(url, "file://");
    std::string text = url;
    if (rest)
        text = std::string("file://") + (*rest == '/' ? "" : "/") + rest;
    const OSXFileManager converter;
    UrlText platformPath;
    if (!fileUrlToPlatformPath(&converter, text.c_str(), &platformPath, false, true))
        return {};
    const std::string candidate = platformPath.c_str();
    return candidate.size() <= kMaxPathBytes && files.fileExists(candidate) ? candidate : std::string();
}

// ---- The file reader thread.

void PlatformURLStream::readerMain(void* argument)
{
    auto* const stream = static_cast<PlatformURLStream*>(argument);
    std::unique_ptr<IVelloFileReadOnly> file = std::move(stream->m_file);
    stream->readFile(*file);
    file.reset();
    // The last touch of the stream: once idle, the queue may delete it.
    stream->idle.store(true);
}

void PlatformURLStream::readFile(IVelloFileReadOnly& file)
{
    for (;;) {
        std::vector<uint8_t> block(kReadBlockBytes);
        int32_t count = 0;
        if (!file.read(block.data(), kReadBlockBytes, count)) {
            postMessage(new NotifyErrorMessage(kLocalReadError));
            return;
        }
        if (count == 0) {
            postMessage(new NotifyFinishedLoadingMessage());
            return;
        }
        block.resize(size_t(count));
        postData(std::move(block));
    }
}

void PlatformURLStream::postData(std::vector<uint8_t> data)
{
    const bool counted = !m_synchronous && !platform::RunLoop::main().isLoopThread();
    auto message = std::make_unique<NotifyDataMessage>(std::move(data), counted);
    if (counted) {
        const Gelmo::CriticalSectionGuard guard(*m_queue);
        ++m_queue->messagesQueued;
    }
    postMessage(message.release());
    if (!counted)
        return;
    const Gelmo::CriticalSectionGuard guard(*m_queue);
    while (m_queue->messagesQueued >= kMaxQueuedDataMessages && !closed.load())
        m_queue->queueNotFull.wait(*m_queue, Gelmo::Condition::kForever);
}

int32_t PlatformURLStream::messagesQueued()
{
    const Gelmo::CriticalSectionGuard guard(*m_queue);
    return m_queue->messagesQueued;
}

void PlatformURLStream::onClosed()
{
    cancel();
    const Gelmo::CriticalSectionGuard guard(*m_queue);
    m_queue->queueNotFull.broadcast(*m_queue);
}

// ---- Deliveries.

void PlatformURLStream::handleMessage(NotifyReceiveResponseMessage& message)
{
    if (message.m_response.http)
        onReceiveResponse(message.m_response);
}

void PlatformURLStream::handleMessage(NotifyDataMessage& message)
{
    onReceiveData(message.m_data.data(), int32_t(message.m_data.size()));
    if (!message.m_counted)
        return;
    const Gelmo::CriticalSectionGuard guard(*m_queue);
    if (m_queue->messagesQueued-- == kMaxQueuedDataMessages)
        m_queue->queueNotFull.broadcast(*m_queue);
}

void PlatformURLStream::handleMessage(NotifyFinishedLoadingMessage&)
{
    onFinishLoading();
}

void PlatformURLStream::handleMessage(NotifyErrorMessage& message)
{
    // A challenge that went unanswered ends the load as an HTTP 401 response.
    if (message.m_code == kAuthenticationCancelled || message.m_code == kAuthenticationRequired) {
        m_httpStatus = kUnauthorizedStatus;
        if (m_reportStatus)
            reportHttpStatus();
        onFinishLoading();
        return;
    }
    onLoadError(message.m_code);
}

void PlatformURLStream::onLoadError(int32_t code)
{
    m_errorCode = code;
    abort();
}

void PlatformURLStream::onReceiveResponse(const UrlResponse& response)
{
    m_expectedLength = response.expectedLength;
    if (response.status < 400 || deliversAnyStatus())
        setLength(clampedLength(response.expectedLength));
    std::string text;
    for (const auto& [name, value] : response.headerFields)
        text += name + ": " + value + "\r\n";
    m_responseHeaderText = text;
    if (!response.headerFields.empty())
        setResponseHeaders(HttpHeaders(text.c_str(), HttpHeaders::kHeaderBlock));
    m_httpStatus = uint32_t(response.status);
    checkResponseUrl(response.url.c_str());
    if (m_reportStatus)
        reportHttpStatus();
}

void PlatformURLStream::onReceiveData(const uint8_t* bytes, int32_t count)
{
    if (isHttpStatusOk() || deliversAnyStatus())
        writeData(bytes, count);
}

void PlatformURLStream::onFinishLoading()
{
    if (!m_readerStarted)
        return;
    if (isHttpStatusOk() || m_bodyRegardlessOfStatus)
        finish();
    else
        abort();
}

} // namespace vello
