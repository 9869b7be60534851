// HTTP transfers over libcurl: one easy handle per transfer, all of them run by one
// process-wide multi handle on one transport thread.
//
// A transfer reports to its sink, in order: the response (after its headers), its body in
// chunks, and one final event (finished, or an error code of the transport's table), or
// in place of all of them a redirect or, when the sink answers no challenge, the error
// of a cancelled authentication. libcurl follows no redirect and answers no challenge
// on its own: the sink decides both. Every sink call runs on the transport thread, and
// `cancel` returns only once no call runs and none will follow, so the sink's owner may
// go away right after it.
//
// The sink may refuse a chunk (its consumer is full): the transfer then pauses and offers
// the same bytes again after `resume`. Cookies go to one process-wide store in memory,
// for requests that ask for it; nothing is written to disk. Peers are verified against
// the system's certificate store; there is no switch that turns that off.
#pragma once

#include "net/http/RequestHeaders.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vello {

// The transport's error codes, in the numbering the URL streams report to scripts.
namespace TransferError {
inline constexpr int32_t kUnknown = -1;
inline constexpr int32_t kCancelled = -999;
inline constexpr int32_t kBadUrl = -1000;
inline constexpr int32_t kTimedOut = -1001;
inline constexpr int32_t kUnsupportedUrl = -1002;
inline constexpr int32_t kCannotFindHost = -1003;
inline constexpr int32_t kCannotConnectToHost = -1004;
inline constexpr int32_t kConnectionLost = -1005;
inline constexpr int32_t kTooManyRedirects = -1007;
inline constexpr int32_t kBadServerResponse = -1011;
inline constexpr int32_t kUserCancelledAuthentication = -1012;
inline constexpr int32_t kCannotDecodeContent = -1016;
inline constexpr int32_t kSecureConnectionFailed = -1200;
inline constexpr int32_t kServerCertificateUntrusted = -1202;
inline constexpr int32_t kClientCertificateRejected = -1205;
} // namespace TransferError

// What one transfer sends.
struct HttpRequest {
    std::string url;
    std::string method = "GET";
    HttpHeaderFields headers;
    std::vector<uint8_t> body;
    // 0: libcurl's own limits; else the connect and the idle time-out, in seconds.
    double timeoutSeconds = 0;
    bool manageCookies = true;
    CachePolicy cachePolicy = CachePolicy::UseProtocol;
    // "host:port" of the proxy to go through; empty: direct.
    std::string proxy;
    // A body without a "Content-Type" field goes without one: libcurl adds none of its own.
    bool noDefaultContentType = false;
};

// A response as it arrives: the URL that answered, its status, the expected length
// (-1 when the server gave none) and its header fields in the order sent.
struct HttpResponseHead {
    std::string url;
    int32_t status = 0;
    int64_t expectedLength = -1;
    std::vector<std::pair<std::string, std::string>> headerFields;
};

// Reads the header lines of a transfer's responses as they arrive, one at a time: a
// status line starts a response (an interim one, or the answer after a retry), the
// lines after it are its fields (a folded line continues the last one), and an empty
// line completes it; lines outside a response are ignored.
class ResponseHeadReader {
public:
    enum class Line : uint8_t { Status, Field, Complete, Ignored };

    // One line, with or without its line end.
    Line read(std::string_view line);
    // The response being read, or the one just completed (its expected length from its
    // "Content-Length", -1 without one).
    HttpResponseHead& head() { return m_head; }
    // The completed response is an interim one (1xx), which no one is told of.
    bool interim() const { return m_head.status >= 100 && m_head.status <= 199; }

private:
    HttpResponseHead m_head;
    bool m_reading = false;
};

// The value of the response's first field called `name` (ASCII case ignored), or null.
const std::string* responseHeader(const HttpResponseHead& head, const char* name);

class TransferSink {
public:
    virtual ~TransferSink() = default;
    virtual void onResponse(const HttpResponseHead& response) = 0;
    // False: the bytes were not taken; the transfer pauses and offers them again after
    // `resume`.
    virtual bool onData(const uint8_t* bytes, size_t count) = 0;
    virtual void onFinished() = 0;
    virtual void onError(int32_t code) = 0;
    // A redirect response (3xx with a Location) ended the transfer; `location` is absolute.
    virtual void onRedirect(const HttpResponseHead& response, const std::string& location) = 0;
    // The server asked for credentials (401 with a challenge); `previousFailures` counts the
    // answers it refused already. True with a user and password sends the request again
    // with them; false ends the transfer with kUserCancelledAuthentication.
    virtual bool onChallenge(const HttpResponseHead& failure, int32_t previousFailures, std::string& user,
                             std::string& password) = 0;
};

class CurlTransport;

// The URL a request goes to for `text`: its bytes outside printable ASCII percent-escaped
// one by one, so that a text that is UTF-8 and one that is ISO Latin 1 both load; false
// when the result is no absolute URL.
bool makeRequestUrl(const char* text, std::string& url);
// The host, port and whether the scheme is secure, of an absolute URL; false without a
// host.
bool requestUrlHost(const std::string& url, std::string& host, int32_t& port, bool& secure);

class CurlTransfer {
public:
    // Starts `request` on the transport thread.
    static std::shared_ptr<CurlTransfer> start(HttpRequest request, std::shared_ptr<TransferSink> sink);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Stops the transfer; after the return no sink call runs and none follows. Any thread,
    // the sink's own calls included.
    void cancel();
    // A paused transfer offers its held bytes again. Any thread.
    void resume();
    // Body bytes sent so far.
    int64_t bytesWritten() const { return m_bytesWritten.load(); }
    const HttpRequest& request() const { return m_request; }

private:
    friend class CurlTransport;

// The URL a request goes to for `text`: its bytes outside printable ASCII percent-escaped
// one by one, so that a text that is UTF-8 and one that is ISO Latin 1 both load; false
// when the result is no absolute URL.
bool makeRequestUrl(const char* text, std::string& url);
// The host, port and whether the scheme is secure, of an absolute URL; false without a
// host.
bool requestUrlHost(const std::string& url, std::string& host, int32_t& port, bool& secure);
    struct State;

    CurlTransfer(HttpRequest request, std::shared_ptr<TransferSink> sink);

    HttpRequest m_request;
    std::shared_ptr<TransferSink> m_sink;
    std::unique_ptr<State> m_state;
    std::atomic<int64_t> m_bytesWritten{0};
    std::atomic<bool> m_resumeWanted{false};
};

} // namespace vello
