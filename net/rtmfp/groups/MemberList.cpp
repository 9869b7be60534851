#include "net/rtmfp/groups/MemberList.h"

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/VLU.h"

#include <vector>

namespace RTMFP {

bool isUsableMemberAddress(const RTMFPUtil::Sockaddr& address)
{
    if (address.addressByteCount() != 16)
        return address.addressByteCount() == 4;
    const uint8_t* bytes = address.addressBytes();
    return !(bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80);
}

namespace {

// The wire forms of the addresses back to back, each with its own origin.
bool appendAddresses(const RTMFPUtil::Sockaddr* const* addresses, size_t count, bool usableOnly,
                     std::vector<uint8_t>* wire)
{
    uint8_t encoded[RTMFPUtil::Sockaddr::kIpv6EncodedSize];
    for (size_t i = 0; i < count; ++i) {
        if (!addresses[i] || (usableOnly && !isUsableMemberAddress(*addresses[i])))
            continue;
        const size_t size = addresses[i]->encode(encoded);
        if (!size)
            return false;
        wire->insert(wire->end(), encoded, encoded + size);
    }
    return true;
}

// The address with the origin its wire form carried.
void keep(const RTMFPUtil::Sockaddr& address, RTMFPUtil::Sockaddr* slot)
{
    slot->setFrom(&address);
    slot->setOrigin(address.origin());
}

bool cutBack(RTMFPUtil::Data* out, uint32_t length)
{
    if (out->length() != length)
        out->setLength(length);
    return false;
}

} // namespace

bool appendMemberListHeader(bool askReply, bool overfull, const RTMFPUtil::Sockaddr* observed,
                            const RTMFPUtil::Sockaddr* const* own, size_t ownCount, RTMFPUtil::Data* out)
{
    if (!out)
        return false;
    const uint32_t before = out->length();
    const uint8_t type = kMemberListType;
    const uint8_t terminator = 0;
    if (!out->append(&type, 1))
        return cutBack(out, before);
    if (askReply && !RTMFPUtil::appendOption(kMemberListAskReply, nullptr, 0, out))
        return cutBack(out, before);
    if (overfull && !RTMFPUtil::appendOption(kMemberListOverfull, nullptr, 0, out))
        return cutBack(out, before);
    if (observed) {
        RTMFPUtil::Sockaddr seen;
        uint8_t encoded[RTMFPUtil::Sockaddr::kIpv6EncodedSize];
        if (!seen.setFrom(observed))
            return cutBack(out, before);
        seen.setOrigin(2);
        const size_t size = seen.encode(encoded);
        if (!size || !RTMFPUtil::appendOption(kMemberListObservedAddress, encoded, uint32_t(size), out))
            return cutBack(out, before);
    }
    if (ownCount) {
        std::vector<uint8_t> wire;
        if (!own || !appendAddresses(own, ownCount, false, &wire)
            || !RTMFPUtil::appendOption(kMemberListAddresses, wire.data(), uint32_t(wire.size()), out))
            return cutBack(out, before);
    }
    if (!out->append(&terminator, 1))
        return cutBack(out, before);
    return true;
}

bool appendMemberRecord(const uint8_t* peerIdentity, uint32_t peerIdentityLength, uint32_t ageSecs,
                        const RTMFPUtil::Sockaddr* const* addresses, size_t addressCount, RTMFPUtil::Data* out)
{
    if (!out || (!peerIdentity && peerIdentityLength))
        return false;
    const uint32_t before = out->length();
    std::vector<uint8_t> wire;
    if (addressCount && (!addresses || !appendAddresses(addresses, addressCount, true, &wire)))
        return false;
    const uint8_t terminator = 0;
    bool ok = RTMFPUtil::appendVLU(peerIdentityLength, out)
        && (!peerIdentityLength || out->append(peerIdentity, peerIdentityLength)) && RTMFPUtil::appendVLU(ageSecs, out);
    if (ok && !wire.empty())
        ok = RTMFPUtil::appendOption(kMemberListAddresses, wire.data(), uint32_t(wire.size()), out);
    ok = ok && out->append(&terminator, 1);
    return ok || cutBack(out, before);
}

namespace {

// One option at `cursor`: its type and value, and the cursor moved past it. 0 for a
// length or type that cannot be read or runs past `end`; -1 for the 0x00 terminator.
int readOption(const uint8_t*& cursor, const uint8_t* end, uint64_t* type, const uint8_t** value,
               const uint8_t** valueEnd)
{
    uint64_t optionLength = 0;
    const size_t lengthSize = RTMFPUtil::readVLU(cursor, &optionLength, end);
    if (!lengthSize)
        return 0;
    if (optionLength == 0) {
        cursor += lengthSize;
        return -1;
    }
    const uint8_t* body = cursor + lengthSize;
    if (optionLength > uint64_t(end - body))
        return 0;
    *valueEnd = body + optionLength;
    const size_t typeSize = RTMFPUtil::readVLU(body, type, *valueEnd);
    if (!typeSize)
        return 0;
    *value = body + typeSize;
    cursor = *valueEnd;
    return 1;
}

} // namespace

bool MemberListReader::readHeader(const uint8_t* message, size_t length, size_t headerRoom,
                                  MemberListHeader* out)
{
    m_cursor = m_end = nullptr;
    if (!message || !out || length < 1 || message[0] != kMemberListType)
        return false;
    const uint8_t* const end = message + length;
    const uint8_t* cursor = message + 1;
    const size_t room = headerRoom < kMemberListMaxAddresses ? headerRoom : kMemberListMaxAddresses;
    for (;;) {
        if (cursor >= end)
            return false; // the header never ended
        uint64_t type = 0;
        const uint8_t* value = nullptr;
        const uint8_t* valueEnd = nullptr;
        const int read = readOption(cursor, end, &type, &value, &valueEnd);
        if (read == 0)
            return false;
        if (read < 0)
            break;
        switch (type) {
        case kMemberListAskReply:
            out->askReply = true;
            break;
        case kMemberListOverfull:
            out->overfull = true;
            break;
        case kMemberListObservedAddress:
            if (!out->observedAddress.decode(value, valueEnd))
                return false;
            out->observedAddress.setOrigin(2);
            out->hasObservedAddress = true;
            break;
        case kMemberListAddresses:
            out->addressesSeen = true;
            while (value < valueEnd) {
                RTMFPUtil::Sockaddr address;
                const size_t used = address.decode(value, valueEnd);
                if (!used)
                    return false;
                value += used;
                if (out->addressCount < room)
                    keep(address, &out->addresses[out->addressCount++]);
            }
            break;
        default:
            break;
        }
    }
    m_cursor = cursor;
    m_end = end;
    return true;
}

bool MemberListReader::nextRecord(MemberRecord* out)
{
    if (!out || !m_cursor || m_cursor >= m_end)
        return false;
    const uint8_t* cursor = m_cursor;
    // Whatever happens below, a bad record ends the list.
    m_cursor = m_end;
    uint32_t identityLength = 0;
    const size_t lengthSize = RTMFPUtil::readLength(cursor, &identityLength, m_end);
    if (!lengthSize)
        return false;
    out->peerIdentity = cursor + lengthSize;
    out->peerIdentityLength = identityLength;
    cursor = out->peerIdentity + identityLength;
    const size_t ageSize = RTMFPUtil::readVLU32(cursor, &out->ageSecs, m_end);
    if (!ageSize)
        return false;
    cursor += ageSize;
    out->addressCount = 0;
    for (;;) {
        if (cursor >= m_end)
            return false;
        uint64_t type = 0;
        const uint8_t* value = nullptr;
        const uint8_t* valueEnd = nullptr;
        const int read = readOption(cursor, m_end, &type, &value, &valueEnd);
        if (read == 0)
            return false;
        if (read < 0)
            break;
        if (type != kMemberListAddresses)
            continue;
        while (value < valueEnd) {
            RTMFPUtil::Sockaddr address;
            const size_t used = address.decode(value, valueEnd);
            if (!used)
                return false;
            value += used;
            if (out->addressCount < kMemberListMaxAddresses && isUsableMemberAddress(address))
                keep(address, &out->addresses[out->addressCount++]);
        }
    }
    m_cursor = cursor;
    return true;
}

} // namespace RTMFP
