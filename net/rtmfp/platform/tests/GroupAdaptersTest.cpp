// The multicast socket service of the group adapters in a network namespace the test
// makes: handles from 4, refusals that keep no socket, the members joining and leaving
// the loop's wait, and a group datagram sent through the main socket arriving on the
// group's socket (and not on a member that listens to another source only); an IPv6
// group's datagram through the group's own socket.

#include "net/rtmfp/platform/GroupAdapters.h"

#include "net/rtmfp/util/Sockaddr.h"
#include "testsupport/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello::rtmfp {
namespace {

// A numeric address and port; family none for the empty text.
struct Address {
    Address(const char* text, uint16_t port)
    {
        std::vector<platform::SocketStorage> found;
        if (*text && platform::resolveName(text, nullptr, platform::kFamilyUnspecified, 0, false, found) == 0
            && !found.empty()) {
            value.setFromSockaddr(found.front().bytes);
            value.setPort(port);
        }
    }
    const RTMFPUtil::Sockaddr* get() const { return &value; }
    RTMFPUtil::Sockaddr value;
};

size_t memberCount(const CoreSelect& select)
{
    size_t count = 0;
    for (const CoreSelectEventBase* member = select.first; member; member = member->next)
        ++count;
    return count;
}

// One wait over the loop's members: the ready number, 0 on time-out.
int waitOnce(PlatformSelect& select, uint32_t timeoutMs)
{
    bool error = false;
    return select.wait(timeoutMs, error);
}

struct Loop {
    PlatformSelect select;
    PlatformSelectEvent event;
    PlatformPrimitiveSocketUDP mainSocket;
    RTMFPVelloGroupsControllerAdapter adapter{select, mainSocket};
    Loop() { select.first = &event; }
};

std::string opensAndCloses()
{
    Loop loop;
    struct Case {
        const char* name;
        const char* group;
        const char* source;
        bool noGroup;
        int handle;
    };
    const Case cases[] = {
        {"no group", "", "", true, -1},
        {"an IPv6 source for an IPv4 group", "239.1.2.3", "::1", false, -1},
        {"an IPv4 source for an IPv6 group", "ff15::1:2", "127.0.0.1", false, -1},
        {"the first socket", "239.1.2.3", "", false, 4},
        {"an IPv6 group", "ff15::1:2", "", false, 5},
        {"source-specific", "232.1.2.3", "127.0.0.1", false, 6},
        {"a unicast address cannot be joined", "127.0.0.1", "", false, -1},
    };
    size_t opened = 0;
    for (const Case& c : cases) {
        const Address group(c.group, 30'000);
        const Address source(c.source, 0);
        const int handle = loop.adapter.openMulticastSocket(nullptr, nullptr, c.noGroup ? nullptr : group.get(),
                                                            *c.source ? source.get() : nullptr, 7);
        if (handle != c.handle)
            return std::string(c.name) + ": handle " + std::to_string(handle);
        opened += handle > 0 ? 1 : 0;
        if (loop.adapter.socketCount() != opened || memberCount(loop.select) != opened + 1)
            return std::string(c.name) + ": the sockets kept or the wait's members";
    }
    loop.adapter.closeMulticastSocket(nullptr, nullptr, 99);
    if (loop.adapter.socketCount() != 3)
        return "an unknown handle closed something";
    loop.adapter.closeMulticastSocket(nullptr, nullptr, 5);
    if (loop.adapter.socketCount() != 2 || memberCount(loop.select) != 3)
        return "handle 5 still there";
    loop.adapter.closeAll();
    if (loop.adapter.socketCount() != 0 || memberCount(loop.select) != 1 || loop.select.first != &loop.event)
        return "the teardown left members";
    const Address again("239.1.2.3", 30'000);
    if (loop.adapter.openMulticastSocket(nullptr, nullptr, again.get(), nullptr, 1) != 7)
        return "handles go on from the last one";
    return std::string();
}

std::string datagramsArrive()
{
    Loop loop;
    if (!loop.mainSocket.open(platform::kFamilyIpv4) || !loop.mainSocket.bind(PlatformSocketAddress::ipv4(0, 0)))
        return "the main socket";
    const Address group("239.4.5.6", 30'002);
    const Address ssmGroup("232.4.5.6", 30'004);
    const Address stranger("127.0.0.9", 0);
    if (loop.adapter.openMulticastSocket(nullptr, nullptr, group.get(), nullptr, 1) != 4)
        return "the group's socket";
    if (loop.adapter.openMulticastSocket(nullptr, nullptr, ssmGroup.get(), stranger.get(), 2) != 5)
        return "the source-specific socket";
    if (waitOnce(loop.select, 0) != 0)
        return "ready before anything was sent";
    const uint8_t datagram[] = {1, 2, 3, 4, 5};
    loop.adapter.sendMulticastDatagram(nullptr, nullptr, datagram, sizeof datagram, group.get());
    const int ready = waitOnce(loop.select, 3'000);
    if (ready <= 1)
        return "nothing arrived on the group's socket";
    if (loop.adapter.dispatchReady(1))
        return "the loop's own member taken for a multicast socket";
    if (!loop.adapter.dispatchReady(ready))
        return "the ready socket not dispatched";
    if (waitOnce(loop.select, 0) != 0)
        return "the datagram was not read";

    // Only the main socket's own source speaks here: the member that listens to another
    // source hears nothing; an IPv6 group without its socket is not sent to.
    loop.adapter.sendMulticastDatagram(nullptr, nullptr, datagram, sizeof datagram, ssmGroup.get());
    const Address ipv6Group("ff15::1:2", 30'006);
    loop.adapter.sendMulticastDatagram(nullptr, nullptr, datagram, sizeof datagram, ipv6Group.get());
    loop.adapter.sendMulticastDatagram(nullptr, nullptr, datagram, sizeof datagram, nullptr);
    if (waitOnce(loop.select, 300) != 0)
        return "a datagram reached the source-specific member from another source";

    // The main socket speaks IPv4 only: an IPv6 group's datagram leaves by its own socket
    // and loops back to it.
    if (loop.adapter.openMulticastSocket(nullptr, nullptr, ipv6Group.get(), nullptr, 3) != 6)
        return "the IPv6 group's socket";
    const Address otherIpv6Group("ff15::1:3", 30'006);
    loop.adapter.sendMulticastDatagram(nullptr, nullptr, datagram, sizeof datagram, otherIpv6Group.get());
    if (waitOnce(loop.select, 300) != 0)
        return "a group without its socket was sent to";
    loop.adapter.sendMulticastDatagram(nullptr, nullptr, datagram, sizeof datagram, ipv6Group.get());
    const int ready6 = waitOnce(loop.select, 3'000);
    if (ready6 <= 1 || !loop.adapter.dispatchReady(ready6) || waitOnce(loop.select, 0) != 0)
        return "the IPv6 group's datagram did not arrive once";
    loop.mainSocket.close();
    loop.adapter.sendMulticastDatagram(nullptr, nullptr, datagram, sizeof datagram, group.get());
    if (waitOnce(loop.select, 300) != 0)
        return "sent through a closed main socket";
    return std::string();
}

TEST(GroupAdaptersTest, MulticastSocketsTakeHandlesFromFourAndLeaveTheWaitWhenClosed)
{
    const test::NamespaceOutcome outcome = test::runInMulticastNamespace(opensAndCloses);
    if (outcome.skipped)
        GTEST_SKIP() << "no network namespace here: " << outcome.message;
    EXPECT_TRUE(outcome.passed) << outcome.message;
}

TEST(GroupAdaptersTest, GroupDatagramsLeaveByTheMainSocketAndArriveOnTheGroupsSocket)
{
    const test::NamespaceOutcome outcome = test::runInMulticastNamespace(datagramsArrive);
    if (outcome.skipped)
        GTEST_SKIP() << "no network namespace here: " << outcome.message;
    EXPECT_TRUE(outcome.passed) << outcome.message;
}

} // namespace
} // namespace vello::rtmfp
