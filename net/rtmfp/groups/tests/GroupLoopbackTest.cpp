#include "net/rtmfp/groups/tests/GroupHarness.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>

namespace RTMFP::test {
namespace {

using GroupLoopbackTest = vello::test::ProcessHeapTest;

constexpr uint32_t kTenMinutes = 600000;

// Each member introduced to the next one, then left to find its place for ten minutes.
void formRing(GroupNet& net)
{
    for (size_t k = 0; k < net.members.size(); ++k)
        ASSERT_TRUE(net.introduce(k, (k + 1) % net.members.size())) << k;
    net.loop.runFor(kTenMinutes);
}

double fractionBetween(const UINT256& from, const UINT256& to)
{
    UINT256 span;
    UINT256::subtract(to, from, span);
    return span.toDouble();
}

// Every live member's ring list runs clockwise from it, starts at its true successor and
// ends at its true predecessor, and its estimate reads the true second neighbours.
void expectTrueRing(const GroupNet& net, const std::string& name)
{
    for (size_t k = 0; k < net.members.size(); ++k) {
        const GroupMember& member = net.members[k];
        if (!member.alive)
            continue;
        const Group* group = member.group;
        const std::vector<size_t> order = net.clockwiseFrom(k);
        ASSERT_GE(group->neighborCount(), 2u) << name << " member " << k;
        for (size_t at = 1; at < group->neighborCount(); ++at) {
            UINT256 before;
            UINT256 after;
            UINT256::subtract(group->ringAt(at - 1)->ringAddress(), member.address, before);
            UINT256::subtract(group->ringAt(at)->ringAddress(), member.address, after);
            EXPECT_TRUE(UINT256::isLess(before, after)) << name << " member " << k << " entry " << at;
        }
        EXPECT_TRUE(UINT256::isEqual(group->ringAt(0)->ringAddress(), net.members[order.front()].address))
            << name << " member " << k << " successor";
        EXPECT_TRUE(UINT256::isEqual(group->ringAt(group->neighborCount() - 1)->ringAddress(),
                                     net.members[order.back()].address))
            << name << " member " << k << " predecessor";
        if (order.size() >= 4 && group->neighborCount() >= 4) {
            const double g =
                fractionBetween(net.members[order[order.size() - 2]].address, net.members[order[1]].address);
            EXPECT_DOUBLE_EQ(group->estimatedMemberCount(), 4 / g + 1) << name << " member " << k;
        }
    }
}

Bytes routedMessage(const UINT256& target, uint32_t id)
{
    Bytes bytes(36);
    target.toBytes(bytes.data());
    std::memcpy(bytes.data() + 32, &id, 4);
    return bytes;
}

UINT256 randomAddress(SeededRandom& random)
{
    uint8_t bytes[32];
    random.fill(bytes, sizeof bytes);
    UINT256 address;
    address.fromBytes(bytes);
    return address;
}

// From every live member, messages to random targets (and to exact member addresses)
// reach exactly the member an oracle over all addresses names.
void expectRoutingToNearest(GroupNet& net, uint64_t seed, const std::string& name)
{
    SeededRandom random(seed);
    for (auto& member : net.members) {
        member.events->forward = true;
        member.events->routed.clear();
    }
    struct Sent {
        size_t expected;
        uint32_t id;
    };
    std::vector<Sent> sent;
    uint32_t id = 0;
    for (size_t from = 0; from < net.members.size(); ++from) {
        if (!net.members[from].alive)
            continue;
        for (int shot = 0; shot < 4; ++shot) {
            const UINT256 target = shot == 3 ? UINT256(net.members[(from + 5) % net.members.size()].address)
                                             : randomAddress(random);
            const size_t expected = net.nearestTo(target, true);
            const Bytes message = routedMessage(target, ++id);
            const int result = net.members[from].group->sendToNearest(target, UINT256::zero(), UINT256::maximum(),
                                                                       message.data(), uint32_t(message.size()),
                                                                       nullptr);
            EXPECT_EQ(result, expected == from ? 1 : 0) << name << " from " << from << " message " << id;
            sent.push_back({expected, id});
        }
    }
    net.loop.runFor(20000);
    for (const Sent& message : sent) {
        size_t receivers = 0;
        for (size_t k = 0; k < net.members.size(); ++k) {
            for (const auto& routed : net.members[k].events->routed) {
                uint32_t got = 0;
                std::memcpy(&got, routed.bytes.data() + 32, 4);
                if (routed.fromSelf && got == message.id) {
                    ++receivers;
                    EXPECT_EQ(k, message.expected) << name << " message " << message.id;
                }
            }
        }
        EXPECT_EQ(receivers, 1u) << name << " message " << message.id;
    }
}

TEST_F(GroupLoopbackTest, RingsFindTheirTrueNeighboursAndEstimateFromTheSecondOnes)
{
    for (size_t size : {8u, 16u, 32u}) {
        GroupNet net(size, size);
        formRing(net);
        expectTrueRing(net, "ring of " + std::to_string(size));
        for (const auto& member : net.members) {
            EXPECT_GE(member.events->connected, int(member.group->neighborCount()));
            EXPECT_EQ(member.events->certificates, member.events->connected);
        }
    }
}

TEST_F(GroupLoopbackTest, RoutingReachesTheNearestMember)
{
    for (size_t size : {8u, 16u, 32u}) {
        GroupNet net(size, 100 + size);
        formRing(net);
        expectRoutingToNearest(net, size, "ring of " + std::to_string(size));
    }
}

TEST_F(GroupLoopbackTest, InExactModeOnlyTheAddressedMemberTakesAMessage)
{
    GroupNet net(8, 7);
    formRing(net);
    // Member 3 takes only what is addressed to itself.
    net.members[3].group->setReceiveMode(Group::kExact);
    net.loop.runFor(2000);
    for (auto& member : net.members)
        member.events->forward = true;
    UINT256 justPast;
    UINT256::add(net.members[3].address, UINT256::one(), justPast);
    const size_t nearestOther = net.nearestTo(justPast, true);
    ASSERT_NE(nearestOther, 3u);
    const Bytes exact = routedMessage(net.members[3].address, 1);
    const Bytes past = routedMessage(justPast, 2);
    for (size_t from : {0u, 5u}) {
        net.members[from].group->sendToNearest(net.members[3].address, UINT256::zero(), UINT256::maximum(),
                                              exact.data(), uint32_t(exact.size()), nullptr);
        net.members[from].group->sendToNearest(justPast, UINT256::zero(), UINT256::maximum(), past.data(),
                                              uint32_t(past.size()), nullptr);
    }
    net.loop.runFor(10000);
    for (size_t k = 0; k < net.members.size(); ++k) {
        size_t exactCount = 0;
        size_t pastCount = 0;
        for (const auto& routed : net.members[k].events->routed) {
            if (!routed.fromSelf)
                continue;
            exactCount += routed.bytes == exact ? 1 : 0;
            pastCount += routed.bytes == past ? 1 : 0;
        }
        EXPECT_EQ(exactCount, k == 3 ? 2u : 0u) << k;
        EXPECT_EQ(pastCount, k == nearestOther ? 2u : 0u) << k;
    }
}

TEST_F(GroupLoopbackTest, SendToNeighborReachesTheSuccessorThePredecessorOrEveryNeighbour)
{
    GroupNet net(8, 21);
    formRing(net);
    Group* group = net.members[0].group;
    const size_t successor = net.indexOfAddress(group->ringAt(0)->ringAddress());
    const size_t predecessor = net.indexOfAddress(group->ringAt(group->neighborCount() - 1)->ringAddress());
    struct Case {
        int mode;
        std::vector<size_t> receivers;
    };
    std::vector<size_t> everyone;
    for (size_t k = 0; k < group->neighborCount(); ++k)
        everyone.push_back(net.indexOfAddress(group->ringAt(k)->ringAddress()));
    const std::vector<Case> cases = {{0, {successor}}, {1, {predecessor}}, {-1, {predecessor}}, {2, everyone}};
    for (const Case& c : cases) {
        for (auto& member : net.members)
            member.events->routed.clear();
        const Bytes message = {uint8_t(c.mode + 10), 1, 2, 3};
        EXPECT_EQ(group->sendToNeighbor(c.mode, message.data(), uint32_t(message.size()), nullptr), 0) << c.mode;
        net.loop.runFor(5000);
        for (size_t k = 0; k < net.members.size(); ++k) {
            const bool wanted = std::find(c.receivers.begin(), c.receivers.end(), k) != c.receivers.end();
            ASSERT_EQ(net.members[k].events->routed.size(), wanted ? 1u : 0u) << "mode " << c.mode << " member " << k;
            if (wanted) {
                EXPECT_EQ(net.members[k].events->routed[0].bytes, message);
                EXPECT_FALSE(net.members[k].events->routed[0].fromSelf);
                EXPECT_TRUE(UINT256::isEqual(net.members[k].events->routed[0].from, net.members[0].address));
            }
        }
    }
}

TEST_F(GroupLoopbackTest, RoutingOnAnEmptyRingOrAClosedGroup)
{
    GroupNet net(1, 3);
    Group* group = net.members[0].group;
    const uint8_t byte = 1;
    for (int mode : {0, 1, 2, -1})
        EXPECT_EQ(group->sendToNeighbor(mode, &byte, 1, nullptr), -1) << mode;
    // Alone in nearest mode, this endpoint is the nearest member of every address.
    UINT256 target;
    target.setHalf();
    EXPECT_EQ(group->sendToNearest(target, UINT256::zero(), UINT256::maximum(), &byte, 1, nullptr), 1);
    EXPECT_EQ(net.members[0].events->deliveries(), 1u);
    group->setReceiveMode(Group::kExact);
    EXPECT_EQ(group->sendToNearest(target, UINT256::zero(), UINT256::maximum(), &byte, 1, nullptr), -1);
    group->close();
    EXPECT_EQ(net.members[0].events->closed, 1);
    net.members[0].events->routed.clear();
    for (int mode : {0, 1, 2, -1})
        EXPECT_EQ(group->sendToNeighbor(mode, &byte, 1, nullptr), -2) << mode;
    EXPECT_EQ(group->sendToNearest(net.members[0].address, UINT256::zero(), UINT256::maximum(), &byte, 1, nullptr),
              -2);
    EXPECT_TRUE(net.members[0].events->routed.empty());
    EXPECT_EQ(net.members[0].events->closed, 1);
    EXPECT_EQ(net.members[0].node->instance->groupsController()->groupCount(), 0u);
}

TEST_F(GroupLoopbackTest, NeighboursThroughALossyRelayDeliverEveryMessageOnceInOrder)
{
    GroupNet net(2, 31);
    // Drops one datagram in four, delays one in three and repeats one in seven.
    auto& relay = net.loop.addRelay(*net.members[0].node, *net.members[1].node,
                                    [](size_t index, bool, const uint8_t*, size_t) {
                                        vello::test::RtmfpLoopback::Action action;
                                        action.drop = index % 4 == 1;
                                        action.delayMs = index % 3 == 0 ? 30 : 0;
                                        action.copies = index % 7 == 0 ? 2 : 1;
                                        return action;
                                    });
    RTMFPUtil::Sockaddr address;
    relay.address(address);
    const void* list[1] = {address.sockaddr()};
    const Bytes& second = net.members[1].peerId;
    ASSERT_TRUE(net.members[0].group->addPeer(second.data(), uint32_t(second.size()), list, 1, Group::kAddMember));
    net.loop.runFor(60000);
    ASSERT_EQ(net.members[0].group->neighborCount(), 1u);
    ASSERT_EQ(net.members[1].group->neighborCount(), 1u);
    std::vector<Bytes> sent[2];
    for (uint8_t k = 0; k < 40; ++k) {
        for (size_t from = 0; from < 2; ++from) {
            const Bytes message(size_t(1 + k * 37), uint8_t(k + 100 * from));
            ASSERT_EQ(net.members[from].group->sendToNeighbor(int(k % 3), message.data(), uint32_t(message.size()),
                                                              nullptr),
                      0);
            sent[from].push_back(message);
        }
    }
    net.loop.runFor(60000);
    for (size_t to = 0; to < 2; ++to) {
        const auto& routed = net.members[to].events->routed;
        ASSERT_EQ(routed.size(), sent[1 - to].size()) << to;
        for (size_t k = 0; k < routed.size(); ++k) {
            EXPECT_EQ(routed[k].bytes, sent[1 - to][k]) << to << " message " << k;
            EXPECT_TRUE(UINT256::isEqual(routed[k].from, net.members[1 - to].address));
        }
    }
    EXPECT_EQ(net.members[0].events->disconnected + net.members[1].events->disconnected, 0);
}

TEST_F(GroupLoopbackTest, CoverageAloneAndWithOneNeighbour)
{
    GroupNet net(2, 9);
    Group* group = net.members[0].group;
    // Nothing heard: the passes pick nobody and the whole ring is covered, from half way
    // round.
    group->connectPass();
    group->prunePass();
    group->pushMemberList();
    EXPECT_EQ(group->neighborEntries(), 0u);
    UINT256 from;
    UINT256 to;
    UINT256::add(net.members[0].address, UINT256::half(), from);
    UINT256::subtract(from, UINT256::one(), to);
    EXPECT_TRUE(UINT256::isEqual(group->coverageFrom(), from));
    EXPECT_TRUE(UINT256::isEqual(group->coverageTo(), to));
    // One nearest-mode neighbour bounds the coverage on both sides.
    ASSERT_TRUE(net.introduce(0, 1));
    net.loop.runFor(10000);
    ASSERT_EQ(group->neighborCount(), 1u);
    ASSERT_TRUE(group->ringAt(0)->inNearestMode());
    const UINT256& local = net.members[0].address;
    const UINT256& other = net.members[1].address;
    UINT256 span;
    UINT256 half;
    UINT256::subtract(local, other, span);
    UINT256::shiftRightOne(span, half);
    UINT256::subtract(local, half, from);
    UINT256::subtract(other, local, span);
    UINT256::shiftRightOne(span, half);
    UINT256::add(local, half, to);
    EXPECT_TRUE(UINT256::isEqual(group->coverageFrom(), from));
    EXPECT_TRUE(UINT256::isEqual(group->coverageTo(), to));
    EXPECT_GE(net.members[0].events->coverageChanges, 1);
    EXPECT_DOUBLE_EQ(group->estimatedMemberCount(), 2.0);
    // Exact mode answers for this endpoint's own address alone.
    group->setReceiveMode(Group::kExact);
    EXPECT_TRUE(UINT256::isEqual(group->coverageFrom(), local));
    EXPECT_TRUE(UINT256::isEqual(group->coverageTo(), local));
    net.loop.runFor(1000);
    EXPECT_FALSE(net.members[1].group->ringAt(0)->inNearestMode());
}

TEST_F(GroupLoopbackTest, TheRingHealsWhenAMemberLeaves)
{
    GroupNet net(12, 5);
    formRing(net);
    expectTrueRing(net, "before");
    // Member 4 leaves the group; its endpoint stays up and refuses to be a member again.
    const size_t leaving = 4;
    const std::vector<size_t> order = net.clockwiseFrom(leaving);
    const size_t predecessor = order.back();
    const size_t successor = order.front();
    net.members[leaving].group->close();
    net.members[leaving].alive = false;
    net.loop.runFor(kTenMinutes);
    expectTrueRing(net, "after");
    EXPECT_TRUE(UINT256::isEqual(net.members[predecessor].group->ringAt(0)->ringAddress(),
                                 net.members[successor].address));
    for (size_t k = 0; k < net.members.size(); ++k) {
        if (k == leaving)
            continue;
        for (size_t at = 0; at < net.members[k].group->neighborCount(); ++at)
            EXPECT_FALSE(UINT256::isEqual(net.members[k].group->ringAt(at)->ringAddress(),
                                          net.members[leaving].address))
                << k;
    }
    expectRoutingToNearest(net, 77, "healed");
}

} // namespace
} // namespace RTMFP::test
