// Packet assembly and interface scheduling: the endpoint's one packet buffer, in which
// senders build a packet's chunks and finish it (header in front, encryption through the
// cryptography adapter, the scrambled destination session ID), and in which a received
// packet's chunks are walked; and the interface that lets sessions send in turn, higher
// priorities first, one packet per writable callback.
#pragma once

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/util/Object.h"

#include <cstdint>
#include <deque>
#include <set>

namespace RTMFPUtil {
class Sockaddr;
}

namespace RTMFP {

// Packet flags.
enum PacketFlag : uint8_t {
    kFlagTimeCritical = 0x80,
    kFlagTimeCriticalReverse = 0x40,
    kFlagTimestamp = 0x08,
    kFlagTimestampEcho = 0x04,
    kFlagModeMask = 0x03,
    kModeInitiator = 1,
    kModeResponder = 2,
    kModeStartup = 3,
};

// What the endpoint needs from the platform that hosts it.
class IPlatformAdapter : public RTMFPUtil::Object {
public:
    virtual uint32_t getCurrentTime() = 0;
    virtual void onTimersChanged() {}
    virtual void postWork(int kind, RTMFPUtil::Object* object, uintptr_t extra) = 0;
    virtual void requestInterfaceService(int platformToken) = 0;
    virtual bool sendPacket(const uint8_t* bytes, uint32_t length, const void* sockaddr, uint32_t sockaddrLength,
                            int platformToken) = 0;
    virtual void onShutdownComplete() = 0;
};

// Every packet destination of the endpoint.
class ISession : public RTMFPUtil::Object {
public:
    // 0 nothing sent, 1 a packet was sent and nothing waits, 2 a packet was sent and more waits.
    virtual int sendPacket(int interfaceId, int platformToken, int priority) = 0;
    // The key for this destination's packets (null: the default key).
    virtual BasicCryptoKey* packetKey(uint32_t sessionId, bool receiving) = 0;
    virtual bool prepareHeader(bool updateSendTime) { return true; }
    virtual void onPacket(const RTMFPUtil::Sockaddr* source, uint32_t sessionId, int interfaceId) = 0;
    virtual void queueEarlyPacket(const RTMFPUtil::Sockaddr*, int, const uint8_t*, uint32_t) {}
};

class PacketBuffer {
public:
    static constexpr uint32_t kPacketSize = 8192;
    static constexpr uint32_t kHeaderRoom = 8;
    static constexpr uint32_t kCiphertextCapacity = 8188;
    static constexpr uint32_t kStartupLimit = 5000;

    // The adapter is not retained; it outlives the buffer.
    explicit PacketBuffer(ICryptoAdapter* crypto);

    void beginPacket(uint32_t limit, bool startup);
    bool beginChunk(uint32_t type);
    bool appendBytes(const void* bytes, uint32_t count);
    bool appendToChunk(const void* bytes, uint32_t count);
    bool appendVLU(uint64_t value);
    uint32_t chunkPayloadLength() const;
    void cancelChunk();
    // Header in front, encryption (a null key is the default key), the scrambled session
    // ID; `now` is the endpoint's clock in milliseconds.
    bool finishPacket(BasicCryptoKey* key, uint32_t destinationSessionId, uint32_t now);

    // Takes a decrypted packet (flags first): reads its header and makes its chunks the
    // read area. False when the header does not fit.
    bool takeReceived(const uint8_t* plain, uint32_t length);
    void resetRead() { m_chunkStart = 0; }
    // The next chunk's body, or null when fewer than 3 bytes remain (type 0) or the body
    // runs past the end (type already stored).
    const uint8_t* nextChunk(uint8_t* type, uint32_t* bodyLength);

    uint32_t packetFlags() const { return m_packetFlags; }
    void setPacketFlags(uint32_t flags) { m_packetFlags = flags; }
    uint32_t recvTimestamp() const { return m_recvTimestamp; }
    uint32_t echo() const { return m_echo; }
    void setEcho(uint32_t echo) { m_echo = echo; }
    bool packetOpen() const { return m_packetOpen; }
    uint32_t length() const { return m_length; }
    uint32_t limit() const { return m_limit; }
    const uint8_t* chunks() const { return m_cursor; }
    const uint8_t* datagram() const { return m_datagram; }
    uint32_t datagramLength() const { return m_datagramLength; }

private:
    ICryptoAdapter* m_crypto;
    uint32_t m_packetFlags = 0;
    uint32_t m_recvTimestamp = 0;
    uint32_t m_echo = 0;
    // Room behind the packet for the encryption's padding.
    uint8_t m_packet[kPacketSize + 16] = {};
    uint8_t* m_cursor = m_packet + kHeaderRoom;
    uint32_t m_length = 0;
    uint32_t m_limit = 0;
    uint32_t m_chunkStart = 0;
    bool m_packetOpen = false;
    // Room behind the ciphertext for the HMAC digest's unsent bytes and the padding.
    uint8_t m_datagram[4 + kCiphertextCapacity + 64] = {};
    uint32_t m_datagramLength = 0;
};

// The session ID a datagram is addressed to (0 when it is shorter than 4 bytes).
uint32_t readScrambledSessionId(const uint8_t* datagram, uint32_t length);

class Interface : public RTMFPUtil::Object {
public:
    // The platform is not retained.
    Interface(IPlatformAdapter* platform, int platformToken);
    ~Interface() override;

    bool requestSend(ISession* session, int priority);
    // 0 nothing sent, 1 a packet was sent and nothing waits, 2 a packet was sent and more waits.
    int sendOne(int interfaceId);

    int platformToken() const { return m_platformToken; }
    size_t waiting(int priority) const { return m_queues[priority].size(); }

private:
    IPlatformAdapter* m_platform;
    int m_platformToken;
    std::deque<ISession*> m_queues[8];
    std::set<ISession*> m_members[8];
};

} // namespace RTMFP
