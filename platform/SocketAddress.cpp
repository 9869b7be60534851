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

} // namespace platform
