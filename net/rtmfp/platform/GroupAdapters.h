// The platform's side of the groups layer for one rtmfp connection: the IP-multicast
// sockets a group's specifier asks for. Each socket is bound to its group's port on the
// any-address, joined to the group (source-specific when the specifier names a source,
// the plain join when the system refuses that), numbered from 4 and waited on with the
// connection's other sockets; what arrives on it goes to the groups controller under the
// socket's interface index. Datagrams for an IPv4 group leave through the connection's
// main socket; the main socket speaks IPv4 only, so those for an IPv6 group leave through
// the socket opened for that very group. Either way with loop-back on and a time-to-live
// of 1, so members on one host or one link hear each other and nothing travels further.
//
// Everything runs on the loop thread of the bridge that owns the adapter; the socket list
// is also guarded by its own lock, because a dispatch may be reading it while a datagram's
// handling opens or closes a socket.
#pragma once

#include "net/rtmfp/groups/NativeMulticast.h"
#include "net/sockets/PrimitiveSockets.h"
#include "net/sockets/SelectLayer.h"

#include "platform/Mutex.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

namespace vello::rtmfp {

class RTMFPVelloGroupsControllerAdapter : public RTMFP::IVelloGroupsControllerAdapter {
public:
    // The handle of a connection's first multicast socket: the numbers below are the
    // connection's own members.
    static constexpr int kFirstSocketHandle = 4;
    static constexpr size_t kMaxDatagram = 8192;

    // `select` is the loop's wait: each socket's member joins the end of its list.
    // `sendSocket` is the connection's main socket, which IPv4 group datagrams leave by.
    // Both outlive the adapter.
    RTMFPVelloGroupsControllerAdapter(CoreSelect& select, PlatformPrimitiveSocketUDP& sendSocket);
    ~RTMFPVelloGroupsControllerAdapter() override;
    RTMFPVelloGroupsControllerAdapter(const RTMFPVelloGroupsControllerAdapter&) = delete;
    RTMFPVelloGroupsControllerAdapter& operator=(const RTMFPVelloGroupsControllerAdapter&) = delete;

    // The new socket's handle, or -1: no group, a source of another family than the
    // group's, or a socket that cannot be opened, bound or joined (then none is kept).
    int openMulticastSocket(RTMFP::VelloGroupsController* controller, void* context, const RTMFPUtil::Sockaddr* group,
                            const RTMFPUtil::Sockaddr* source, int index) override;
    // Closes the socket of the handle and takes its member out of the wait; an unknown
    // handle changes nothing.
    void closeMulticastSocket(RTMFP::VelloGroupsController* controller, void* context, int handle) override;
    // An IPv4 group's datagram through the main socket while it is open; an IPv6 group's
    // through the socket open for that group and port; dropped otherwise.
    void sendMulticastDatagram(RTMFP::VelloGroupsController* controller, void* context, const uint8_t* bytes,
                               uint32_t length, const RTMFPUtil::Sockaddr* group) override;

    // The loop's dispatch: when `ready` is the wait's number of a multicast socket, one
    // datagram is read from it and given to the controller that opened it, with the
    // socket's interface index. False when the number is none of these sockets.
    bool dispatchReady(int ready);
    // The connection's teardown: every socket closed and out of the wait.
    void closeAll();
    size_t socketCount() const;

private:
    struct MulticastSocket {
        int handle = -1;
        int index = -1;
        RTMFP::VelloGroupsController* controller = nullptr;
        PlatformSocketAddress group;
        bool scopeSet = false;
        PlatformPrimitiveSocketUDP socket;
        PlatformSelectSocket member;
    };

    void appendMember(CoreSelectEventBase* member);
    void removeMember(CoreSelectEventBase* member);

    CoreSelect& m_select;
    PlatformPrimitiveSocketUDP& m_sendSocket;
    bool m_sendScopeSet = false;
    int m_nextSocketHandle = kFirstSocketHandle;
    // The newest socket first.
    std::list<std::unique_ptr<MulticastSocket>> m_multicastSockets;
    mutable platform::Mutex m_socketsLock;
};

} // namespace vello::rtmfp
