// What the HTTP transport talks to on behalf of one platform stream: it hands every
// result of the stream's transfer back to the stream as one of its messages, on the right
// thread, decides redirects, and answers authentication challenges from the stream's
// credentials (no dialog asks for them).
//
// Three hand-overs, by who waits for the load:
//   an asynchronous load: the message goes to the player's queue, delivered on the main
//     thread when the player drains it;
//   a synchronous load: the message goes to the adapter's own queue, which the thread
//     waiting for the load serves in 0.1-second steps; the final message is delivered
//     there while the load still counts as running, and its delivery ends the wait;
//   a message sent on the waiting thread itself is delivered at once.
// After `clearAdapter` the adapter has no stream: late messages are dropped and a late
// redirect goes nowhere. The transport calls the adapter on its own thread; the stream
// reaches it on the stream's thread.
#pragma once

#include "net/http/CurlTransport.h"

#include "platform/Mutex.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace vello {

class NetworkASyncMessageImpl;
class PlatformURLStream;

class UrlAdapter : public TransferSink, public std::enable_shared_from_this<UrlAdapter> {
public:
    // The waiting thread looks at its queue at least this often.
    static constexpr uint32_t kWaitStepMilliseconds = 100;

    // What the adapter reads of its stream, fixed when the load starts.
    struct StreamSettings {
        bool followRedirects = true;
        bool authenticate = true;
        // The request names headers beyond its content type.
        bool customHeaders = false;
        // The stream's context is in the application sandbox or the runtime's domain.
        bool trustedContext = false;
    };

    // A synchronous load is served by the thread that waits for it, the main thread or
    // another alike; an asynchronous one by the player's queue.
    UrlAdapter(PlatformURLStream* stream, bool synchronous, StreamSettings settings);
    ~UrlAdapter() override;

    // The stream is gone or done with the adapter.
    void clearAdapter();
    void setIsRunning(bool running) { m_isRunning.store(running); }
    bool isRunning() const { return m_isRunning.load(); }
    void setCredentials(std::string user, std::string password);
    // The calling thread becomes the one the queue's messages go to.
    void setUpThreadingSupport();

    // Runs `request` as the adapter's transfer, through the proxy the settings name.
    bool startTransfer(HttpRequest request);
    void cancelTransfer();
    // The transfer paused on a full queue may go on.
    void resumeTransfer();

    // Hands `message` to the stream by the rules above; `final` marks the load's last.
    void sendAsyncMessage(NetworkASyncMessageImpl* message, bool final = false);
    // The waiting thread: delivers what is queued, waiting at most `milliseconds` for
    // something to arrive.
    void serveHandOvers(uint32_t milliseconds);

    // A redirect the transport stopped at, on the stream's thread: the load restarts
    // through the stream's redirect check, follows it with a copy of the request, or
    // ends with the redirect as its response.
    void followRedirect(PlatformURLStream& stream, const HttpResponseHead& response, const std::string& location);

    // ---- The transport's events (transport thread).
    void onResponse(const HttpResponseHead& response) override;
    bool onData(const uint8_t* bytes, size_t count) override;
    void onFinished() override;
    void onError(int32_t code) override;
    void onRedirect(const HttpResponseHead& response, const std::string& location) override;
    bool onChallenge(const HttpResponseHead& failure, int32_t previousFailures, std::string& user,
                     std::string& password) override;

private:
    struct Queued {
        NetworkASyncMessageImpl* message;
        bool final;
    };

    // Delivers one message to the stream (none once cleared) and deletes it.
    void dispatch(NetworkASyncMessageImpl* message, bool final);
    // The final message of the transfer, then the stream no longer waits on it.
    void sendFinal(NetworkASyncMessageImpl* message);
    bool onWaitingThread() const;

    const bool m_isSyncRequest;
    const StreamSettings m_settings;
    std::atomic<bool> m_isRunning{false};
    // Guards the stream pointer: held while a message is handed over, so the stream
    // stays while that runs.
    mutable platform::Mutex m_streamLock{platform::Mutex::Kind::Recursive};
    PlatformURLStream* m_stream;
    std::optional<std::string> m_authUser;
    std::optional<std::string> m_authPassword;
    // The failure response of the last challenge, delivered when the load then fails.
    std::optional<HttpResponseHead> m_lastAuthenticationResponse;
    platform::ThreadId m_loaderThread;
    platform::ThreadId m_notifyToThread;
    platform::Mutex m_notificationLock;
    platform::ConditionVariable m_notified;
    std::deque<Queued> m_notifications;
    std::shared_ptr<CurlTransfer> m_transfer;
};

} // namespace vello
