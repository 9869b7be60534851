// Postings and object replication among groups of our own endpoints on 127.0.0.1.
#include "net/rtmfp/groups/tests/GroupHarness.h"

#include "net/rtmfp/util/VLU.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>

namespace RTMFP::test {
namespace {

using GroupDataLoopbackTest = vello::test::ProcessHeapTest;

constexpr uint32_t kTenMinutes = 600000;

void formRing(GroupNet& net)
{
    for (size_t k = 0; k < net.members.size(); ++k)
        ASSERT_TRUE(net.introduce(k, (k + 1) % net.members.size())) << k;
    net.loop.runFor(kTenMinutes);
}

size_t countOf(const std::vector<Bytes>& list, const Bytes& bytes)
{
    return size_t(std::count(list.begin(), list.end(), bytes));
}

Neighbor* neighborOf(GroupNet& net, size_t from, size_t to)
{
    return net.members[from].group->findNeighbor(net.members[to].peerId.data(),
                                                 uint32_t(net.members[to].peerId.size()));
}

Bytes message(uint8_t type, std::initializer_list<uint64_t> vlus, const Bytes& tail = {})
{
    RTMFPUtil::Data data;
    data.append(&type, 1);
    for (uint64_t value : vlus)
        RTMFPUtil::appendVLU(value, &data);
    Bytes bytes(data.bytes(), data.bytes() + data.length());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

TEST_F(GroupDataLoopbackTest, APostingReachesEveryMemberOnceAndIsStoredOnce)
{
    GroupNet net(16, 41);
    formRing(net);
    struct Case {
        size_t length;
        // Past the default limit only the poster's own neighbours hear of it.
        bool relayed;
    };
    const Case cases[] = {{1, true}, {16, true}, {17, true}, {3000, true}, {16384, true}, {16385, false}};
    size_t stored = 0;
    for (const Case& c : cases) {
        Bytes posting(c.length);
        for (size_t k = 0; k < posting.size(); ++k)
            posting[k] = uint8_t(k * 7 + c.length);
        const size_t from = c.length % 16;
        ASSERT_TRUE(net.members[from].group->post(posting.data(), uint32_t(posting.size()), false));
        ++stored;
        net.loop.runFor(30000);
        size_t reached = 0;
        for (size_t k = 0; k < net.members.size(); ++k) {
            const GroupMember& member = net.members[k];
            if (k == from) {
                EXPECT_EQ(countOf(member.events->postings, posting), 0u) << c.length;
                continue;
            }
            const size_t heard = countOf(member.events->postings, posting);
            EXPECT_LE(heard, 1u) << c.length << " at " << k;
            reached += heard;
            if (heard) {
                EXPECT_EQ(member.group->postings().size(), stored) << c.length << " at " << k;
            }
        }
        if (c.relayed)
            EXPECT_EQ(reached, net.members.size() - 1) << c.length;
        else
            EXPECT_EQ(reached, net.members[from].group->neighborCount()) << c.length;
    }
}

TEST_F(GroupDataLoopbackTest, SmallPostingsArePushedWholeAndLargerOnesAnnounced)
{
    struct Case {
        size_t length;
        bool announced;
    };
    const Case cases[] = {{16, false}, {17, true}};
    for (const Case& c : cases) {
        GroupNet net(2, 43);
        ASSERT_TRUE(net.introduce(0, 1));
        net.loop.runFor(10000);
        Neighbor* toSecond = neighborOf(net, 0, 1);
        ASSERT_TRUE(toSecond && toSecond->isEstablished());
        const Bytes posting(c.length, 0x5a);
        ASSERT_TRUE(net.members[0].group->post(posting.data(), uint32_t(posting.size()), false));
        net.loop.runFor(5000);
        EXPECT_EQ(toSecond->postingSendFlow() != nullptr, c.announced) << c.length;
        EXPECT_NE(toSecond->postingDataSendFlow(), nullptr) << c.length;
        Neighbor* toFirst = neighborOf(net, 1, 0);
        ASSERT_NE(toFirst, nullptr);
        EXPECT_EQ(toFirst->postingSendFlow() != nullptr, c.announced) << "the fetch " << c.length;
        EXPECT_EQ(net.members[1].events->postings, std::vector<Bytes>{posting}) << c.length;
    }
}

TEST_F(GroupDataLoopbackTest, AnAnnouncedPostingTheHolderLacksIsNotFetchedAgainAfterTwoMinutes)
{
    GroupNet net(2, 71);
    ASSERT_TRUE(net.introduce(0, 1));
    net.loop.runFor(10000);
    Neighbor* toSecond = neighborOf(net, 0, 1);
    ASSERT_NE(toSecond, nullptr);
    // A posting of more than 16 bytes opens the control flow with its announcement.
    const Bytes opener(40, 0x44);
    ASSERT_TRUE(net.members[0].group->post(opener.data(), uint32_t(opener.size()), false));
    net.loop.runFor(2000);
    ASSERT_NE(toSecond->postingSendFlow(), nullptr);
    const Bytes id{1, 2, 3, 4, 5, 6, 7, 8};
    Bytes announce{Neighbor::kAnnounce};
    announce.insert(announce.end(), id.begin(), id.end());
    announce.insert(announce.end(), {9, 9, 9}); // trailing bytes under 8 are ignored
    struct Step {
        const char* name;
        uint32_t waitMs;
        size_t holders;
    };
    // The first announcement is fetched and answered "not here", which drops the holder;
    // the same id announced two minutes later is no longer fetched.
    const Step steps[] = {{"first announcement", 2000, 0}, {"two minutes later", 121000, 1}};
    const size_t before = net.members[1].group->postings().size();
    for (const Step& step : steps) {
        net.loop.runFor(step.waitMs);
        toSecond->postingSendFlow()->write(announce.data(), uint32_t(announce.size()), nullptr);
        net.loop.runFor(2000);
        GroupPosting* found = net.members[1].group->findPostingById(id.data(), uint32_t(id.size()), false);
        ASSERT_NE(found, nullptr) << step.name;
        EXPECT_EQ(found->holderCount(), step.holders) << step.name;
        EXPECT_EQ(found->fetchingFrom(), nullptr) << step.name;
        EXPECT_FALSE(found->isQueued()) << step.name;
        EXPECT_FALSE(found->hasData()) << step.name;
    }
    EXPECT_EQ(net.members[1].group->postings().size(), before + 1);
}

TEST_F(GroupDataLoopbackTest, PostingsExpireFiveMinutesAfterTheyWereFirstKnown)
{
    GroupNet net(3, 47);
    formRing(net);
    const Bytes posting(40, 0x33);
    ASSERT_TRUE(net.members[0].group->post(posting.data(), uint32_t(posting.size()), false));
    net.loop.runFor(10000);
    for (const GroupMember& member : net.members)
        EXPECT_EQ(member.group->postings().size(), 1u);
    net.loop.runFor(291000);
    for (const GroupMember& member : net.members)
        EXPECT_EQ(member.group->postings().size(), 0u);
    // Posting again spreads anew.
    ASSERT_TRUE(net.members[0].group->post(posting.data(), uint32_t(posting.size()), false));
    net.loop.runFor(10000);
    EXPECT_EQ(countOf(net.members[1].events->postings, posting), 2u);
}

TEST_F(GroupDataLoopbackTest, ObjectsReplicateToEveryWantingMemberOnceUnderEachStrategy)
{
    for (int strategy : {0, 1, 2}) {
        GroupNet net(8, 53 + uint64_t(strategy));
        formRing(net);
        constexpr uint64_t kLast = 199;
        GroupEvents& origin = *net.members[0].events;
        for (uint64_t index = 0; index <= kLast; ++index)
            origin.objects[index] = Bytes(size_t(10 + index % 50), uint8_t(index));
        for (GroupMember& member : net.members)
            member.group->setReplicationStrategy(strategy);
        net.members[0].group->setHave(0, kLast, true);
        for (size_t k = 1; k < net.members.size(); ++k) {
            net.members[k].events->shareReceived = true;
            net.members[k].group->setWant(0, kLast, true);
        }
        size_t mostOutstanding = 0;
        for (int step = 0; step < 3000; ++step) {
            net.loop.runFor(100);
            for (const GroupMember& member : net.members)
                for (size_t n = 0; n < member.group->neighborCount(); ++n)
                    mostOutstanding = std::max<size_t>(
                        mostOutstanding, size_t(member.group->ringAt(n)->requestedSet().indexCount()));
            bool done = true;
            for (size_t k = 1; k < net.members.size() && done; ++k)
                done = net.members[k].events->received.size() >= kLast + 1;
            if (done)
                break;
        }
        EXPECT_LE(mostOutstanding, 4u) << strategy;
        for (size_t k = 1; k < net.members.size(); ++k) {
            const auto& received = net.members[k].events->received;
            ASSERT_EQ(received.size(), kLast + 1) << "strategy " << strategy << " member " << k;
            std::vector<int> seen(kLast + 1, 0);
            for (const auto& [index, bytes] : received) {
                ASSERT_LE(index, kLast);
                ++seen[index];
                EXPECT_EQ(bytes, origin.objects[index]) << index;
            }
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), long(kLast + 1)) << strategy << " member " << k;
            EXPECT_TRUE(net.members[k].group->wantIsEmpty());
        }
    }
}

TEST_F(GroupDataLoopbackTest, PostingsAndObjectsCrossALossyRelayOnce)
{
    GroupNet net(2, 61);
    // Drops one datagram in twenty and delays one in three.
    auto& relay = net.loop.addRelay(*net.members[0].node, *net.members[1].node,
                                    [](size_t index, bool, const uint8_t*, size_t) {
                                        vello::test::RtmfpLoopback::Action action;
                                        action.drop = index % 20 == 7;
                                        action.delayMs = index % 3 == 0 ? 25 : 0;
                                        return action;
                                    });
    RTMFPUtil::Sockaddr address;
    relay.address(address);
    const void* list[1] = {address.sockaddr()};
    const Bytes& second = net.members[1].peerId;
    ASSERT_TRUE(net.members[0].group->addPeer(second.data(), uint32_t(second.size()), list, 1, Group::kAddMember));
    net.loop.runFor(60000);
    ASSERT_EQ(net.members[0].group->neighborCount(), 1u);
    std::vector<Bytes> posted[2];
    for (uint8_t k = 0; k < 30; ++k) {
        for (size_t from = 0; from < 2; ++from) {
            const Bytes posting(size_t(1 + k * 97), uint8_t(k + 100 * from));
            ASSERT_TRUE(net.members[from].group->post(posting.data(), uint32_t(posting.size()), false));
            posted[from].push_back(posting);
        }
        net.loop.runFor(200);
    }
    for (uint64_t index = 0; index < 100; ++index)
        net.members[0].events->objects[index] = Bytes(size_t(500 + index), uint8_t(index));
    net.members[0].group->setHave(0, 99, true);
    net.members[1].group->setWant(0, 99, true);
    net.loop.runFor(120000);
    for (size_t to = 0; to < 2; ++to) {
        const auto& heard = net.members[to].events->postings;
        EXPECT_EQ(heard.size(), posted[1 - to].size()) << to;
        for (const Bytes& posting : posted[1 - to])
            EXPECT_EQ(countOf(heard, posting), 1u) << to << " length " << posting.size();
    }
    const auto& received = net.members[1].events->received;
    ASSERT_EQ(received.size(), 100u);
    std::vector<uint64_t> indexes;
    for (const auto& [index, bytes] : received) {
        indexes.push_back(index);
        EXPECT_EQ(bytes, net.members[0].events->objects[index]) << index;
    }
    std::sort(indexes.begin(), indexes.end());
    for (uint64_t index = 0; index < 100; ++index)
        EXPECT_EQ(indexes[index], index);
}

struct Pair {
    Pair()
    {
        EXPECT_TRUE(net.introduce(0, 1));
        net.loop.runFor(10000);
        toSecond = neighborOf(net, 0, 1);
        toFirst = neighborOf(net, 1, 0);
        if (toSecond)
            toSecond->openReplicationFlow();
        net.loop.runFor(1000);
    }
    bool ready() const { return toSecond && toFirst && toSecond->replicationSendFlow(); }
    // Written by the first member's neighbour to the second member.
    void send(const Bytes& bytes)
    {
        toSecond->replicationSendFlow()->write(bytes.data(), uint32_t(bytes.size()), nullptr);
        net.loop.runFor(500);
    }
    GroupNet net{2, 59};
    Neighbor* toSecond = nullptr;
    Neighbor* toFirst = nullptr;
};

TEST_F(GroupDataLoopbackTest, ARequestWhileNotServingIsDeniedAtOnce)
{
    Pair pair;
    ASSERT_TRUE(pair.ready());
    pair.net.members[1].group->setHave(0, 9, true);
    pair.net.loop.runFor(500);
    pair.send(message(Neighbor::kRequest, {3}));
    EXPECT_EQ(pair.toFirst->denialCount(), 1u);
    EXPECT_EQ(pair.toFirst->serveQueueLength(), 0u);
    EXPECT_TRUE(pair.net.members[1].events->requests.empty());
}

TEST_F(GroupDataLoopbackTest, TheThirdDenialStopsServingAndDeniesTheQueue)
{
    Pair pair;
    ASSERT_TRUE(pair.ready());
    GroupEvents& second = *pair.net.members[1].events;
    second.holdRequests = true;
    pair.net.members[1].group->setHave(0, 9, true);
    pair.toFirst->startServing();
    pair.net.loop.runFor(500);
    EXPECT_TRUE(pair.toSecond->serveFlags() & Neighbor::kPeerServes);
    // Indexes 20 and up are not held: each is denied as it is served.
    for (uint64_t index : {20u, 21u, 22u, 23u, 24u})
        pair.send(message(Neighbor::kRequest, {index}));
    EXPECT_FALSE(pair.toFirst->serveFlags() & Neighbor::kServing);
    EXPECT_EQ(pair.toFirst->serveQueueLength(), 0u);
    EXPECT_GE(pair.toFirst->denialCount(), 3u);
    EXPECT_FALSE(pair.toSecond->serveFlags() & Neighbor::kPeerServes) << "0x16 arrived";
    // Once not serving every further request is denied at once.
    const uint32_t before = pair.toFirst->denialCount();
    pair.send(message(Neighbor::kRequest, {1}));
    EXPECT_EQ(pair.toFirst->denialCount(), before + 1);
    EXPECT_TRUE(second.requests.empty());
}

TEST_F(GroupDataLoopbackTest, APeerWronglyBelievedServingIsToldAgainAndStopsAsking)
{
    Pair pair;
    ASSERT_TRUE(pair.ready());
    pair.net.members[1].group->setWant(0, 9, true);
    pair.send(message(Neighbor::kHaveAdd, {0, 9}));
    // The second member is told the first serves it, which the first does not.
    pair.send(message(Neighbor::kStartServing, {}));
    pair.net.loop.runFor(2000);
    EXPECT_FALSE(pair.toFirst->serveFlags() & Neighbor::kPeerServes);
    EXPECT_LT(pair.toSecond->denialCount(), 20u);
    EXPECT_TRUE(pair.toFirst->requestedSet().isEmpty());
    EXPECT_FALSE(pair.net.members[1].events->failed.empty());
}

TEST_F(GroupDataLoopbackTest, ClosingANeighbourFailsWhatWasRequestedOfItOnce)
{
    GroupNet net(2, 67);
    ASSERT_TRUE(net.introduce(0, 1));
    net.loop.runFor(10000);
    GroupEvents& holder = *net.members[0].events;
    GroupEvents& wanting = *net.members[1].events;
    holder.holdRequests = true;
    net.members[0].group->setHave(0, 9, true);
    net.members[1].group->setWant(3, 4, true);
    // The serving pass starts serving the interested neighbour.
    net.loop.runFor(12000);
    Neighbor* toFirst = neighborOf(net, 1, 0);
    ASSERT_NE(toFirst, nullptr);
    ASSERT_EQ(toFirst->requestedSet().indexCount(), 2u);
    // One at a time: the second waits until the application answers the first.
    ASSERT_EQ(holder.requests.size(), 1u);
    toFirst->retain();
    toFirst->close();
    net.loop.runFor(100000);
    std::vector<uint64_t> failed = wanting.failed;
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<uint64_t>{3, 4}));
    EXPECT_TRUE(toFirst->requestedSet().isEmpty());
    // Still wanted; the holder's application keeps every request unanswered.
    EXPECT_EQ(wanting.received.size(), 0u);
    EXPECT_TRUE(net.members[1].group->replication().want().containsIndex(3));
    toFirst->release();
}

TEST_F(GroupDataLoopbackTest, AnObjectNotRequestedFromThatNeighbourIsDropped)
{
    Pair pair;
    ASSERT_TRUE(pair.ready());
    pair.net.members[1].group->setWant(0, 9, true);
    pair.net.loop.runFor(500);
    pair.send(message(Neighbor::kObject, {5}, Bytes{1, 2, 3}));
    pair.send(message(Neighbor::kDenied, {5}));
    EXPECT_TRUE(pair.net.members[1].events->received.empty());
    EXPECT_TRUE(pair.net.members[1].events->failed.empty());
    EXPECT_TRUE(pair.net.members[1].group->replication().want().containsIndex(5));
}

TEST_F(GroupDataLoopbackTest, HaveMessagesSetThePeersHaveSet)
{
    struct Case {
        const char* name;
        Bytes wire;
        std::vector<uint64_t> held;
        std::vector<uint64_t> notHeld;
    };
    const Case cases[] = {
        {"a single index", message(Neighbor::kHaveAdd, {40}), {40}, {39, 41}},
        {"5 to 7 and 9", message(Neighbor::kHaveAdd, {5, 2, 0, 0}), {5, 6, 7, 9, 40}, {4, 8, 10}},
        {"removing them again", message(Neighbor::kHaveRemove, {5, 2, 0, 0}), {40}, {5, 6, 7, 9}},
        {"nothing readable", message(Neighbor::kHaveAdd, {}, Bytes{0x80}), {40}, {0}},
    };
    Pair pair;
    ASSERT_TRUE(pair.ready());
    for (const Case& c : cases) {
        pair.send(c.wire);
        for (uint64_t index : c.held)
            EXPECT_TRUE(pair.toFirst->haveSet().containsIndex(index)) << c.name << " " << index;
        for (uint64_t index : c.notHeld)
            EXPECT_FALSE(pair.toFirst->haveSet().containsIndex(index)) << c.name << " " << index;
    }
}

} // namespace
} // namespace RTMFP::test
