#include "net/rtmfp/core/NoSession.h"

#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/util/VLU.h"

#include <cstring>

namespace RTMFP {

using RTMFPUtil::Sockaddr;

NoSessionItem::NoSessionItem(uint8_t type, const uint8_t* payload, uint32_t length, ISession* owner,
                             uint32_t destinationSessionId, int interfaceId, const Sockaddr* destination,
                             uint32_t flags, uint32_t echo)
    : m_type(type)
    , m_payload(payload, length)
    , m_owner(owner)
    , m_destinationSessionId(destinationSessionId)
    , m_interfaceId(interfaceId)
    , m_itemFlags(flags)
    , m_echo(echo)
{
    RTMFPUtil::retainNullable(m_owner);
    if (destination)
        m_destination.setFrom(destination);
}

NoSessionItem::~NoSessionItem()
{
    RTMFPUtil::releaseNullable(m_owner);
}

NoSession::NoSession(Instance* instance)
    : m_instance(instance)
{
}

NoSession::~NoSession()
{
    clear();
}

void NoSession::clear()
{
    for (NoSessionItem* item : m_items)
        item->release();
    m_items.clear();
}

void NoSession::enqueueChunk(uint8_t type, const uint8_t* payload, uint32_t length, ISession* owner,
                             uint32_t destinationSessionId, int interfaceId, const Sockaddr* destination,
                             uint32_t flags, uint32_t echo)
{
    if (interfaceId < 0) {
        for (int id = m_instance->firstInterfaceId(); id > 0; id = m_instance->nextInterfaceId(id))
            enqueueChunk(type, payload, length, owner, destinationSessionId, id, destination, flags, echo);
        return;
    }
    m_items.push_back(
        new NoSessionItem(type, payload, length, owner, destinationSessionId, interfaceId, destination, flags, echo));
    m_instance->requestInterfaceSend(this, 3, interfaceId);
}

BasicCryptoKey* NoSession::packetKey(uint32_t, bool)
{
    return m_instance->startupKey();
}

int NoSession::sendPacket(int interfaceId, int platformToken, int)
{
    NoSessionItem* item = nullptr;
    for (auto at = m_items.begin(); at != m_items.end();) {
        if ((*at)->m_interfaceId == interfaceId) {
            item = *at;
            m_items.erase(at);
            break;
        }
        if (!m_instance->hasInterface((*at)->m_interfaceId)) {
            (*at)->release();
            m_items.erase(at);
            at = m_items.begin();
            continue;
        }
        ++at;
    }
    if (!item)
        return 0;
    ISession* owner = item->m_owner ? item->m_owner : this;
    PacketBuffer& packet = m_instance->packet();
    BasicCryptoKey* key = owner->packetKey(item->m_destinationSessionId, false);
    packet.beginPacket(PacketBuffer::kStartupLimit, item->m_itemFlags & kItemStartup);
    if (item->m_itemFlags & kItemEcho) {
        packet.setEcho(item->m_echo);
        packet.setPacketFlags(packet.packetFlags() | kFlagTimestampEcho);
    }
    bool built;
    if (item->m_itemFlags & kItemRaw) {
        built = packet.appendBytes(item->m_payload.bytes(), item->m_payload.length());
    } else {
        built = packet.beginChunk(item->m_type)
            && packet.appendToChunk(item->m_payload.bytes(), item->m_payload.length());
    }
    if (built && owner->prepareHeader(!(item->m_itemFlags & kItemKeepSendTime))
        && packet.finishPacket(key, item->m_destinationSessionId, m_instance->currentTime())) {
        uint8_t address[32] = {};
        size_t addressLength = sizeof address;
        if (item->m_destination.copySockaddr(address, &addressLength))
            m_instance->platformAdapter()->sendPacket(packet.datagram(), packet.datagramLength(), address,
                                                      uint32_t(addressLength), platformToken);
    }
    item->release();
    if (!m_items.empty())
        return 2;
    if (m_instance->isShuttingDown())
        m_instance->checkShutdownComplete();
    return 1;
}

namespace {

// A VLU length and that many bytes; false when either does not fit.
bool readPrefixed(const uint8_t*& at, const uint8_t* end, const uint8_t** bytes, uint32_t* length)
{
    uint64_t value = 0;
    const size_t used = RTMFPUtil::readVLU(at, &value, end);
    if (!used || value > uint64_t(end - at - used))
        return false;
    *bytes = at + used;
    *length = uint32_t(value);
    at += used + value;
    return true;
}

} // namespace

void NoSession::onPacket(const Sockaddr* source, uint32_t, int interfaceId)
{
    PacketBuffer& packet = m_instance->packet();
    if ((packet.packetFlags() & kFlagModeMask) != kModeStartup)
        return;
    uint8_t type = 0;
    uint32_t bodyLength = 0;
    while (const uint8_t* body = packet.nextChunk(&type, &bodyLength)) {
        const uint8_t* at = body;
        const uint8_t* end = body + bodyLength;
        bool goOn = true;
        switch (type) {
        case 0x30: {
            const uint8_t* epd = nullptr;
            uint32_t epdLength = 0;
            goOn = readPrefixed(at, end, &epd, &epdLength)
                && m_instance->onIHello(epd, epdLength, at, uint32_t(end - at), source, interfaceId, false);
            break;
        }
        case 0x38: {
            if (bodyLength <= 3) {
                goOn = false;
                break;
            }
            const uint32_t initiatorId = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16
                | uint32_t(at[3]) << 24;
            at += 4;
            const uint8_t *cookie = nullptr, *certificate = nullptr, *skic = nullptr;
            uint32_t cookieLength = 0, certificateLength = 0, skicLength = 0;
            goOn = initiatorId != 0 && readPrefixed(at, end, &cookie, &cookieLength)
                && readPrefixed(at, end, &certificate, &certificateLength)
                && readPrefixed(at, end, &skic, &skicLength)
                && m_instance->onIIKeying(body, bodyLength, initiatorId, cookie, cookieLength, certificate,
                                          certificateLength, skic, skicLength, at, uint32_t(end - at), source,
                                          interfaceId);
            break;
        }
        case 0x70: {
            const uint8_t *tag = nullptr, *cookie = nullptr;
            uint32_t tagLength = 0, cookieLength = 0;
            goOn = readPrefixed(at, end, &tag, &tagLength) && readPrefixed(at, end, &cookie, &cookieLength)
                && m_instance->onRHello(tag, tagLength, cookie, cookieLength, at, uint32_t(end - at), source,
                                        interfaceId);
            break;
        }
        case 0x71: {
            const uint8_t* tag = nullptr;
            uint32_t tagLength = 0;
            goOn = readPrefixed(at, end, &tag, &tagLength);
            std::vector<Sockaddr*> addresses;
            while (goOn && at < end) {
                // The entry's form is the one Sockaddr encodes: flag byte, address, port.
                auto* address = new Sockaddr();
                const size_t used = address->decode(at, end);
                if (!used) {
                    address->release();
                    goOn = false;
                    break;
                }
                addresses.push_back(address);
                at += used;
            }
            if (goOn)
                goOn = m_instance->onRedirect(tag, tagLength, source, addresses);
            for (Sockaddr* address : addresses)
                address->release();
            break;
        }
        default:
            break;
        }
        if (!goOn)
            return;
    }
}

} // namespace RTMFP
