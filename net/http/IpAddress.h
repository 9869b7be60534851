// IP address values: IPv4 and IPv6 literals parsed, classified and printed, for the URL
// record's address-literal test, the security code's host forms and the connections'
// peers. Player-free value code.
#pragma once

#include "platform/SocketAddress.h"

#include <cstdint>
#include <string>

namespace vello {

class IpAddress {
public:
    static constexpr int32_t kFamilyIpv4 = 1;
    static constexpr int32_t kFamilyIpv6 = 2;
    static constexpr int32_t kFamilyNone = 3;

    // Family none, every byte zero.
    void reset();

    // An IPv6 literal (bracketed exactly when `bracketed`: "[" first and "]" last),
    // else the whole text as a dotted IPv4 address of four decimal parts below 256. A
    // null or empty text, and anything else, gives false and the reset address.
    bool parse(const char* text, bool bracketed);
    // The address of a valid IPv4 socket address; anything else gives false and the
    // reset address.
    bool fromSocketAddress(const platform::SocketAddress& address);

    // fe80::/10, 169.254.0.0/16.
    bool isLinkLocal() const;
    // Link-local, fec0::/10, 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16.
    bool isPrivate() const;
    // :: and 0.0.0.0.
    bool isUnspecified() const;
    // ::1 and 127.0.0.1 (that address only).
    bool isLoopback() const;
    // ::a.b.c.d: twelve zero bytes, neither :: nor ::1.
    bool isIpv4Compatible() const;
    // ::ffff:a.b.c.d.
    bool isIpv4Mapped() const;

    // Dotted decimal for IPv4; for IPv6 "[...]" with the special forms of the
    // unspecified, loopback, mapped and compatible addresses and otherwise all eight
    // groups in lower-case hexadecimal, unshortened; empty for family none.
    std::string toText() const;

    int32_t family() const { return m_family; }
    // IPv4 in the first 4 bytes, IPv6 in all 16, in network order.
    const uint8_t* bytes() const { return m_bytes; }

private:
    bool parseIpv6(const char* text, size_t length);
    bool parseIpv4(const char* text, size_t length);
    bool isIpv6() const { return m_family == kFamilyIpv6; }
    bool isIpv4() const { return m_family == kFamilyIpv4; }
    bool firstTwelveZero() const;

    uint8_t m_bytes[16] = {};
    int32_t m_family = kFamilyNone;
};

// The text holds a colon and no "[" stands before its first colon.
bool isBareIpv6Literal(const char* text);

// A host as a URL of the security code: a bare IPv6 literal is left as it is; otherwise
// "http://" followed by the canonical text of the address the host parses to (without
// brackets, else with them), or by the host itself.
void normalizeHostUrl(std::string& host);

} // namespace vello
