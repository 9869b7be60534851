// The socket exchange of a socket policy file: connect, send "<policy-file-request/>"
// with its NUL, and collect the reply up to a NUL byte (or the peer's close), then hand
// it to the manager. The socket operations sit behind `PolicySocketTransport`, which
// the sockets layer implements; its events (the connect result, data, the peer's close)
// come back to `PolicyFileSocket` on the main thread.
#pragma once

#include "platform/SocketAddress.h"

#include "memory/SystemAlloc.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vello {

class PolicyFile;
class PolicyFileManager;

// The client socket operations an exchange uses. Connect attempts time out on their own
// (15,000 ms) with a failed connect result.
class PolicySocketTransport {
public:
    virtual ~PolicySocketTransport() = default;
    virtual void connect(const char* host, int32_t port) = 0;
    virtual void connectTo(const platform::SocketAddress& address, const char* host, int32_t port) = 0;
    virtual platform::SocketAddress peerAddress() const = 0;
    virtual void send(const uint8_t* bytes, size_t count) = 0;
    virtual void close() = 0;
};

class PolicyFileSocket {
public:
    // The reply stops growing once a chunk plus the capacity would reach this.
    static constexpr int32_t kReplyLimit = 20481;
    static constexpr int32_t kGrowthStep = 1000;

    PolicyFileSocket(PolicyFileManager& manager, PolicyFile& policy);
    ~PolicyFileSocket();

    PolicyFileSocket(const PolicyFileSocket&) = delete;
    PolicyFileSocket& operator=(const PolicyFileSocket&) = delete;

    void setTransport(std::unique_ptr<PolicySocketTransport> transport) { m_transport = std::move(transport); }
    PolicySocketTransport* transport() const { return m_transport.get(); }
    // Starts the connection: to the file's bound address when it has one, else by host
    // name. Without a transport the connect fails at once.
    void start();

    // ---- The transport's events.
    // The connect result: 0 connected, anything else failed.
    void sendRequest(int32_t failure);
    // Bytes arrived, or (error set) the exchange broke.
    void onData(bool error, const uint8_t* bytes, size_t count);
    // The peer closed the connection.
    void finish();

    // The file goes away: the socket forgets it and closes.
    void detach();
    // The exchange is over: the manager frees the socket on its next service pass.
    bool isReleased() const { return m_released; }
    PolicyFile* policy() const { return m_policy; }

private:
    bool grow(size_t count);
    bool growByOne();
    // The exchange failed: reported, closed, detached and released.
    void fail();
    void release();

    PolicyFileManager& m_manager;
    PolicyFile* m_policy;
    bool m_probed = false;
    bool m_failed = false;
    bool m_done = false;
    Gelmo::SystemBlock<uint8_t> m_buffer;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
    bool m_terminated = false;
    bool m_released = false;
    std::unique_ptr<PolicySocketTransport> m_transport;
};

// Whether a reply read so far (NUL-terminated) may still be a policy file: its first
// element, after a byte-order mark with blanks, a declaration and a DOCTYPE, is
// "cross-domain-policy", or the tokens run out or break off first.
bool checkSocketPolicyStart(const char* text);

// The text of a first token that is a byte-order mark (EF BB BF, FE FF or FF FE)
// followed by nothing but blanks.
bool isByteOrderMarkOnly(const char* text);

} // namespace vello
