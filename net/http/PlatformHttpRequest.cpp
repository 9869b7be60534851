#include "net/http/PlatformHttpRequest.h"

#include "net/http/ProxyServer.h"

#include "platform/Thread.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

namespace vello {

namespace {

bool isAsciiText(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80 && c != 0; });
}

// The host of "scheme://host[:port]/...", empty when the URL names none.
std::string_view netLocation(std::string_view url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return {};
    const std::string_view rest = url.substr(scheme + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

} // namespace

// Hands the transport's events to the request; cancelled before the request goes.
class PlatformHttpRequest::Sink : public TransferSink {
public:
    explicit Sink(PlatformHttpRequest& request)
        : m_request(request)
    {
    }
    void onResponse(const HttpResponseHead& response) override { m_request.takeResponse(response); }
    bool onData(const uint8_t* bytes, size_t count) override
    {
        m_request.takeData(bytes, count);
        return true;
    }
    void onFinished() override { m_request.takeEnd(false); }
    void onError(int32_t code) override
    {
        // A challenge no one answers leaves its 401 response as the answer.
        m_request.takeEnd(!(code == TransferError::kUserCancelledAuthentication && m_challenged));
    }
    // Redirects are not followed: the redirect is the response, with its "Location".
    void onRedirect(const HttpResponseHead& response, const std::string&) override
    {
        m_request.takeResponse(response);
        m_request.takeEnd(false);
    }
    bool onChallenge(const HttpResponseHead& failure, int32_t, std::string&, std::string&) override
    {
        m_challenged = true;
        m_request.takeResponse(failure);
        return false;
    }

private:
    PlatformHttpRequest& m_request;
    bool m_challenged = false;
};

PlatformHttpRequest::PlatformHttpRequest() = default;

PlatformHttpRequest::~PlatformHttpRequest()
{
    close();
}

bool PlatformHttpRequest::setServer(const char* host, int32_t port, bool secure)
{
    m_host = host ? host : "";
    m_port = port;
    m_secure = secure;
    dropBody();
    const platform::MutexLocker locker(m_lock);
    m_responseBody.clear();
    m_statusCode = 0;
    return true;
}

std::string PlatformHttpRequest::serverUrl(const char* path) const
{
    return std::string(m_secure ? "https://" : "http://") + m_host + ":" + std::to_string(m_port) + (path ? path : "");
}

void PlatformHttpRequest::dropBody()
{
    m_body.reset();
    m_bodyCapacity = 0;
    m_bodyLength = 0;
}

bool PlatformHttpRequest::prepare(const char* path, const char* headerText, int32_t bodyLength, const char* method)
{
    if (bodyLength > 0) {
        // One byte more than declared, as the owners expect.
        m_body = std::make_unique<uint8_t[]>(size_t(bodyLength) + 1);
        m_bodyCapacity = bodyLength;
    }
    return createMessage(serverUrl(path), headerText, bodyLength, method);
}

bool PlatformHttpRequest::createMessage(const std::string& url, const char* headerText, int32_t bodyLength,
                                        const char* method)
{
    m_messageMade = false;
    if (!isAsciiText(url) || netLocation(url).empty() || !method || !isAsciiText(method) || !isAsciiText(m_userAgent))
        return false;
    HttpRequest message;
    message.url = url;
    message.method = method;
    message.manageCookies = m_manageCookies;
    // The content type is the owner's alone: none given, none sent.
    message.noDefaultContentType = true;
    message.headers.setHeader("Connection", "Close");
    message.headers.setHeader("User-Agent", m_userAgent);
    message.headers.setHeader(kVersionHeaderName, kVersionHeaderValue);
    message.headers.setHeader("Accept-Types", "text/*");
    bool valid = true;
    bool first = true;
    forEachHeaderLine(headerText, [&](const char* line, size_t length) {
        const std::string_view text(line, length);
        if (first) {
            first = false;
            if (!text.empty()) {
                valid = valid && isAsciiText(text);
                message.headers.setHeader("Content-Type", std::string(text));
            }
            return;
        }
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos)
            return;
        std::string_view value = text.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        const std::string_view name = text.substr(0, colon);
        valid = valid && isAsciiText(name) && isAsciiText(value);
        message.headers.setHeader(std::string(name), std::string(value));
    });
    if (!valid)
        return false;
    message.headers.setHeader("Content-Length", std::to_string(bodyLength));
    m_message = std::move(message);
    m_messageMade = true;
    return true;
}

bool PlatformHttpRequest::appendBody(const uint8_t* bytes, int32_t length)
{
    if (length <= 0 || !m_body || !bytes)
        return true;
    const int32_t room = m_bodyCapacity - m_bodyLength;
    const int32_t taken = std::min(length, room);
    std::memcpy(m_body.get() + m_bodyLength, bytes, size_t(std::max(taken, 0)));
    m_bodyLength += std::max(taken, 0);
    return true;
}

bool PlatformHttpRequest::startTransfer(std::vector<uint8_t> body)
{
    if (!m_messageMade)
        return false;
    HttpRequest request = m_message;
    request.body = std::move(body);
    std::string proxyHost;
    int32_t proxyPort = 0;
    if (ProxyServer* proxies = ProxyServer::processProxy();
        proxies && proxies->getProxy(m_host.c_str(), m_port, m_secure, proxyHost, proxyPort))
        request.proxy = proxyHost + ":" + std::to_string(proxyPort);
    {
        const platform::MutexLocker locker(m_lock);
        m_ended = m_interrupted;
        m_responseSeen = false;
        m_unread.clear();
    }
    m_transfer = CurlTransfer::start(std::move(request), std::make_shared<Sink>(*this));
    return m_transfer != nullptr;
}

int32_t PlatformHttpRequest::startStreamed()
{
    m_synchronous = false;
    std::vector<uint8_t> body;
    if (m_body)
        body.assign(m_body.get(), m_body.get() + m_bodyLength);
    if (startTransfer(std::move(body)))
        return 0;
    close();
    return 1;
}

bool PlatformHttpRequest::postSync(const char* host, const char* path, int32_t port, const uint8_t* body,
                                   int32_t length, bool secure, const char* contentType)
{
    m_host = host ? host : "";
    m_port = port;
    m_secure = secure;
    const std::string typeLine = contentType && *contentType ? contentType : "";
    if (!createMessage(serverUrl(path), typeLine.c_str(), std::max(length, 0), "POST")) {
        close();
        return false;
    }
    m_synchronous = true;
    std::vector<uint8_t> bytes;
    if (body && length > 0)
        bytes.assign(body, body + length);
    if (!startTransfer(std::move(bytes))) {
        close();
        return false;
    }
    // The request is open once the server has begun its answer.
    bool opened = false;
    {
        const platform::MutexLocker locker(m_lock);
        while (!m_responseSeen && !m_ended)
            m_changed.wait(m_lock);
        opened = m_responseSeen && m_statusCode != -1 && !m_interrupted;
    }
    if (!opened) {
        close();
        return false;
    }
    m_opened = true;
    return true;
}

int32_t PlatformHttpRequest::read(uint8_t* buffer, int32_t capacity)
{
    m_opened = false;
    if (!buffer || capacity <= 0)
        return -1;
    const platform::MutexLocker locker(m_lock);
    while (m_unread.empty() && !m_ended)
        m_changed.wait(m_lock);
    if (m_unread.empty())
        return -1;
    const size_t count = std::min(m_unread.size(), size_t(capacity));
    std::memcpy(buffer, m_unread.data(), count);
    m_unread.erase(m_unread.begin(), m_unread.begin() + std::ptrdiff_t(count));
    return int32_t(count);
}

void PlatformHttpRequest::close()
{
    // Once cancelled, no event of the transfer reaches this object any more.
    if (m_transfer) {
        m_transfer->cancel();
        m_transfer.reset();
    }
    m_opened = false;
    m_messageMade = false;
    dropBody();
    const platform::MutexLocker locker(m_lock);
    m_responseBody.clear();
    m_unread.clear();
}

void PlatformHttpRequest::interrupt()
{
    const platform::MutexLocker locker(m_lock);
    m_interrupted = true;
    m_ended = true;
    m_unread.clear();
    m_changed.broadcast();
}

int32_t PlatformHttpRequest::getBytesWritten() const
{
    return m_transfer ? int32_t(std::min<int64_t>(m_transfer->bytesWritten(), INT32_MAX)) : 0;
}

int32_t PlatformHttpRequest::statusCode() const
{
    const platform::MutexLocker locker(m_lock);
    return m_statusCode;
}

std::string PlatformHttpRequest::responseHeaders() const
{
    const platform::MutexLocker locker(m_lock);
    return m_responseHeaders;
}

std::string PlatformHttpRequest::location() const
{
    const platform::MutexLocker locker(m_lock);
    return m_location;
}

std::string PlatformHttpRequest::responseBody() const
{
    const platform::MutexLocker locker(m_lock);
    return m_responseBody;
}

bool PlatformHttpRequest::done() const
{
    const platform::MutexLocker locker(m_lock);
    return m_ended;
}

// ---- The transport's events.

void PlatformHttpRequest::headerLines(const HttpResponseHead& head, std::string& lines, std::string& location)
{
    lines.clear();
    for (const auto& [name, value] : head.headerFields) {
        lines += name;
        lines += ": ";
        lines += value;
        lines += "\r\n";
    }
    if (const std::string* found = responseHeader(head, "Location"))
        location = *found;
}

int32_t PlatformHttpRequest::statusAfterContinue(int32_t status, const uint8_t* chunk, size_t count)
{
    constexpr size_t kExamined = 12;
    if (status != 100 || count < kExamined || std::memcmp(chunk, "HTTP/", 5) != 0)
        return status;
    int32_t parsed = 0;
    for (size_t i = 9; i < kExamined; ++i) {
        if (chunk[i] < '0' || chunk[i] > '9')
            return status;
        parsed = parsed * 10 + (chunk[i] - '0');
    }
    return parsed;
}

void PlatformHttpRequest::takeResponse(const HttpResponseHead& head)
{
    const platform::MutexLocker locker(m_lock);
    m_statusCode = head.status;
    headerLines(head, m_responseHeaders, m_location);
    m_responseSeen = true;
    m_changed.broadcast();
}

void PlatformHttpRequest::takeData(const uint8_t* bytes, size_t count)
{
    const platform::MutexLocker locker(m_lock);
    if (m_interrupted)
        return;
    if (m_synchronous) {
        m_unread.insert(m_unread.end(), bytes, bytes + count);
        m_changed.broadcast();
        return;
    }
    // Read as the response arrives, a kilobyte at a time; each piece joins the text.
    for (size_t offset = 0; offset < count; offset += kReadChunkBytes) {
        const size_t piece = std::min(kReadChunkBytes, count - offset);
        m_statusCode = statusAfterContinue(m_statusCode, bytes + offset, piece);
        m_responseBody.append(reinterpret_cast<const char*>(bytes + offset), piece);
    }
}

void PlatformHttpRequest::takeEnd(bool failed)
{
    const platform::MutexLocker locker(m_lock);
    if (failed)
        m_statusCode = -1;
    m_ended = true;
    m_changed.broadcast();
}

// ---- Taking turns.

HttpBusyGuard::HttpBusyGuard(Gelmo::CriticalSection* section, uint8_t* busy)
    : m_section(section)
    , m_busy(busy)
{
    for (;;) {
        section->enter();
        if (*busy == 0) {
            *busy = 1;
            section->leave();
            return;
        }
        section->leave();
        platform::sleepMilliseconds(kRetryMilliseconds);
    }
}

void HttpBusyGuard::release()
{
    m_section->enter();
    *m_busy = 0;
    m_section->leave();
}

} // namespace vello
