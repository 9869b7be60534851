// The group specifier's multicast address readings over arbitrary texts: the input as
// UTF-16 units (and its first byte choosing whether a port argument is given). An IPv6
// reading that succeeds holds exactly 32 lowercase digits before its port; an IPv4 one
// exactly 8; reading the same text again gives the same; the variable-length form of the
// input's size is whole bytes of lowercase digits.
#include "api/net/rtmfp/GroupspecText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ovrik::groupspec;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool isLowerHex(const std::string& text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool portArgument = data[0] & 1;
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2)
        text.push_back(char16_t(data[i] | (data[i + 1] << 8)));

    const Ipv6Reading six = readIpv6(text, portArgument);
    if (six.failure == Failure::None) {
        check(six.head.size() + six.tail.size() == 32);
        check(isLowerHex(six.head) && isLowerHex(six.tail));
        check(!(six.portInText && portArgument));
    }
    const Ipv6Reading sixAgain = readIpv6(text, portArgument);
    check(sixAgain.failure == six.failure && sixAgain.head == six.head && sixAgain.tail == six.tail
          && sixAgain.portText == six.portText);

    for (const bool portInText : {false, true}) {
        const Ipv4Reading four = readIpv4(text, portInText);
        check(four.failure != Failure::Argument);
        if (four.failure == Failure::None) {
            check(four.octets.size() == 8 && isLowerHex(four.octets));
            check(portInText != four.portText.empty());
            std::string port;
            const bool fits = appendPort(port, decimalToInt32(four.portText));
            check(fits ? port.size() == 4 : port.empty());
        }
    }

    const std::string length = vlu(uint32_t(size));
    check(isLowerHex(length) && length.size() % 2 == 0);
    return 0;
}
