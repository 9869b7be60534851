// The session-less destination (session ID 0): the handshake's chunks travel here, read
// from startup packets and sent from a queue of single chunks, one packet each. Items
// are sent once; retransmission is their owner's business.
#pragma once

#include "net/rtmfp/core/Packet.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/Sockaddr.h"

#include <cstdint>
#include <deque>

namespace RTMFP {

class Instance;

// Item flags.
enum NoSessionItemFlag : uint32_t {
    kItemStartup = 0x01,
    kItemRaw = 0x02, // the payload is whole chunks already
    kItemEcho = 0x04,
    kItemKeepSendTime = 0x08,
};

class NoSessionItem : public RTMFPUtil::Object {
public:
    NoSessionItem(uint8_t type, const uint8_t* payload, uint32_t length, ISession* owner, uint32_t destinationSessionId,
                  int interfaceId, const RTMFPUtil::Sockaddr* destination, uint32_t flags, uint32_t echo);
    ~NoSessionItem() override;

    uint8_t m_type;
    RTMFPUtil::Data m_payload;
    ISession* m_owner; // retained, may be null
    uint32_t m_destinationSessionId;
    int m_interfaceId;
    RTMFPUtil::Sockaddr m_destination;
    uint32_t m_itemFlags;
    uint32_t m_echo;
};

class NoSession : public ISession {
public:
    explicit NoSession(Instance* instance);
    ~NoSession() override;

    // An interface ID below 0 queues the chunk on every interface.
    void enqueueChunk(uint8_t type, const uint8_t* payload, uint32_t length, ISession* owner,
                      uint32_t destinationSessionId, int interfaceId, const RTMFPUtil::Sockaddr* destination,
                      uint32_t flags, uint32_t echo);

    int sendPacket(int interfaceId, int platformToken, int priority) override;
    BasicCryptoKey* packetKey(uint32_t sessionId, bool receiving) override;
    void onPacket(const RTMFPUtil::Sockaddr* source, uint32_t sessionId, int interfaceId) override;

    size_t queuedItems() const { return m_items.size(); }
    void clear();

private:
    Instance* m_instance;
    std::deque<NoSessionItem*> m_items;
};

} // namespace RTMFP
