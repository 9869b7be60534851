// Thin wrappers over the system's socket calls: a TCP client socket (the carrier of the
// platform client socket and so of the script-level sockets), a UDP socket (the network
// layer of the peer-to-peer stack, which waits on it through the select layer), the
// socket address record and a few free functions: socket creation, host resolution and
// address text. Every operation reports failure by its result; none raises or logs.
#pragma once

#include "platform/Mutex.h"
#include "platform/Socket.h"
#include "platform/SocketAddress.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vello {

// The address record holds the system's own form of an IPv4 or IPv6 socket address.
using PlatformSocketAddress = platform::SocketAddress;

// A socket (family 0 is IPv4), or -1. Sends on it never raise SIGPIPE.
int createSocket(int family, int type, int protocol);
// The resolver's code for `host` (brackets around an IPv6 literal are taken off) and
// `port` as the service: 0 with the answers in `results`, any family, stream (TCP) or
// datagram (UDP) answers. A bracket left open gives the resolver's failure code.
int resolveAddress(const char* host, int port, int flags, std::vector<platform::SocketStorage>* results,
                   bool stream);
// An IPv4 family makes the address the valid wildcard 0.0.0.0:0, an IPv6 family the
// wildcard [::]:0; any other leaves it cleared and invalid.
void setAnyAddress(PlatformSocketAddress& address, int family);
// The numeric text, port and family of an IPv4 or IPv6 socket address; an address of
// another family gives the empty text, port and family 0. Always true.
bool sockaddrToText(const void* address, size_t length, std::string& text, int& port, int& family);
// The same for the peer and the local address of a descriptor; false for -1 or when the
// address cannot be read.
bool peerAddressText(int descriptor, std::string& text, int& port, int& family);
bool localAddressText(int descriptor, std::string& text, int& port, int& family);

class PlatformPrimitiveSocketTCP {
public:
    PlatformPrimitiveSocketTCP() = default;
    // Closes the socket.
    virtual ~PlatformPrimitiveSocketTCP();
    PlatformPrimitiveSocketTCP(const PlatformPrimitiveSocketTCP&) = delete;
    PlatformPrimitiveSocketTCP& operator=(const PlatformPrimitiveSocketTCP&) = delete;

    bool isOpen() const { return descriptor() != -1; }
    // Waits until connected to the host ("localhost" and the empty host are 127.0.0.1,
    // else a dotted address or the first IPv4 answer of the resolver). Without
    // `keepNagle` small writes go out at once (TCP_NODELAY). A failure closes.
    virtual bool connect(const char* host, int port, bool keepNagle);
    // Waits until connected to the address; no option is set. A failure closes.
    virtual bool connectToAddress(const PlatformSocketAddress& address);
    // Any thread: shuts the socket down and closes it; true when there was none or the
    // close succeeded. A connect under way fails at once.
    virtual bool close();
    // Any thread: closes, and this connect and every later one fail at once (for a socket
    // whose player shuts down while its connect is still to begin).
    void abortConnect();
    // The bytes received, or -1. A peer's close reads as -1 while blocking, 0 after.
    virtual int receive(void* buffer, size_t size);
    virtual int send(const void* data, size_t length);
    bool localAddressText(std::string& text, int& family) const;
    bool remoteAddressText(std::string& text, int& family) const;
    // 0 when the address cannot be read.
    int localPort() const;
    int remotePort() const;

    // The blocking flag is cleared whatever the outcome.
    bool setNonBlocking();
    // The socket's pending error, or -1 when it cannot be read.
    int pendingError() const;
    // 1 readable, 0 not, -1 when the test failed. The socket must be open.
    int isReadable() const;

    // The descriptor, read under the close lock: -1 once closed.
    int descriptor() const;
    bool isBlocking() const { return m_blocking.load(std::memory_order_acquire); }
    const PlatformSocketAddress& remoteAddress() const { return m_remoteAddress; }
    const PlatformSocketAddress& localAddress() const { return m_localAddress; }

protected:
    // Makes the descriptor when there is none; false when that failed.
    bool ensureDescriptor();
    // Connects the open descriptor, then takes the local address and marks it blocking.
    bool connectDescriptor(const PlatformSocketAddress& address);

private:
    int m_descriptor = -1;
    // Read by the main thread's receives while a connect worker writes it.
    std::atomic<bool> m_blocking{true};
    PlatformSocketAddress m_remoteAddress;
    PlatformSocketAddress m_localAddress;
    // A connect is under way on the descriptor (or on `m_leftToConnect`), outside the lock.
    bool m_connecting = false;
    // A descriptor closed while its connect was under way: the connecting thread releases it.
    int m_leftToConnect = -1;
    bool m_connectAborted = false;
    // Guards the descriptor and the three above, so that two closes on two threads close
    // it once and a worker never reads a descriptor a close has released.
    mutable platform::Mutex m_closeLock;
};

class PlatformPrimitiveSocketUDP {
public:
    // SO_RCVBUF of an opened socket.
    static constexpr int kReceiveBufferBytes = 0x40000;

    PlatformPrimitiveSocketUDP() = default;
    virtual ~PlatformPrimitiveSocketUDP();
    PlatformPrimitiveSocketUDP(const PlatformPrimitiveSocketUDP&) = delete;
    PlatformPrimitiveSocketUDP& operator=(const PlatformPrimitiveSocketUDP&) = delete;

    bool isOpen() const { return m_descriptor != -1; }
    bool close();
    // The bytes received with their sender, or -1 (also when nothing waits on an open,
    // non-blocking socket). An empty datagram reads as -1 while blocking, 0 after.
    int receiveFrom(void* buffer, size_t size, PlatformSocketAddress& sender);
    // Clears the broadcast option (failure: 0) and sends.
    int sendTo(const void* data, size_t length, const PlatformSocketAddress& address);
    // Only on a socket that is not open (an open one gives 0): a new blocking socket with
    // the broadcast option sends to 255.255.255.255 at the port, and stays open.
    int broadcast(const void* data, size_t length, int port);
    // Makes the socket when there is none, then non-blocking with a receive buffer of
    // kReceiveBufferBytes.
    bool open(int family);
    bool bind(const PlatformSocketAddress& address);
    // SO_REUSEADDR and SO_REUSEPORT; false when the first cannot be set.
    bool setReuse(bool on);
    // Joins or leaves an IPv4 or IPv6 multicast group on the system's default interface;
    // the group's family must be the socket's.
    bool changeMembership(bool join, const PlatformSocketAddress& group);
    // The source-specific form: only the datagrams `source` sends to the group. Both
    // addresses of the socket's family; false where the system refuses it, and callers
    // then fall back to `changeMembership`.
    bool changeMembershipOnInterface(bool join, const PlatformSocketAddress& group,
                                     const PlatformSocketAddress& source);
    // Loop-back on and a time-to-live of 1 for the multicast datagrams this socket sends.
    bool setMulticastScope();
    // The bound port (IPv4 or IPv6), 0 otherwise.
    int localPort() const;

    int descriptor() const { return m_descriptor; }
    int family() const { return m_family; }
    bool isBlocking() const { return m_blocking; }

private:
    int m_family = 0;
    int m_descriptor = -1;
    bool m_blocking = true;
};

} // namespace vello
