// The peer-to-peer stack's UDP endpoint address, IPv4 or IPv6.
//
// It holds the system's own socket address structure, so the socket calls take it as it
// is, and an origin, the 2-bit value the wire encoding of an address carries (what it
// means is up to whoever makes the address). A family other than IPv4 and IPv6 counts as
// none: length 0, no address bytes, port 0, and every operation on it answers 0.
//
// The wire encoding is a flags byte (bit 7 for IPv6, bits 0-1 the origin), the 4 or 16
// address bytes and the port, all in network order: 7 or 19 bytes.
//
// Equality and hash look at the family, the port and the address bytes only: neither the
// IPv6 flow information and scope nor the origin take part.
#pragma once

#include "net/rtmfp/util/Object.h"
#include "platform/Socket.h"

#include <cstddef>
#include <cstdint>

namespace RTMFPUtil {

class List;

class Sockaddr : public Object {
public:
    // The longest text of toText, its terminating zero included.
    static constexpr size_t kTextCapacity = 48;
    static constexpr size_t kIpv4EncodedSize = 7;
    static constexpr size_t kIpv6EncodedSize = 19;

    Sockaddr() = default;

    // The system's family code; kFamilyUnspecified for none.
    int family() const;
    // The size of the system's structure for the family, 0 for none.
    size_t addressLength() const;
    // 4, 16 or 0.
    size_t addressByteCount() const;
    // The 4 or 16 address bytes in network order, or null.
    uint8_t* addressBytes();
    const uint8_t* addressBytes() const;
    // The system structure itself.
    const void* sockaddr() const { return m_address; }

    // Copies a system structure; 0 for null or a family other than IPv4 and IPv6.
    bool setFromSockaddr(const void* address);
    bool setFrom(const Sockaddr* other);
    // 0 for family none or when `length` is given and smaller than the structure;
    // otherwise copies the structure to `out` (when not null) and stores its size.
    bool copySockaddr(void* out, size_t* length) const;
    // Zeroes the structure; the origin stays.
    void clear();

    uint16_t port() const;
    bool setPort(uint16_t port);

    uint32_t origin() const { return m_origin; }
    void setOrigin(uint32_t origin) { m_origin = origin; }

    // IPv4 always becomes IPv6 (the mapped form); IPv6 becomes IPv4 only when mapped.
    bool canBeFamily(int family) const;
    // Keeps the port; with `convert` keeps the address in the new family, without it the
    // address is zero.
    bool setFamily(int family, bool convert);

    bool isEqual(const Sockaddr* other) const;
    uint32_t hash() const;

    // 7 or 19 bytes; family none writes 7 zero bytes; 0 for a null out.
    size_t encode(uint8_t* out) const;
    // The bytes consumed (7 or 19), or 0; a null end means 19 bytes are there.
    size_t decode(const uint8_t* bytes, const uint8_t* end);

    // The text's length (a zero follows), or 0 for a null out or family none: the dotted
    // quad or the compressed lowercase IPv6 groups, which unless `addressOnly` are
    // bracketed and followed by ":" and the port. `out` holds kTextCapacity bytes.
    size_t toText(char* out, bool addressOnly) const;
    // The dotted quad of 4 bytes, zero-terminated; its length.
    static size_t ipv4Text(const uint8_t* bytes, char* out);

    // A new List (the caller's) of a new Sockaddr per non-null entry that setFromSockaddr
    // accepts; null when there are entries but no array.
    static List* addressListFromArray(const void* const* addresses, size_t count);

private:
    static bool isIpv4MappedBytes(const uint8_t* bytes);
    void mappedOrIpv6Bytes(uint8_t out[16]) const;
    size_t ipv6Text(char* out) const;

    alignas(8) uint8_t m_address[platform::kIpv6SocketAddressSize] = {};
    uint32_t m_origin = 0;
};

// The orderer pair of the sorted containers: by hash, told apart by isEqual.
bool sockaddrIsBefore(const Object* a, const Object* b);
bool sockaddrIsEqual(const Object* a, const Object* b);

} // namespace RTMFPUtil
