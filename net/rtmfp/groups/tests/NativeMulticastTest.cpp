// Native IP multicast for groups over a scripted network: a fake platform adapter hands
// each datagram to every socket of the process joined to its group address (the
// sender's own included), from the sender's unicast address. The address options, the
// interfaces that only receive, the announcement schedule, the checks a datagram passes
// before its options count, and two members that meet through announcements alone.
#include "net/rtmfp/groups/NativeMulticast.h"

#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/groups/tests/GroupHarness.h"
#include "net/rtmfp/groups/tests/VelloHarness.h"
#include "net/rtmfp/util/Data.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace RTMFP::test {
namespace {

using NativeMulticastTest = vello::test::ProcessHeapTest;

class FakeMulticast {
public:
    struct Endpoint : IVelloGroupsControllerAdapter {
        FakeMulticast* net = nullptr;
        RTMFPUtil::Sockaddr unicast;
        int openMulticastSocket(VelloGroupsController* controller, void*, const RTMFPUtil::Sockaddr* group,
                                const RTMFPUtil::Sockaddr* source, int index) override
        {
            auto socket = std::make_unique<Socket>();
            socket->controller = controller;
            socket->index = index;
            socket->group.setFrom(group);
            socket->sourceSpecific = source != nullptr;
            net->sockets.push_back(std::move(socket));
            return int(net->sockets.size() - 1);
        }
        void closeMulticastSocket(VelloGroupsController*, void*, int handle) override
        {
            net->sockets.at(size_t(handle))->open = false;
            ++net->closed;
        }
        void sendMulticastDatagram(VelloGroupsController*, void*, const uint8_t* bytes, uint32_t length,
                                   const RTMFPUtil::Sockaddr* group) override
        {
            auto sent = std::make_unique<Sent>();
            sent->from = this;
            sent->group.setFrom(group);
            sent->bytes.assign(bytes, bytes + length);
            sent->time = net->clock ? *net->clock : 0;
            net->sent.push_back(std::move(sent));
            net->queue.push_back(net->sent.size() - 1);
        }
    };
    struct Socket {
        VelloGroupsController* controller = nullptr;
        int index = 0;
        RTMFPUtil::Sockaddr group;
        bool sourceSpecific = false;
        bool open = true;
    };
    struct Sent {
        Endpoint* from = nullptr;
        RTMFPUtil::Sockaddr group;
        Bytes bytes;
        uint32_t time = 0;
    };

    Endpoint& endpoint(const GroupMember& member)
    {
        endpoints.push_back(std::make_unique<Endpoint>());
        endpoints.back()->net = this;
        member.node->address(endpoints.back()->unicast);
        return *endpoints.back();
    }
    // Every waiting datagram to every open socket of its group address.
    void flush()
    {
        while (!queue.empty()) {
            const Sent& sent = *this->sent[queue.front()];
            queue.pop_front();
            for (size_t k = 0; k < sockets.size(); ++k) {
                const Socket& socket = *sockets[k];
                if (socket.open && socket.group.isEqual(&sent.group))
                    socket.controller->onMulticastDatagram(sent.bytes.data(), uint32_t(sent.bytes.size()),
                                                           sent.from->unicast.sockaddr(), 0, socket.index);
            }
        }
    }
    void run(GroupNet& net, uint32_t ms, uint32_t step = 10)
    {
        for (uint32_t t = 0; t < ms; t += step) {
            net.loop.runFor(step);
            flush();
        }
    }

    std::vector<std::unique_ptr<Endpoint>> endpoints;
    std::vector<std::unique_ptr<Socket>> sockets;
    std::vector<std::unique_ptr<Sent>> sent;
    std::deque<size_t> queue;
    const uint32_t* clock = nullptr;
    int closed = 0;
};

Bytes ipv4(uint8_t last, uint16_t port)
{
    return {239, 1, 2, last, uint8_t(port >> 8), uint8_t(port)};
}

Bytes withSource(Bytes address)
{
    for (uint8_t b : {10, 0, 0, 9})
        address.push_back(b);
    return address;
}

TEST_F(NativeMulticastTest, AddressOptionsByLengthAndPort)
{
    struct Case {
        Bytes value;
        bool ok;
        bool source;
        uint16_t port;
    };
    Bytes ipv6(16, 0xff);
    ipv6.push_back(0x13);
    ipv6.push_back(0x88);
    Bytes ipv6Source = ipv6;
    ipv6Source.insert(ipv6Source.end(), 16, 0x20);
    const Case cases[] = {
        {ipv4(1, 1023), false, false, 0},
        {ipv4(1, 1024), true, false, 1024},
        {Bytes(7, 1), false, false, 0},
        {withSource(ipv4(1, 5000)), true, true, 5000},
        {ipv6, true, false, 5000},
        {ipv6Source, true, true, 5000},
        {Bytes(18, 0), false, false, 0},
        {{}, false, false, 0},
    };
    for (const Case& c : cases) {
        VGNativeMulticastInterface interface;
        ASSERT_EQ(interface.parseAddressOption(c.value.data(), uint32_t(c.value.size())), c.ok) << c.value.size();
        if (!c.ok)
            continue;
        EXPECT_EQ(interface.groupAddress().port(), c.port);
        EXPECT_EQ(interface.sourceAddress() != nullptr, c.source);
        if (c.source) {
            EXPECT_EQ(interface.sourceAddress()->port(), 0);
        }
    }
    // A failed parse drops what was held.
    VGNativeMulticastInterface interface;
    const Bytes good = withSource(ipv4(3, 4000));
    ASSERT_TRUE(interface.parseAddressOption(good.data(), uint32_t(good.size())));
    EXPECT_FALSE(interface.parseAddressOption(good.data(), 7));
    EXPECT_EQ(interface.sourceAddress(), nullptr);
    EXPECT_EQ(interface.groupAddress().port(), 0);
}

struct Member {
    size_t node = 0; // index into the net's members
    VelloGroupsController* controller = nullptr;
    VelloEvents events;
    VelloGroup* handle = nullptr;
};

struct Bench {
    GroupNet net{0, 0};
    FakeMulticast fake;
    std::deque<Member> members;

    Bench() { fake.clock = &net.loop.now; }
    ~Bench()
    {
        for (VelloGroup* handle : extra)
            handle->release();
        for (Member& m : members) {
            RTMFPUtil::releaseNullable(m.handle);
            m.controller->close();
            m.controller->release();
        }
    }
    Member& add(uint64_t seed)
    {
        members.emplace_back();
        Member& m = members.back();
        GroupMember& node = net.add(seed, nullptr, nullptr);
        m.node = net.members.size() - 1;
        FakeMulticast::Endpoint& endpoint = fake.endpoint(node);
        m.controller = new VelloGroupsController(node.node->instance, &endpoint, &endpoint);
        return m;
    }
    VelloGroup* join(Member& m, const std::string& text)
    {
        VelloGroup* handle = m.controller->joinGroup(text.c_str(), nullptr, &m.events);
        if (handle && !m.handle)
            m.handle = handle;
        else if (handle)
            extra.push_back(handle);
        return handle;
    }
    std::vector<VelloGroup*> extra;
};

std::string memberUpdates(const std::vector<Bytes>& addresses)
{
    std::string text = "G:" + specifierOption(0) + specifierOption(27) + "00";
    for (const Bytes& address : addresses)
        text += specifierOption(10, address);
    return text;
}

TEST_F(NativeMulticastTest, ABadAddressRejectsTheJoin)
{
    Bench bench;
    Member& m = bench.add(1);
    EXPECT_EQ(bench.join(m, memberUpdates({ipv4(1, 1023)})), nullptr);
    EXPECT_EQ(bench.join(m, memberUpdates({Bytes(7, 1)})), nullptr);
    EXPECT_EQ(bench.join(m, memberUpdates({ipv4(1, 1024), Bytes(5, 1)})), nullptr);
    EXPECT_EQ(m.controller->managerCount(), 0u);
    EXPECT_TRUE(bench.fake.sockets.empty());
    VelloGroup* const handle = bench.join(m, memberUpdates({ipv4(1, 1024)}));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->manager()->multicastInterfaceCount(), 1u);
    ASSERT_EQ(bench.fake.sockets.size(), 1u);
    EXPECT_EQ(bench.fake.sockets[0]->index, 1);
    // The same address of a second join changes nothing.
    ASSERT_NE(bench.join(m, memberUpdates({ipv4(1, 1024)})), nullptr);
    EXPECT_EQ(handle->manager()->multicastInterfaceCount(), 1u);
    EXPECT_EQ(bench.fake.sockets.size(), 1u);
}

TEST_F(NativeMulticastTest, AnnouncementsGoOutOnlyThroughInterfacesWithoutASource)
{
    Bench bench;
    Member& m = bench.add(2);
    const Bytes plain = ipv4(5, 6000);
    const Bytes specific = withSource(ipv4(6, 6000));
    const uint32_t start = bench.net.loop.now;
    VelloGroup* const handle = bench.join(m, memberUpdates({plain, specific}));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(bench.fake.sockets.size(), 2u);
    EXPECT_EQ(handle->manager()->multicastInterfaceCount(), 2u);
    bench.fake.run(bench.net, 32000);
    ASSERT_EQ(bench.fake.sent.size(), 3u);
    for (const auto& sent : bench.fake.sent)
        EXPECT_EQ(sent->group.port(), 6000) << "only the plain interface sends";
    EXPECT_EQ(bench.fake.sent[0]->group.addressBytes()[3], 5);
    // Two with a solicitation about a second apart, then one after 25 to 30 s.
    const uint32_t first = bench.fake.sent[0]->time - start;
    EXPECT_GE(first, 20u);
    EXPECT_LT(first, 90u);
    EXPECT_NEAR(double(bench.fake.sent[1]->time - bench.fake.sent[0]->time), 1000.0, 20.0);
    const uint32_t quiet = bench.fake.sent[2]->time - bench.fake.sent[1]->time;
    EXPECT_GE(quiet, 25000u);
    EXPECT_LT(quiet, 30020u);
    EXPECT_EQ(bench.fake.sent[0]->bytes.size() % 16, 8u);
    // Its own announcements came back and introduced nobody.
    EXPECT_EQ(handle->manager()->heardAnnouncements(), 0u);
    EXPECT_EQ(handle->manager()->group()->heardCount(), 0u);

    // The last handle's close closes the sockets that opened and ends the announcements.
    const int closedBefore = bench.fake.closed;
    handle->close();
    EXPECT_EQ(bench.fake.closed - closedBefore, 2);
    EXPECT_EQ(handle->manager()->announceTimer(), nullptr);
    bench.fake.run(bench.net, 40000, 1000);
    EXPECT_EQ(bench.fake.sent.size(), 3u);
}

TEST_F(NativeMulticastTest, TwoMembersBecomeNeighboursThroughAnnouncementsAlone)
{
    Bench bench;
    Member& a = bench.add(3);
    Member& b = bench.add(4);
    const std::string text = memberUpdates({ipv4(7, 7000)});
    ASSERT_NE(bench.join(a, text), nullptr);
    ASSERT_NE(bench.join(b, text), nullptr);
    bench.fake.run(bench.net, 5000);
    EXPECT_EQ(a.handle->manager()->group()->neighborCount(), 1u);
    EXPECT_EQ(b.handle->manager()->group()->neighborCount(), 1u);
    // Every announcement heard from another member counts, repeats included.
    EXPECT_GE(a.handle->manager()->heardAnnouncements(), 2u);
    bench.net.loop.runFor(1);
    EXPECT_EQ(a.events.countPrefix("connect "), 1u);
    EXPECT_EQ(b.events.countPrefix("connect "), 1u);
}

// Datagrams sealed with the group's own keys, handed straight to the manager.
struct Receiver {
    Bench bench;
    Member* member = nullptr;
    VelloGroupManager* manager = nullptr;

    explicit Receiver(bool updates)
    {
        member = &bench.add(5);
        std::string text = updates ? memberUpdates({ipv4(8, 8000)}) : "G:" + specifierOption(0) + "00" +
                                                                       specifierOption(10, ipv4(8, 8000));
        VelloGroup* handle = bench.join(*member, text);
        EXPECT_NE(handle, nullptr);
        manager = handle ? handle->manager() : nullptr;
    }
    Bytes seal(const Bytes& plain)
    {
        std::vector<uint8_t> out;
        EXPECT_TRUE(manager->sealDatagram(plain.data(), uint32_t(plain.size()), &out));
        return out;
    }
    static Bytes options(const std::vector<std::pair<uint64_t, Bytes>>& list)
    {
        RTMFPUtil::Data data;
        for (const auto& [type, value] : list)
            EXPECT_TRUE(RTMFPUtil::appendOption(type, value.data(), uint32_t(value.size()), &data));
        return Bytes(data.bytes(), data.bytes() + data.length());
    }
    void deliver(const Bytes& datagram, uint16_t port = 40000)
    {
        RTMFPUtil::Sockaddr from;
        vello::test::RtmfpLoopback::loopbackAddress(from, port);
        manager->receiveDatagram(datagram.data(), uint32_t(datagram.size()), &from);
    }
};

Bytes peer(uint8_t n)
{
    return Bytes(32, n);
}

TEST_F(NativeMulticastTest, DatagramsFailingTheirChecksAreDropped)
{
    Receiver r(true);
    ASSERT_NE(r.manager, nullptr);
    const Bytes good = r.seal(Receiver::options({{kNativeAnnounce, peer(1)}}));
    Bytes changed = good;
    changed.back() ^= 1;
    Bytes cipherChanged = good;
    cipherChanged[0] ^= 1;
    Bytes tooLong(8193, 0);
    const Bytes thirty(good.begin(), good.begin() + 30);
    for (const Bytes* dropped : std::initializer_list<const Bytes*>{&changed, &cipherChanged, &tooLong, &thirty}) {
        r.deliver(*dropped);
        EXPECT_EQ(r.manager->group()->heardCount(), 0u) << dropped->size();
    }
    r.deliver(Bytes(7, 0));
    r.deliver(Bytes());
    EXPECT_EQ(r.manager->group()->heardCount(), 0u);
    r.deliver(good);
    EXPECT_EQ(r.manager->group()->heardCount(), 1u);
    EXPECT_EQ(r.manager->heardAnnouncements(), 1u);
    // Another group's keys do not open it.
    Receiver other(true);
    VelloGroup* const apart = other.bench.join(*other.member, "G:" + specifierOption(27) + "00" +
                                                                  specifierOption(10, ipv4(9, 8000)));
    ASSERT_NE(apart, nullptr);
    std::vector<uint8_t> foreign;
    const Bytes plain = Receiver::options({{kNativeAnnounce, peer(2)}});
    ASSERT_TRUE(apart->manager()->sealDatagram(plain.data(), uint32_t(plain.size()), &foreign));
    r.deliver(foreign);
    EXPECT_EQ(r.manager->group()->heardCount(), 1u);
}

TEST_F(NativeMulticastTest, TheEleventhAnnouncingPeerIsOnlyAHint)
{
    Receiver r(true);
    ASSERT_NE(r.manager, nullptr);
    // Our own announcement counts for nothing.
    r.deliver(r.seal(Receiver::options({{kNativeAnnounce, r.member->controller->localPeerId()}})));
    EXPECT_EQ(r.manager->heardAnnouncements(), 0u);
    EXPECT_EQ(r.manager->group()->heardCount(), 0u);
    for (uint8_t n = 1; n <= 11; ++n)
        r.deliver(r.seal(Receiver::options({{kNativeAnnounce, peer(n)}})), uint16_t(41000 + n));
    EXPECT_EQ(r.manager->heardAnnouncements(), 10u);
    EXPECT_EQ(r.manager->group()->heardCount(), 11u);
    // Members are connected to, a hint is only remembered.
    EXPECT_EQ(r.manager->group()->neighborEntries(), 10u);
}

TEST_F(NativeMulticastTest, ASolicitationBringsTheNextAnnouncementWithinHalfASecond)
{
    Receiver r(true);
    ASSERT_NE(r.manager, nullptr);
    r.bench.fake.run(r.bench.net, 3000);
    ASSERT_EQ(r.manager->announceBurst(), 0u);
    ASSERT_NE(r.manager->announceTimer(), nullptr);
    const size_t sentBefore = r.bench.fake.sent.size();
    const uint32_t at = r.bench.net.loop.now;
    r.deliver(r.seal(Receiver::options({{kNativeAnnounce, peer(3)}, {kNativeSolicit, {}}})));
    const uint32_t due = r.manager->announceTimer()->dueTime() - at;
    EXPECT_GE(due, 125u);
    EXPECT_LE(due, 499u);
    r.bench.fake.run(r.bench.net, 520);
    EXPECT_EQ(r.bench.fake.sent.size(), sentBefore + 1);
    // Hearing another member without a solicitation postpones ours by 15 to 30 s.
    const uint32_t later = r.bench.net.loop.now;
    for (uint8_t n = 4; n < 4 + 1; ++n)
        r.deliver(r.seal(Receiver::options({{kNativeAnnounce, peer(n)}})));
    const uint32_t postponed = r.manager->announceTimer()->dueTime() - later;
    EXPECT_GE(postponed, 15000u);
    EXPECT_LT(postponed, 30000u);
    // A solicitation within one's own datagram is not answered.
    const uint32_t dueBefore = r.manager->announceTimer()->dueTime();
    r.deliver(r.seal(Receiver::options({{kNativeAnnounce, r.member->controller->localPeerId()},
                                        {kNativeSolicit, {}}})));
    EXPECT_EQ(r.manager->announceTimer()->dueTime(), dueBefore);
}

TEST_F(NativeMulticastTest, MemberOptionsAreIgnoredWithoutMemberUpdates)
{
    Receiver r(false);
    ASSERT_NE(r.manager, nullptr);
    EXPECT_EQ(r.manager->announceTimer(), nullptr) << "no announcements either";
    r.deliver(r.seal(Receiver::options({{kNativeAnnounce, peer(1)}, {kNativeHint, peer(2)}, {kNativeSolicit, {}}})));
    EXPECT_EQ(r.manager->group()->heardCount(), 0u);
    EXPECT_EQ(r.manager->heardAnnouncements(), 0u);
    r.bench.fake.run(r.bench.net, 2000);
    EXPECT_TRUE(r.bench.fake.sent.empty());
}

} // namespace
} // namespace RTMFP::test

namespace RTMFP::test {
namespace {

// Closing one group frees its interfaces' indexes without moving the others': the
// platform keeps reporting the remaining group's datagrams under its index.
TEST_F(NativeMulticastTest, AClosedGroupsIndexesLeaveTheOthersInPlace)
{
    Bench bench;
    Member& m = bench.add(6);
    VelloGroup* const first = bench.join(m, memberUpdates({ipv4(10, 9000)}));
    VelloGroup* const second =
        bench.join(m, "G:" + specifierOption(0) + specifierOption(27) + specifierOption(10, ipv4(11, 9000)));
    ASSERT_TRUE(first && second);
    ASSERT_NE(first->manager(), second->manager());
    ASSERT_EQ(bench.fake.sockets.size(), 2u);
    EXPECT_EQ(bench.fake.sockets[1]->index, 2);
    first->close();
    EXPECT_FALSE(bench.fake.sockets[0]->open);
    // A datagram of the second group, under its index 2, still reaches its manager.
    VelloGroupManager* const manager = second->manager();
    const Bytes plain = Receiver::options({{kNativeAnnounce, peer(7)}});
    std::vector<uint8_t> datagram;
    ASSERT_TRUE(manager->sealDatagram(plain.data(), uint32_t(plain.size()), &datagram));
    RTMFPUtil::Sockaddr from;
    vello::test::RtmfpLoopback::loopbackAddress(from, 4100);
    for (int index : {1, 3, 0, -1})
        m.controller->onMulticastDatagram(datagram.data(), uint32_t(datagram.size()), from.sockaddr(), 0, index);
    EXPECT_EQ(manager->group()->heardCount(), 0u) << "a freed or unknown index reaches nobody";
    m.controller->onMulticastDatagram(datagram.data(), uint32_t(datagram.size()), from.sockaddr(), 0, 2);
    EXPECT_EQ(manager->group()->heardCount(), 1u);
}

} // namespace
} // namespace RTMFP::test
