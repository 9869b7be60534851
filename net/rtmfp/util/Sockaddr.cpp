#include "net/rtmfp/util/Sockaddr.h"

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/List.h"

#include <cstdio>
#include <cstring>

namespace RTMFPUtil {

namespace {

constexpr size_t kIpv6Groups = 8;
constexpr uint8_t kIpv6Flag = 0x80;
constexpr uint32_t kOriginMask = 3;
constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool isKnownFamily(int family)
{
    return family == platform::kFamilyIpv4 || family == platform::kFamilyIpv6;
}

size_t structureSize(int family)
{
    if (family == platform::kFamilyIpv4)
        return platform::kIpv4SocketAddressSize;
    if (family == platform::kFamilyIpv6)
        return platform::kIpv6SocketAddressSize;
    return 0;
}

size_t appendText(char* out, size_t at, const char* text)
{
    const size_t length = std::strlen(text);
    std::memcpy(out + at, text, length + 1);
    return at + length;
}

} // namespace

int Sockaddr::family() const
{
    const int family = platform::addressFamily(m_address, sizeof m_address);
    return isKnownFamily(family) ? family : platform::kFamilyUnspecified;
}

size_t Sockaddr::addressLength() const
{
    return structureSize(family());
}

size_t Sockaddr::addressByteCount() const
{
    const int current = family();
    return current == platform::kFamilyIpv4 ? 4 : current == platform::kFamilyIpv6 ? 16 : 0;
}

uint8_t* Sockaddr::addressBytes()
{
    return const_cast<uint8_t*>(static_cast<const Sockaddr*>(this)->addressBytes());
}

const uint8_t* Sockaddr::addressBytes() const
{
    const int current = family();
    if (current == platform::kFamilyIpv4)
        return m_address + platform::kIpv4SocketAddressBytesOffset;
    if (current == platform::kFamilyIpv6)
        return m_address + platform::kIpv6SocketAddressBytesOffset;
    return nullptr;
}

bool Sockaddr::setFromSockaddr(const void* address)
{
    if (!address)
        return false;
    const int family = platform::addressFamily(address, platform::kIpv4SocketAddressSize);
    if (!isKnownFamily(family))
        return false;
    std::memset(m_address, 0, sizeof m_address);
    std::memcpy(m_address, address, structureSize(family));
    return true;
}

bool Sockaddr::setFrom(const Sockaddr* other)
{
    return other && setFromSockaddr(other->m_address);
}

bool Sockaddr::copySockaddr(void* out, size_t* length) const
{
    const size_t size = addressLength();
    if (!size || (length && *length < size))
        return false;
    if (out)
        std::memcpy(out, m_address, size);
    if (length)
        *length = size;
    return true;
}

void Sockaddr::clear()
{
    std::memset(m_address, 0, sizeof m_address);
}

uint16_t Sockaddr::port() const
{
    return family() == platform::kFamilyUnspecified ? 0 : platform::socketAddressPort(m_address);
}

bool Sockaddr::setPort(uint16_t port)
{
    return family() != platform::kFamilyUnspecified && platform::socketAddressSetPort(m_address, port);
}

bool Sockaddr::isIpv4MappedBytes(const uint8_t* bytes)
{
    return std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) == 0;
}

bool Sockaddr::canBeFamily(int family) const
{
    const int current = this->family();
    if (family == current)
        return true;
    if (current == platform::kFamilyIpv4)
        return family == platform::kFamilyIpv6;
    if (current == platform::kFamilyIpv6 && family == platform::kFamilyIpv4)
        return isIpv4MappedBytes(addressBytes());
    return false;
}

void Sockaddr::mappedOrIpv6Bytes(uint8_t out[16]) const
{
    std::memset(out, 0, 16);
    if (family() == platform::kFamilyIpv4) {
        std::memcpy(out, kMappedPrefix, sizeof kMappedPrefix);
        std::memcpy(out + 12, addressBytes(), 4);
    } else if (family() == platform::kFamilyIpv6) {
        std::memcpy(out, addressBytes(), 16);
    }
}

bool Sockaddr::setFamily(int family, bool convert)
{
    if (family == this->family())
        return true;
    uint8_t kept[16];
    if (convert) {
        if (!canBeFamily(family))
            return false;
        mappedOrIpv6Bytes(kept);
    }
    if (!isKnownFamily(family))
        return false;
    const uint16_t oldPort = port();
    clear();
    platform::socketAddressSetFamily(m_address, family);
    platform::socketAddressSetPort(m_address, oldPort);
    if (convert) {
        if (family == platform::kFamilyIpv4)
            std::memcpy(addressBytes(), kept + 12, 4);
        else
            std::memcpy(addressBytes(), kept, 16);
    }
    return true;
}

bool Sockaddr::isEqual(const Sockaddr* other) const
{
    if (!other)
        return false;
    const int current = family();
    if (current != other->family())
        return false;
    if (current == platform::kFamilyUnspecified)
        return true;
    return port() == other->port() && std::memcmp(addressBytes(), other->addressBytes(), addressByteCount()) == 0;
}

uint32_t Sockaddr::hash() const
{
    const size_t length = addressLength();
    if (!length)
        return 0;
    // A structure of our own making, so that nothing but family, port and address (in
    // the places the system's structure has them) reaches the hash.
    uint8_t input[platform::kIpv6SocketAddressSize] = {};
    input[1] = uint8_t(family());
    const uint16_t networkPort = port();
    input[2] = uint8_t(networkPort >> 8);
    input[3] = uint8_t(networkPort);
    const size_t offset = family() == platform::kFamilyIpv4 ? platform::kIpv4SocketAddressBytesOffset
                                                            : platform::kIpv6SocketAddressBytesOffset;
    std::memcpy(input + offset, addressBytes(), addressByteCount());
    const Data view(input, uint32_t(length), Data::Borrow);
    return view.hash();
}

size_t Sockaddr::encode(uint8_t* out) const
{
    if (!out)
        return 0;
    const size_t byteCount = addressByteCount();
    if (!byteCount) {
        std::memset(out, 0, kIpv4EncodedSize);
        return kIpv4EncodedSize;
    }
    out[0] = uint8_t(m_origin) | (byteCount == 16 ? kIpv6Flag : 0);
    std::memcpy(out + 1, addressBytes(), byteCount);
    const uint16_t currentPort = port();
    out[1 + byteCount] = uint8_t(currentPort >> 8);
    out[2 + byteCount] = uint8_t(currentPort);
    return 3 + byteCount;
}

size_t Sockaddr::decode(const uint8_t* bytes, const uint8_t* end)
{
    if (!bytes)
        return 0;
    const size_t available = end ? (end > bytes ? size_t(end - bytes) : 0) : kIpv6EncodedSize;
    if (available < 1)
        return 0;
    const bool ipv6 = bytes[0] & kIpv6Flag;
    const size_t size = ipv6 ? kIpv6EncodedSize : kIpv4EncodedSize;
    if (available < size)
        return 0;
    clear();
    m_origin = bytes[0] & kOriginMask;
    setFamily(ipv6 ? platform::kFamilyIpv6 : platform::kFamilyIpv4, false);
    const size_t byteCount = addressByteCount();
    std::memcpy(addressBytes(), bytes + 1, byteCount);
    setPort(uint16_t(bytes[1 + byteCount] << 8 | bytes[2 + byteCount]));
    return size;
}

size_t Sockaddr::ipv4Text(const uint8_t* bytes, char* out)
{
    const int length = std::snprintf(out, 16, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return length > 0 ? size_t(length) : 0;
}

size_t Sockaddr::ipv6Text(char* out) const
{
    const uint8_t* bytes = addressBytes();
    uint16_t groups[kIpv6Groups];
    for (size_t i = 0; i < kIpv6Groups; ++i)
        groups[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);

    // The longest run of at least two zero groups, the first of equals.
    size_t runStart = kIpv6Groups;
    size_t runLength = 0;
    for (size_t i = 0; i < kIpv6Groups;) {
        size_t j = i;
        while (j < kIpv6Groups && groups[j] == 0)
            ++j;
        if (j - i >= 2 && j - i > runLength) {
            runStart = i;
            runLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    // IPv4-compatible and IPv4-mapped addresses end in a dotted quad.
    const bool dottedTail = runStart == 0 && (runLength == 6 || (runLength == 5 && groups[5] == 0xFFFF));
    const size_t hexGroups = dottedTail ? 6 : kIpv6Groups;

    size_t at = 0;
    out[0] = 0;
    char piece[16];
    bool needColon = false;
    for (size_t i = 0; i < hexGroups; ++i) {
        if (i == runStart) {
            at = appendText(out, at, "::");
            needColon = false;
            i += runLength - 1;
            continue;
        }
        if (needColon)
            at = appendText(out, at, ":");
        std::snprintf(piece, sizeof piece, "%x", groups[i]);
        at = appendText(out, at, piece);
        needColon = true;
    }
    if (dottedTail) {
        if (needColon)
            at = appendText(out, at, ":");
        ipv4Text(bytes + 12, piece);
        at = appendText(out, at, piece);
    }
    return at;
}

size_t Sockaddr::toText(char* out, bool addressOnly) const
{
    if (!out)
        return 0;
    const int current = family();
    if (current == platform::kFamilyUnspecified)
        return 0;
    char address[kTextCapacity];
    if (current == platform::kFamilyIpv4)
        ipv4Text(addressBytes(), address);
    else
        ipv6Text(address);
    if (addressOnly)
        return appendText(out, 0, address);
    char portText[8];
    std::snprintf(portText, sizeof portText, "%u", unsigned(port()));
    size_t at = 0;
    out[0] = 0;
    if (current == platform::kFamilyIpv6)
        at = appendText(out, at, "[");
    at = appendText(out, at, address);
    if (current == platform::kFamilyIpv6)
        at = appendText(out, at, "]");
    at = appendText(out, at, ":");
    return appendText(out, at, portText);
}

List* Sockaddr::addressListFromArray(const void* const* addresses, size_t count)
{
    if (count > 0 && !addresses)
        return nullptr;
    auto* list = new List(retainNullable, releaseNullable);
    for (size_t i = 0; i < count; ++i) {
        if (!addresses[i])
            continue;
        auto* address = new Sockaddr();
        if (address->setFromSockaddr(addresses[i]))
            list->append(address);
        address->release();
    }
    return list;
}

bool sockaddrIsBefore(const Object* a, const Object* b)
{
    const uint32_t hashA = a ? static_cast<const Sockaddr*>(a)->hash() : 0;
    const uint32_t hashB = b ? static_cast<const Sockaddr*>(b)->hash() : 0;
    return hashA < hashB;
}

bool sockaddrIsEqual(const Object* a, const Object* b)
{
    return a && b && static_cast<const Sockaddr*>(a)->isEqual(static_cast<const Sockaddr*>(b));
}

} // namespace RTMFPUtil
