// The platform side of a connection's TURN relay: the configured server's addresses in
// the resolver's order, the UDP socket towards the current one, and the reactions to
// the client's allocation (the sessions are told of the new address at once, the peer
// info follows) and to a server that stopped answering (the next address is tried).
// Everything runs on the loop thread of the bridge that owns it.
#pragma once

#include "net/rtmfp/core/TURNClient.h"
#include "net/sockets/PrimitiveSockets.h"

#include "platform/Socket.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vello::rtmfp {

class RTMFPInterface;

class RTMFPTURNClientAdapter : public RTMFP::ITURNClientAdapter {
public:
    struct Server {
        int family = 0;
        platform::SocketStorage address;
    };

    explicit RTMFPTURNClientAdapter(RTMFPInterface& owner);
    ~RTMFPTURNClientAdapter() override;

    // The addresses of `name` (a host name or an address literal, brackets allowed) at
    // `port`; false when nothing resolves. The current server becomes the first.
    bool resolve(const std::string& name, uint16_t port);
    // The socket reopened with the current server's family and bound to its any-address.
    bool reopenSocket();
    // Starts `client` towards the current server, asking for an IPv4 relay.
    bool startClient(RTMFP::SimpleTURNClient* client);

    void onAllocated(RTMFP::SimpleTURNClient* client, void* context) override;
    void onServerFailed(RTMFP::SimpleTURNClient* client, void* context) override;
    void sendToServer(RTMFP::SimpleTURNClient* client, void* context, const uint8_t* bytes, uint32_t length,
                      const void* sockaddr, uint32_t sockaddrLength) override;

    PlatformPrimitiveSocketUDP& socket() { return m_socket; }
    const std::vector<Server>& servers() const { return m_servers; }
    size_t currentServer() const { return m_currentServer; }

private:
    RTMFPInterface& m_owner;
    std::vector<Server> m_servers;
    size_t m_currentServer = 0;
    PlatformPrimitiveSocketUDP m_socket;
};

} // namespace vello::rtmfp
