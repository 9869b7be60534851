// A small HTTP request object for file-reference transfers and the net-connection
// tunnel: a fixed header set, cookies from the process's store, and the response kept
// as its status, its header lines, its "Location" and its body as text.
//
// Configured with `setServer`, then either `prepare`, `appendBody` and `startStreamed`
// (the response arrives in the background: the owner reads the fields), or `postSync`
// followed by `read` calls. `close` returns it to the configured state; the destructor
// closes it. The fields are written by the transport thread under the object's lock and
// read through the accessors.
#pragma once

#include "net/http/CurlTransport.h"

#include "memory/CriticalSection.h"
#include "platform/Mutex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vello {

class PlatformHttpRequest {
public:
    PlatformHttpRequest();
    ~PlatformHttpRequest();
    PlatformHttpRequest(const PlatformHttpRequest&) = delete;
    PlatformHttpRequest& operator=(const PlatformHttpRequest&) = delete;

    // Stores the server; drops the collected body and the last response. True.
    bool setServer(const char* host, int32_t port, bool secure);
    // Takes room for `bodyLength` bytes of body and builds the request for `path` on the
    // server.
    bool prepare(const char* path, const char* headerText, int32_t bodyLength, const char* method);
    // Builds the request: false when the URL names no host, or the method, the user
    // agent, a header's name or value, the content type or the length is empty or not
    // ASCII; nothing is sent then.
    bool createMessage(const std::string& url, const char* headerText, int32_t bodyLength, const char* method);
    // Copies body bytes after those already collected, up to the room `prepare` took.
    bool appendBody(const uint8_t* bytes, int32_t length);
    // Sends the request with the collected body: 0, or 1 when it could not start.
    int32_t startStreamed();
    // One POST; true once the server's response has begun, false (closed) on failure.
    bool postSync(const char* host, const char* path, int32_t port, const uint8_t* body, int32_t length, bool secure,
                  const char* contentType);
    // Up to `capacity` bytes of the response body, waiting for them; -1 at its end or on
    // an error.
    int32_t read(uint8_t* buffer, int32_t capacity);
    void close();
    // Any thread: a `postSync` or `read` waiting now or later returns as at a failed end;
    // the transfer itself is left to `close` on the owning thread.
    void interrupt();
    int32_t getBytesWritten() const;

    // The response so far: its status (0 until known, -1 after an error), its header
    // lines ("name: value" CR LF each), the value of its "Location", its body as text.
    int32_t statusCode() const;
    std::string responseHeaders() const;
    std::string location() const;
    std::string responseBody() const;
    // The streamed response has ended (finished or failed).
    bool done() const;

    void setUserAgent(std::string userAgent) { m_userAgent = std::move(userAgent); }
    void setManageCookies(bool manage) { m_manageCookies = manage; }

    // The response's header lines and "Location" as the object keeps them.
    static void headerLines(const HttpResponseHead& head, std::string& lines, std::string& location);
    // A body chunk that arrives while the status is 100 (Continue) may carry the real
    // status line: 'HTTP/1.1 200 OK' gives 200; any other chunk leaves `status` alone.
    static int32_t statusAfterContinue(int32_t status, const uint8_t* chunk, size_t count);

    // Body bytes are appended in pieces of this size.
    static constexpr size_t kReadChunkBytes = 1'024;

private:
    class Sink;
    friend class Sink;

    // Sink calls (transport thread).
    void takeResponse(const HttpResponseHead& head);
    void takeData(const uint8_t* bytes, size_t count);
    void takeEnd(bool failed);
    bool startTransfer(std::vector<uint8_t> body);
    // "http[s]://host:port" and the path.
    std::string serverUrl(const char* path) const;
    void dropBody();

    mutable platform::Mutex m_lock;
    platform::ConditionVariable m_changed;
    int32_t m_statusCode = 0;
    HttpRequest m_message;
    bool m_messageMade = false;
    std::shared_ptr<CurlTransfer> m_transfer;
    std::string m_host;
    std::string m_userAgent = defaultUserAgent();
    std::string m_responseHeaders;
    std::string m_location;
    std::string m_responseBody;
    int32_t m_port = 0;
    bool m_secure = false;
    std::unique_ptr<uint8_t[]> m_body;
    int32_t m_bodyCapacity = 0;
    int32_t m_bodyLength = 0;
    bool m_opened = false;
    bool m_manageCookies = true;
    // A synchronous POST keeps its body here until `read` takes it.
    bool m_synchronous = false;
    std::vector<uint8_t> m_unread;
    bool m_ended = false;
    bool m_responseSeen = false;
    bool m_interrupted = false;
};

// Makes the users of one shared request object take turns: the constructor waits until
// the busy byte is clear and sets it, trying again every 20 ms; `release` clears it.
class HttpBusyGuard {
public:
    static constexpr uint32_t kRetryMilliseconds = 20;

    HttpBusyGuard(Gelmo::CriticalSection* section, uint8_t* busy);
    void release();

private:
    Gelmo::CriticalSection* m_section;
    uint8_t* m_busy;
};

} // namespace vello
