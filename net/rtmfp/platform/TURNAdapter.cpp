#include "net/rtmfp/platform/TURNAdapter.h"

#include "net/rtmfp/platform/RTMFPInterface.h"

namespace vello::rtmfp {

RTMFPTURNClientAdapter::RTMFPTURNClientAdapter(RTMFPInterface& owner)
    : m_owner(owner)
{
}

RTMFPTURNClientAdapter::~RTMFPTURNClientAdapter() = default;

bool RTMFPTURNClientAdapter::resolve(const std::string& name, uint16_t port)
{
    std::vector<platform::SocketStorage> answers;
    if (resolveAddress(name.c_str(), port, 0, &answers, false) != 0)
        return false;
    m_servers.clear();
    for (const platform::SocketStorage& answer : answers) {
        const int family = platform::addressFamily(answer.bytes, answer.length);
        if (family != platform::kFamilyIpv4 && family != platform::kFamilyIpv6)
            continue;
        m_servers.push_back(Server{family, answer});
    }
    m_currentServer = 0;
    return !m_servers.empty();
}

bool RTMFPTURNClientAdapter::reopenSocket()
{
    m_socket.close();
    if (m_servers.empty())
        return false;
    const int family = m_servers[m_currentServer].family;
    if (!m_socket.open(family))
        return false;
    PlatformSocketAddress any;
    setAnyAddress(any, family);
    // An unbound socket still sends: the system binds it on the first send.
    if (any.isValid())
        m_socket.bind(any);
    return m_socket.isOpen();
}

bool RTMFPTURNClientAdapter::startClient(RTMFP::SimpleTURNClient* client)
{
    if (!client || m_servers.empty() || !m_socket.isOpen())
        return false;
    return client->start(m_servers[m_currentServer].address.bytes, platform::kFamilyIpv4);
}

void RTMFPTURNClientAdapter::onAllocated(RTMFP::SimpleTURNClient*, void*)
{
    m_owner.setTurnAllocated();
    m_owner.scheduleAddressRefresh();
}

void RTMFPTURNClientAdapter::onServerFailed(RTMFP::SimpleTURNClient* client, void*)
{
    // Once the connection is up on the direct path, a server that never granted an
    // allocation is not worth more tries.
    if (m_owner.isEstablished() && !m_owner.turnAllocated())
        return;
    if (m_servers.empty())
        return;
    m_currentServer = (m_currentServer + 1) % m_servers.size();
    if (reopenSocket())
        startClient(client);
}

void RTMFPTURNClientAdapter::sendToServer(RTMFP::SimpleTURNClient*, void*, const uint8_t* bytes, uint32_t length,
                                          const void* sockaddr, uint32_t sockaddrLength)
{
    if (!m_socket.isOpen())
        return;
    PlatformSocketAddress to;
    to.set(sockaddr, sockaddrLength);
    if (to.isValid())
        m_socket.sendTo(bytes, length, to);
}

} // namespace vello::rtmfp
