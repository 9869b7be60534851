#include "net/rtmfp/core/TURNClient.h"

#include "net/rtmfp/core/Instance.h"

#include "platform/Assert.h"
#include "platform/Socket.h"

#include <cstring>
#include <vector>

namespace RTMFP {

using RTMFPUtil::Sockaddr;

namespace {

uint16_t read16(const uint8_t* bytes)
{
    return uint16_t((bytes[0] << 8) | bytes[1]);
}

uint32_t read32(const uint8_t* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

void write16(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
}

void write32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

constexpr uint32_t padded(uint32_t length)
{
    return (length + 3) & ~uint32_t(3);
}

// The 16 bytes an address is XORed with: the cookie, then the transaction ID.
void xorMask(const uint8_t* transactionId, uint8_t out[16])
{
    write32(out, turn::kMagicCookie);
    std::memcpy(out + 4, transactionId, 12);
}

// What one received message carries, read by `parseAttributes`.
struct ReceivedAttributes {
    uint32_t errorCode = 0;
    uint32_t lifetime = 0;
    bool hasPeer = false;
    Sockaddr peer;
    bool hasRelayed = false;
    Sockaddr relayed;
    const uint8_t* data = nullptr;
    uint32_t dataLength = 0;
};

// False when the message is to be ignored as a whole.
bool parseAttributes(const uint8_t* message, uint32_t attributesLength, ReceivedAttributes& out)
{
    const uint8_t* transactionId = message + 8;
    const uint8_t* at = message + turn::kHeaderSize;
    uint32_t left = attributesLength;
    while (left >= 4) {
        const uint16_t type = read16(at);
        const uint32_t length = read16(at + 2);
        if (length > left - 4)
            return false;
        const uint8_t* value = at + 4;
        switch (type) {
        case turn::kErrorCode:
            if (length >= 4)
                out.errorCode = uint32_t(value[2] & 0x07) * 100 + value[3];
            break;
        case turn::kLifetime:
            if (length >= 4)
                out.lifetime = read32(value);
            break;
        case turn::kXorPeerAddress:
        case turn::kXorRelayedAddress: {
            if (length < 2)
                break;
            Sockaddr& address = type == turn::kXorPeerAddress ? out.peer : out.relayed;
            if (!turn::decodeXorAddress(value, length, transactionId, address))
                return false;
            (type == turn::kXorPeerAddress ? out.hasPeer : out.hasRelayed) = true;
            break;
        }
        case turn::kData:
            out.data = value;
            out.dataLength = length;
            break;
        default:
            break;
        }
        const uint32_t step = 4 + padded(length);
        if (step >= left)
            break;
        at += step;
        left -= step;
    }
    return true;
}

} // namespace

namespace turn {

bool looksLikeStun(const uint8_t* bytes, uint32_t length)
{
    return bytes && length >= kHeaderSize && !(bytes[0] & 0xC0) && !(read16(bytes + 2) & 3)
        && read32(bytes + 4) == kMagicCookie;
}

uint32_t refreshIntervalMs(uint32_t seconds)
{
    // Refreshing at seven eighths of the lifetime leaves room for the request's
    // retransmissions; a long lifetime is capped so that a lost refresh is noticed.
    if (seconds > 3600)
        return 3151000;
    return (seconds * 7 / 8 + 1) * 1000;
}

size_t encodeXorAddress(const Sockaddr& address, const uint8_t* transactionId, uint8_t* out)
{
    const size_t count = address.addressByteCount();
    if (count != 4 && count != 16)
        return 0;
    uint8_t mask[16];
    xorMask(transactionId, mask);
    out[0] = 0;
    out[1] = count == 4 ? 1 : 2;
    write16(out + 2, address.port() ^ (kMagicCookie >> 16));
    const uint8_t* bytes = address.addressBytes();
    for (size_t i = 0; i < count; ++i)
        out[4 + i] = bytes[i] ^ mask[i];
    return 4 + count;
}

bool decodeXorAddress(const uint8_t* value, uint32_t length, const uint8_t* transactionId, Sockaddr& out)
{
    if (length < 2)
        return false;
    size_t count = 0;
    int family = platform::kFamilyUnspecified;
    if (value[1] == 1) {
        count = 4;
        family = platform::kFamilyIpv4;
    } else if (value[1] == 2) {
        count = 16;
        family = platform::kFamilyIpv6;
    }
    if (!count || length < 4 + count)
        return false;
    uint8_t mask[16];
    xorMask(transactionId, mask);
    out.clear();
    if (!out.setFamily(family, false))
        return false;
    out.setPort(uint16_t(read16(value + 2) ^ (kMagicCookie >> 16)));
    uint8_t* bytes = out.addressBytes();
    for (size_t i = 0; i < count; ++i)
        bytes[i] = value[4 + i] ^ mask[i];
    return true;
}

} // namespace turn

void ITURNClientAdapter::onReceive(SimpleTURNClient* client, void*, const uint8_t* bytes, uint32_t length,
                                   const void* sockaddr, uint32_t sockaddrLength, int interfaceId)
{
    client->instance()->onDatagram(bytes, length, sockaddr, sockaddrLength, interfaceId);
}

class SimpleTURNClient::MessageWriter {
public:
    MessageWriter(uint16_t type, const uint8_t transactionId[12])
        : m_bytes(turn::kHeaderSize)
    {
        write16(m_bytes.data(), type);
        write32(m_bytes.data() + 4, turn::kMagicCookie);
        std::memcpy(m_bytes.data() + 8, transactionId, 12);
    }

    const uint8_t* transactionId() const { return m_bytes.data() + 8; }

    void add(uint16_t type, const uint8_t* value, uint32_t length)
    {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + 4 + padded(length));
        write16(m_bytes.data() + at, type);
        write16(m_bytes.data() + at + 2, length);
        if (length)
            std::memcpy(m_bytes.data() + at + 4, value, length);
    }

    // Sets the length field; false when the message cannot carry it.
    bool finish()
    {
        const size_t size = m_bytes.size();
        if (size < turn::kHeaderSize || size > turn::kMaxMessageSize || size % 4)
            return false;
        write16(m_bytes.data() + 2, uint32_t(size - turn::kHeaderSize));
        return true;
    }

    const uint8_t* bytes() const { return m_bytes.data(); }
    uint32_t size() const { return uint32_t(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};

SimpleTURNClient::SimpleTURNClient(Instance* instance, ITURNClientAdapter* adapter, void* context)
    : m_instance(instance)
    , m_adapter(adapter)
    , m_context(context)
    , m_relayFamily(platform::kFamilyIpv4)
{
    if (!instance || !adapter)
        TARMO_FATAL("TURN client created without an endpoint or an adapter");
    uint8_t random[8];
    if (!instance->cryptoAdapter()->randomBytes(random, sizeof random))
        TARMO_FATAL("TURN client without a random source");
    for (uint8_t byte : random)
        m_transactionCounter = (m_transactionCounter << 8) | byte;
    m_firstIssued = m_transactionCounter;
}

SimpleTURNClient::~SimpleTURNClient()
{
    stopTimer(m_requestTimer);
    stopTimer(m_failureTimer);
    RTMFPUtil::releaseNullable(m_server);
    RTMFPUtil::releaseNullable(m_relayed);
    RTMFPUtil::releaseNullable(m_software);
}

bool SimpleTURNClient::setSoftware(const char* text)
{
    RTMFPUtil::releaseNullable(m_software);
    m_software = nullptr;
    if (!text)
        return true;
    const size_t length = std::strlen(text);
    if (length > kMaxSoftwareLength)
        return false;
    if (length)
        m_software = new RTMFPUtil::Data(text, uint32_t(length));
    return true;
}

bool SimpleTURNClient::start(const void* server, int relayFamily)
{
    if (isShutDown() || (relayFamily != platform::kFamilyIpv4 && relayFamily != platform::kFamilyIpv6))
        return false;
    close();
    if (!server)
        return true;
    auto* address = new Sockaddr;
    if (!address->setFromSockaddr(server)) {
        address->release();
        return false;
    }
    RTMFPUtil::releaseNullable(m_server);
    m_server = address;
    m_relayFamily = relayFamily;
    // Answers to requests of an earlier server no longer count.
    m_firstIssued = m_transactionCounter;
    m_requestTimer = m_instance->scheduleTimer(0, kRequestPeriodMs, onRequestTimer, this, false);
    return true;
}

void SimpleTURNClient::stopTimer(RTMFPUtil::Timer*& timer)
{
    if (!timer)
        return;
    timer->cancel();
    timer->release();
    timer = nullptr;
}

void SimpleTURNClient::close()
{
    stopTimer(m_requestTimer);
    stopTimer(m_failureTimer);
    RTMFPUtil::releaseNullable(m_relayed);
    m_relayed = nullptr;
    if (isAllocated())
        sendEndingRefresh();
    m_clientFlags &= ~uint32_t(kAllocated);
}

void SimpleTURNClient::shutdown()
{
    close();
    m_clientFlags |= kShutDown;
}

void SimpleTURNClient::nextTransactionId(uint8_t out[12])
{
    const uint32_t high = uint32_t(m_transactionCounter >> 32);
    write32(out, high);
    write32(out + 4, high);
    write32(out + 8, uint32_t(m_transactionCounter));
    ++m_transactionCounter;
}

bool SimpleTURNClient::wasIssued(const uint8_t* transactionId) const
{
    if (read32(transactionId) != read32(transactionId + 4))
        return false;
    const uint64_t value = (uint64_t(read32(transactionId)) << 32) | read32(transactionId + 8);
    // Unsigned differences keep the window right across the counter's wrap.
    return value - m_firstIssued < m_transactionCounter - m_firstIssued;
}

void SimpleTURNClient::sendMessage(MessageWriter& message)
{
    if (!m_server || !message.finish())
        return;
    m_adapter->sendToServer(this, m_context, message.bytes(), message.size(), m_server->sockaddr(),
                            uint32_t(m_server->addressLength()));
}

void SimpleTURNClient::onRequestTimer(RTMFPUtil::Timer*, uint32_t, RTMFPUtil::Object* user)
{
    auto* self = static_cast<SimpleTURNClient*>(user);
    if (!self->m_failureTimer)
        self->m_failureTimer =
            self->m_instance->scheduleTimer(kFailureDelayMs, 0, onFailureTimer, self, false);
    self->sendRequest();
}

void SimpleTURNClient::onFailureTimer(RTMFPUtil::Timer*, uint32_t, RTMFPUtil::Object* user)
{
    auto* self = static_cast<SimpleTURNClient*>(user);
    self->stopTimer(self->m_failureTimer);
    self->m_clientFlags &= ~uint32_t(kAllocated);
    self->close();
    self->m_adapter->onServerFailed(self, self->m_context);
}

void SimpleTURNClient::sendRequest()
{
    uint8_t transactionId[12];
    nextTransactionId(transactionId);
    if (isAllocated()) {
        MessageWriter message(turn::kRefreshRequest, transactionId);
        sendMessage(message);
        return;
    }
    MessageWriter message(turn::kAllocateRequest, transactionId);
    const uint8_t udp[4] = {0x11, 0, 0, 0};
    message.add(turn::kRequestedTransport, udp, sizeof udp);
    if (m_relayFamily == platform::kFamilyIpv6) {
        const uint8_t ipv6[4] = {0x02, 0, 0, 0};
        message.add(turn::kRequestedAddressFamily, ipv6, sizeof ipv6);
    }
    if (m_software)
        message.add(turn::kSoftware, m_software->bytes(), m_software->length());
    sendMessage(message);
}

void SimpleTURNClient::sendEndingRefresh()
{
    uint8_t transactionId[12];
    nextTransactionId(transactionId);
    MessageWriter message(turn::kRefreshRequest, transactionId);
    const uint8_t zero[4] = {};
    message.add(turn::kLifetime, zero, sizeof zero);
    sendMessage(message);
}

bool SimpleTURNClient::sendIndication(const uint8_t* bytes, uint32_t length, const Sockaddr* peer)
{
    if (!isAllocated() || !peer || (!bytes && length) || length > turn::kMaxMessageSize - turn::kHeaderSize)
        return false;
    uint8_t transactionId[12];
    nextTransactionId(transactionId);
    MessageWriter message(turn::kSendIndication, transactionId);
    uint8_t address[20];
    const size_t addressLength = turn::encodeXorAddress(*peer, message.transactionId(), address);
    if (!addressLength)
        return false;
    message.add(turn::kXorPeerAddress, address, uint32_t(addressLength));
    message.add(turn::kData, bytes, length);
    // A payload near the limit leaves no room for the attribute headers and the peer.
    if (!m_server || !message.finish())
        return false;
    m_adapter->sendToServer(this, m_context, message.bytes(), message.size(), m_server->sockaddr(),
                            uint32_t(m_server->addressLength()));
    return true;
}

bool SimpleTURNClient::relayedAddress(void* buffer, size_t* length) const
{
    return m_relayed && length && m_relayed->copySockaddr(buffer, length);
}

void SimpleTURNClient::onSuccess(uint32_t lifetimeSeconds)
{
    if (m_requestTimer)
        RTMFPUtil::rescheduleAfter(m_requestTimer, turn::refreshIntervalMs(lifetimeSeconds));
    stopTimer(m_failureTimer);
}

void SimpleTURNClient::onServerDatagram(const uint8_t* bytes, uint32_t length, const void* sockaddr,
                                        uint32_t sockaddrLength, int interfaceId)
{
    if (!m_server || !bytes || !sockaddr)
        return;
    Sockaddr sender;
    if (!sender.setFromSockaddr(sockaddr) || sockaddrLength < sender.addressLength() || !sender.isEqual(m_server))
        return;
    if (!turn::looksLikeStun(bytes, length)) {
        m_adapter->onReceive(this, m_context, bytes, length, sockaddr, sockaddrLength, interfaceId);
        return;
    }
    if (isShutDown())
        return;
    const uint32_t attributesLength = read16(bytes + 2);
    if (attributesLength > length - turn::kHeaderSize)
        return;
    ReceivedAttributes attributes;
    if (!parseAttributes(bytes, attributesLength, attributes) || attributes.errorCode)
        return;
    const uint16_t type = read16(bytes);
    switch (type) {
    case turn::kAllocateSuccess:
        if (!wasIssued(bytes + 8))
            return;
        if (!isAllocated()) {
            m_clientFlags |= kAllocated;
            RTMFPUtil::releaseNullable(m_relayed);
            m_relayed = nullptr;
            if (attributes.hasRelayed) {
                m_relayed = new Sockaddr;
                m_relayed->setFrom(&attributes.relayed);
            }
            stopTimer(m_failureTimer);
            // Kept alive across the call: the adapter may start or shut the client down.
            retain();
            m_adapter->onAllocated(this, m_context);
            const bool stillAllocated = isAllocated();
            if (release() == nullptr || !stillAllocated)
                return;
        }
        onSuccess(attributes.lifetime);
        break;
    case turn::kRefreshSuccess:
        if (isAllocated() && wasIssued(bytes + 8))
            onSuccess(attributes.lifetime);
        break;
    case turn::kDataIndication:
        if (attributes.hasPeer && attributes.data)
            m_adapter->onReceive(this, m_context, attributes.data, attributes.dataLength, attributes.peer.sockaddr(),
                                 uint32_t(attributes.peer.addressLength()), interfaceId);
        break;
    default:
        break;
    }
}

} // namespace RTMFP
