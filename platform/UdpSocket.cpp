#include "platform/UdpSocket.h"

#include "platform/Socket.h"

namespace platform {

// One open descriptor, closed when its last user lets go of it.
struct UdpSocket::Descriptor {
    explicit Descriptor(int number)
        : m_number(number)
    {
    }
    ~Descriptor() { descriptorClose(m_number); }

    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    const int m_number;
};

namespace {

int newDatagramSocket()
{
    return socketCreate(kFamilyIpv4, kDatagramSocket, 0);
}

bool setBroadcastOption(int descriptor, bool on)
{
    return socketSetOption(descriptor, SocketOption::Broadcast, on ? 1 : 0);
}

int sendDatagram(int descriptor, const void* bytes, size_t length, const SocketAddress& address)
{
    return socketSendTo(descriptor, bytes, length, address.storage(), address.length());
}

} // namespace

UdpSocket::UdpSocket(uint32_t broadcastDestination)
    : m_broadcastDestination(broadcastDestination)
{
}

UdpSocket::~UdpSocket()
{
    close();
}

std::shared_ptr<UdpSocket::Descriptor> UdpSocket::descriptor() const
{
    MutexLocker hold(m_mutex);
    return m_descriptor;
}

bool UdpSocket::isOpen() const
{
    return descriptor() != nullptr;
}

std::shared_ptr<UdpSocket::Descriptor> UdpSocket::openBroadcasting()
{
    MutexLocker hold(m_mutex);
    if (m_descriptor)
        return nullptr;
    const int number = newDatagramSocket();
    if (number < 0)
        return nullptr;
    auto made = std::make_shared<Descriptor>(number);
    if (!setBroadcastOption(number, true))
        return nullptr;
    m_descriptor = made;
    return made;
}

int UdpSocket::broadcast(const void* bytes, size_t length, uint16_t port)
{
    const std::shared_ptr<Descriptor> open = openBroadcasting();
    if (!open)
        return 0;
    return sendDatagram(open->m_number, bytes, length, SocketAddress::ipv4(m_broadcastDestination, port));
}

int UdpSocket::receiveFrom(void* buffer, size_t capacity, SocketAddress& sender)
{
    const std::shared_ptr<Descriptor> open = descriptor();
    if (!open)
        return -1;
    SocketStorage from;
    const int received = socketReceiveFrom(open->m_number, buffer, capacity, from);
    // A socket shut down under a blocking receive reads as an empty datagram; one that
    // was closed during the wait may still hand out a datagram queued before.
    if (received <= 0 || descriptor() != open)
        return -1;
    sender.set(from.bytes, from.length);
    return received;
}

int UdpSocket::sendTo(const void* bytes, size_t length, const SocketAddress& address)
{
    const std::shared_ptr<Descriptor> open = descriptor();
    if (!open || !setBroadcastOption(open->m_number, false))
        return 0;
    return sendDatagram(open->m_number, bytes, length, address);
}

bool UdpSocket::bind(const SocketAddress& address)
{
    MutexLocker hold(m_mutex);
    if (!m_descriptor) {
        const int number = newDatagramSocket();
        if (number < 0)
            return false;
        m_descriptor = std::make_shared<Descriptor>(number);
    }
    return socketBind(m_descriptor->m_number, address.storage(), address.length()) == 0;
}

uint16_t UdpSocket::localPort() const
{
    const std::shared_ptr<Descriptor> open = descriptor();
    if (!open)
        return 0;
    SocketStorage local;
    if (!socketLocalName(open->m_number, local))
        return 0;
    SocketAddress address;
    address.set(local.bytes, local.length);
    return address.port();
}

void UdpSocket::close()
{
    std::shared_ptr<Descriptor> closing;
    {
        MutexLocker hold(m_mutex);
        closing = std::move(m_descriptor);
    }
    // Shutting down a datagram socket that has no peer fails, yet still ends every
    // receive waiting on it, which is all this is for.
    if (closing)
        socketShutdown(closing->m_number);
}

} // namespace platform
