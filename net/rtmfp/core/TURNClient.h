// The endpoint's TURN client: it obtains and keeps a relayed UDP address on a TURN server
// so that peers can reach the endpoint through the relay, sends the endpoint's datagrams
// to peers as Send indications and hands every Data indication's payload (and every
// non-STUN datagram from the server) to the endpoint's intake.
//
// It knows no sockets: the adapter sends its messages to the server and hears of
// allocation and failure. Every request goes out on a 5000 ms timer until answered; the
// server has 39000 ms from the first unanswered request before the client gives up and
// tells the adapter. The client asks for no credentials, permissions or channels: it
// relies on a server that relays for any peer.
//
// The server is a named sender. Datagrams from any other address are dropped, and a
// success response counts only when its transaction ID is one the client issued since its
// last `start`, so a forged answer from elsewhere neither allocates nor refreshes.
#pragma once

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/Object.h"
#include "net/rtmfp/util/Sockaddr.h"
#include "net/rtmfp/util/Timer.h"

#include <cstddef>
#include <cstdint>

namespace RTMFP {

class Instance;
class SimpleTURNClient;

class ITURNClientAdapter {
public:
    virtual ~ITURNClientAdapter() = default;
    virtual void onAllocated(SimpleTURNClient* client, void* context) {}
    virtual void onServerFailed(SimpleTURNClient* client, void* context) {}
    // By default the datagram goes to the client's endpoint intake.
    virtual void onReceive(SimpleTURNClient* client, void* context, const uint8_t* bytes, uint32_t length,
                           const void* sockaddr, uint32_t sockaddrLength, int interfaceId);
    // Must send the datagram to that address.
    virtual void sendToServer(SimpleTURNClient* client, void* context, const uint8_t* bytes, uint32_t length,
                              const void* sockaddr, uint32_t sockaddrLength) = 0;
};

// The message format of the TURN exchange, for the client and its tests.
namespace turn {
inline constexpr uint32_t kMagicCookie = 0x2112A442;
inline constexpr uint32_t kHeaderSize = 20;
inline constexpr uint32_t kMaxMessageSize = 65552;

enum MessageType : uint16_t {
    kAllocateRequest = 0x0003,
    kRefreshRequest = 0x0004,
    kSendIndication = 0x0016,
    kDataIndication = 0x0017,
    kAllocateSuccess = 0x0103,
    kRefreshSuccess = 0x0104,
    kAllocateError = 0x0113,
    kRefreshError = 0x0114,
};

enum AttributeType : uint16_t {
    kErrorCode = 0x0009,
    kLifetime = 0x000D,
    kXorPeerAddress = 0x0012,
    kData = 0x0013,
    kXorRelayedAddress = 0x0016,
    kRequestedAddressFamily = 0x0017,
    kRequestedTransport = 0x0019,
    kSoftware = 0x8022,
};

// A STUN message by its header: at least 20 bytes, the top two bits clear, a length
// field that is a multiple of 4 and the magic cookie.
bool looksLikeStun(const uint8_t* bytes, uint32_t length);
// How long after a success carrying LIFETIME `seconds` (0: none) the next Refresh goes.
uint32_t refreshIntervalMs(uint32_t seconds);
// The XOR address value for `address` under the message's transaction ID (12 bytes):
// 8 or 20 bytes written to `out`, 0 for an address that is neither IPv4 nor IPv6.
size_t encodeXorAddress(const RTMFPUtil::Sockaddr& address, const uint8_t* transactionId, uint8_t* out);
// 0 for a value too short for its family or another family.
bool decodeXorAddress(const uint8_t* value, uint32_t length, const uint8_t* transactionId,
                      RTMFPUtil::Sockaddr& out);
} // namespace turn

class SimpleTURNClient : public RTMFPUtil::Object {
public:
    static constexpr uint32_t kRequestPeriodMs = 5000;
    static constexpr uint32_t kFailureDelayMs = 39000;
    static constexpr uint32_t kMaxSoftwareLength = 1024;

    // Aborts the process without an endpoint or an adapter, or when the endpoint's random
    // source fails.
    SimpleTURNClient(Instance* instance, ITURNClientAdapter* adapter, void* context);
    ~SimpleTURNClient() override;

    Instance* instance() const { return m_instance; }
    void* context() const { return m_context; }
    bool isAllocated() const { return m_clientFlags & kAllocated; }
    bool isShutDown() const { return m_clientFlags & kShutDown; }

    // A copy of the text without its terminating zero; null clears it; a text over 1024
    // bytes clears it and fails.
    bool setSoftware(const char* text);
    // Ends any current allocation, then with a server (a system socket address) asks it
    // for a relay of `relayFamily` (IPv4 or IPv6) at once and every 5000 ms until
    // answered. Fails after shutdown, for another family or an address that cannot be
    // copied.
    bool start(const void* server, int relayFamily);
    // Every datagram read from the server's socket.
    void onServerDatagram(const uint8_t* bytes, uint32_t length, const void* sockaddr, uint32_t sockaddrLength,
                          int interfaceId);
    // Only while allocated, towards a peer, with bytes unless `length` is 0, and only
    // when the indication fits one message.
    bool sendIndication(const uint8_t* bytes, uint32_t length, const RTMFPUtil::Sockaddr* peer);
    // Copies the relayed socket address when there is one and it fits in `*length` bytes;
    // `*length` receives its size.
    bool relayedAddress(void* buffer, size_t* length) const;
    // Stops the timers, forgets the relayed address and, when allocated, ends the
    // allocation with a Refresh of LIFETIME 0.
    void close();
    // `close`, and `start` fails from then on.
    void shutdown();

private:
    enum ClientFlag : uint32_t { kShutDown = 0x01, kAllocated = 0x02 };

    // A message being written: header, then attributes, each padded to 4 bytes.
    class MessageWriter;

    static void onRequestTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onFailureTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    void sendRequest();
    void sendEndingRefresh();
    void nextTransactionId(uint8_t out[12]);
    bool wasIssued(const uint8_t* transactionId) const;
    void sendMessage(MessageWriter& message);
    void onSuccess(uint32_t lifetimeSeconds);
    void stopTimer(RTMFPUtil::Timer*& timer);

    Instance* m_instance;
    ITURNClientAdapter* m_adapter;
    void* m_context;
    int m_relayFamily;
    RTMFPUtil::Sockaddr* m_server = nullptr;
    RTMFPUtil::Sockaddr* m_relayed = nullptr;
    RTMFPUtil::Timer* m_requestTimer = nullptr;
    RTMFPUtil::Timer* m_failureTimer = nullptr;
    uint64_t m_transactionCounter = 0;
    // The counter's value at the last `start`: IDs from here up to the counter were issued.
    uint64_t m_firstIssued = 0;
    RTMFPUtil::Data* m_software = nullptr;
    uint32_t m_clientFlags = 0;
};

} // namespace RTMFP
