#include "platform/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace platform {

static_assert(sizeof(sockaddr_in6) == SocketAddress::kStorageSize, "an IPv6 socket address fills the storage");

SocketAddress SocketAddress::ipv4(uint32_t address, uint16_t port)
{
    sockaddr_in system {};
    system.sin_family = AF_INET;
    system.sin_port = htons(port);
    system.sin_addr.s_addr = htonl(address);
    SocketAddress result;
    result.set(&system, sizeof system);
    return result;
}

SocketAddress SocketAddress::ipv6(const uint8_t address[16], uint16_t port)
{
    sockaddr_in6 system {};
    system.sin6_family = AF_INET6;
    system.sin6_port = htons(port);
    std::memcpy(&system.sin6_addr, address, 16);
    SocketAddress result;
    result.set(&system, sizeof system);
    return result;
}

void SocketAddress::set(const void* bytes, size_t length)
{
    std::memset(m_storage, 0, sizeof m_storage);
    m_length = 0;
    m_valid = false;
    if (length > kStorageSize)
        return;
    std::memcpy(m_storage, bytes, length);
    m_length = length;
    m_valid = true;
}

namespace {

// The IPv4 view of a valid address's storage; false for any other.
bool readIpv4(const SocketAddress& address, sockaddr_in& system)
{
    std::memcpy(&system, address.storage(), sizeof system);
    return address.isValid() && address.length() >= sizeof system && system.sin_family == AF_INET;
}

// The IPv6 view of a valid address's storage; false for any other.
bool readIpv6(const SocketAddress& address, sockaddr_in6& system)
{
    std::memcpy(&system, address.storage(), sizeof system);
    return address.isValid() && address.length() >= sizeof system && system.sin6_family == AF_INET6;
}

} // namespace

uint16_t SocketAddress::port() const
{
    sockaddr_in system;
    if (readIpv4(*this, system))
        return ntohs(system.sin_port);
    sockaddr_in6 system6;
    return readIpv6(*this, system6) ? ntohs(system6.sin6_port) : 0;
}

SocketAddress SocketAddress::withPort(uint16_t port) const
{
    SocketAddress copy = *this;
    copy.setPort(port);
    return copy;
}

void SocketAddress::setPort(uint16_t port)
{
    sockaddr_in system;
    sockaddr_in6 system6;
    if (readIpv4(*this, system)) {
        system.sin_port = htons(port);
        std::memcpy(m_storage, &system, sizeof system);
    } else if (readIpv6(*this, system6)) {
        system6.sin6_port = htons(port);
        std::memcpy(m_storage, &system6, sizeof system6);
    }
}

bool SocketAddress::ipv4Address(uint32_t& address) const
{
    sockaddr_in system;
    if (!readIpv4(*this, system))
        return false;
    address = ntohl(system.sin_addr.s_addr);
    return true;
}

bool SocketAddress::ipv6Address(uint8_t address[16]) const
{
    sockaddr_in6 system;
    if (!readIpv6(*this, system))
        return false;
    std::memcpy(address, &system.sin6_addr, 16);
    return true;
}

bool SocketAddress::isIpv4Loopback() const
{
    uint32_t address = 0;
    return ipv4Address(address) && address == INADDR_LOOPBACK;
}

bool SocketAddress::equals(const SocketAddress& other) const
{
    if (m_valid != other.m_valid)
        return false;
    return !m_valid || std::memcmp(m_storage, other.m_storage, kStorageSize) == 0;
}

bool SocketAddress::equalsIgnoringPort(const SocketAddress& other) const
{
    return withPort(0).equals(other.withPort(0));
}

} // namespace platform
