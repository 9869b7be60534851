#include "platform/NetworkDetector.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

PlatformNetworkDetector::~PlatformNetworkDetector()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

bool PlatformNetworkDetector::startMonitoring()
{
    if (m_socket >= 0)
        return true;
    const int descriptor = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (descriptor < 0)
        return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return false;
    }
    m_socket = descriptor;
    return true;
}

bool PlatformNetworkDetector::poll()
{
    if (m_socket < 0)
        return false;
    bool changed = false;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        const ssize_t received = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received < 0) {
            // A full receive queue lost notices: count it as a change.
            if (errno == ENOBUFS) {
                changed = true;
                continue;
            }
            if (errno == EINTR)
                continue;
            break;
        }
        if (received == 0)
            break;
        size_t length = size_t(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            switch (header->nlmsg_type) {
            case RTM_NEWLINK:
            case RTM_DELLINK:
            case RTM_NEWADDR:
            case RTM_DELADDR: changed = true; break;
            default: break;
            }
        }
    }
    return changed;
}

namespace {

bool sameAddress(const sockaddr* interfaceAddress, const sockaddr_storage& local)
{
    if (!interfaceAddress || interfaceAddress->sa_family != local.ss_family)
        return false;
    if (local.ss_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in*>(interfaceAddress)->sin_addr.s_addr
            == reinterpret_cast<const sockaddr_in&>(local).sin_addr.s_addr;
    }
    if (local.ss_family == AF_INET6) {
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(interfaceAddress)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(local).sin6_addr, sizeof(in6_addr))
            == 0;
    }
    return false;
}

} // namespace

bool PlatformNetworkDetector::isInterfaceUsable(const SocketStorage& localAddress)
{
    sockaddr_storage local{};
    std::memcpy(&local, localAddress.bytes, std::min(sizeof local, localAddress.length));
    if (localAddress.length == 0)
        return false;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool usable = false;
    for (const ifaddrs* entry = list; entry && !usable; entry = entry->ifa_next)
        usable = (entry->ifa_flags & IFF_UP) != 0 && sameAddress(entry->ifa_addr, local);
    ::freeifaddrs(list);
    return usable;
}

} // namespace platform
