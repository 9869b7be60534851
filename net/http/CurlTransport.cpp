#include "net/http/CurlTransport.h"

#include "net/http/AsciiText_p.h"

#include "memory/TSafeThread.h"
#include "platform/Mutex.h"
#include "platform/SocketStream.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vello {

namespace {

CURLcode addTrustAnchors(CURL*, void* sslContext, void*)
{
    return platform::addExtraTrustAnchors(sslContext) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

using http_detail::skipPrefixNoCase;
using http_detail::withoutLineEnds;

// The transport thread's kind of worker: a loader.
constexpr int kTransportThreadType = 3;
// The longest the thread sleeps between looks at its commands when nothing wakes it.
constexpr int kPollMilliseconds = 1000;
// The most body bytes one receive hands on, so one data message: libcurl's 16 KB
// default made four times the messages, and thread hand-overs, of a local file's blocks.
constexpr long kReceiveBufferBytes = 65'536;

int32_t errorFor(CURLcode code)
{
    switch (code) {
    case CURLE_URL_MALFORMAT:
        return TransferError::kBadUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return TransferError::kUnsupportedUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TransferError::kCannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return TransferError::kCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
        return TransferError::kTimedOut;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return TransferError::kConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS:
        return TransferError::kTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
        return TransferError::kBadServerResponse;
    case CURLE_BAD_CONTENT_ENCODING:
        return TransferError::kCannotDecodeContent;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return TransferError::kServerCertificateUntrusted;
    case CURLE_SSL_CERTPROBLEM:
        return TransferError::kClientCertificateRejected;
    case CURLE_SSL_CONNECT_ERROR:
        return TransferError::kSecureConnectionFailed;
    case CURLE_ABORTED_BY_CALLBACK:
        return TransferError::kCancelled;
    default:
        return TransferError::kUnknown;
    }
}

// A redirect's Location made absolute against the URL that answered; empty when it
// makes no URL.
std::string resolveLocation(const std::string& base, const std::string& location)
{
    CURLU* const url = curl_url();
    if (!url)
        return {};
    std::string resolved;
    char* text = nullptr;
    if (curl_url_set(url, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK
        && curl_url_set(url, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) == CURLUE_OK
        && curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK)
        resolved = text;
    curl_free(text);
    curl_url_cleanup(url);
    return resolved;
}

bool isRedirectStatus(int32_t status)
{
    return status >= 300 && status <= 399 && status != 304;
}

} // namespace

const std::string* responseHeader(const HttpResponseHead& head, const char* name)
{
    for (const auto& [fieldName, value] : head.headerFields) {
        if (fieldName.size() == std::strlen(name) && skipPrefixNoCase(fieldName.c_str(), name))
            return &value;
    }
    return nullptr;
}

ResponseHeadReader::Line ResponseHeadReader::read(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        m_head = {};
        // "HTTP/1.1 200 OK": the three digits after the first blank.
        const size_t space = line.find(' ');
        for (size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4
                                   && line[i] >= '0' && line[i] <= '9';
             ++i)
            m_head.status = m_head.status * 10 + (line[i] - '0');
        m_reading = true;
        return Line::Status;
    }
    if (!m_reading)
        return Line::Ignored;
    if (line.empty()) {
        m_reading = false;
        if (const std::string* length = responseHeader(m_head, "Content-Length")) {
            char* end = nullptr;
            const long long parsed = std::strtoll(length->c_str(), &end, 10);
            if (end != length->c_str() && parsed >= 0)
                m_head.expectedLength = parsed;
        }
        return Line::Complete;
    }
    auto& fields = m_head.headerFields;
    if (line.front() == ' ' || line.front() == '\t') {
        const size_t text = line.find_first_not_of(" \t");
        if (fields.empty() || text == std::string_view::npos)
            return Line::Ignored;
        fields.back().second += ' ';
        fields.back().second += withoutLineEnds(line.substr(text));
        return Line::Field;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return Line::Ignored;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    fields.emplace_back(withoutLineEnds(line.substr(0, colon)), withoutLineEnds(value));
    return Line::Field;
}

bool makeRequestUrl(const char* text, std::string& url)
{
    if (!text)
        return false;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char* p = text; *p; ++p) {
        const auto byte = uint8_t(*p);
        if (byte <= 0x20 || byte >= 0x7F) {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 15];
        } else {
            escaped += char(byte);
        }
    }
    CURLU* const parsed = curl_url();
    if (!parsed)
        return false;
    const bool valid = curl_url_set(parsed, CURLUPART_URL, escaped.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    curl_url_cleanup(parsed);
    if (valid)
        url = escaped;
    return valid;
}

bool requestUrlHost(const std::string& url, std::string& host, int32_t& port, bool& secure)
{
    CURLU* const parsed = curl_url();
    if (!parsed)
        return false;
    char* hostPart = nullptr;
    char* portPart = nullptr;
    char* schemePart = nullptr;
    bool found = curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK
                 && curl_url_get(parsed, CURLUPART_HOST, &hostPart, 0) == CURLUE_OK
                 && curl_url_get(parsed, CURLUPART_PORT, &portPart, CURLU_DEFAULT_PORT) == CURLUE_OK
                 && curl_url_get(parsed, CURLUPART_SCHEME, &schemePart, 0) == CURLUE_OK;
    if (found) {
        host = hostPart;
        port = int32_t(std::strtol(portPart, nullptr, 10));
        secure = std::strcmp(schemePart, "https") == 0;
    }
    curl_free(hostPart);
    curl_free(portPart);
    curl_free(schemePart);
    curl_url_cleanup(parsed);
    return found;
}

// What the transport thread keeps of a transfer. Only `sinkLock` and `cancelled` are
// touched from other threads.
struct CurlTransfer::State {
    enum class Intercept : uint8_t { None, Redirect, Challenge };

    platform::Mutex sinkLock{platform::Mutex::Kind::Recursive};
    std::atomic<bool> cancelled{false};
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    ResponseHeadReader reader;
    bool headReported = false;
    Intercept intercept = Intercept::None;
    bool paused = false;
    int32_t challengesAnswered = 0;
    std::string user;
    std::string password;
};

// The multi handle, the cookie store and the thread that runs them. Made on first use
// and kept for the life of the process.
class CurlTransport {
public:
    static CurlTransport& instance()
    {
        // Never destroyed: transfers may still end while the process exits.
        static CurlTransport* const transport = new CurlTransport();
        return *transport;
    }

    void add(std::shared_ptr<CurlTransfer> transfer)
    {
        {
            const platform::MutexLocker locker(m_lock);
            m_pending.push_back(std::move(transfer));
        }
        wake();
    }
    void wake() { curl_multi_wakeup(m_multi); }

private:
    CurlTransport()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_multi = curl_multi_init();
        m_share = curl_share_init();
        // One thread runs every transfer, so the store needs no lock of its own.
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        m_thread.start(&CurlTransport::threadMain, this);
    }

    static void threadMain(void* self) { static_cast<CurlTransport*>(self)->run(); }
    void run();
    void takePending();
    void serviceRunning();
    void completed(CURL* easy, CURLcode result);
    bool begin(CurlTransfer& transfer);
    void setRequestOptions(CurlTransfer& transfer);
    void end(CurlTransfer& transfer);
    void drop(CurlTransfer* transfer);
    void restartWithCredentials(CurlTransfer& transfer);

    static size_t onHeaderLine(char* bytes, size_t size, size_t count, void* transfer);
    static size_t onBody(char* bytes, size_t size, size_t count, void* transfer);
    static int onProgress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);

    platform::Mutex m_lock;
    std::vector<std::shared_ptr<CurlTransfer>> m_pending;
    // The transport thread's own.
    std::vector<std::shared_ptr<CurlTransfer>> m_running;
    CURLM* m_multi = nullptr;
    CURLSH* m_share = nullptr;
    Gelmo::TSafeThread m_thread{kTransportThreadType};
};

// ---- The transfer's side.

CurlTransfer::CurlTransfer(HttpRequest request, std::shared_ptr<TransferSink> sink)
    : m_request(std::move(request))
    , m_sink(std::move(sink))
    , m_state(std::make_unique<State>())
{
}

CurlTransfer::~CurlTransfer() = default;

std::shared_ptr<CurlTransfer> CurlTransfer::start(HttpRequest request, std::shared_ptr<TransferSink> sink)
{
    std::shared_ptr<CurlTransfer> transfer(new CurlTransfer(std::move(request), std::move(sink)));
    CurlTransport::instance().add(transfer);
    return transfer;
}

void CurlTransfer::cancel()
{
    {
        // Waits for a sink call that is running now.
        const platform::MutexLocker locker(m_state->sinkLock);
        m_state->cancelled.store(true);
    }
    CurlTransport::instance().wake();
}

void CurlTransfer::resume()
{
    m_resumeWanted.store(true);
    CurlTransport::instance().wake();
}

namespace {

// Runs `call` on the sink unless the transfer was cancelled; answers `whenCancelled` then.
template <class Result, class Call>
Result callSink(platform::Mutex& lock, const std::atomic<bool>& cancelled, TransferSink* sink, Call call,
                Result whenCancelled)
{
    const platform::MutexLocker locker(lock);
    if (cancelled.load() || !sink)
        return whenCancelled;
    return call(*sink);
}

} // namespace

// ---- The transport thread.

void CurlTransport::run()
{
    while (!m_thread.shouldQuit()) {
        takePending();
        serviceRunning();
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE)
                completed(message->easy_handle, message->data.result);
        }
        curl_multi_poll(m_multi, nullptr, 0, kPollMilliseconds, nullptr);
    }
}

void CurlTransport::takePending()
{
    std::vector<std::shared_ptr<CurlTransfer>> pending;
    {
        const platform::MutexLocker locker(m_lock);
        pending.swap(m_pending);
    }
    for (std::shared_ptr<CurlTransfer>& transfer : pending) {
        if (transfer->m_state->cancelled.load() || !begin(*transfer)) {
            end(*transfer);
            continue;
        }
        m_running.push_back(std::move(transfer));
    }
}

void CurlTransport::serviceRunning()
{
    for (size_t i = 0; i < m_running.size();) {
        CurlTransfer& transfer = *m_running[i];
        CurlTransfer::State& state = *transfer.m_state;
        if (state.cancelled.load()) {
            drop(&transfer);
            continue;
        }
        if (state.paused && transfer.m_resumeWanted.exchange(false)) {
            state.paused = false;
            // May offer the held bytes at once, and pause again.
            curl_easy_pause(state.easy, CURLPAUSE_CONT);
        }
        ++i;
    }
}

bool CurlTransport::begin(CurlTransfer& transfer)
{
    CurlTransfer::State& state = *transfer.m_state;
    state.easy = curl_easy_init();
    if (!state.easy)
        return false;
    setRequestOptions(transfer);
    if (curl_multi_add_handle(m_multi, state.easy) != CURLM_OK)
        return false;
    return true;
}

void CurlTransport::setRequestOptions(CurlTransfer& transfer)
{
    CurlTransfer::State& state = *transfer.m_state;
    const HttpRequest& request = transfer.m_request;
    CURL* const easy = state.easy;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransport::onHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransport::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlTransport::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Authorities the process trusts besides the system's store (none by default).
    if (!platform::extraTrustAnchors().empty())
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &addTrustAnchors);
    // The proxy's own answer to a tunnel request is no response of the request.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The settings name the proxy, or none: libcurl never reads the environment itself.
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.c_str());
    if (request.manageCookies) {
        curl_easy_setopt(easy, CURLOPT_SHARE, m_share);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    }
    if (request.timeoutSeconds > 0) {
        const long milliseconds = long(request.timeoutSeconds * 1000.0);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::max(milliseconds, 1L));
        // Idle: less than a byte a second for the whole time-out.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(milliseconds / 1000, 1L));
    }
    const bool hasBody = request.method != "GET" && request.method != "HEAD";
    if (request.method == "GET")
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    else if (request.method == "HEAD")
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else if (request.method != "POST")
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (hasBody) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
    }
    for (const auto& [name, value] : request.headers.fields()) {
        // "Name;" sends a field with an empty value ("Name:" would remove one).
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        state.headerList = curl_slist_append(state.headerList, line.c_str());
    }
    if (hasBody && request.noDefaultContentType && !request.headers.find("Content-Type"))
        state.headerList = curl_slist_append(state.headerList, "Content-Type:");
    // No "Expect: 100-continue" before a body: the server's first answer is its response.
    state.headerList = curl_slist_append(state.headerList, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, state.headerList);
}

void CurlTransport::end(CurlTransfer& transfer)
{
    CurlTransfer::State& state = *transfer.m_state;
    if (state.easy) {
        curl_multi_remove_handle(m_multi, state.easy);
        curl_easy_cleanup(state.easy);
        state.easy = nullptr;
    }
    curl_slist_free_all(state.headerList);
    state.headerList = nullptr;
    // The sink may hold the transfer: letting it go ends the cycle.
    const platform::MutexLocker locker(state.sinkLock);
    transfer.m_sink.reset();
}

void CurlTransport::drop(CurlTransfer* transfer)
{
    const auto found = std::find_if(m_running.begin(), m_running.end(),
                                    [&](const std::shared_ptr<CurlTransfer>& running) { return running.get() == transfer; });
    if (found == m_running.end())
        return;
    const std::shared_ptr<CurlTransfer> kept = *found;
    m_running.erase(found);
    end(*kept);
}

void CurlTransport::restartWithCredentials(CurlTransfer& transfer)
{
    CurlTransfer::State& state = *transfer.m_state;
    curl_multi_remove_handle(m_multi, state.easy);
    state.reader = {};
    state.headReported = false;
    state.intercept = CurlTransfer::State::Intercept::None;
    curl_easy_setopt(state.easy, CURLOPT_USERNAME, state.user.c_str());
    curl_easy_setopt(state.easy, CURLOPT_PASSWORD, state.password.c_str());
    curl_easy_setopt(state.easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    if (curl_multi_add_handle(m_multi, state.easy) != CURLM_OK) {
        callSink(state.sinkLock, state.cancelled, transfer.m_sink.get(),
                 [](TransferSink& sink) { sink.onError(TransferError::kUnknown); return 0; }, 0);
        drop(&transfer);
    }
}

void CurlTransport::completed(CURL* easy, CURLcode result)
{
    char* context = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &context);
    auto* const transfer = reinterpret_cast<CurlTransfer*>(context);
    if (!transfer)
        return;
    CurlTransfer::State& state = *transfer->m_state;
    TransferSink* const sink = transfer->m_sink.get();
    using Intercept = CurlTransfer::State::Intercept;
    if (state.intercept == Intercept::Redirect) {
        const std::string target = resolveLocation(state.reader.head().url, *responseHeader(state.reader.head(), "Location"));
        callSink(state.sinkLock, state.cancelled, sink,
                 [&](TransferSink& s) { s.onRedirect(state.reader.head(), target); return 0; }, 0);
    } else if (state.intercept == Intercept::Challenge && result == CURLE_OK) {
        const bool answered = callSink(state.sinkLock, state.cancelled, sink, [&](TransferSink& s) {
            return s.onChallenge(state.reader.head(), state.challengesAnswered, state.user, state.password);
        }, false);
        if (answered && !state.cancelled.load()) {
            ++state.challengesAnswered;
            restartWithCredentials(*transfer);
            return;
        }
        callSink(state.sinkLock, state.cancelled, sink,
                 [](TransferSink& s) { s.onError(TransferError::kUserCancelledAuthentication); return 0; }, 0);
    } else if (result == CURLE_OK) {
        callSink(state.sinkLock, state.cancelled, sink, [](TransferSink& s) { s.onFinished(); return 0; }, 0);
    } else {
        callSink(state.sinkLock, state.cancelled, sink, [&](TransferSink& s) { s.onError(errorFor(result)); return 0; }, 0);
    }
    drop(transfer);
}

size_t CurlTransport::onHeaderLine(char* bytes, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<CurlTransfer*>(context);
    CurlTransfer::State& state = *transfer.m_state;
    const size_t length = size * count;
    using Line = ResponseHeadReader::Line;
    const Line line = state.reader.read(std::string_view(bytes, length));
    if (line == Line::Status) {
        // A new response: an interim one, or the answer after libcurl's own retry.
        state.headReported = false;
        state.intercept = CurlTransfer::State::Intercept::None;
    }
    if (line != Line::Complete || state.reader.interim())
        return length;
    HttpResponseHead& head = state.reader.head();
    const char* url = nullptr;
    curl_easy_getinfo(state.easy, CURLINFO_EFFECTIVE_URL, &url);
    head.url = url ? url : transfer.m_request.url;
    if (isRedirectStatus(head.status) && responseHeader(head, "Location")) {
        state.intercept = CurlTransfer::State::Intercept::Redirect;
        return length;
    }
    if (head.status == 401 && responseHeader(head, "WWW-Authenticate")) {
        state.intercept = CurlTransfer::State::Intercept::Challenge;
        return length;
    }
    state.headReported = true;
    callSink(state.sinkLock, state.cancelled, transfer.m_sink.get(),
             [&](TransferSink& sink) { sink.onResponse(head); return 0; }, 0);
    return length;
}

size_t CurlTransport::onBody(char* bytes, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<CurlTransfer*>(context);
    CurlTransfer::State& state = *transfer.m_state;
    const size_t length = size * count;
    // A redirect's body is no one's: the transfer stops here.
    if (state.intercept == CurlTransfer::State::Intercept::Redirect || state.cancelled.load())
        return 0;
    if (!state.headReported)
        return length;
    const bool taken = callSink(state.sinkLock, state.cancelled, transfer.m_sink.get(), [&](TransferSink& sink) {
        return sink.onData(reinterpret_cast<const uint8_t*>(bytes), length);
    }, true);
    if (taken)
        return length;
    state.paused = true;
    return CURL_WRITEFUNC_PAUSE;
}

int CurlTransport::onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto& transfer = *static_cast<CurlTransfer*>(context);
    transfer.m_bytesWritten.store(int64_t(uploaded));
    return 0;
}

} // namespace vello
