#include "player/host/UrlAdapter.h"

#include "player/host/PlatformUrlStream.h"

#include "net/http/ProxyServer.h"

namespace vello {

UrlAdapter::UrlAdapter(PlatformURLStream* stream, bool synchronous, StreamSettings settings)
    : m_isSyncRequest(synchronous)
    , m_settings(settings)
    , m_stream(stream)
    , m_loaderThread(platform::currentThreadId())
    , m_notifyToThread(m_loaderThread)
{
}

UrlAdapter::~UrlAdapter()
{
    // Messages nobody served are dropped with the adapter.
    for (const Queued& queued : m_notifications)
        delete queued.message;
}

void UrlAdapter::clearAdapter()
{
    const platform::MutexLocker locker(m_streamLock);
    m_stream = nullptr;
    m_isRunning.store(false);
}

void UrlAdapter::setCredentials(std::string user, std::string password)
{
    m_authUser = std::move(user);
    m_authPassword = std::move(password);
}

void UrlAdapter::setUpThreadingSupport()
{
    m_notifyToThread = platform::currentThreadId();
}

bool UrlAdapter::startTransfer(HttpRequest request)
{
    std::string host;
    int32_t port = 0;
    bool secure = false;
    std::string proxyHost;
    int32_t proxyPort = 0;
    // Each transfer names its proxy, or none, so libcurl never reads the environment.
    request.proxy.clear();
    if (ProxyServer* proxies = ProxyServer::processProxy();
        proxies && requestUrlHost(request.url, host, port, secure)
        && proxies->getProxy(host.c_str(), port, secure, proxyHost, proxyPort))
        request.proxy = proxyHost + ":" + std::to_string(proxyPort);
    m_transfer = CurlTransfer::start(std::move(request), shared_from_this());
    return m_transfer != nullptr;
}

void UrlAdapter::cancelTransfer()
{
    if (m_transfer) {
        m_transfer->cancel();
        m_transfer.reset();
    }
}

void UrlAdapter::resumeTransfer()
{
    if (m_transfer)
        m_transfer->resume();
}

// ---- Hand-over.

bool UrlAdapter::onWaitingThread() const
{
    return platform::currentThreadId() == m_notifyToThread;
}

void UrlAdapter::sendAsyncMessage(NetworkASyncMessageImpl* message, bool final)
{
    // Only a synchronous load has a thread that waits and serves the queue; an
    // asynchronous one, wherever it was made, is the player's queue's.
    const bool waited = m_isSyncRequest;
    if (waited && onWaitingThread()) {
        // On the waiting thread itself: at once, with no lock held, as the delivery may
        // cancel the transfer.
        dispatch(message, final);
        return;
    }
    const platform::MutexLocker locker(m_streamLock);
    if (!m_stream) {
        delete message;
        return;
    }
    if (!waited) {
        m_stream->postMessage(message);
        return;
    }
    // The waiting thread delivers it; the transport does not wait for that.
    {
        const platform::MutexLocker queueLocker(m_notificationLock);
        m_notifications.push_back({message, final});
    }
    m_notified.broadcast();
}

void UrlAdapter::serveHandOvers(uint32_t milliseconds)
{
    platform::MutexLocker queueLocker(m_notificationLock);
    if (m_notifications.empty())
        m_notified.waitFor(m_notificationLock, milliseconds);
    while (!m_notifications.empty()) {
        const Queued queued = m_notifications.front();
        m_notifications.pop_front();
        // Delivered with the queue free, so the transport goes on adding.
        m_notificationLock.unlock();
        dispatch(queued.message, queued.final);
        m_notificationLock.lock();
    }
}

void UrlAdapter::dispatch(NetworkASyncMessageImpl* message, bool final)
{
    const std::unique_ptr<NetworkASyncMessageImpl> owned(message);
    // The waiting thread is the stream's own: the stream stays while it delivers.
    PlatformURLStream* stream = nullptr;
    {
        const platform::MutexLocker locker(m_streamLock);
        stream = m_stream;
    }
    // A closed stream takes no more messages, as the player's queue would drop them.
    if (stream && !stream->closed.load())
        owned->deliver(stream);
    // The load ends its wait only once its last message was handled.
    if (final)
        m_isRunning.store(false);
}

void UrlAdapter::sendFinal(NetworkASyncMessageImpl* message)
{
    if (m_isSyncRequest) {
        sendAsyncMessage(message, true);
        return;
    }
    const platform::MutexLocker locker(m_streamLock);
    sendAsyncMessage(message, true);
    // The stream's last touch of the transfer: an asynchronous stream may go from here.
    if (m_stream && !m_isSyncRequest)
        m_stream->idle.store(true);
}

// ---- The transport's events.

void UrlAdapter::onResponse(const HttpResponseHead& response)
{
    sendAsyncMessage(new PlatformURLStream::NotifyReceiveResponseMessage(UrlResponse(response)));
}

bool UrlAdapter::onData(const uint8_t* bytes, size_t count)
{
    const platform::MutexLocker locker(m_streamLock);
    return !m_stream || m_stream->offerData(bytes, count);
}

void UrlAdapter::onFinished()
{
    sendFinal(new PlatformURLStream::NotifyFinishedLoadingMessage());
}

void UrlAdapter::onError(int32_t code)
{
    const platform::MutexLocker locker(m_streamLock);
    // A cancelled challenge: the server's failure response is the load's response.
    if (code == TransferError::kUserCancelledAuthentication && m_lastAuthenticationResponse) {
        sendAsyncMessage(new PlatformURLStream::NotifyReceiveResponseMessage(UrlResponse(*m_lastAuthenticationResponse)));
        m_lastAuthenticationResponse.reset();
    }
    sendFinal(new PlatformURLStream::NotifyErrorMessage(code));
}

void UrlAdapter::onRedirect(const HttpResponseHead& response, const std::string& location)
{
    const platform::MutexLocker locker(m_streamLock);
    if (!m_stream)
        return;
    if (location.empty() || !m_settings.followRedirects) {
        // Not followed: the redirect is the load's final response.
        sendAsyncMessage(new PlatformURLStream::NotifyReceiveResponseMessage(UrlResponse(response)));
        sendFinal(new PlatformURLStream::NotifyFinishedLoadingMessage());
        return;
    }
    // The rest of the decision changes the stream: its own thread takes it.
    sendAsyncMessage(new PlatformURLStream::NotifyRedirectMessage(response, location));
}

bool UrlAdapter::onChallenge(const HttpResponseHead& failure, int32_t previousFailures, std::string& user,
                             std::string& password)
{
    const platform::MutexLocker locker(m_streamLock);
    m_lastAuthenticationResponse = failure;
    if (!m_stream || !m_settings.authenticate)
        return false;
    // The stored credentials are tried once; no dialog asks for others.
    if (m_authUser && m_authPassword && previousFailures == 0) {
        user = *m_authUser;
        password = *m_authPassword;
        return true;
    }
    return false;
}

// ---- Redirects on the stream's thread.

void UrlAdapter::followRedirect(PlatformURLStream& stream, const HttpResponseHead& response, const std::string& location)
{
    stream.m_httpStatus = uint32_t(response.status);
    if (m_settings.customHeaders && !m_settings.trustedContext) {
        // Headers a remote movie chose go to another server only if its check allows.
        cancelTransfer();
        stream.checkRedirect(location.c_str());
        return;
    }
    HttpRequest copy = stream.request();
    copy.url = location;
    stream.setRequest(std::move(copy));
    if (!stream.onRedirect(response.status)) {
        // The redirect is not followed: it is the load's final response.
        stream.onReceiveResponse(UrlResponse(response));
        sendFinal(new PlatformURLStream::NotifyFinishedLoadingMessage());
        return;
    }
    stream.setMethod(stream.m_method.c_str());
    stream.setBody(stream.m_body.data(), int32_t(stream.m_body.size()));
    if (!startTransfer(stream.request()))
        sendFinal(new PlatformURLStream::NotifyErrorMessage(PlatformURLStream::kNoRequest));
}

} // namespace vello
