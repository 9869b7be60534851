// The text pieces of a group specifier, free of the virtual machine: bytes and
// variable-length numbers as lowercase hexadecimal, and the readings of an IPv6
// or IPv4 multicast address text that the compiled GroupSpecifier encodes into its address
// option. The compiled members add what needs script values: the port argument and its
// conversions, and the errors they throw for a failed reading.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ovrik::groupspec {

// Why a reading failed: an ArgumentError or a RangeError without message, or the
// IPv4 form's ArgumentError "Invalid address".
enum class Failure : uint8_t { None, Argument, Range, InvalidAddress };

// Two lowercase digits of `byte`; false, appending nothing, for 256 or more.
bool appendHexByte(std::string& out, uint32_t byte);
// The variable-length form: 7-bit groups, most significant first, with bit 0x80 on every
// byte but the last (0 is "00", 128 "8100").
std::string vlu(uint32_t value);

// An IPv6 address text read up to its port: the digits before and after "::" (together
// 32, "::" expanded with zeros into the head) and, when a token follows the closing
// bracket, the port's text.
struct Ipv6Reading {
    Failure failure = Failure::None;
    std::string head;
    std::string tail;
    bool portInText = false;
    std::string portText;
};
// `portArgument`: whether the port argument converts to true, which a port after the
// bracket then gives twice.
Ipv6Reading readIpv6(std::u16string_view address, bool portArgument);

// An IPv4 address text: the four octets as eight digits and, when `portInText`, the
// decimal port written after it. The first dotted quad anywhere in the text is used,
// bracketed ones first.
struct Ipv4Reading {
    Failure failure = Failure::None;
    std::string octets;
    std::string portText;
};
Ipv4Reading readIpv4(std::u16string_view address, bool portInText);

// The two bytes of a port, high byte first, from its 32-bit integer value read as
// unsigned: a negative port or one of 65,536 or more fails (false, nothing appended).
bool appendPort(std::string& out, int32_t port);

// A decimal digit text as a Number and then a 32-bit integer, as `int(text)` converts it.
int32_t decimalToInt32(std::string_view digits);

} // namespace ovrik::groupspec
