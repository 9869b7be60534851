// The system's socket calls: descriptors, the system's socket address storage, the
// socket calls and options, name resolution, address text, pipes and a readiness wait
// over several descriptors. The only place that includes the system's socket headers;
// families, levels and options are the system's own values, read through the names here.
//
// Every call retries an interruption by a signal, except the readiness wait, whose caller
// decides. Sends never raise SIGPIPE: a send on a connection the peer closed fails with
// an error instead of ending the process.
#pragma once

#include "platform/SocketAddress.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The system's address families and socket types.
extern const int kFamilyUnspecified;
extern const int kFamilyIpv4;
extern const int kFamilyIpv6;
extern const int kFamilyLocal;
extern const int kStreamSocket;
extern const int kDatagramSocket;
extern const int kProtocolTcp;
extern const int kProtocolUdp;

// Room for any socket address of the system (IPv6 ones too).
struct SocketStorage {
    static constexpr size_t kCapacity = 128;
    alignas(8) uint8_t bytes[kCapacity] = {};
    size_t length = 0;
};

// The options set and read here, mapped to the system's level and name.
enum class SocketOption {
    ReuseAddress,
    ReusePort,
    Broadcast,
    ReceiveBuffer,
    // Read only: the pending error of a socket.
    Error,
    // TCP: small writes go out at once.
    NoDelay,
};

// ---- Descriptors.
// A new socket (close-on-exec), or -1.
int socketCreate(int family, int type, int protocol);
// `shutdown()` of both directions; 0 on success.
int socketShutdown(int descriptor);
// `close()`; 0 on success.
int descriptorClose(int descriptor);
// Non-blocking mode; false when the call failed.
bool descriptorSetNonBlocking(int descriptor);

// ---- Calls.
// A connect of a blocking descriptor in two steps, so that another thread can end it: the
// beginning never blocks (0 connected at once, 1 under way, -1 failed), and the end waits
// for a connect under way, at most `timeoutMs` (-1: no limit): 0 connected, -1 failed, 1
// still under way. A shutdown of the socket from another thread ends the wait at once,
// failed. The descriptor blocks again once the connect has ended.
int socketConnectBegin(int descriptor, const void* address, size_t length);
int socketConnectEnd(int descriptor, int timeoutMs);
int socketBind(int descriptor, const void* address, size_t length);
// Test servers: listen with a backlog, accept one connection (-1 on failure).
int socketListen(int descriptor, int backlog);
int socketAccept(int descriptor);
// The bytes sent or received, or -1; a receive of 0 is the peer's orderly close.
int socketSend(int descriptor, const void* bytes, size_t length);
int socketReceive(int descriptor, void* buffer, size_t size);
int socketSendTo(int descriptor, const void* bytes, size_t length, const void* address, size_t addressLength);
// `from` receives the sender's address.
int socketReceiveFrom(int descriptor, void* buffer, size_t size, SocketStorage& from);
// The local and the peer address; false when the call failed.
bool socketLocalName(int descriptor, SocketStorage& address);
bool socketPeerName(int descriptor, SocketStorage& address);

// ---- Options.
bool socketSetOption(int descriptor, SocketOption option, int value);
// False when the option cannot be read.
bool socketGetOption(int descriptor, SocketOption option, int& value);
// Joins or leaves an IPv4 multicast group (4 bytes, network order) on any interface.
bool socketChangeIpv4Membership(int descriptor, bool join, const uint8_t group[4]);
// The same for an IPv6 group (16 bytes, network order), on the system's default interface.
bool socketChangeIpv6Membership(int descriptor, bool join, const uint8_t group[16]);
// Joins or leaves a group for the datagrams of one source only, both socket addresses of
// one family (IPv4 or IPv6; the ports are not used), on the system's default interface.
// False where the system has no source-specific join or refuses it.
bool socketChangeSourceMembership(int descriptor, bool join, const void* group, size_t groupLength,
                                  const void* source, size_t sourceLength);
// Loop-back on (members on this host hear each other) and a time-to-live (IPv6: hop
// limit) of `hops` for the multicast datagrams the socket sends.
bool socketSetMulticastScope(int descriptor, int family, int hops);

// ---- Names and addresses.
// The resolver's answers for a host and service, in its order; the result is the
// resolver's code (0 success). `family` is a system family (kFamilyUnspecified: any);
// `stream` asks for TCP answers, else UDP ones.
int resolveName(const char* host, const char* service, int family, int flags, bool stream,
                std::vector<SocketStorage>& results);
// The resolver's failure code that callers report when there is nothing to resolve.
extern const int kResolveFailure;
// The first IPv4 address of a host name for a stream socket, in host byte order.
bool resolveIpv4(const char* host, uint32_t& address);
// A dotted IPv4 address in host byte order; false for any other text.
bool parseIpv4(const char* text, uint32_t& address);
// The family of a socket address (its first field), 0 when too short to have one.
int addressFamily(const void* address, size_t length);
// The numeric text and the port (host order) of an IPv4 or IPv6 socket address; false
// for any other family.
bool addressText(const void* address, size_t length, std::string& text, int& port);

// ---- Pipes and the readiness wait.
// The read end and the write end; false when the pipe cannot be made.
bool pipeCreate(int ends[2]);
// One call; the bytes moved or -1.
int descriptorRead(int descriptor, void* buffer, size_t size);
int descriptorWrite(int descriptor, const void* bytes, size_t length);

struct ReadinessEntry {
    int descriptor = -1;
    bool readable = false;
};
// Waits until one of the descriptors is readable (or has hung up, or is in error) or the
// time-out passes (-1: no limit). The count of ready descriptors, 0 on time-out, -1 on
// failure; `interrupted` tells a signal's interruption from other failures.
int waitReadable(ReadinessEntry* entries, size_t count, int timeoutMs, bool& interrupted);

// ---- IPv4 and IPv6 socket addresses as bytes: the system's structures read and written
// in a caller's buffer, for code that holds them without the system's headers. The
// buffer must be as large as the structure of the family it is read or written as.
// The sizes of the system's IPv4 and IPv6 socket address structures.
constexpr size_t kIpv4SocketAddressSize = 16;
constexpr size_t kIpv6SocketAddressSize = 28;
// Where the address bytes sit in each structure.
constexpr size_t kIpv4SocketAddressBytesOffset = 4;
constexpr size_t kIpv6SocketAddressBytesOffset = 8;
// The family field (the buffer holds at least it).
void socketAddressSetFamily(void* address, int family);
// The port in host order, of an IPv4 or IPv6 structure (0 for any other family).
uint16_t socketAddressPort(const void* address);
// False for a family other than IPv4 and IPv6.
bool socketAddressSetPort(void* address, uint16_t port);
// The IPv6 flow information and scope, in host order (an IPv6 structure).
uint32_t socketAddressFlowInfo(const void* address);
void socketAddressSetFlowInfo(void* address, uint32_t flowInfo);
uint32_t socketAddressScope(const void* address);
void socketAddressSetScope(void* address, uint32_t scope);

// A loopback (127.0.0.0/8, ::1) or link-local (169.254.0.0/16, fe80::/10) address.
bool isLoopbackOrLinkLocal(const SocketStorage& address);

} // namespace platform
