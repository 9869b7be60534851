#include "net/sockets/PrimitiveSockets.h"

#include <cstring>
#include <utility>

namespace vello {

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;

bool addressTextOf(bool (*readName)(int, platform::SocketStorage&), int descriptor, std::string& text, int& port,
                   int& family)
{
    text.clear();
    port = 0;
    platform::SocketStorage address;
    if (descriptor == -1 || !readName(descriptor, address))
        return false;
    return sockaddrToText(address.bytes, address.length, text, port, family);
}

// Shuts the socket down and closes it; true when there was none or the close succeeded.
bool shutDownAndClose(int& descriptor)
{
    if (descriptor == -1)
        return true;
    platform::socketShutdown(descriptor);
    const bool closed = platform::descriptorClose(descriptor) == 0;
    descriptor = -1;
    return closed;
}

PlatformSocketAddress recordOf(const platform::SocketStorage& storage)
{
    PlatformSocketAddress address;
    address.set(storage.bytes, storage.length);
    return address;
}

} // namespace

int createSocket(int family, int type, int protocol)
{
    // Sends pass the system's no-signal flag, so no option or process-wide ignore of
    // SIGPIPE is needed here.
    return platform::socketCreate(family == 0 ? platform::kFamilyIpv4 : family, type, protocol);
}

int resolveAddress(const char* host, int port, int flags, std::vector<platform::SocketStorage>* results, bool stream)
{
    if (!results)
        return platform::kResolveFailure;
    results->clear();
    std::string name = host ? host : "";
    if (!name.empty() && name.front() == '[') {
        if (name.back() != ']' || name.size() < 2)
            return platform::kResolveFailure;
        name = name.substr(1, name.size() - 2);
    }
    const std::string service = std::to_string(port);
    return platform::resolveName(name.c_str(), service.c_str(), platform::kFamilyUnspecified, flags, stream, *results);
}

void setAnyAddress(PlatformSocketAddress& address, int family)
{
    if (family == platform::kFamilyIpv4) {
        address = PlatformSocketAddress::ipv4(0, 0);
        return;
    }
    address = PlatformSocketAddress();
    if (family != platform::kFamilyIpv6)
        return;
    // The IPv6 wildcard is all zeros behind the family.
    uint8_t any[platform::kIpv6SocketAddressSize] = {};
    platform::socketAddressSetFamily(any, platform::kFamilyIpv6);
    address.set(any, sizeof any);
}

bool sockaddrToText(const void* address, size_t length, std::string& text, int& port, int& family)
{
    family = 0;
    if (platform::addressText(address, length, text, port))
        family = platform::addressFamily(address, length);
    return true;
}

bool peerAddressText(int descriptor, std::string& text, int& port, int& family)
{
    return addressTextOf(&platform::socketPeerName, descriptor, text, port, family);
}

bool localAddressText(int descriptor, std::string& text, int& port, int& family)
{
    return addressTextOf(&platform::socketLocalName, descriptor, text, port, family);
}

// ---- TCP.

PlatformPrimitiveSocketTCP::~PlatformPrimitiveSocketTCP()
{
    PlatformPrimitiveSocketTCP::close();
    if (m_leftToConnect != -1)
        platform::descriptorClose(m_leftToConnect);
}

int PlatformPrimitiveSocketTCP::descriptor() const
{
    platform::MutexLocker hold(m_closeLock);
    return m_descriptor;
}

bool PlatformPrimitiveSocketTCP::ensureDescriptor()
{
    platform::MutexLocker hold(m_closeLock);
    if (m_connectAborted)
        return false;
    if (m_descriptor == -1)
        m_descriptor = createSocket(platform::kFamilyIpv4, platform::kStreamSocket, platform::kProtocolTcp);
    return m_descriptor != -1;
}

bool PlatformPrimitiveSocketTCP::connectDescriptor(const PlatformSocketAddress& address)
{
    // The connect begins under the lock, so that a close or an abort comes either before
    // it (and nothing is connected) or while it is under way; it is waited for outside
    // the lock, and a close meanwhile ends the wait.
    int underWay = -1;
    {
        platform::MutexLocker hold(m_closeLock);
        const int begun = m_descriptor == -1 || m_connectAborted
                              ? -1
                              : platform::socketConnectBegin(m_descriptor, address.storage(), address.length());
        if (begun < 0) {
            shutDownAndClose(m_descriptor);
            return false;
        }
        if (begun > 0) {
            underWay = m_descriptor;
            m_connecting = true;
        }
    }
    if (underWay != -1) {
        const bool connected = platform::socketConnectEnd(underWay, -1) == 0;
        platform::MutexLocker hold(m_closeLock);
        m_connecting = false;
        if (m_leftToConnect != -1) {
            // Closed while under way: the descriptor is released here, now nothing waits on it.
            platform::descriptorClose(std::exchange(m_leftToConnect, -1));
            return false;
        }
        if (!connected) {
            shutDownAndClose(m_descriptor);
            return false;
        }
    }
    platform::SocketStorage local;
    platform::socketLocalName(descriptor(), local);
    m_localAddress = recordOf(local);
    m_blocking.store(true, std::memory_order_release);
    return true;
}

bool PlatformPrimitiveSocketTCP::connect(const char* host, int port, bool keepNagle)
{
    if (!ensureDescriptor())
        return false;
    uint32_t address = 0;
    if (!host || !*host || std::strcmp(host, "localhost") == 0)
        address = kLoopback;
    else if (!platform::parseIpv4(host, address) && !platform::resolveIpv4(host, address))
        return false;
    m_remoteAddress = PlatformSocketAddress::ipv4(address, uint16_t(port));
    if (!connectDescriptor(m_remoteAddress))
        return false;
    if (!keepNagle)
        platform::socketSetOption(descriptor(), platform::SocketOption::NoDelay, 1);
    return true;
}

bool PlatformPrimitiveSocketTCP::connectToAddress(const PlatformSocketAddress& address)
{
    return ensureDescriptor() && connectDescriptor(address);
}

bool PlatformPrimitiveSocketTCP::close()
{
    platform::MutexLocker hold(m_closeLock);
    if (m_connecting && m_descriptor != -1) {
        // The shutdown ends the connect's wait; the number stays taken until the waiting
        // thread has let go of it, so that it never waits on or reads another descriptor.
        platform::socketShutdown(m_descriptor);
        m_leftToConnect = std::exchange(m_descriptor, -1);
        return true;
    }
    return shutDownAndClose(m_descriptor);
}

void PlatformPrimitiveSocketTCP::abortConnect()
{
    {
        platform::MutexLocker hold(m_closeLock);
        m_connectAborted = true;
    }
    close();
}

int PlatformPrimitiveSocketTCP::receive(void* buffer, size_t size)
{
    const int received = platform::socketReceive(descriptor(), buffer, size);
    if (received == 0 && isBlocking())
        return -1;
    return received;
}

int PlatformPrimitiveSocketTCP::send(const void* data, size_t length)
{
    return platform::socketSend(descriptor(), data, length);
}

bool PlatformPrimitiveSocketTCP::localAddressText(std::string& text, int& family) const
{
    int port = 0;
    return vello::localAddressText(descriptor(), text, port, family);
}

bool PlatformPrimitiveSocketTCP::remoteAddressText(std::string& text, int& family) const
{
    int port = 0;
    return peerAddressText(descriptor(), text, port, family);
}

int PlatformPrimitiveSocketTCP::localPort() const
{
    std::string text;
    int port = 0;
    int family = 0;
    return vello::localAddressText(descriptor(), text, port, family) ? port : 0;
}

int PlatformPrimitiveSocketTCP::remotePort() const
{
    std::string text;
    int port = 0;
    int family = 0;
    return peerAddressText(descriptor(), text, port, family) ? port : 0;
}

bool PlatformPrimitiveSocketTCP::setNonBlocking()
{
    m_blocking.store(false, std::memory_order_release);
    const int open = descriptor();
    return open != -1 && platform::descriptorSetNonBlocking(open);
}

int PlatformPrimitiveSocketTCP::pendingError() const
{
    int error = 0;
    return platform::socketGetOption(descriptor(), platform::SocketOption::Error, error) ? error : -1;
}

int PlatformPrimitiveSocketTCP::isReadable() const
{
    platform::ReadinessEntry entry {descriptor()};
    bool interrupted = false;
    if (entry.descriptor == -1 || platform::waitReadable(&entry, 1, 0, interrupted) < 0)
        return -1;
    return entry.readable ? 1 : 0;
}

// ---- UDP.

PlatformPrimitiveSocketUDP::~PlatformPrimitiveSocketUDP()
{
    close();
}

bool PlatformPrimitiveSocketUDP::close()
{
    return shutDownAndClose(m_descriptor);
}

int PlatformPrimitiveSocketUDP::receiveFrom(void* buffer, size_t size, PlatformSocketAddress& sender)
{
    platform::SocketStorage from;
    const int received = platform::socketReceiveFrom(m_descriptor, buffer, size, from);
    sender = recordOf(from);
    if (received == 0 && m_blocking)
        return -1;
    return received;
}

int PlatformPrimitiveSocketUDP::sendTo(const void* data, size_t length, const PlatformSocketAddress& address)
{
    if (!platform::socketSetOption(m_descriptor, platform::SocketOption::Broadcast, 0))
        return 0;
    return platform::socketSendTo(m_descriptor, data, length, address.storage(), address.length());
}

int PlatformPrimitiveSocketUDP::broadcast(const void* data, size_t length, int port)
{
    if (isOpen())
        return 0;
    m_descriptor = createSocket(platform::kFamilyIpv4, platform::kDatagramSocket, 0);
    if (m_descriptor == -1 || !platform::socketSetOption(m_descriptor, platform::SocketOption::Broadcast, 1))
        return 0;
    const PlatformSocketAddress everyone = PlatformSocketAddress::ipv4(kLimitedBroadcast, uint16_t(port));
    return platform::socketSendTo(m_descriptor, data, length, everyone.storage(), everyone.length());
}

bool PlatformPrimitiveSocketUDP::open(int family)
{
    m_family = family;
    if (m_descriptor == -1) {
        m_descriptor = createSocket(family, platform::kDatagramSocket, platform::kProtocolUdp);
        if (m_descriptor == -1)
            return false;
    }
    m_blocking = false;
    platform::descriptorSetNonBlocking(m_descriptor);
    platform::socketSetOption(m_descriptor, platform::SocketOption::ReceiveBuffer, kReceiveBufferBytes);
    return true;
}

bool PlatformPrimitiveSocketUDP::bind(const PlatformSocketAddress& address)
{
    return platform::socketBind(m_descriptor, address.storage(), address.length()) == 0;
}

bool PlatformPrimitiveSocketUDP::setReuse(bool on)
{
    if (!isOpen() || !platform::socketSetOption(m_descriptor, platform::SocketOption::ReuseAddress, on ? 1 : 0))
        return false;
    return platform::socketSetOption(m_descriptor, platform::SocketOption::ReusePort, on ? 1 : 0);
}

bool PlatformPrimitiveSocketUDP::changeMembership(bool join, const PlatformSocketAddress& group)
{
    if (!isOpen())
        return false;
    if (m_family == platform::kFamilyIpv6) {
        uint8_t bytes[16];
        return group.ipv6Address(bytes) && platform::socketChangeIpv6Membership(m_descriptor, join, bytes);
    }
    uint32_t address = 0;
    if (!group.ipv4Address(address))
        return false;
    const uint8_t bytes[4] = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    return platform::socketChangeIpv4Membership(m_descriptor, join, bytes);
}

bool PlatformPrimitiveSocketUDP::changeMembershipOnInterface(bool join, const PlatformSocketAddress& group,
                                                             const PlatformSocketAddress& source)
{
    if (!isOpen() || !group.isValid() || !source.isValid())
        return false;
    if (platform::addressFamily(group.storage(), group.length()) != m_family)
        return false;
    return platform::socketChangeSourceMembership(m_descriptor, join, group.storage(), group.length(),
                                                  source.storage(), source.length());
}

bool PlatformPrimitiveSocketUDP::setMulticastScope()
{
    return isOpen() && platform::socketSetMulticastScope(m_descriptor, m_family, 1);
}

int PlatformPrimitiveSocketUDP::localPort() const
{
    platform::SocketStorage local;
    if (m_descriptor == -1 || !platform::socketLocalName(m_descriptor, local))
        return 0;
    return recordOf(local).port();
}

} // namespace vello
