#include "net/rtmfp/platform/GroupAdapters.h"

#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/util/Sockaddr.h"

#include <cstring>

namespace vello::rtmfp {

namespace {

PlatformSocketAddress recordOf(const RTMFPUtil::Sockaddr& address)
{
    PlatformSocketAddress record;
    if (address.addressLength() > 0)
        record.set(address.sockaddr(), address.addressLength());
    return record;
}

// The any-address of the group's family on the group's port.
PlatformSocketAddress bindAddressFor(const RTMFPUtil::Sockaddr& group)
{
    if (group.family() == platform::kFamilyIpv6) {
        const uint8_t any[16] = {};
        return PlatformSocketAddress::ipv6(any, group.port());
    }
    return PlatformSocketAddress::ipv4(0, group.port());
}

} // namespace

RTMFPVelloGroupsControllerAdapter::RTMFPVelloGroupsControllerAdapter(CoreSelect& select,
                                                                     PlatformPrimitiveSocketUDP& sendSocket)
    : m_select(select)
    , m_sendSocket(sendSocket)
{
}

RTMFPVelloGroupsControllerAdapter::~RTMFPVelloGroupsControllerAdapter()
{
    closeAll();
}

int RTMFPVelloGroupsControllerAdapter::openMulticastSocket(RTMFP::VelloGroupsController* controller, void*,
                                                           const RTMFPUtil::Sockaddr* group,
                                                           const RTMFPUtil::Sockaddr* source, int index)
{
    if (!group || group->addressLength() == 0)
        return -1;
    if (source && source->family() != group->family())
        return -1;
    auto entry = std::make_unique<MulticastSocket>();
    PlatformPrimitiveSocketUDP& socket = entry->socket;
    if (!socket.open(group->family()) || !socket.setReuse(true) || !socket.bind(bindAddressFor(*group))) {
        socket.close();
        return -1;
    }
    const PlatformSocketAddress groupRecord = recordOf(*group);
    bool joined = source && socket.changeMembershipOnInterface(true, groupRecord, recordOf(*source));
    if (!joined)
        joined = socket.changeMembership(true, groupRecord);
    if (!joined) {
        socket.close();
        return -1;
    }
    entry->handle = m_nextSocketHandle++;
    entry->index = index;
    entry->controller = controller;
    entry->group = groupRecord;
    entry->member.setSocket(&socket);
    const int handle = entry->handle;
    platform::MutexLocker locker(m_socketsLock);
    appendMember(&entry->member);
    m_multicastSockets.push_front(std::move(entry));
    return handle;
}

void RTMFPVelloGroupsControllerAdapter::closeMulticastSocket(RTMFP::VelloGroupsController*, void*, int handle)
{
    platform::MutexLocker locker(m_socketsLock);
    for (auto it = m_multicastSockets.begin(); it != m_multicastSockets.end(); ++it) {
        if ((*it)->handle != handle)
            continue;
        (*it)->socket.close();
        removeMember(&(*it)->member);
        m_multicastSockets.erase(it);
        return;
    }
}

void RTMFPVelloGroupsControllerAdapter::sendMulticastDatagram(RTMFP::VelloGroupsController*, void*,
                                                              const uint8_t* bytes, uint32_t length,
                                                              const RTMFPUtil::Sockaddr* group)
{
    if (!group || !bytes)
        return;
    const PlatformSocketAddress destination = recordOf(*group);
    if (group->family() == platform::kFamilyIpv4) {
        if (!m_sendSocket.isOpen())
            return;
        if (!m_sendScopeSet)
            m_sendScopeSet = m_sendSocket.setMulticastScope();
        m_sendSocket.sendTo(bytes, length, destination);
        return;
    }
    if (group->family() != platform::kFamilyIpv6)
        return;
    platform::MutexLocker locker(m_socketsLock);
    for (const auto& entry : m_multicastSockets) {
        if (!entry->group.equals(destination) || !entry->socket.isOpen())
            continue;
        if (!entry->scopeSet)
            entry->scopeSet = entry->socket.setMulticastScope();
        entry->socket.sendTo(bytes, length, destination);
        return;
    }
}

bool RTMFPVelloGroupsControllerAdapter::dispatchReady(int ready)
{
    uint8_t buffer[kMaxDatagram];
    PlatformSocketAddress sender;
    int length = -1;
    int index = -1;
    bool found = false;
    RTMFP::VelloGroupsController* controller = nullptr;
    {
        platform::MutexLocker locker(m_socketsLock);
        for (const auto& entry : m_multicastSockets) {
            if (entry->member.number != ready || entry->member.waitDescriptor() < 0)
                continue;
            length = entry->socket.receiveFrom(buffer, sizeof buffer, sender);
            index = entry->index;
            controller = entry->controller;
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    // The controller may open or close sockets while it handles the datagram: the lock
    // is not held across the call.
    if (length >= 0 && sender.isValid() && controller)
        controller->onMulticastDatagram(buffer, uint32_t(length), sender.storage(), uint32_t(sender.length()), index);
    return true;
}

void RTMFPVelloGroupsControllerAdapter::closeAll()
{
    platform::MutexLocker locker(m_socketsLock);
    for (const auto& entry : m_multicastSockets) {
        entry->socket.close();
        removeMember(&entry->member);
    }
    m_multicastSockets.clear();
}

size_t RTMFPVelloGroupsControllerAdapter::socketCount() const
{
    platform::MutexLocker locker(m_socketsLock);
    return m_multicastSockets.size();
}

void RTMFPVelloGroupsControllerAdapter::appendMember(CoreSelectEventBase* member)
{
    member->next = nullptr;
    CoreSelectEventBase** link = &m_select.first;
    while (*link)
        link = &(*link)->next;
    *link = member;
}

void RTMFPVelloGroupsControllerAdapter::removeMember(CoreSelectEventBase* member)
{
    for (CoreSelectEventBase** link = &m_select.first; *link; link = &(*link)->next) {
        if (*link == member) {
            *link = member->next;
            member->next = nullptr;
            return;
        }
    }
}

} // namespace vello::rtmfp
