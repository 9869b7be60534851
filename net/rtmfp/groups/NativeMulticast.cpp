#include "net/rtmfp/groups/NativeMulticast.h"

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/VLU.h"

#include "platform/Socket.h"

#include <cstring>

namespace RTMFP {

constexpr uint16_t kLowestMulticastPort = 1024;
constexpr uint32_t kBlock = 16;
// Two announcements with a solicitation about a second apart, then one every 25 to 30 s;
// hearing others postpones ours by 15 to 30 s, a solicitation brings it within half a
// second, and the first ten announcing peers become members, later ones hints.
constexpr uint32_t kBurstAnnouncements = 2;
constexpr uint32_t kFirstDelayBase = 20;
constexpr uint32_t kFirstDelaySpread = 60;
constexpr uint32_t kBurstPeriodMs = 1000;
constexpr uint32_t kQuietPeriodMs = 25000;
constexpr uint32_t kQuietSpreadMs = 5000;
constexpr uint32_t kPostponeMs = 15000;
constexpr uint32_t kPostponeSpreadMs = 15000;
constexpr uint32_t kAnswerMs = 125;
constexpr uint32_t kAnswerSpreadMs = 375;
constexpr uint32_t kSolicitHoldoff = 5;
constexpr uint32_t kHeardMembers = 10;
constexpr uint32_t kAnnouncedStreams = 15;

VGNativeMulticastInterface::~VGNativeMulticastInterface()
{
    RTMFPUtil::releaseNullable(m_manager);
}

bool VGNativeMulticastInterface::parseAddressOption(const uint8_t* value, uint32_t length)
{
    m_groupAddress.clear();
    m_sourceAddress.clear();
    m_hasSource = false;
    size_t addressBytes = 0;
    int family = 0;
    switch (length) {
    case 6:
    case 10:
        addressBytes = 4;
        family = platform::kFamilyIpv4;
        break;
    case 18:
    case 34:
        addressBytes = 16;
        family = platform::kFamilyIpv6;
        break;
    default:
        return false;
    }
    if (!value)
        return false;
    const uint16_t port = uint16_t(value[addressBytes] << 8 | value[addressBytes + 1]);
    if (port < kLowestMulticastPort)
        return false;
    if (!m_groupAddress.setFamily(family, false) || !m_groupAddress.setPort(port))
        return false;
    std::memcpy(m_groupAddress.addressBytes(), value, addressBytes);
    if (length == 10 || length == 34) {
        if (!m_sourceAddress.setFamily(family, false))
            return false;
        std::memcpy(m_sourceAddress.addressBytes(), value + addressBytes + 2, addressBytes);
        m_hasSource = true;
    }
    return true;
}

std::string VGNativeMulticastInterface::orderKey() const
{
    uint8_t encoded[RTMFPUtil::Sockaddr::kIpv6EncodedSize * 2 + 1] = {};
    size_t length = m_groupAddress.encode(encoded);
    encoded[length++] = m_hasSource ? 1 : 0;
    if (m_hasSource)
        length += m_sourceAddress.encode(encoded + length);
    return std::string(reinterpret_cast<const char*>(encoded), length);
}

void VGNativeMulticastInterface::setManager(VelloGroupManager* manager)
{
    RTMFPUtil::retainNullable(manager);
    RTMFPUtil::releaseNullable(m_manager);
    m_manager = manager;
}

// The controller's side.

void VelloGroupsController::registerMulticastInterface(VGNativeMulticastInterface* interface)
{
    if (!interface)
        return;
    interface->retain();
    m_multicastInterfaces.push_back(interface);
    const int index = int(m_multicastInterfaces.size());
    interface->setIndex(index);
    if (index > 0 && m_adapter)
        interface->setHandle(m_adapter->openMulticastSocket(this, m_adapterContext, &interface->groupAddress(),
                                                            interface->sourceAddress(), index));
}

void VelloGroupsController::unregisterMulticastInterface(VGNativeMulticastInterface* interface)
{
    if (!interface)
        return;
    const int index = interface->index();
    if (index < 1 || size_t(index) > m_multicastInterfaces.size() || m_multicastInterfaces[index - 1] != interface ||
        interface->handle() < 0 || !m_adapter)
        return;
    m_adapter->closeMulticastSocket(this, m_adapterContext, interface->handle());
    interface->setHandle(-1);
    m_multicastInterfaces[index - 1] = nullptr;
    // Trailing free indexes may be taken again.
    while (!m_multicastInterfaces.empty() && !m_multicastInterfaces.back())
        m_multicastInterfaces.pop_back();
    interface->release();
}

void VelloGroupsController::onMulticastDatagram(const uint8_t* bytes, uint32_t length, const void* from,
                                                uint32_t, int index)
{
    if (index < 1 || size_t(index) > m_multicastInterfaces.size())
        return;
    VGNativeMulticastInterface* const interface = m_multicastInterfaces[index - 1];
    if (!interface || !interface->manager())
        return;
    RTMFPUtil::Sockaddr source;
    if (from)
        source.setFromSockaddr(from);
    VelloGroupManager* const manager = interface->manager();
    manager->retain();
    manager->receiveDatagram(bytes, length, &source);
    manager->release();
}

// The manager's side.

void VelloGroupManager::addMulticastInterfaces(const std::vector<VGNativeMulticastInterface*>& interfaces)
{
    if (m_closed)
        return;
    bool added = false;
    for (VGNativeMulticastInterface* interface : interfaces) {
        const std::string key = interface->orderKey();
        if (m_multicastInterfaces.count(key))
            continue;
        interface->retain();
        m_multicastInterfaces[key] = interface;
        interface->setManager(this);
        m_controller->registerMulticastInterface(interface);
        added = true;
    }
    if (!added || !m_multicastMemberUpdates)
        return;
    m_announceBurst = kBurstAnnouncements;
    const uint32_t delay = randomWord() % kFirstDelaySpread + kFirstDelayBase;
    if (m_announceTimer)
        RTMFPUtil::rescheduleAfter(m_announceTimer, delay);
    else
        m_announceTimer =
            m_controller->instance()->scheduleTimer(delay, kBurstPeriodMs, onAnnounceTimer, this, true);
}

uint32_t VelloGroupManager::randomWord()
{
    uint8_t bytes[4] = {};
    m_controller->instance()->cryptoAdapter()->randomBytes(bytes, sizeof bytes);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint32_t VelloGroupManager::sealBuffer(uint32_t length)
{
    if (!m_datagramKeysSet)
        return 0;
    const uint32_t padded = (length + kBlock - 1) / kBlock * kBlock;
    if (padded + kNativeMacLength > kNativeDatagramMax)
        return 0;
    std::memset(m_datagramBuffer + length, 0, padded - length);
    uint8_t iv[kBlock] = {};
    if (padded && !m_datagramEncrypt.encryptCBC(iv, m_datagramBuffer, padded / kBlock, m_datagramBuffer))
        return 0;
    uint8_t mac[32];
    m_datagramMac.reset();
    if (!m_datagramMac.update(m_datagramBuffer, padded) || !m_datagramMac.finish(mac))
        return 0;
    std::memcpy(m_datagramBuffer + padded, mac, kNativeMacLength);
    return padded + kNativeMacLength;
}

bool VelloGroupManager::sealDatagram(const uint8_t* plain, uint32_t length, std::vector<uint8_t>* out)
{
    if (!out || length > kNativeDatagramMax - kNativeMacLength || (length && !plain))
        return false;
    if (length)
        std::memcpy(m_datagramBuffer, plain, length);
    const uint32_t sealed = sealBuffer(length);
    if (!sealed)
        return false;
    out->assign(m_datagramBuffer, m_datagramBuffer + sealed);
    return true;
}

void VelloGroupManager::onAnnounceTimer(RTMFPUtil::Timer*, uint32_t, RTMFPUtil::Object* user)
{
    auto* self = static_cast<VelloGroupManager*>(user);
    self->retain();
    if (!self->m_closed)
        self->announce();
    self->release();
}

void VelloGroupManager::announce()
{
    RTMFPUtil::Data plain;
    const std::vector<uint8_t>& peerId = m_controller->localPeerId();
    bool built = RTMFPUtil::appendOption(kNativeAnnounce, peerId.data(), uint32_t(peerId.size()), &plain);
    if (built && m_announceBurst) {
        built = RTMFPUtil::appendOption(kNativeSolicit, nullptr, 0, &plain);
        --m_announceBurst;
    }
    uint32_t sealed = 0;
    if (built && plain.length() <= kNativeDatagramMax - kNativeMacLength) {
        std::memcpy(m_datagramBuffer, plain.bytes(), plain.length());
        sealed = sealBuffer(plain.length());
    }
    IVelloGroupsControllerAdapter* const adapter = m_controller->adapter();
    if (sealed && adapter) {
        // Interfaces with a source only receive.
        for (const auto& entry : m_multicastInterfaces)
            if (!entry.second->sourceAddress())
                adapter->sendMulticastDatagram(m_controller, m_controller->adapterContext(), m_datagramBuffer,
                                               sealed, &entry.second->groupAddress());
    }
    m_solicitHoldoff = 0;
    if (m_announceTimer)
        RTMFPUtil::rescheduleAfter(m_announceTimer, m_announceBurst ? kBurstPeriodMs
                                                                    : kQuietPeriodMs + randomWord() % kQuietSpreadMs);
}

void VelloGroupManager::receiveDatagram(const uint8_t* bytes, uint32_t length, const RTMFPUtil::Sockaddr* from)
{
    if (m_closed || !bytes || length < kNativeMacLength || length > kNativeDatagramMax ||
        (length - kNativeMacLength) % kBlock || !m_datagramKeysSet)
        return;
    const uint32_t cipherLength = length - kNativeMacLength;
    uint8_t mac[32];
    m_datagramMac.reset();
    if (!m_datagramMac.update(bytes, cipherLength) || !m_datagramMac.finish(mac) ||
        std::memcmp(mac, bytes + cipherLength, kNativeMacLength) != 0)
        return;
    uint8_t iv[kBlock] = {};
    if (cipherLength && !m_datagramDecrypt.decryptCBC(iv, bytes, cipherLength / kBlock, m_datagramBuffer))
        return;

    retain();
    ICryptoAdapter* const crypto = m_controller->instance()->cryptoAdapter();
    bool fromSelf = false;
    bool solicited = false;
    std::string streamName;
    bool named = false;
    std::vector<std::pair<const uint8_t*, uint32_t>> fragments;
    const uint8_t* at = m_datagramBuffer;
    const uint8_t* const end = m_datagramBuffer + cipherLength;
    while (at < end && !m_closed) {
        uint32_t optionLength = 0;
        const size_t lengthSize = RTMFPUtil::readLength(at, &optionLength, end);
        if (!lengthSize)
            break;
        at += lengthSize;
        if (optionLength == 0)
            continue; // padding and empty options
        const uint8_t* const optionEnd = at + optionLength;
        uint64_t type = 0;
        const size_t typeSize = RTMFPUtil::readVLU(at, &type, optionEnd);
        if (!typeSize)
            break;
        const uint8_t* const value = at + typeSize;
        const uint32_t valueLength = uint32_t(optionEnd - value);
        at = optionEnd;
        switch (type) {
        case kNativeAnnounce: {
            if (!m_multicastMemberUpdates)
                break;
            BasicCryptoIdentity identity;
            RTMFPUtil::Data discriminator;
            RTMFPUtil::UINT256 address;
            if (!identity.setPeerId(value, valueLength) || !identity.appendDiscriminator(&discriminator) ||
                !crypto->hashToAddress(discriminator.bytes(), discriminator.length(), &address))
                break;
            RTMFPUtil::UINT256 local;
            m_group->localAddress(local);
            if (RTMFPUtil::UINT256::isEqual(address, local)) {
                fromSelf = true;
                break;
            }
            const int kind = m_heardAnnouncements < kHeardMembers ? Group::kAddMember : Group::kAddHint;
            if (kind == Group::kAddMember)
                ++m_heardAnnouncements;
            const void* addresses[1] = {from ? from->sockaddr() : nullptr};
            m_group->addPeer(discriminator.bytes(), discriminator.length(), addresses, from ? 1 : 0, kind);
            if (m_solicitHoldoff)
                --m_solicitHoldoff;
            else if (!m_announceBurst && m_announceTimer)
                RTMFPUtil::rescheduleAfter(m_announceTimer, kPostponeMs + randomWord() % kPostponeSpreadMs);
            break;
        }
        case kNativeHint:
            if (m_multicastMemberUpdates)
                introducePeer(value, valueLength, Group::kAddHint);
            break;
        case kNativeSolicit:
            solicited = true;
            break;
        case kNativeStreamName:
            streamName.assign(reinterpret_cast<const char*>(value), valueLength);
            named = true;
            break;
        case kNativeFragment:
            fragments.emplace_back(value, valueLength);
            break;
        case kNativeStreamAvailable:
            // Sixteen receive streams are enough for announcements to open.
            if (m_multicast && m_receiveStreamCount <= kAnnouncedStreams && m_streamSource)
                m_streamSource->openReceiveStream(
                    std::string(reinterpret_cast<const char*>(value), valueLength));
            break;
        default:
            break;
        }
    }
    if (solicited && !fromSelf && m_announceTimer && !m_announceBurst && !m_closed) {
        RTMFPUtil::rescheduleAfter(m_announceTimer, kAnswerMs + randomWord() % kAnswerSpreadMs);
        m_solicitHoldoff = kSolicitHoldoff;
    }
    // The fragments point into the buffer, which nothing above reuses.
    if (named && !fragments.empty() && !m_closed)
        receiveNativeFragments(streamName, fragments);
    release();
}

} // namespace RTMFP
