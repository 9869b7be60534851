// The transport under every URL load of the player, one class for three kinds of source:
//
//   the movie the executable carries, for the initial content's "app:" URL: handed to
//     the player in one push, in place, with no thread, message or copy;
//   local files ("file:", "app:", "app-storage:"): read on the calling thread when they
//     are 65,536 bytes or less or the load is synchronous, else by the file reader
//     thread in 65,536-byte blocks, of which at most four wait for the player at a time
//     (the reader blocks until the player has taken one, or the stream is closed);
//   the network: a request with the stream's headers (RequestHeaders.h) run by the HTTP
//     transport (CurlTransport.h) through the stream's adapter (UrlAdapter.h), which
//     decides redirects and challenges; a synchronous load waits for it on the calling
//     thread in 0.1-second steps, serving its messages there.
//
// A producer thread's results reach the stream as four messages through the message
// queue, delivered on the main thread (or on the thread that waits for a synchronous
// load); a closed stream takes none of them. A network transfer's bytes gather in the
// stream until the player takes them, behind one data message at a time (a chunk that
// arrives while one waits joins it, with no message or wake-up of its own); with 1 MB
// gathered the transfer pauses until the player took them. What the base (URLStream) does
// with the bytes and the ends is the base's.
#pragma once

#include "player/host/UrlStream.h"

#include "net/http/CurlTransport.h"

#include "memory/Condition.h"
#include "memory/Monitor.h"
#include "memory/TSafeThread.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vello {

class IVelloFileReadOnly;
class UrlAdapter;

// A response as a transport reports it (HttpResponseHead: the URL that answered, the
// status, the expected length or -1, the header fields in the order given).
struct UrlResponse : HttpResponseHead {
    UrlResponse() = default;
    explicit UrlResponse(const HttpResponseHead& head)
        : HttpResponseHead(head)
    {
    }
    // Only HTTP responses are handled; any other kind is ignored.
    bool http = true;
};

class PlatformURLStream : public URLStream {
public:
    // The reader's block, and the largest local file read on the calling thread.
    static constexpr int32_t kReadBlockBytes = 65'536;
    // Data messages a producer may have waiting for the player.
    static constexpr int32_t kMaxQueuedDataMessages = 4;
    // The network transfer's bytes gathered for the player before the transfer pauses.
    static constexpr size_t kMaxGatheredBytes = 1 << 20;
    // The longest local path kept (without its terminator).
    static constexpr size_t kMaxPathBytes = 1'023;
    // Transport status codes.
    static constexpr int32_t kNoRequest = -108;
    static constexpr int32_t kLocalReadError = -36;
    static constexpr int32_t kAuthenticationCancelled = -1012;
    static constexpr int32_t kAuthenticationRequired = -1013;
    static constexpr int32_t kUnauthorizedStatus = 401;
    static constexpr int32_t kNotAUrl = -2131;
    // The descriptor API levels of the time-out table: 666 and 667 wait an hour for a
    // silent server; from 668 on a request's own idle time-out holds.
    static constexpr double kLongTimeoutSeconds = 3'600;
    static constexpr int32_t kLongTimeoutFirstLevel = 666;
    static constexpr int32_t kLongTimeoutLastLevel = 667;
    static constexpr int32_t kIdleTimeoutApiLevel = 668;

    // The reader's state that a producer and the main thread share, under m_queue (a
    // block of its own: its mutex needs more alignment than the stream's allocator gives).
    struct QueueState {
        // Data messages posted by a producer and not yet consumed.
        int32_t messagesQueued = 0;
        // A producer waits on it while four are queued.
        Gelmo::Condition queueNotFull;
        // The network transfer's bytes not yet taken by the player, and whether a data
        // message that takes them is on its way.
        std::vector<uint8_t> gathered;
        bool gatheredPosted = false;
        // The transfer paused on them; the player's taking them resumes it.
        bool transferPaused = false;
    };

    class NotifyReceiveResponseMessage : public NetworkASyncMessage<NotifyReceiveResponseMessage, PlatformURLStream> {
    public:
        explicit NotifyReceiveResponseMessage(UrlResponse response)
            : m_response(std::move(response))
        {
        }
        UrlResponse m_response;
    };
    class NotifyDataMessage : public NetworkASyncMessage<NotifyDataMessage, PlatformURLStream> {
    public:
        NotifyDataMessage(std::vector<uint8_t> data, bool counted)
            : m_data(std::move(data))
            , m_counted(counted)
        {
        }
        std::vector<uint8_t> m_data;
        // Counted against the producer's limit of queued data messages.
        bool m_counted;
        // The message carries no bytes: it takes the ones the network transfer gathered.
        bool m_takesGathered = false;
    };
    class NotifyFinishedLoadingMessage
        : public NetworkASyncMessage<NotifyFinishedLoadingMessage, PlatformURLStream> {};
    class NotifyErrorMessage : public NetworkASyncMessage<NotifyErrorMessage, PlatformURLStream> {
    public:
        explicit NotifyErrorMessage(int32_t code)
            : m_code(code)
        {
        }
        int32_t m_code;
    };
    // The adapter's: a redirect the transport stopped at, for the stream's thread to
    // decide (the adapter follows, restarts or ends the load).
    class NotifyRedirectMessage : public NetworkASyncMessage<NotifyRedirectMessage, PlatformURLStream> {
    public:
        NotifyRedirectMessage(HttpResponseHead response, std::string location)
            : m_response(std::move(response))
            , m_location(std::move(location))
        {
        }
        HttpResponseHead m_response;
        std::string m_location;
    };

    explicit PlatformURLStream(CorePlayer* player);
    // The connection is cancelled; the reader thread goes before the queue state it
    // waits on, then the base.
    ~PlatformURLStream() override;

    bool startLoad() override;
    bool restartRequest(bool redirecting) override;
    // The adapter and the request for `url`: 0, or the transport status that no request
    // could be made (-108) or that the text is no URL (-2131).
    virtual int32_t createRequest(const char* url);
    void setTimeout(double seconds) { m_request.timeoutSeconds = seconds; }
    // Adds the value to an existing field (", " between values) / replaces the field.
    void addHeader(HttpRequest& request, const char* name, const char* value);
    void setHeader(HttpRequest& request, const char* name, const char* value);
    // Starts the transfer: 0, or -108. A synchronous load returns once it ended.
    int32_t startConnection();
    int32_t getErrorCode() const { return m_errorCode; }
    int64_t getExpectedLength() const { return m_expectedLength; }
    void cancel() { cancelConnection(); }
    // Stops a running transfer; a synchronous load's wait ends with it.
    virtual void cancelConnection();
    void setRequest(HttpRequest request) { m_request = std::move(request); }
    const HttpRequest& request() const { return m_request; }
    void setMethod(const char* method) { m_request.method = method ? method : "GET"; }
    void setBody(const uint8_t* bytes, int32_t length);
    bool getFollowRedirects() const { return m_followRedirects; }
    // The headers and the cache policy of the stream's request.
    void buildRequest(HttpRequest& request);
    // The network request sequence on the current request URL.
    void startNetworkRequest();
    // The transfer failed with `code`: the load ends through abort.
    void onLoadError(int32_t code);
    void onReceiveResponse(const UrlResponse& response);
    // Body bytes: delivered while the status is a success (or whatever the status, for
    // loads that take every body), else dropped.
    void onReceiveData(const uint8_t* bytes, int32_t count);
    void onFinishLoading();
    // Closed: the transfer is cancelled and a producer waiting in postData goes on (its
    // later messages are dropped).
    void onClosed() override;
    // A producer thread's hand-over of one block of body bytes: posted as a data message,
    // counted (and waited for at the limit) unless the load is synchronous or this is
    // the main thread.
    void postData(std::vector<uint8_t> data);
    // The transport's hand-over of body bytes: gathered for the player, a data message
    // (counted) posted when none waits for them already; false when 1 MB is gathered, and
    // the transfer pauses until the player took them.
    bool offerData(const uint8_t* bytes, size_t count);

    // The deliveries of the four messages (main thread).
    void handleMessage(NotifyReceiveResponseMessage& message);
    void handleMessage(NotifyDataMessage& message);
    void handleMessage(NotifyFinishedLoadingMessage& message);
    void handleMessage(NotifyErrorMessage& message);
    void handleMessage(NotifyRedirectMessage& message);

    // Data messages now counted as waiting (tests of the back-pressure read it).
    int32_t messagesQueued();
    // The network transfer's bytes gathered and not yet taken (tests read it too).
    size_t gatheredBytes();

private:
    // Steps 3 to 9 of the start: a local file on the calling thread or the reader's.
    bool startLocalLoad();
    // The path of a local record, checked to exist; empty when none exists.
    std::string localPath(const UrlResolution& record) const;
    // The network request sequence for `url`: false when no request could be made or
    // started (the load then ended) or a synchronous transfer failed.
    bool runNetworkRequest(const char* url);
    // The transfer counts as running (a reader thread, a connection, or a synchronous
    // load not yet ended).
    bool transferRunning() const;
    // The adapter's view of the stream's settings.
    bool hasTrustedContext() const;
    // Drops the adapter at the end of a load.
    void clearAdapter();
    // The reader thread's body and its loop.
    static void readerMain(void* stream);
    void readFile(IVelloFileReadOnly& file);

    // The local file the reader thread takes at its start and closes at its end.
    std::unique_ptr<IVelloFileReadOnly> m_file;
    // A reader thread was started for the load.
    bool m_readerStarted = false;
    const std::unique_ptr<Gelmo::Monitor<QueueState>> m_queue = std::make_unique<Gelmo::Monitor<QueueState>>();
    Gelmo::TSafeThread m_readerThread;
    std::shared_ptr<UrlAdapter> m_adapter;
    HttpRequest m_request;
    // An asynchronous transfer runs.
    bool m_connection = false;
    int32_t m_errorCode = 0;
    int64_t m_expectedLength = -1;
};

} // namespace vello
