// The address parser over arbitrary bytes, taken as a text up to its first NUL: a parse
// that succeeds must print a text that parses back to the same address, and the host
// form must start with "http://" unless the host is a bare IPv6 literal.
#include "net/http/IpAddress.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace vello;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkParse(const std::string& text, bool bracketed)
{
    IpAddress address;
    if (!address.parse(text.c_str(), bracketed)) {
        check(address.family() == IpAddress::kFamilyNone);
        return;
    }
    check(address.family() == IpAddress::kFamilyIpv4 || address.family() == IpAddress::kFamilyIpv6);
    const std::string printed = address.toText();
    IpAddress again;
    check(again.parse(printed.c_str(), address.family() == IpAddress::kFamilyIpv6));
    check(again.family() == address.family());
    check(std::memcmp(again.bytes(), address.bytes(), 16) == 0);
    address.isLinkLocal();
    address.isPrivate();
    address.isUnspecified();
    address.isLoopback();
    address.isIpv4Compatible();
    address.isIpv4Mapped();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    checkParse(text, false);
    checkParse(text, true);
    std::string host = text;
    normalizeHostUrl(host);
    check(isBareIpv6Literal(text.c_str()) ? host == text : host.compare(0, 7, "http://") == 0);
    return 0;
}
