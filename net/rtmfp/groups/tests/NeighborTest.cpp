#include "net/rtmfp/groups/tests/GroupHarness.h"

#include "net/rtmfp/groups/GroupFlows.h"
#include "net/rtmfp/groups/MemberList.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>

namespace RTMFP::test {
namespace {

using NeighborTest = vello::test::ProcessHeapTest;

// Two members, each the other's established neighbour. What the second sends the first
// on their main flow passes a spy on its way to the first's controller.
struct PairBench {
    std::unique_ptr<FlowSpy> spy; // outlives the endpoints' flows
    GroupNet net;
    Neighbor* firstToSecond = nullptr;
    Neighbor* secondToFirst = nullptr;

    explicit PairBench(uint64_t seed)
        : net(2, seed)
    {
        EXPECT_TRUE(net.introduce(0, 1));
        net.loop.runFor(10000);
        firstToSecond = net.members[0].group->findNeighbor(net.members[1].peerId.data(),
                                                           uint32_t(net.members[1].peerId.size()));
        secondToFirst = net.members[1].group->findNeighbor(net.members[0].peerId.data(),
                                                           uint32_t(net.members[0].peerId.size()));
        if (!firstToSecond || !secondToFirst || !firstToSecond->mainRecvFlow())
            return;
        spy = std::make_unique<FlowSpy>(net.members[0].node->instance->groupsController());
        firstToSecond->mainRecvFlow()->setApiAdapter(spy.get());
    }
    bool ready() const
    {
        return firstToSecond && secondToFirst && firstToSecond->isEstablished() && secondToFirst->isEstablished();
    }
    Group* second() const { return net.members[1].group; }
    // From the first member to the second on their main flow, which takes it at once on
    // the virtual clock; the second's seconds when it did.
    int32_t send(const Bytes& message)
    {
        const int32_t now = second()->nowSecs();
        EXPECT_TRUE(firstToSecond->mainSendFlow()->write(message.data(), uint32_t(message.size()), nullptr));
        net.loop.runFor(300);
        return now;
    }
    struct ListBack {
        bool askReply;
        bool hasObservedAddress;
    };
    // The member lists the second sent back since the spy was last cleared.
    std::vector<ListBack> listsBack() const
    {
        std::vector<ListBack> lists;
        for (const Bytes& message : spy->messages) {
            if (message.empty() || message[0] != kMemberListType)
                continue;
            MemberListReader reader;
            MemberListHeader header;
            EXPECT_TRUE(reader.readHeader(message.data(), message.size(), 8, &header));
            lists.push_back({header.askReply, header.hasObservedAddress});
        }
        return lists;
    }
};

Bytes header(bool askReply, bool overfull = false)
{
    RTMFPUtil::Data out;
    EXPECT_TRUE(appendMemberListHeader(askReply, overfull, nullptr, nullptr, 0, &out));
    return Bytes(out.bytes(), out.bytes() + out.length());
}

void appendRecord(Bytes* message, const Bytes& identity, uint32_t age, const RTMFPUtil::Sockaddr* address)
{
    RTMFPUtil::Data out;
    const RTMFPUtil::Sockaddr* list[1] = {address};
    EXPECT_TRUE(appendMemberRecord(identity.data(), uint32_t(identity.size()), age, list, address ? 1 : 0, &out));
    message->insert(message->end(), out.bytes(), out.bytes() + out.length());
}

Bytes identity(uint8_t salt)
{
    Bytes bytes(34, salt);
    bytes[0] = 0x21;
    bytes[1] = 0x0f;
    return bytes;
}

TEST_F(NeighborTest, AMemberListAskingForOneGetsExactlyOneBackWithoutAsking)
{
    for (bool ask : {true, false}) {
        PairBench bench(40);
        ASSERT_TRUE(bench.ready());
        bench.spy->messages.clear();
        bench.send(header(ask));
        const auto lists = bench.listsBack();
        ASSERT_EQ(lists.size(), ask ? 1u : 0u) << ask;
        if (ask) {
            EXPECT_FALSE(lists[0].askReply);
            // The first member's address as the second sees it.
            EXPECT_TRUE(lists[0].hasObservedAddress);
        }
    }
}

TEST_F(NeighborTest, MemberRecordsAgeAndAddresses)
{
    PairBench bench(41);
    ASSERT_TRUE(bench.ready());
    Group* second = bench.second();
    const int32_t lifetime = second->heardAgeMs() / 1000;
    RTMFPUtil::Sockaddr address;
    vello::test::RtmfpLoopback::loopbackAddress(address, 4242);
    RTMFPUtil::Sockaddr otherAddress;
    vello::test::RtmfpLoopback::loopbackAddress(otherAddress, 4343);
    const Bytes known = identity(1);
    // First heard of 10 s ago at one address.
    Bytes message = header(false);
    appendRecord(&message, known, 10, &address);
    const int32_t firstSent = bench.send(message);
    Group::Heard* heard = second->findHeard(known.data(), uint32_t(known.size()), false);
    ASSERT_NE(heard, nullptr);
    const int32_t heardAt = heard->lastHeardSecs();
    EXPECT_EQ(heardAt, firstSent - 11);
    ASSERT_EQ(heard->addresses().size(), 1u);

    struct Case {
        const char* name;
        Bytes who;
        uint32_t age;
        bool present;
        // The record's last-heard seconds relative to now (for a present one).
        int32_t heardBefore;
        uint16_t port;
    };
    const std::vector<Case> cases = {
        {"over the lifetime, unknown", identity(2), uint32_t(lifetime) + 1, false, 0, 0},
        {"at the lifetime", identity(3), uint32_t(lifetime), true, lifetime + 1, 4343},
        {"over the lifetime, known: untouched", known, uint32_t(lifetime) + 1, true, -1, 4242},
        {"older than known: addresses kept", known, 100, true, -1, 4242},
        {"newer than known: addresses replaced", known, 2, true, 3, 4343},
    };
    for (const Case& c : cases) {
        Bytes list = header(false);
        appendRecord(&list, c.who, c.age, &otherAddress);
        const int32_t sent = bench.send(list);
        Group::Heard* record = second->findHeard(c.who.data(), uint32_t(c.who.size()), false);
        ASSERT_EQ(record != nullptr, c.present) << c.name;
        if (!record)
            continue;
        if (c.heardBefore >= 0)
            EXPECT_EQ(record->lastHeardSecs(), sent - c.heardBefore) << c.name;
        else
            EXPECT_EQ(record->lastHeardSecs(), heardAt) << c.name;
        ASSERT_EQ(record->addresses().size(), 1u) << c.name;
        EXPECT_EQ(record->addresses()[0].port(), c.port) << c.name;
    }
}

TEST_F(NeighborTest, AHeaderOverrunningItsOptionKeepsOnlyWhatCameBefore)
{
    struct Case {
        const char* name;
        Bytes badOption;
    };
    const std::vector<Case> cases = {
        // Option 10 of 5 bytes: too short for the 7-byte address inside.
        {"an address past its option", {0x06, 0x0a, 0x01, 0x7f, 0x00, 0x00, 0x01}},
        // Option 13 of 3 bytes.
        {"an observed address past its option", {0x04, 0x0d, 0x01, 0x7f, 0x00}},
        // A length past the message.
        {"a length past the message", {0x7f, 0x0a}},
    };
    for (const Case& c : cases) {
        PairBench bench(42);
        ASSERT_TRUE(bench.ready());
        ASSERT_FALSE(bench.secondToFirst->reportedOverfull()) << c.name;
        // Asks for a reply, says it is overfull, then the bad option, then a record.
        Bytes message = {kMemberListType, 0x01, 0x00, 0x01, 0x0f};
        message.insert(message.end(), c.badOption.begin(), c.badOption.end());
        const bool pastEnd = c.badOption[0] == 0x7f;
        if (!pastEnd) {
            message.push_back(0x00);
            appendRecord(&message, identity(9), 1, nullptr);
        }
        bench.spy->messages.clear();
        bench.send(message);
        EXPECT_TRUE(bench.secondToFirst->reportedOverfull()) << c.name;
        EXPECT_TRUE(bench.listsBack().empty()) << c.name;
        EXPECT_EQ(bench.second()->findHeard(identity(9).data(), 34, false), nullptr) << c.name;
        EXPECT_TRUE(bench.secondToFirst->isEstablished()) << c.name;
    }
}

TEST_F(NeighborTest, ProbesAreSentAtMostEveryNinetySeconds)
{
    PairBench bench(43);
    ASSERT_TRUE(bench.ready());
    auto probesSeen = [&] {
        return size_t(std::count_if(bench.spy->messages.begin(), bench.spy->messages.end(),
                                    [](const Bytes& m) { return m == Bytes{Neighbor::kProbe}; }));
    };
    Instance* second = bench.net.members[1].node->instance;
    const uint32_t made = bench.secondToFirst->lastProbeSecs();
    bench.spy->messages.clear();
    struct Step {
        uint32_t at;
        size_t probes;
    };
    for (const Step& step : std::vector<Step>{{made + 89, 0}, {made + 90, 1}, {made + 91, 1}, {made + 180, 2}}) {
        second->setSeconds(step.at);
        bench.secondToFirst->sendProbe();
        bench.net.loop.runFor(50);
        EXPECT_EQ(probesSeen(), step.probes) << step.at - made;
    }
    // A wanted neighbour survives a probe at any age.
    EXPECT_TRUE(bench.secondToFirst->isEstablished());
    EXPECT_FALSE(bench.firstToSecond->isClosed());
}

TEST_F(NeighborTest, AProbeClosesAnUnwantedNeighbourFromFortyFiveSeconds)
{
    GroupNet net(32, 44);
    for (size_t k = 0; k < net.members.size(); ++k)
        ASSERT_TRUE(net.introduce(k, (k + 1) % net.members.size()));
    net.loop.runFor(600000);
    // Members with an established neighbour they do not want. The answer to a probe draws
    // its own selection, whose random extras may take such a neighbour back, so a few are
    // probed: none closes at 44 s, and the unwanted ones close at 45 s.
    size_t probed = 0;
    size_t closed = 0;
    for (size_t k = 0; k < net.members.size() && probed < 6; ++k) {
        Group* group = net.members[k].group;
        std::vector<HeardMember*> wanted;
        ASSERT_TRUE(group->selectNeighbors(group->ringAddress(), true, &wanted));
        Neighbor* unwanted = nullptr;
        for (size_t at = 0; at < group->neighborCount() && !unwanted; ++at) {
            Neighbor* neighbor = group->ringAt(at);
            Group::Heard* heard = group->findHeard(neighbor->peerId().bytes(), neighbor->peerId().length(), false);
            if (!std::binary_search(wanted.begin(), wanted.end(), static_cast<HeardMember*>(heard)))
                unwanted = neighbor;
        }
        if (!unwanted)
            continue;
        ++probed;
        const size_t other = net.indexOfAddress(unwanted->ringAddress());
        Neighbor* back = net.members[other].group->findNeighbor(net.members[k].peerId.data(),
                                                                uint32_t(net.members[k].peerId.size()));
        ASSERT_NE(back, nullptr);
        Instance* instance = net.members[k].node->instance;
        const uint32_t established = unwanted->establishedSecs();
        const uint32_t before = instance->seconds();
        const Bytes probe = {Neighbor::kProbe};
        unwanted->retain();
        instance->setSeconds(established + 44);
        ASSERT_TRUE(back->mainSendFlow()->write(probe.data(), 1, nullptr));
        net.loop.runFor(20);
        ASSERT_EQ(instance->seconds(), established + 44);
        EXPECT_FALSE(unwanted->isClosed()) << k;
        instance->setSeconds(established + 45);
        ASSERT_TRUE(back->mainSendFlow()->write(probe.data(), 1, nullptr));
        net.loop.runFor(20);
        ASSERT_EQ(instance->seconds(), established + 45);
        if (unwanted->isClosed()) {
            ++closed;
            EXPECT_EQ(group->findNeighbor(unwanted->peerId().bytes(), unwanted->peerId().length()), nullptr) << k;
        }
        unwanted->release();
        instance->setSeconds(before);
    }
    EXPECT_GE(probed, 3u);
    EXPECT_GE(closed, 1u);
}

TEST_F(NeighborTest, APeerThatNeverAnswersIsDroppedAfter120SecondsWithGrowingBackoff)
{
    GroupNet net(1, 45);
    // An endpoint that takes the neighbour flow as plain data and never answers it.
    GroupMember& silent = net.add(46, nullptr, nullptr, new FlowRecorder(), new DataMetadataAdapter());
    Group* group = net.members[0].group;
    group->setHeardAge(36000000);
    ASSERT_TRUE(net.introduce(0, 1));
    const Bytes& peer = silent.peerId;
    net.loop.runFor(119000);
    EXPECT_EQ(group->neighborEntries(), 1u);
    net.loop.runFor(2000);
    EXPECT_EQ(group->neighborEntries(), 0u);
    Group::Heard* heard = group->findHeard(peer.data(), uint32_t(peer.size()), false);
    ASSERT_NE(heard, nullptr);
    std::vector<int32_t> backoffs = {heard->backoffSecs()};
    int32_t lastFailure = heard->lastFailureSecs();
    EXPECT_GT(lastFailure, 0);
    // Each later attempt waits out the backoff, then fails the same way.
    for (int step = 0; step < 1400 && backoffs.size() < 6; ++step) {
        net.loop.runFor(5000);
        if (heard->lastFailureSecs() != lastFailure) {
            EXPECT_GE(heard->lastFailureSecs() - lastFailure, backoffs.back() + 120);
            lastFailure = heard->lastFailureSecs();
            backoffs.push_back(heard->backoffSecs());
        }
    }
    EXPECT_EQ(backoffs, (std::vector<int32_t>{128, 256, 512, 900, 900, 900}));
}

TEST_F(NeighborTest, RefusedAttemptsBackOffToTheCapAndAnEstablishmentStartsOver)
{
    GroupNet net(1, 47);
    // A peer in another group: its controller refuses the hello for this one.
    GroupMember& peer = net.add(48, "elsewhere", nullptr);
    Group* group = net.members[0].group;
    group->setHeardAge(36000000);
    // Past the endpoint's first second, whose failure stamp 0 would read as none.
    net.loop.runFor(2000);
    ASSERT_TRUE(net.introduce(0, 1));
    Group::Heard* heard = nullptr;
    std::vector<int32_t> backoffs;
    int32_t lastFailure = 0;
    auto watch = [&](uint32_t ms) {
        net.loop.runFor(ms);
        heard = group->findHeard(peer.peerId.data(), uint32_t(peer.peerId.size()), false);
        if (heard && heard->lastFailureSecs() != lastFailure) {
            lastFailure = heard->lastFailureSecs();
            backoffs.push_back(heard->backoffSecs());
        }
    };
    for (int step = 0; step < 2000 && backoffs.size() < 5; ++step)
        watch(2000);
    EXPECT_EQ(backoffs, (std::vector<int32_t>{128, 256, 512, 900, 900}));
    EXPECT_EQ(group->neighborCount(), 0u);
    // The peer joins: the next attempt, after the backoff, establishes and starts over.
    GroupEvents joined;
    Group* late = peer.node->instance->joinGroup("ring", nullptr, &joined, nullptr);
    ASSERT_NE(late, nullptr);
    for (int step = 0; step < 600 && group->neighborCount() == 0; ++step)
        watch(2000);
    ASSERT_EQ(group->neighborCount(), 1u);
    ASSERT_NE(heard, nullptr);
    EXPECT_EQ(heard->backoffSecs(), 64);
    // It leaves again: the next refused attempt waits 128 s once more.
    late->close();
    backoffs.clear();
    for (int step = 0; step < 600 && backoffs.empty(); ++step)
        watch(2000);
    EXPECT_EQ(backoffs, (std::vector<int32_t>{128}));
    EXPECT_EQ(group->neighborCount(), 0u);
    net.loop.runFor(1000);
}

} // namespace
} // namespace RTMFP::test
