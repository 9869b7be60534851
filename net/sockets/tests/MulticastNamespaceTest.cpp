// Multicast membership of the datagram sockets in a network namespace the test makes:
// a datagram sent to an IPv4 and to an IPv6 group reaches a member that joined it, and a
// source-specific member hears its source only.

#include "net/sockets/PrimitiveSockets.h"

#include "testsupport/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr int kWaitMs = 3'000;

bool waitReadable(int descriptor)
{
    platform::ReadinessEntry entry {descriptor};
    bool interrupted = false;
    return platform::waitReadable(&entry, 1, kWaitMs, interrupted) > 0;
}

PlatformSocketAddress ipv6Of(const char* text, uint16_t port)
{
    std::vector<platform::SocketStorage> found;
    if (platform::resolveName(text, nullptr, platform::kFamilyIpv6, 0, false, found) != 0 || found.empty())
        return PlatformSocketAddress();
    PlatformSocketAddress address;
    address.set(found.front().bytes, found.front().length);
    return address.withPort(port);
}

PlatformSocketAddress ipv4Of(const char* text, uint16_t port)
{
    uint32_t address = 0;
    return platform::parseIpv4(text, address) ? PlatformSocketAddress::ipv4(address, port) : PlatformSocketAddress();
}

struct Case {
    const char* name;
    bool ipv6;
    const char* group;
    // Empty: the plain join.
    const char* source;
    // A second sender the source-specific member must not hear; empty for none.
    const char* stranger;
};

// The body run in the namespace: empty on success.
std::string exchange(const Case& c)
{
    const int family = c.ipv6 ? platform::kFamilyIpv6 : platform::kFamilyIpv4;
    auto address = [&](const char* text, uint16_t port) { return c.ipv6 ? ipv6Of(text, port) : ipv4Of(text, port); };
    const PlatformSocketAddress any = address(c.ipv6 ? "::" : "0.0.0.0", 0);
    PlatformPrimitiveSocketUDP member;
    if (!member.open(family) || !member.setReuse(true) || !member.bind(any))
        return "the member socket";
    const uint16_t port = uint16_t(member.localPort());
    const PlatformSocketAddress group = address(c.group, port);
    const bool joined = *c.source ? member.changeMembershipOnInterface(true, group, address(c.source, 0))
                                  : member.changeMembership(true, group);
    if (!joined)
        return std::string("join: ") + std::strerror(errno);

    if (*c.stranger) {
        PlatformPrimitiveSocketUDP stranger;
        if (!stranger.open(family) || !stranger.bind(address(c.stranger, 0)) || !stranger.setMulticastScope())
            return "the stranger's socket";
        if (stranger.sendTo("stranger", 8, group) != 8)
            return "the stranger's send";
    }
    PlatformPrimitiveSocketUDP sender;
    if (!sender.open(family) || !sender.bind(address(c.ipv6 ? test::kIpv6Local : "127.0.0.1", 0)) || !sender.setMulticastScope())
        return "the sender's socket";
    if (sender.sendTo("hello", 5, group) != 5)
        return std::string("send: ") + std::strerror(errno);
    if (!waitReadable(member.descriptor()))
        return "nothing arrived";
    char received[32] = {};
    PlatformSocketAddress from;
    const int length = member.receiveFrom(received, sizeof received, from);
    if (std::string(received, size_t(std::max(length, 0))) != "hello")
        return "received '" + std::string(received, size_t(std::max(length, 0))) + "'";
    if (from.port() != sender.localPort())
        return "another sender";
    if (!(*c.source ? member.changeMembershipOnInterface(false, group, address(c.source, 0))
                    : member.changeMembership(false, group)))
        return "leave";
    return std::string();
}

TEST(MulticastNamespaceTest, MembersHearTheirGroupsOnBothFamilies)
{
    const Case cases[] = {
        {"IPv4 group", false, "239.1.2.3", "", ""},
        {"IPv6 group", true, "ff15::1:2", "", ""},
        {"IPv4 source-specific, a stranger unheard", false, "232.1.2.3", "127.0.0.1", "127.0.0.2"},
        {"IPv6 source-specific", true, "ff35::8000:1", test::kIpv6Local, ""},
    };
    for (const Case& c : cases) {
        const test::NamespaceOutcome outcome = test::runInMulticastNamespace([&] { return exchange(c); });
        if (outcome.skipped)
            GTEST_SKIP() << "no network namespace here: " << outcome.message;
        EXPECT_TRUE(outcome.passed) << c.name << ": " << outcome.message;
    }
}

TEST(MulticastNamespaceTest, MembershipNeedsTheSocketsFamily)
{
    const test::NamespaceOutcome outcome = test::runInMulticastNamespace([] {
        PlatformPrimitiveSocketUDP v4;
        if (!v4.open(platform::kFamilyIpv4))
            return std::string("open");
        if (v4.changeMembership(true, ipv6Of("ff15::1:2", 0)))
            return std::string("an IPv6 group joined on an IPv4 socket");
        if (v4.changeMembershipOnInterface(true, ipv4Of("232.1.2.3", 0), ipv6Of("::1", 0)))
            return std::string("an IPv6 source for an IPv4 group");
        if (v4.changeMembershipOnInterface(true, ipv6Of("ff35::8000:1", 0), ipv6Of("::1", 0)))
            return std::string("an IPv6 group on an IPv4 socket");
        PlatformPrimitiveSocketUDP closed;
        if (closed.setMulticastScope())
            return std::string("scope set on a closed socket");
        return std::string();
    });
    if (outcome.skipped)
        GTEST_SKIP() << "no network namespace here: " << outcome.message;
    EXPECT_TRUE(outcome.passed) << outcome.message;
}

} // namespace
} // namespace vello
