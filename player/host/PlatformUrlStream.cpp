#include "player/host/PlatformUrlStream.h"

#include "player/core/CString.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerStandIns.h"
#include "player/host/UrlAdapter.h"

#include "net/http/RequestHeaders.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityDecisionCallout.h"

#include "memory/SystemAlloc.h"
#include "memory/TextConv.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <climits>
#include <utility>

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
// The adapter is cleared right after the transfer is cancelled: a transport event still on
// its way finds no stream.
PlatformURLStream::~PlatformURLStream()
{
    cancelConnection();
    clearAdapter();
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
    const bool started = runNetworkRequest(url ? url : "");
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
    const bool started = runNetworkRequest(url ? url : "");
    Gelmo::systemFree(url);
    return started;
}

void PlatformURLStream::startNetworkRequest()
{
    char* const url = trimAndEscapeSpaces(m_requestUrl.m_url);
    runNetworkRequest(url ? url : "");
    Gelmo::systemFree(url);
}

bool PlatformURLStream::runNetworkRequest(const char* url)
{
    const int32_t status = createRequest(url);
    if (status != 0) {
        // A request that cannot be made ends the load, which would otherwise wait for ever.
        onLoadError(status);
        return false;
    }
    setMethod(m_method.c_str());
    buildRequest(m_request);
    setBody(m_body.data(), int32_t(m_body.size()));
    if (startConnection() != 0) {
        onLoadError(kNoRequest);
        return false;
    }
    return true;
}

int32_t PlatformURLStream::createRequest(const char* text)
{
    if (!text)
        return kNoRequest;
    std::string url;
    if (!makeRequestUrl(text, url))
        return kNotAUrl;
    // A restarted request gets a new adapter: the old one's late events go nowhere.
    clearAdapter();
    UrlAdapter::StreamSettings settings;
    settings.followRedirects = m_followRedirects;
    settings.authenticate = m_authenticate;
    settings.customHeaders = HttpHeaders(m_requestHeaderText.c_str(), HttpHeaders::kAfterFirstLine).hasHeaders();
    settings.trustedContext = hasTrustedContext();
    m_adapter = std::make_shared<UrlAdapter>(this, m_synchronous, settings);
    m_request = HttpRequest();
    m_request.url = url;
    // There is no response cache on this platform, and no cookie store on disk.
    m_request.manageCookies = m_manageCookies;
    const int32_t level = m_player->version().m_descriptorApiLevel;
    double timeout = 0;
    if (level >= kLongTimeoutFirstLevel && level <= kLongTimeoutLastLevel)
        timeout = kLongTimeoutSeconds;
    if (m_idleTimeoutGiven && level >= kIdleTimeoutApiLevel)
        timeout = m_idleTimeout / 1000.0;
    if (timeout != 0)
        setTimeout(timeout);
    if (!m_userName.empty())
        m_adapter->setCredentials(m_userName, m_password);
    return 0;
}

bool PlatformURLStream::hasTrustedContext() const
{
    SecurityContext* const context = m_security ? m_security->m_securityContext : nullptr;
    const SecurityDomain* const domain = context ? context->getSecurityDomain(SecurityContext::kDomainOfRule) : nullptr;
    return domain && (domain->isApplicationSandbox() || domain->isRuntimeDomain());
}

void PlatformURLStream::addHeader(HttpRequest& request, const char* name, const char* value)
{
    request.headers.addHeader(name ? name : "", value ? value : "");
}

void PlatformURLStream::setHeader(HttpRequest& request, const char* name, const char* value)
{
    request.headers.setHeader(name ? name : "", value ? value : "");
}

void PlatformURLStream::setBody(const uint8_t* bytes, int32_t length)
{
    m_request.body.assign(bytes, bytes + std::max(length, 0));
}

void PlatformURLStream::buildRequest(HttpRequest& request)
{
    RequestHeaderInput input;
    input.headerText = m_requestHeaderText.empty() ? nullptr : m_requestHeaderText.c_str();
    input.hasPostData = !m_body.empty();
    input.contentTypeWithoutBody = m_contentTypeWithoutBody;
    input.amfBody = (m_kindFlags & kRemoting) != 0;
    input.useCache = m_useCache;
    input.userAgent = m_userAgent;
    input.requestUrl = m_requestUrl.m_url.c_str();
    if (SecurityContext* const context = m_security ? m_security->m_securityContext : nullptr) {
        input.hasContext = true;
        input.contextUrl = context->getUrl().m_url.buffer();
        SecurityDecisionCallout* const callout = context->getDecisionCallout();
        input.calloutAllowsReferer =
            callout && callout->checkRequest(context, input.requestUrl.c_str()) == SecurityDecisionCallout::kAllow;
    }
    request.cachePolicy = buildRequestHeaders(input, request.headers);
}

int32_t PlatformURLStream::startConnection()
{
    if (!m_adapter)
        return kNoRequest;
    if (m_synchronous) {
        // The waiting thread serves the load's messages until its last one was handled.
        m_adapter->setUpThreadingSupport();
        m_adapter->setIsRunning(true);
        const std::shared_ptr<UrlAdapter> adapter = m_adapter;
        if (!adapter->startTransfer(m_request)) {
            adapter->setIsRunning(false);
            return kNoRequest;
        }
        while (adapter->isRunning())
            adapter->serveHandOvers(UrlAdapter::kWaitStepMilliseconds);
        return 0;
    }
    idle.store(false);
    if (!m_adapter->startTransfer(m_request)) {
        idle.store(true);
        return kNoRequest;
    }
    m_connection = true;
    return 0;
}

void PlatformURLStream::cancelConnection()
{
    if (!m_adapter)
        return;
    m_adapter->cancelTransfer();
    if (m_synchronous) {
        m_adapter->setIsRunning(false);
    } else if (m_connection) {
        idle.store(true);
    }
    m_connection = false;
}

void PlatformURLStream::clearAdapter()
{
    if (m_adapter) {
        m_adapter->clearAdapter();
        m_adapter.reset();
    }
}

bool PlatformURLStream::transferRunning() const
{
    if (m_synchronous && m_adapter)
        return m_adapter->isRunning();
    return m_readerStarted || m_connection;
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
    CTFileManager temporary;
    CTFileManager& files = CoreGlobals::fileManager() ? *CoreGlobals::fileManager() : temporary;
    std::unique_ptr<IVelloFileReadOnly> file = path.empty() ? nullptr : files.openFileForRead(path);
    if (!file || !forwardToPlayer()) {
        abort();
        return false;
    }
    uint64_t fileSize = 0;
    file->getSize(fileSize);
    const int64_t size = int64_t(fileSize);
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
        uint32_t count = 0;
        if (!file->read(block.data(), kReadBlockBytes, count)) {
            readAll = false;
            break;
        }
        // The last read, of 0 bytes, is handed over too.
        writeData(block.data(), int32_t(count));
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
    CTFileManager temporary;
    CTFileManager& files = CoreGlobals::fileManager() ? *CoreGlobals::fileManager() : temporary;
    if (!record.m_path.buffer())
        return {};
    const std::string pathText = m_player->version().currentSwfVersion() >= kUtf8PathVersion
                                     ? std::string(record.m_path.c_str())
                                     : Gelmo::convertToUTF8(std::string_view(record.m_path.c_str()), Gelmo::TextEncoding::PlatformDefault);
    std::string posix;
    const auto isFile = [&files](const std::string& at) { return files.exists(at) && !files.isDirectory(at); };
    if (OSXFileManager::convertToPosixPath(pathText, posix) && posix.size() <= kMaxPathBytes && isFile(posix))
        return posix;
    // Else the URL text itself, made a file URL of an absolute path.
    const char* const url = record.m_url.c_str();
    const char* rest = skipPrefixNoCase(url, "file://localhost");
    if (!rest)
        rest = skipPrefixNoCase(url, "file://");
    std::string text = url;
    if (rest)
        text = std::string("file://") + (*rest == '/' ? "" : "/") + rest;
    UrlText platformPath;
    if (!fileUrlToPlatformPath(&files, text.c_str(), &platformPath, false, true))
        return {};
    const std::string candidate = platformPath.c_str();
    return candidate.size() <= kMaxPathBytes && isFile(candidate) ? candidate : std::string();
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
        uint32_t count = 0;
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

bool PlatformURLStream::offerData(const uint8_t* bytes, size_t count)
{
    {
        const Gelmo::CriticalSectionGuard guard(*m_queue);
        if (closed.load())
            return true;
        QueueState& queue = *m_queue;
        if (!queue.gathered.empty() && queue.gathered.size() + count > kMaxGatheredBytes) {
            queue.transferPaused = true;
            return false;
        }
        queue.gathered.insert(queue.gathered.end(), bytes, bytes + count);
        // A message on its way takes these bytes too.
        if (queue.gatheredPosted)
            return true;
        queue.gatheredPosted = true;
        ++queue.messagesQueued;
    }
    auto* const message = new NotifyDataMessage({}, true);
    message->m_takesGathered = true;
    if (m_adapter)
        m_adapter->sendAsyncMessage(message);
    else
        postMessage(message);
    return true;
}

int32_t PlatformURLStream::messagesQueued()
{
    const Gelmo::CriticalSectionGuard guard(*m_queue);
    return m_queue->messagesQueued;
}

size_t PlatformURLStream::gatheredBytes()
{
    const Gelmo::CriticalSectionGuard guard(*m_queue);
    return m_queue->gathered.size();
}

void PlatformURLStream::onClosed()
{
    cancel();
    const Gelmo::CriticalSectionGuard guard(*m_queue);
    m_queue->queueNotFull.broadcast(*m_queue);
    // No one takes the gathered bytes now.
    std::vector<uint8_t>().swap(m_queue->gathered);
}

// ---- Deliveries.

void PlatformURLStream::handleMessage(NotifyReceiveResponseMessage& message)
{
    if (message.m_response.http)
        onReceiveResponse(message.m_response);
}

void PlatformURLStream::handleMessage(NotifyDataMessage& message)
{
    if (message.m_takesGathered) {
        std::vector<uint8_t> bytes;
        bool paused = false;
        {
            const Gelmo::CriticalSectionGuard guard(*m_queue);
            bytes.swap(m_queue->gathered);
            m_queue->gatheredPosted = false;
            --m_queue->messagesQueued;
            paused = std::exchange(m_queue->transferPaused, false);
        }
        // The transfer gathers again while the bytes taken are delivered.
        if (paused && m_adapter)
            m_adapter->resumeTransfer();
        onReceiveData(bytes.data(), int32_t(bytes.size()));
        // The buffer goes back for the next bytes, with its room, unless others came.
        const Gelmo::CriticalSectionGuard guard(*m_queue);
        if (m_queue->gathered.empty() && !closed.load()) {
            bytes.clear();
            m_queue->gathered.swap(bytes);
        }
        return;
    }
    onReceiveData(message.m_data.data(), int32_t(message.m_data.size()));
    if (!message.m_counted)
        return;
    bool wasFull = false;
    {
        const Gelmo::CriticalSectionGuard guard(*m_queue);
        wasFull = m_queue->messagesQueued-- == kMaxQueuedDataMessages;
        if (wasFull)
            m_queue->queueNotFull.broadcast(*m_queue);
    }
    if (wasFull && m_adapter)
        m_adapter->resumeTransfer();
}

void PlatformURLStream::handleMessage(NotifyFinishedLoadingMessage&)
{
    onFinishLoading();
    clearAdapter();
}

void PlatformURLStream::handleMessage(NotifyRedirectMessage& message)
{
    if (const std::shared_ptr<UrlAdapter> adapter = m_adapter)
        adapter->followRedirect(*this, message.m_response, message.m_location);
}

void PlatformURLStream::handleMessage(NotifyErrorMessage& message)
{
    // A challenge that went unanswered ends the load as an HTTP 401 response.
    if (message.m_code == kAuthenticationCancelled || message.m_code == kAuthenticationRequired) {
        m_httpStatus = kUnauthorizedStatus;
        if (m_reportStatus || m_responseStatusListened)
            reportHttpStatus();
        onFinishLoading();
        clearAdapter();
        return;
    }
    onLoadError(message.m_code);
    clearAdapter();
}

void PlatformURLStream::onLoadError(int32_t code)
{
    m_connection = false;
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
    if (m_reportStatus || m_responseStatusListened)
        reportHttpStatus();
}

void PlatformURLStream::onReceiveData(const uint8_t* bytes, int32_t count)
{
    if (isHttpStatusOk() || deliversAnyStatus())
        writeData(bytes, count);
}

void PlatformURLStream::onFinishLoading()
{
    if (transferRunning()) {
        if (isHttpStatusOk() || m_bodyRegardlessOfStatus)
            finish();
        else
            abort();
    }
    m_connection = false;
}

} // namespace vello
