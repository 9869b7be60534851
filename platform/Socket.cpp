#include "platform/Socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

const int kFamilyUnspecified = AF_UNSPEC;
const int kFamilyIpv4 = AF_INET;
const int kFamilyIpv6 = AF_INET6;
const int kFamilyLocal = AF_UNIX;
const int kStreamSocket = SOCK_STREAM;
const int kDatagramSocket = SOCK_DGRAM;
const int kProtocolTcp = IPPROTO_TCP;
const int kProtocolUdp = IPPROTO_UDP;
const int kResolveFailure = EAI_FAIL;

static_assert(sizeof(sockaddr_storage) <= SocketStorage::kCapacity, "the storage holds every socket address");

namespace {

// Repeats a call that a signal interrupted.
template <class Call>
auto retrying(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

const sockaddr* systemAddress(const void* bytes)
{
    return static_cast<const sockaddr*>(bytes);
}

struct SystemOption {
    int level;
    int name;
};

SystemOption systemOption(SocketOption option)
{
    switch (option) {
    case SocketOption::ReuseAddress:
        return {SOL_SOCKET, SO_REUSEADDR};
    case SocketOption::ReusePort:
        return {SOL_SOCKET, SO_REUSEPORT};
    case SocketOption::Broadcast:
        return {SOL_SOCKET, SO_BROADCAST};
    case SocketOption::ReceiveBuffer:
        return {SOL_SOCKET, SO_RCVBUF};
    case SocketOption::Error:
        return {SOL_SOCKET, SO_ERROR};
    case SocketOption::NoDelay:
        return {IPPROTO_TCP, TCP_NODELAY};
    }
    return {SOL_SOCKET, 0};
}

void setBlocking(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

bool readName(int descriptor, SocketStorage& address, int (*call)(int, sockaddr*, socklen_t*))
{
    address = SocketStorage();
    socklen_t length = sizeof address.bytes;
    if (descriptor < 0 || call(descriptor, reinterpret_cast<sockaddr*>(address.bytes), &length) != 0)
        return false;
    address.length = length;
    return true;
}

} // namespace

int socketCreate(int family, int type, int protocol)
{
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

int socketShutdown(int descriptor)
{
    return ::shutdown(descriptor, SHUT_RDWR);
}

int descriptorClose(int descriptor)
{
    // A close interrupted by a signal has still released the descriptor on Linux:
    // repeating it could close a descriptor another thread opened meanwhile.
    return ::close(descriptor);
}

bool descriptorSetNonBlocking(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

int socketConnectBegin(int descriptor, const void* address, size_t length)
{
    if (!descriptorSetNonBlocking(descriptor))
        return -1;
    if (::connect(descriptor, systemAddress(address), socklen_t(length)) == 0) {
        setBlocking(descriptor);
        return 0;
    }
    // An interrupted connect goes on in the background, as one under way does.
    if (errno == EINPROGRESS || errno == EINTR)
        return 1;
    setBlocking(descriptor);
    return -1;
}

int socketConnectEnd(int descriptor, int timeoutMs)
{
    // The end is the socket's writability (a hang-up too: a shutdown from another thread),
    // the outcome its pending error and whether it has a peer.
    pollfd entry {descriptor, POLLOUT, 0};
    const int ready = retrying([&] { return ::poll(&entry, 1, timeoutMs); });
    if (ready == 0)
        return 1;
    int error = 0;
    SocketStorage peer;
    const bool connected = ready > 0 && socketGetOption(descriptor, SocketOption::Error, error) && error == 0
                           && socketPeerName(descriptor, peer);
    setBlocking(descriptor);
    return connected ? 0 : -1;
}

int socketBind(int descriptor, const void* address, size_t length)
{
    return ::bind(descriptor, systemAddress(address), socklen_t(length));
}

int socketListen(int descriptor, int backlog)
{
    return ::listen(descriptor, backlog);
}

int socketAccept(int descriptor)
{
    return retrying([&] { return ::accept4(descriptor, nullptr, nullptr, SOCK_CLOEXEC); });
}

int socketSend(int descriptor, const void* bytes, size_t length)
{
    return int(retrying([&] { return ::send(descriptor, bytes, length, MSG_NOSIGNAL); }));
}

int socketReceive(int descriptor, void* buffer, size_t size)
{
    return int(retrying([&] { return ::recv(descriptor, buffer, size, 0); }));
}

int socketSendTo(int descriptor, const void* bytes, size_t length, const void* address, size_t addressLength)
{
    return int(retrying([&] {
        return ::sendto(descriptor, bytes, length, MSG_NOSIGNAL, systemAddress(address), socklen_t(addressLength));
    }));
}

int socketReceiveFrom(int descriptor, void* buffer, size_t size, SocketStorage& from)
{
    socklen_t length;
    const ssize_t received = retrying([&] {
        from = SocketStorage();
        length = sizeof from.bytes;
        return ::recvfrom(descriptor, buffer, size, 0, reinterpret_cast<sockaddr*>(from.bytes), &length);
    });
    if (received >= 0)
        from.length = length;
    return int(received);
}

bool socketLocalName(int descriptor, SocketStorage& address)
{
    return readName(descriptor, address, [](int d, sockaddr* a, socklen_t* l) { return ::getsockname(d, a, l); });
}

bool socketPeerName(int descriptor, SocketStorage& address)
{
    return readName(descriptor, address, [](int d, sockaddr* a, socklen_t* l) { return ::getpeername(d, a, l); });
}

bool socketSetOption(int descriptor, SocketOption option, int value)
{
    const SystemOption system = systemOption(option);
    return ::setsockopt(descriptor, system.level, system.name, &value, sizeof value) == 0;
}

bool socketGetOption(int descriptor, SocketOption option, int& value)
{
    const SystemOption system = systemOption(option);
    socklen_t length = sizeof value;
    return ::getsockopt(descriptor, system.level, system.name, &value, &length) == 0;
}

bool socketChangeIpv4Membership(int descriptor, bool join, const uint8_t group[4])
{
    ip_mreq request {};
    std::memcpy(&request.imr_multiaddr, group, 4);
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    return ::setsockopt(descriptor, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request,
                        sizeof request)
           == 0;
}

bool socketChangeIpv6Membership(int descriptor, bool join, const uint8_t group[16])
{
    ipv6_mreq request {};
    std::memcpy(&request.ipv6mr_multiaddr, group, 16);
    request.ipv6mr_interface = 0;
    return ::setsockopt(descriptor, IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &request,
                        sizeof request)
           == 0;
}

bool socketChangeSourceMembership(int descriptor, bool join, const void* group, size_t groupLength,
                                  const void* source, size_t sourceLength)
{
#if defined(MCAST_JOIN_SOURCE_GROUP)
    const int family = addressFamily(group, groupLength);
    if ((family != AF_INET && family != AF_INET6) || addressFamily(source, sourceLength) != family)
        return false;
    const size_t needed = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (groupLength < needed || sourceLength < needed)
        return false;
    group_source_req request {};
    request.gsr_interface = 0;
    std::memcpy(&request.gsr_group, group, needed);
    std::memcpy(&request.gsr_source, source, needed);
    return ::setsockopt(descriptor, family == AF_INET ? IPPROTO_IP : IPPROTO_IPV6,
                        join ? MCAST_JOIN_SOURCE_GROUP : MCAST_LEAVE_SOURCE_GROUP, &request, sizeof request)
           == 0;
#else
    (void)descriptor;
    (void)join;
    (void)group;
    (void)groupLength;
    (void)source;
    (void)sourceLength;
    return false;
#endif
}

bool socketSetMulticastScope(int descriptor, int family, int hops)
{
    const int on = 1;
    if (family == AF_INET) {
        const unsigned char loop = 1;
        const unsigned char ttl = static_cast<unsigned char>(hops);
        return ::setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) == 0
               && ::setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0;
    }
    if (family == AF_INET6) {
        return ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &on, sizeof on) == 0
               && ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops) == 0;
    }
    return false;
}

int resolveName(const char* host, const char* service, int family, int flags, bool stream,
                std::vector<SocketStorage>& results)
{
    results.clear();
    addrinfo hints {};
    hints.ai_family = family;
    hints.ai_flags = flags;
    hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_protocol = stream ? IPPROTO_TCP : IPPROTO_UDP;
    addrinfo* answers = nullptr;
    const int code = ::getaddrinfo(host, service, &hints, &answers);
    if (code != 0)
        return code;
    for (const addrinfo* answer = answers; answer; answer = answer->ai_next) {
        if (answer->ai_addrlen > SocketStorage::kCapacity)
            continue;
        SocketStorage& stored = results.emplace_back();
        std::memcpy(stored.bytes, answer->ai_addr, answer->ai_addrlen);
        stored.length = answer->ai_addrlen;
    }
    ::freeaddrinfo(answers);
    return 0;
}

bool resolveIpv4(const char* host, uint32_t& address)
{
    std::vector<SocketStorage> answers;
    if (resolveName(host, nullptr, AF_INET, 0, true, answers) != 0 || answers.empty())
        return false;
    sockaddr_in first;
    std::memcpy(&first, answers.front().bytes, sizeof first);
    address = ntohl(first.sin_addr.s_addr);
    return true;
}

bool parseIpv4(const char* text, uint32_t& address)
{
    in_addr parsed {};
    if (!text || ::inet_aton(text, &parsed) == 0)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

int addressFamily(const void* address, size_t length)
{
    sa_family_t family = 0;
    if (length < sizeof family)
        return 0;
    std::memcpy(&family, static_cast<const uint8_t*>(address) + offsetof(sockaddr, sa_family), sizeof family);
    return family;
}

bool addressText(const void* address, size_t length, std::string& text, int& port)
{
    text.clear();
    port = 0;
    char buffer[64] = {};
    const int family = addressFamily(address, length);
    if (family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in ipv4;
        std::memcpy(&ipv4, address, sizeof ipv4);
        if (!::inet_ntop(AF_INET, &ipv4.sin_addr, buffer, sizeof buffer))
            return false;
        port = ntohs(ipv4.sin_port);
    } else if (family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 ipv6;
        std::memcpy(&ipv6, address, sizeof ipv6);
        if (!::inet_ntop(AF_INET6, &ipv6.sin6_addr, buffer, sizeof buffer))
            return false;
        port = ntohs(ipv6.sin6_port);
    } else {
        return false;
    }
    text = buffer;
    return true;
}

bool pipeCreate(int ends[2])
{
    return ::pipe2(ends, O_CLOEXEC) == 0;
}

int descriptorRead(int descriptor, void* buffer, size_t size)
{
    return int(retrying([&] { return ::read(descriptor, buffer, size); }));
}

int descriptorWrite(int descriptor, const void* bytes, size_t length)
{
    return int(retrying([&] { return ::write(descriptor, bytes, length); }));
}

int waitReadable(ReadinessEntry* entries, size_t count, int timeoutMs, bool& interrupted)
{
    interrupted = false;
    std::vector<pollfd> polled(count);
    for (size_t i = 0; i < count; ++i)
        polled[i] = pollfd {entries[i].descriptor, POLLIN, 0};
    const int ready = ::poll(polled.data(), nfds_t(count), timeoutMs);
    if (ready < 0) {
        interrupted = errno == EINTR;
        return -1;
    }
    // A hang-up or an error also ends a wait for data: the next read reports it. A
    // descriptor that is not open fails the wait, as it fails the system's select.
    for (size_t i = 0; i < count; ++i) {
        if (polled[i].revents & POLLNVAL)
            return -1;
        entries[i].readable = (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
    return ready;
}

static_assert(kIpv4SocketAddressSize == sizeof(sockaddr_in), "the IPv4 structure's size");
static_assert(kIpv6SocketAddressSize == sizeof(sockaddr_in6), "the IPv6 structure's size");
static_assert(kIpv4SocketAddressBytesOffset == offsetof(sockaddr_in, sin_addr), "the IPv4 address bytes");
static_assert(kIpv6SocketAddressBytesOffset == offsetof(sockaddr_in6, sin6_addr), "the IPv6 address bytes");
static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port), "one port field for both");

void socketAddressSetFamily(void* address, int family)
{
    const sa_family_t value = sa_family_t(family);
    std::memcpy(static_cast<uint8_t*>(address) + offsetof(sockaddr, sa_family), &value, sizeof value);
}

uint16_t socketAddressPort(const void* address)
{
    const int family = addressFamily(address, sizeof(sa_family_t) + offsetof(sockaddr, sa_family));
    if (family != AF_INET && family != AF_INET6)
        return 0;
    in_port_t port = 0;
    std::memcpy(&port, static_cast<const uint8_t*>(address) + offsetof(sockaddr_in, sin_port), sizeof port);
    return ntohs(port);
}

bool socketAddressSetPort(void* address, uint16_t port)
{
    const int family = addressFamily(address, sizeof(sa_family_t) + offsetof(sockaddr, sa_family));
    if (family != AF_INET && family != AF_INET6)
        return false;
    const in_port_t value = htons(port);
    std::memcpy(static_cast<uint8_t*>(address) + offsetof(sockaddr_in, sin_port), &value, sizeof value);
    return true;
}

uint32_t socketAddressFlowInfo(const void* address)
{
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(address) + offsetof(sockaddr_in6, sin6_flowinfo), sizeof value);
    return ntohl(value);
}

void socketAddressSetFlowInfo(void* address, uint32_t flowInfo)
{
    const uint32_t value = htonl(flowInfo);
    std::memcpy(static_cast<uint8_t*>(address) + offsetof(sockaddr_in6, sin6_flowinfo), &value, sizeof value);
}

uint32_t socketAddressScope(const void* address)
{
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(address) + offsetof(sockaddr_in6, sin6_scope_id), sizeof value);
    return value;
}

void socketAddressSetScope(void* address, uint32_t scope)
{
    std::memcpy(static_cast<uint8_t*>(address) + offsetof(sockaddr_in6, sin6_scope_id), &scope, sizeof scope);
}

bool isLoopbackOrLinkLocal(const SocketStorage& address)
{
    sockaddr_storage storage{};
    std::memcpy(&storage, address.bytes, std::min(sizeof storage, address.length));
    if (storage.ss_family == AF_INET && address.length >= sizeof(sockaddr_in)) {
        const uint32_t host = ntohl(reinterpret_cast<const sockaddr_in&>(storage).sin_addr.s_addr);
        return (host >> 24) == 127 || (host >> 16) == 0xA9FE;
    }
    if (storage.ss_family == AF_INET6 && address.length >= sizeof(sockaddr_in6)) {
        const in6_addr& bytes = reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&bytes) || IN6_IS_ADDR_LINKLOCAL(&bytes);
    }
    return false;
}

} // namespace platform
