#include "platform/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace platform {

static_assert(sizeof(sockaddr_in) == SocketAddress::kStorageSize, "an IPv4 socket address fills the storage");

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

uint16_t SocketAddress::port() const
{
    sockaddr_in system;
    std::memcpy(&system, m_storage, sizeof system);
    if (!m_valid || m_length < sizeof system || system.sin_family != AF_INET)
        return 0;
    return ntohs(system.sin_port);
}

SocketAddress SocketAddress::withPort(uint16_t port) const
{
    SocketAddress copy = *this;
    sockaddr_in system;
    std::memcpy(&system, m_storage, sizeof system);
    if (m_valid && m_length >= sizeof system && system.sin_family == AF_INET) {
        system.sin_port = htons(port);
        std::memcpy(copy.m_storage, &system, sizeof system);
    }
    return copy;
}

bool SocketAddress::isIpv4Loopback() const
{
    sockaddr_in system;
    std::memcpy(&system, m_storage, sizeof system);
    return m_valid && m_length >= sizeof system && system.sin_family == AF_INET &&
           ntohl(system.sin_addr.s_addr) == INADDR_LOOPBACK;
}

bool SocketAddress::operator==(const SocketAddress& other) const
{
    if (m_valid != other.m_valid)
        return false;
    return !m_valid || (m_length == other.m_length && std::memcmp(m_storage, other.m_storage, m_length) == 0);
}

} // namespace platform
