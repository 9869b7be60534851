// A peer address of the datagram sockets, as the system's socket calls take it: what a
// receive reports as the sender and what a send is addressed to. It holds the system's
// IPv4 or IPv6 structure (the larger, 28 bytes, is the storage's size).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class SocketAddress {
public:
    static constexpr size_t kStorageSize = 28;

    // Invalid: zeroed storage of length 0.
    SocketAddress() = default;

    // An IPv4 address (host byte order, 0x7F000001 for 127.0.0.1) and port.
    static SocketAddress ipv4(uint32_t address, uint16_t port);
    // An IPv6 address (16 bytes, network order) and port.
    static SocketAddress ipv6(const uint8_t address[16], uint16_t port);

    // The system's bytes of an address, as a receive reports them. A length above
    // kStorageSize leaves the address invalid and cleared; any other makes it valid.
    void set(const void* bytes, size_t length);

    bool isValid() const { return m_valid; }
    // The port in host byte order; 0 for an address that is neither IPv4 nor IPv6.
    uint16_t port() const;
    // A copy with another port; an address that is neither IPv4 nor IPv6 is copied
    // unchanged (an invalid one stays invalid).
    SocketAddress withPort(uint16_t port) const;
    // Sets the port of a valid IPv4 or IPv6 address; nothing for any other.
    void setPort(uint16_t port);
    // The address of a valid IPv4 socket address, in host byte order.
    bool ipv4Address(uint32_t& address) const;
    // The 16 bytes (network order) of a valid IPv6 socket address.
    bool ipv6Address(uint8_t address[16]) const;
    // The IPv4 loopback address 127.0.0.1, on any port.
    bool isIpv4Loopback() const;

    // Two invalid addresses are equal; valid ones when all their storage bytes are (the
    // lengths are not compared: the storage past the length is zero).
    bool equals(const SocketAddress& other) const;
    // The same with both ports read as 0.
    bool equalsIgnoringPort(const SocketAddress& other) const;
    bool operator==(const SocketAddress& other) const { return equals(other); }

    const uint8_t* storage() const { return m_storage; }
    size_t length() const { return m_length; }

private:
    bool m_valid = false;
    alignas(8) uint8_t m_storage[kStorageSize] = {};
    size_t m_length = 0;
};

} // namespace platform
