// Proxy auto-discovery: before a net connection opens its transport it may ask the local
// network for a proxy. The client broadcasts one DHCP INFORM carrying a request text,
// collects the proxy records that DHCP ACK replies carry during a wait, and picks the
// record of lowest affinity. The records feed only that connection's own attempt through
// the proxy, never the process's proxy settings. Player-free.
#pragma once

#include "memory/CriticalSection.h"
#include "memory/TSafeThread.h"
#include "memory/TThreadWait.h"
#include "platform/UdpSocket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vello {

class NetConnection;

// A key of a proxy record other than the four the client reads.
struct ProxyUserData {
    std::string m_name;
    std::string m_value;
};

// One proxy record of a reply. A copy is the connection's own.
struct ProxyInfo {
    std::string m_host;
    int32_t m_port = 0;
    int32_t m_timestamp = 0;
    int32_t m_wait = 0;
    // The lowest wins.
    int32_t m_affinity = 0;
    // The other keys, in the record's order.
    std::vector<ProxyUserData> m_userData = {};
};

// Makes one of the client's two sockets. The real one broadcasts to the local network;
// tests make sockets whose broadcast goes to 127.0.0.1.
using UdpSocketFactory = std::unique_ptr<platform::UdpSocket> (*)();
std::unique_ptr<platform::UdpSocket> makeBroadcastSocket();

class VPADClient {
public:
    static constexpr int kReaderAThreadType = 103;
    static constexpr int kReaderBThreadType = 104;
    // The largest reply read; the rest of a longer datagram is lost.
    static constexpr size_t kMaxReplySize = 1024;
    // The request text's longest form: what one option's length byte can count.
    static constexpr size_t kMaxRequestTextSize = 255;
    // How often the destructor looks whether a reader has ended.
    static constexpr uint32_t kReaderPollMilliseconds = 10;

    // Both sockets closed, no record. The owner is the connection that discovers.
    explicit VPADClient(NetConnection* owner, UdpSocketFactory makeSocket = &makeBroadcastSocket);
    // Closes both sockets, wakes a waiting discover and waits for both readers to end
    // before anything they use goes.
    ~VPADClient();

    VPADClient(const VPADClient&) = delete;
    VPADClient& operator=(const VPADClient&) = delete;

    // Broadcasts the request for `uri` on `port` from each socket, reads the replies on
    // a thread per socket whose send went out whole, for at most `waitMilliseconds`
    // (none at all for 0), then closes both sockets.
    void discover(uint16_t port, std::string_view uri, uint16_t zone, int32_t waitMilliseconds);

    // Closes both sockets, so no record arrives while it chooses, and answers the record
    // of lowest affinity (among equal ones, each later record wins on an odd clock
    // noise), owned by the client; null when none came.
    const ProxyInfo* selectProxy();

    // One datagram: a DHCP ACK of one of the accepted vendor classes whose vendor option
    // is "tag=vpadresp;" and a record appends that record; anything else is ignored.
    void handleReply(const uint8_t* bytes, size_t length);

    // A record text: ';'-separated fields of a key, '=' and a value. Null for a record
    // without a host or with port 0.
    static std::unique_ptr<ProxyInfo> parseProxyInfo(std::string_view text);

    // The records received, in their order.
    const std::vector<std::unique_ptr<ProxyInfo>>& proxies() const { return m_proxies; }
    NetConnection* owner() const { return m_owner; }

private:
    static void readSocketA(void* client);
    static void readSocketB(void* client);
    void receiveLoop(platform::UdpSocket& socket);
    void closeSockets();
    void addProxy(std::unique_ptr<ProxyInfo> proxy);
    void clearProxies();

    std::unique_ptr<platform::UdpSocket> m_socketA;
    std::unique_ptr<platform::UdpSocket> m_socketB;
    Gelmo::TSafeThread m_readerA{kReaderAThreadType};
    Gelmo::TSafeThread m_readerB{kReaderBThreadType};
    // Serialises each reply's handling (acknowledgement, parse, append) against the
    // closing of the sockets.
    Gelmo::CriticalSection m_lock;
    Gelmo::TThreadWait m_wakeup;
    std::vector<std::unique_ptr<ProxyInfo>> m_proxies;
    NetConnection* m_owner;
};

} // namespace vello
