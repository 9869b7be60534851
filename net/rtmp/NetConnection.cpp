#include "net/rtmp/NetConnection.h"

#include "net/rtmp/ConnectionStream.h"
#include "net/rtmp/GroupService.h"
#include "net/rtmp/NetConnectionIO.h"

#include <algorithm>
#include <strings.h>

namespace vello {

namespace {

GroupService* g_groupService = nullptr;
PeerTransportFactory g_peerTransportFactory = nullptr;

} // namespace

void installGroupService(GroupService* service)
{
    g_groupService = service;
}

GroupService* groupService()
{
    return g_groupService;
}

void installPeerTransportFactory(PeerTransportFactory factory)
{
    g_peerTransportFactory = factory;
}

PeerTransportFactory peerTransportFactory()
{
    return g_peerTransportFactory;
}

NetConnection::NetConnection(ConnectionHost& host)
    : m_host(host)
    , m_messageQueue(this)
{
    m_transport = new NetConnectionIO(*this);
    m_transport->writer().addChannel(m_messageQueue.takeChannel(), kCommandChannelWeight,
                                     reinterpret_cast<void*>(uintptr_t(2)));
}

NetConnection::~NetConnection()
{
    close();
}

void NetConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    NetConnectionIO* transport = m_transport;
    // The groups leave first, without the delivery lock: their leave waits for the loop,
    // which takes that lock to queue records.
    if (GroupService* groups = groupService())
        groups->onConnectionClosing(*this);
    {
        // Nothing is being routed to the streams while the connection comes apart.
        Gelmo::CriticalSectionGuard delivery(transport->deliveryLock());
        transport->writer().closeChannel(m_messageQueue.channel());
        for (RemotingPacket* packet : std::exchange(m_remotingPackets, {}))
            delete packet;
        {
            Gelmo::CriticalSectionGuard guard(m_statusCodeLock);
            m_statusCodes.clear();
        }
        {
            // The streams go with their connection; each lets go of it as it is deleted.
            Gelmo::CriticalSectionGuard guard(m_streamLock);
            for (ConnectionStream* stream : std::exchange(m_streams, {}))
                stream->deleteAll();
        }
        discardEvents();
        transport->forgetConnection();
        m_transport = nullptr;
    }
    NetConnectionIO::retire(m_host.retiredTransports(), transport);
    Gelmo::CriticalSectionGuard guard(m_pendingConnectLock);
    media::releaseQKMessage(m_pendingConnect.m_command);
    m_pendingConnect = {};
}

void NetConnection::pushRemotingPacket(RemotingPacket* packet)
{
    m_remotingPackets.insert(m_remotingPackets.begin(), packet);
}

void NetConnection::removeRemotingPacket(RemotingPacket* packet)
{
    const auto found = std::find(m_remotingPackets.begin(), m_remotingPackets.end(), packet);
    if (found == m_remotingPackets.end())
        return;
    m_remotingPackets.erase(found);
    if (m_remotingPackets.empty())
        m_remoting = false;
}

bool NetConnection::hasRemotingPacket(const RemotingPacket* packet) const
{
    return std::find(m_remotingPackets.begin(), m_remotingPackets.end(), packet) != m_remotingPackets.end();
}

void NetConnection::closeRemotingPackets()
{
    const std::vector<RemotingPacket*> packets = m_remotingPackets;
    for (RemotingPacket* packet : packets)
        packet->close();
}

void NetConnection::queueEvent(std::unique_ptr<ConnectionEvent> event)
{
    Gelmo::CriticalSectionGuard guard(m_eventLock);
    m_events.push_back(std::move(event));
}

void NetConnection::queueStatusEvent(const char* code, const char* level, const uintptr_t* value)
{
    auto event = std::make_unique<ConnectionEvent>();
    event->m_kind = 10;
    event->m_connection = this;
    event->m_code = code ? code : "";
    event->m_level = level ? level : "";
    if (value) {
        event->m_key = strncasecmp(event->m_code.c_str(), "NetStream", 9) == 0 ? "stream" : "group";
        event->m_value = *value;
    }
    queueEvent(std::move(event));
}

std::unique_ptr<ConnectionEvent> NetConnection::takeEvent()
{
    Gelmo::CriticalSectionGuard guard(m_eventLock);
    if (m_events.empty())
        return nullptr;
    std::unique_ptr<ConnectionEvent> event = std::move(m_events.front());
    m_events.pop_front();
    return event;
}

void NetConnection::discardEvents()
{
    std::deque<std::unique_ptr<ConnectionEvent>> discarded;
    {
        Gelmo::CriticalSectionGuard guard(m_eventLock);
        discarded.swap(m_events);
    }
}

void NetConnection::detachGroupEvents(const void* group)
{
    if (!group)
        return;
    Gelmo::CriticalSectionGuard guard(m_eventLock);
    for (const std::unique_ptr<ConnectionEvent>& event : m_events)
        if (event->m_group == group)
            event->m_group = nullptr;
}

void NetConnection::setPendingConnect(QKMessage* command)
{
    {
        Gelmo::CriticalSectionGuard guard(m_pendingConnectLock);
        media::releaseQKMessage(m_pendingConnect.m_command);
        m_pendingConnect = {command, false};
    }
    if (m_transport)
        m_transport->wake();
}

NetConnection::PendingConnect NetConnection::takePendingConnect()
{
    Gelmo::CriticalSectionGuard guard(m_pendingConnectLock);
    const PendingConnect pending = m_pendingConnect;
    if (pending.m_command)
        m_pendingConnect = {nullptr, true};
    return pending;
}

bool NetConnection::connectSent()
{
    Gelmo::CriticalSectionGuard guard(m_pendingConnectLock);
    return m_pendingConnect.m_sent;
}

void NetConnection::postStatusCode(const char* code)
{
    if (!code || !*code)
        return;
    Gelmo::CriticalSectionGuard guard(m_statusCodeLock);
    m_statusCodes.emplace_back(code);
}

std::vector<std::string> NetConnection::takeStatusCodes()
{
    Gelmo::CriticalSectionGuard guard(m_statusCodeLock);
    return std::exchange(m_statusCodes, {});
}

void NetConnection::attachStream(ConnectionStream* stream)
{
    Gelmo::CriticalSectionGuard guard(m_streamLock);
    m_streams.push_back(stream);
}

void NetConnection::detachStream(ConnectionStream* stream)
{
    {
        Gelmo::CriticalSectionGuard guard(m_streamLock);
        m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), stream), m_streams.end());
    }
    // Records for the stream would outlive it: they go with it.
    std::deque<std::unique_ptr<ConnectionEvent>> dropped;
    Gelmo::CriticalSectionGuard guard(m_eventLock);
    for (auto it = m_events.begin(); it != m_events.end();) {
        if ((*it)->m_stream == stream) {
            dropped.push_back(std::move(*it));
            it = m_events.erase(it);
        } else {
            ++it;
        }
    }
}

ConnectionStream* NetConnection::findStream(uint32_t streamId)
{
    Gelmo::CriticalSectionGuard guard(m_streamLock);
    for (ConnectionStream* stream : m_streams) {
        if (stream->streamId() == streamId)
            return stream;
    }
    return nullptr;
}

} // namespace vello
