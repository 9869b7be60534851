// An IPv4 datagram socket for one request broadcast and the replies to it: the socket is
// made by its broadcast, receives the answers with their senders, answers a sender, and
// is closed from any thread, which ends a receive blocked on it.
//
// Where the broadcast goes is the socket's: the local network's broadcast address, or
// another address given at construction (tests keep their datagrams on 127.0.0.1).
#pragma once

#include "platform/Mutex.h"
#include "platform/SocketAddress.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class UdpSocket {
public:
    // 255.255.255.255: every host of the local network, never forwarded by a router.
    static constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;
    static constexpr uint32_t kLoopback = 0x7F000001u;

    // Closed; `broadcast` sends to `broadcastDestination` (IPv4, host byte order).
    explicit UdpSocket(uint32_t broadcastDestination = kLimitedBroadcast);
    ~UdpSocket();

    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool isOpen() const;

    // Only on a closed socket: opens a blocking socket with the broadcast option set
    // and sends the bytes to the broadcast destination on the port. Answers what the
    // send answered (the bytes sent, or -1); 0 when the socket was open already or
    // could not be made. The socket stays open, also after a failed send.
    int broadcast(const void* bytes, size_t length, uint16_t port);

    // Waits for one datagram and copies at most `capacity` bytes of it (the rest of a
    // longer one is lost). Answers the bytes copied, with the sender in `sender`; -1
    // when the socket is closed, is closed during the wait, or fails. An empty datagram
    // also reads as -1.
    int receiveFrom(void* buffer, size_t capacity, SocketAddress& sender);

    // Sends the bytes to one address, with the broadcast option cleared. Answers the
    // bytes sent or -1; 0 when the socket is closed.
    int sendTo(const void* bytes, size_t length, const SocketAddress& address);

    // Makes a blocking socket, when there is none, and binds it to the address: what a
    // peer that answers broadcasts listens on. False when either fails.
    bool bind(const SocketAddress& address);
    // The port the socket is bound to (after a bind to port 0, the one the system
    // chose, or after a broadcast, the one it sent from); 0 when closed.
    uint16_t localPort() const;

    // Shuts the socket down, which wakes a receive blocked on it, and closes it. The
    // descriptor itself is released once no call on another thread still uses it, so
    // its number is never handed to a new file under that call. Nothing when closed.
    void close();

    uint32_t broadcastDestination() const { return m_broadcastDestination; }

private:
    struct Descriptor;

    std::shared_ptr<Descriptor> descriptor() const;
    // The new descriptor; null when the socket was open or could not be made.
    std::shared_ptr<Descriptor> openBroadcasting();

    const uint32_t m_broadcastDestination;
    // Guards m_descriptor; a call takes its own reference to the descriptor under it and
    // makes the system call outside it.
    mutable Mutex m_mutex;
    std::shared_ptr<Descriptor> m_descriptor;
};

} // namespace platform
