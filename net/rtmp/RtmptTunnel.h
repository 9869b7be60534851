// The carrier of an RTMP byte stream in HTTP POST bodies: a tunnel the server names
// with an id, one request for every chunk of outgoing bytes, idle requests when there
// is nothing to send, and the incoming bytes read from the response bodies in the
// order of the requests.
//
// Opened on the transport's I/O thread, written by its send loop, read by its receive
// thread, and aborted and closed from its close path. Every wait sleeps in 20 ms
// steps and ends once the tunnel is closed or aborted or its transport is closing.
#pragma once

#include "memory/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vello {

class NetConnectionIO;
class PlatformHttpRequest;

// The readers of what a tunnel server answers, over plain bytes.
namespace rtmpt {

constexpr size_t kIdentCapacity = 40;
constexpr size_t kTunnelIdCapacity = 32;

// The identification reply read up to its line feed: the host the open request goes
// to, or empty when the given host stays (a line of 7 bytes or fewer, more than 39
// bytes before the line feed, or anything but a host name or an IP literal).
std::string identifiedHost(const uint8_t* bytes, size_t length);

// The tunnel id of an open reply; empty (the open fails) when the line feed is
// missing, the id is empty or longer than 31 bytes, or holds a byte other than
// letters, digits and "-._~". A carriage return before the line feed is dropped.
std::string tunnelId(const uint8_t* bytes, size_t length);

// The maximum pipelined requests a response's header text allows: the value of
// "X-RTMPT-Max-Pipelined-Requests" (any letter case) when above 0, else `current`.
int maxPipelined(const std::string& headers, int current);

// The poll interval a response's first byte asks for, in milliseconds; -1 for an even
// byte, which ends the connection.
int32_t pollInterval(uint8_t firstByte);

} // namespace rtmpt

class RtmptTunnel {
public:
    static constexpr uint32_t kStepMilliseconds = 20;

    RtmptTunnel();
    ~RtmptTunnel();
    RtmptTunnel(const RtmptTunnel&) = delete;
    RtmptTunnel& operator=(const RtmptTunnel&) = delete;

    void setOwner(NetConnectionIO* owner) { m_owner = owner; }
    void setContentType(const char* text);

    // I/O thread: identification (plain HTTP only), then the open request.
    bool open(const char* host, int port, bool secure);
    // One request on the tunnel: the length, or -1.
    int32_t post(const char* path, const uint8_t* bytes, int32_t length);
    int32_t send(const uint8_t* bytes, int32_t length) { return post("/send", bytes, length); }
    // 0 while a response is pending (nothing is sent), else the idle request's result.
    int32_t idle();
    // Receive thread: bytes of the responses in order; 0 when the tunnel is not open,
    // -1 at a failure or after `abortReceive`.
    int32_t receive(uint8_t* buffer, int32_t size);
    void abortReceive();
    // Runs once the receive thread has ended (or never ran).
    void close();

    bool isOpen() const;
    const char* tunnelIdText() const { return m_tunnelId; }
    int maxPipelinedRequests() const { return m_maxPipelined; }
    uint32_t pollIntervalMs() const { return m_pollInterval; }
    int32_t pendingCount();

private:
    struct Response {
        std::unique_ptr<PlatformHttpRequest> m_request;
        Response* m_next = nullptr;
        bool m_firstBytePending = true;
    };

    // A wait must end: the tunnel closed or aborted, or its transport closing.
    bool waitMustEnd();
    bool abortSet();
    bool openWith(const char* host, int port, bool secure);
    void dropQueue();
    Response* takeFirst();
    void dropResponse(Response* response);

    Gelmo::CriticalSection m_requestLock;
    bool m_busy = false;
    NetConnectionIO* m_owner = nullptr;
    std::string m_host;
    int m_port = 0;
    bool m_secure = false;
    int m_sequence = 0;
    Gelmo::CriticalSection m_receiveLock;
    bool m_abort = false;
    Gelmo::CriticalSection m_queueLock;
    Response* m_head = nullptr;
    Response* m_tail = nullptr;
    int32_t m_count = 0;
    Response* m_current = nullptr;
    char m_tunnelId[rtmpt::kTunnelIdCapacity] = {};
    uint32_t m_pollInterval = 0;
    uint32_t m_lastResponseStart = 0;
    Gelmo::CriticalSection m_setupLock;
    PlatformHttpRequest* m_setupRequest = nullptr;
    PlatformHttpRequest* m_sendRequest = nullptr;
    std::string m_contentType;
    bool m_hasContentType = false;
    int m_maxPipelined = 1;
    // Set by `close` so that waits of other threads end; cleared by `open`.
    bool m_closed = false;
    // The receive thread's view of an open tunnel.
    std::atomic<bool> m_openForReceive{false};
};

} // namespace vello
