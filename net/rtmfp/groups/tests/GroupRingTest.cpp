#include "net/rtmfp/groups/GroupRing.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using RTMFP::GroupRing;
using RTMFP::HeardMember;
using RTMFPUtil::UINT256;
using HeardMemberTest = vello::test::ProcessHeapTest;

// The address f * 2^256 for a fraction with a short binary expansion.
UINT256 at(double fraction)
{
    UINT256 value;
    value.fromDouble(fraction);
    return value;
}

struct Member : RTMFP::IRingMember {
    Member(const UINT256& address, bool nearest)
        : address(address)
        , nearest(nearest)
    {
    }
    const UINT256& ringAddress() const override { return address; }
    bool inNearestMode() const override { return nearest; }
    UINT256 address;
    bool nearest;
};

struct Ring {
    explicit Ring(double local)
        : ring(at(local))
    {
    }
    Member* add(double fraction, bool nearest = true)
    {
        members.push_back(std::make_unique<Member>(at(fraction), nearest));
        ring.insert(members.back().get());
        return members.back().get();
    }
    std::vector<double> order() const
    {
        std::vector<double> fractions;
        for (size_t i = 0; i < ring.count(); ++i)
            fractions.push_back(ring.at(i)->ringAddress().toDouble());
        return fractions;
    }
    GroupRing ring;
    std::vector<std::unique_ptr<Member>> members;
};

TEST(GroupRing, RunsClockwiseFromTheLocalAddress)
{
    Ring r(0.5);
    for (double fraction : {0.25, 0.75, 0.5625, 0.125, 0.9375, 0.4375})
        r.add(fraction);
    EXPECT_EQ(r.order(), (std::vector<double>{0.5625, 0.75, 0.9375, 0.125, 0.25, 0.4375}));
    ASSERT_TRUE(r.ring.remove(r.members[1].get()));
    EXPECT_FALSE(r.ring.remove(r.members[1].get()));
    EXPECT_EQ(r.order(), (std::vector<double>{0.5625, 0.9375, 0.125, 0.25, 0.4375}));
}

TEST(GroupRing, ANewcomerAtAnAddressOnTheRingGoesBeforeIt)
{
    Ring r(0);
    Member* first = r.add(0.25);
    Member* second = r.add(0.25);
    EXPECT_EQ(r.ring.first(), second);
    EXPECT_EQ(r.ring.last(), first);
}

struct CoverageCase {
    const char* name;
    bool nearestMode;
    std::vector<std::pair<double, bool>> neighbours; // fraction, nearest mode
    double from;
    double to;
};

TEST(GroupRing, Coverage)
{
    const std::vector<CoverageCase> cases = {
        {"exact mode is the local address", false, {{0.75, true}}, 0.5, 0.5},
        {"both nearest-mode neighbours", true, {{0.75, true}, {0.25, true}}, 0.375, 0.625},
        {"one nearest-mode neighbour is both bounds", true, {{0.75, true}}, 0.125, 0.625},
        {"exact-mode neighbours are passed over", true, {{0.625, false}, {0.75, true}, {0.375, false}, {0.25, true}},
         0.375, 0.625},
    };
    for (const CoverageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ring r(0.5);
        for (auto [fraction, nearest] : c.neighbours)
            r.add(fraction, nearest);
        UINT256 from;
        UINT256 to;
        r.ring.computeCoverage(c.nearestMode, from, to);
        EXPECT_DOUBLE_EQ(from.toDouble(), c.from);
        EXPECT_DOUBLE_EQ(to.toDouble(), c.to);
    }
}

TEST(GroupRing, CoverageOfALoneMemberIsTheWholeRing)
{
    for (bool withExactNeighbour : {false, true}) {
        Ring r(0.25);
        if (withExactNeighbour)
            r.add(0.5, false);
        UINT256 from;
        UINT256 to;
        r.ring.computeCoverage(true, from, to);
        EXPECT_TRUE(UINT256::isEqual(from, at(0.75)));
        UINT256 expectedTo;
        UINT256::subtract(at(0.75), UINT256::one(), expectedTo);
        EXPECT_TRUE(UINT256::isEqual(to, expectedTo));
        // Every address lies on the arc.
        for (double probe : {0.0, 0.25, 0.5, 0.7499, 0.75, 0.9})
            EXPECT_TRUE(UINT256::ringBetween(from, to, at(probe)));
    }
}

struct EstimateCase {
    const char* name;
    std::vector<double> neighbours;
    double estimate;
};

TEST(GroupRing, EstimatedMemberCount)
{
    const std::vector<EstimateCase> cases = {
        {"none", {}, 1},
        {"three", {0.1, 0.2, 0.3}, 4},
        // Local 0: second successor 0.25, second predecessor 0.75: g = 0.5.
        {"four", {0.125, 0.25, 0.75, 0.875}, 4 / 0.5 + 1},
        {"four across zero", {0.0625, 0.125, 0.9375, 0.96875}, 4 / (0.125 + 0.0625) + 1},
        {"five", {0.125, 0.25, 0.5, 0.75, 0.875}, 4 / 0.5 + 1},
    };
    for (const EstimateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ring r(0);
        for (double fraction : c.neighbours)
            r.add(fraction);
        EXPECT_DOUBLE_EQ(r.ring.estimatedMemberCount(), c.estimate);
    }
}

struct NearestCase {
    const char* name;
    bool selfNearest;
    double target;
    double lo;
    double hi;
    bool found;
    int chosen; // index into the neighbours, -1 for this endpoint
};

TEST(GroupRing, FindNearest)
{
    // Local 0.5; neighbours 0.25 (nearest), 0.625 (exact), 0.75 (nearest), 0.875 (nearest).
    const std::vector<std::pair<double, bool>> neighbours = {{0.25, true}, {0.625, false}, {0.75, true}, {0.875, true}};
    const double all = 1.0;
    const std::vector<NearestCase> cases = {
        {"self nearest", true, 0.55, 0, all, true, -1},
        {"nearest-mode neighbour", true, 0.7, 0, all, true, 2},
        {"exact neighbour at its own address", true, 0.625, 0, all, true, 1},
        {"exact neighbour passed over elsewhere", true, 0.6, 0, all, true, -1},
        {"wraps round the ring", true, 0.03125, 0, all, true, 3},
        {"beyond the wrap", true, 0.1, 0, all, true, 0},
        {"tie keeps ring order", true, 0.0625, 0, all, true, 3},
        {"self exact, target elsewhere", false, 0.55, 0, all, true, 2},
        {"self exact, own address", false, 0.5, 0, all, true, -1},
        {"arc excludes self", true, 0.55, 0.6, 0.9, true, 2},
        {"arc excludes everybody", true, 0.55, 0.3, 0.4, false, -1},
        {"target outside the arc, neighbours inside", true, 0.2, 0.7, 0.8, true, 2},
        {"tie keeps self", true, 0.625 - 0.0625, 0, all, true, -1},
    };
    for (const NearestCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ring r(0.5);
        for (auto [fraction, nearest] : neighbours)
            r.add(fraction, nearest);
        RTMFP::IRingMember* chosen = r.members[0].get();
        const UINT256 hi = c.hi >= 1 ? UINT256::maximum() : at(c.hi);
        ASSERT_EQ(r.ring.findNearest(at(c.target), at(c.lo), hi, c.selfNearest, &chosen), c.found);
        EXPECT_EQ(chosen, c.chosen < 0 ? nullptr : r.members[size_t(c.chosen)].get());
    }
}

struct Neighbour : RTMFP::ISelectionNeighbor {
    bool isEstablished() const override { return established; }
    uint32_t smoothedRttMs() const override { return rtt; }
    bool reportedOverfull() const override { return overfull; }
    bool established = true;
    uint32_t rtt = 0;
    bool overfull = false;
};

// Every draw the same: 0 takes every random chance, the maximum none.
struct FixedRandom : RTMFP::IGroupRandom {
    explicit FixedRandom(uint32_t value)
        : value(value)
    {
    }
    uint32_t nextRandom() override
    {
        ++draws;
        return value;
    }
    uint32_t randomMaximum() const override { return 1000; }
    uint32_t value;
    int draws = 0;
};

// Members at i / count of the ring, all heard at second 1000.
struct Members {
    explicit Members(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string id = "member-" + std::to_string(i);
            RTMFPUtil::Data peerId(id.data(), uint32_t(id.size()));
            records.push_back(std::make_unique<HeardMember>(&peerId, at(double(i) / count), 1000));
            records.back()->markHeard(1000);
            order.push_back(records.back().get());
        }
    }
    std::vector<int> indices(const std::vector<HeardMember*>& set) const
    {
        std::vector<int> result;
        for (size_t i = 0; i < records.size(); ++i)
            if (std::find(set.begin(), set.end(), records[i].get()) != set.end())
                result.push_back(int(i));
        return result;
    }
    std::vector<std::unique_ptr<HeardMember>> records;
    std::vector<HeardMember*> order;
    std::vector<std::unique_ptr<Neighbour>> neighbours;
    void establish(int index, uint32_t rtt, bool overfull = false)
    {
        neighbours.push_back(std::make_unique<Neighbour>());
        neighbours.back()->rtt = rtt;
        neighbours.back()->overfull = overfull;
        records[size_t(index)]->noteEstablished(1000, neighbours.back().get());
    }
};

RTMFP::NeighborSelection selectionAt(double local, RTMFP::IGroupRandom* random, int selectionCount = 6)
{
    RTMFP::NeighborSelection selection;
    selection.localAddress = at(local);
    selection.nowSecs = 1000;
    selection.selectionCount = selectionCount;
    selection.random = random;
    return selection;
}

using NeighborSelectionTest = vello::test::ProcessHeapTest;

TEST_F(NeighborSelectionTest, NothingHeardSelectsNothing)
{
    FixedRandom random(0);
    std::vector<HeardMember*> out;
    EXPECT_TRUE(RTMFP::selectNeighbors({}, at(0.3), false, selectionAt(0.3, &random), &out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(RTMFP::selectNeighbors({}, at(0.3), true, selectionAt(0.3, &random), &out));
    EXPECT_TRUE(out.empty());
}

TEST_F(NeighborSelectionTest, SuccessorsPredecessorsAndFingers)
{
    Members members(32);
    // The member at the target goes last in the group's order, so ties of the finger
    // points go to its neighbour.
    std::rotate(members.order.begin(), members.order.begin() + 1, members.order.end());
    FixedRandom never(1000);
    std::vector<HeardMember*> out;
    ASSERT_TRUE(RTMFP::selectNeighbors(members.order, at(0), false, selectionAt(0.9, &never), &out));
    // Three successors skipping the member at the target, three predecessors, fingers at
    // 1/2, 1/4, 1/8, 1/16, 1/32 and (a tie) 1/64, then the member at the target stops them.
    EXPECT_EQ(members.indices(out), (std::vector<int>{1, 2, 3, 4, 8, 16, 29, 30, 31}));
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));

    // A random pick may still take the member at the target.
    FixedRandom always(0);
    out.clear();
    ASSERT_TRUE(RTMFP::selectNeighbors(members.order, at(0), false, selectionAt(0.9, &always), &out));
    EXPECT_EQ(members.indices(out).front(), 0);
}

TEST_F(NeighborSelectionTest, StaleAndHintedMembersCountOnlyForSelf)
{
    Members members(32);
    members.records[1]->setFlag(HeardMember::HintOnly, true);
    RTMFPUtil::Data peerId("old", 3);
    HeardMember old(&peerId, at(2.0 / 32), 600); // heard 400 s ago
    members.order.push_back(&old);
    FixedRandom never(1000);
    std::vector<HeardMember*> out;
    ASSERT_TRUE(RTMFP::selectNeighbors(members.order, at(0.5 / 32), false, selectionAt(0.9, &never), &out));
    EXPECT_EQ(std::count(out.begin(), out.end(), &old), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), members.records[1].get()), 0);
    out.clear();
    ASSERT_TRUE(RTMFP::selectNeighbors(members.order, at(0.5 / 32), false,
                                       selectionAt(0.5 / 32, &never), &out));
    EXPECT_EQ(std::count(out.begin(), out.end(), &old), 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), members.records[1].get()), 1);
}

TEST_F(NeighborSelectionTest, BackoffAndEstablishedOnly)
{
    Members members(32);
    members.records[1]->noteFailure(990); // waiting until 1118
    members.establish(20, 10);
    FixedRandom never(1000);
    std::vector<HeardMember*> out;
    ASSERT_TRUE(RTMFP::selectNeighbors(members.order, at(0.5 / 32), false, selectionAt(0.9, &never), &out));
    EXPECT_EQ(std::count(out.begin(), out.end(), members.records[1].get()), 0);
    out.clear();
    ASSERT_TRUE(RTMFP::selectNeighbors(members.order, at(0.5 / 32), true, selectionAt(0.9, &never), &out));
    EXPECT_EQ(members.indices(out), (std::vector<int>{20}));
}

TEST_F(NeighborSelectionTest, LatencyPicks)
{
    const double self = 0.5 / 40;
    FixedRandom never(1000);
    Members plain(40);
    std::vector<HeardMember*> base;
    ASSERT_TRUE(RTMFP::selectNeighbors(plain.order, at(self), false, selectionAt(self, &never, 2), &base));
    const std::vector<int> ringPicks = plain.indices(base);

    // Members not among the ring picks, as established neighbours with round trips.
    std::vector<int> spare;
    for (int i = 0; i < 40; ++i)
        if (std::find(ringPicks.begin(), ringPicks.end(), i) == ringPicks.end())
            spare.push_back(i);
    ASSERT_GE(spare.size(), 5u);
    struct LatencyCase {
        const char* name;
        int selectionCount;
        std::vector<std::pair<uint32_t, bool>> neighbours; // rtt, overfull, on spare[0], spare[1] ...
        std::vector<int> picked;                           // indices into spare
    };
    const std::vector<LatencyCase> cases = {
        {"the quickest", 2, {{30, false}, {10, false}, {20, false}}, {1, 2}},
        // spare[1] lies farther from the target than spare[0].
        {"a tie goes to the farther", 1, {{10, false}, {10, false}}, {1}},
        {"overfull passed over", 2, {{5, true}, {10, false}, {20, false}}, {1, 2}},
        {"unknown round trips first", 1, {{10, false}, {0, false}}, {1}},
    };
    for (const LatencyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Members members(40);
        for (size_t i = 0; i < c.neighbours.size(); ++i)
            members.establish(spare[i], c.neighbours[i].first, c.neighbours[i].second);
        std::vector<HeardMember*> out;
        ASSERT_TRUE(RTMFP::selectNeighbors(members.order, at(self), false,
                                           selectionAt(self, &never, c.selectionCount), &out));
        std::vector<int> expected = ringPicks;
        for (int pick : c.picked)
            expected.push_back(spare[size_t(pick)]);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(members.indices(out), expected);
    }
}

TEST_F(NeighborSelectionTest, HeardAgeing)
{
    Members members(30);
    for (int i = 0; i < 30; ++i)
        members.records[size_t(i)]->markHeard(1000 + i);
    members.records[0]->setFlag(HeardMember::Explicit, true);
    members.establish(29, 10);
    // Cutoff: 1020 - ceil(4500 / 1000) = 1015, so members 0 to 14 are over age; 0 is explicit.
    FixedRandom never(1000);
    std::vector<HeardMember*> aged = RTMFP::membersToAge(members.order, 1020, 4500, 1, &never);
    std::vector<int> expected;
    for (int i = 1; i < 15; ++i)
        expected.push_back(i);
    EXPECT_EQ(members.indices(aged), expected);
    // With every draw winning, newer members go too while fewer than 29 / 8 = 3 went.
    FixedRandom always(0);
    aged = RTMFP::membersToAge(members.order, 1020, 60000, 1, &always);
    EXPECT_EQ(members.indices(aged), (std::vector<int>{1, 2, 3}));
    // Few members relative to the neighbour relationships: only the over-age ones.
    aged = RTMFP::membersToAge(members.order, 1020, 60000, 15, &always);
    EXPECT_TRUE(aged.empty());
    EXPECT_GT(always.draws, 0);
}

TEST_F(HeardMemberTest, MarkHeard)
{
    RTMFPUtil::Data peerId("peer", 4);
    HeardMember heard(&peerId, at(0.5), 100);
    heard.setFlag(HeardMember::HintOnly, true);
    EXPECT_TRUE(heard.markHeard(50)); // the first record always counts
    EXPECT_EQ(heard.lastHeardSecs(), 50);
    EXPECT_EQ(heard.flags(), HeardMember::Heard);
    EXPECT_FALSE(heard.markHeard(50));
    EXPECT_FALSE(heard.markHeard(49));
    EXPECT_TRUE(heard.markHeard(51));
    EXPECT_TRUE(heard.peerId().isEqual("peer", 4));
}

TEST_F(HeardMemberTest, BackoffDoublesToItsCapAndResetsOnEstablishment)
{
    RTMFPUtil::Data peerId("peer", 4);
    HeardMember heard(&peerId, at(0.5), 0);
    EXPECT_TRUE(heard.canAttemptConnect(0));
    int32_t now = 1000;
    for (int32_t wait : {128, 256, 512, 900, 900}) {
        SCOPED_TRACE(wait);
        heard.noteFailure(now);
        EXPECT_EQ(heard.backoffSecs(), wait);
        EXPECT_FALSE(heard.canAttemptConnect(now + wait - 1));
        EXPECT_TRUE(heard.canAttemptConnect(now + wait));
        now += wait;
    }
    Neighbour neighbour;
    heard.noteEstablished(now, &neighbour);
    EXPECT_TRUE(heard.hasNeighbor());
    EXPECT_EQ(heard.backoffSecs(), 64);
    EXPECT_TRUE(heard.canAttemptConnect(now)); // connected members always may
    heard.noteNeighborGone(nullptr); // another neighbour's end leaves it
    EXPECT_TRUE(heard.hasNeighbor());
    heard.noteNeighborGone(&neighbour);
    heard.noteFailure(now);
    EXPECT_EQ(heard.backoffSecs(), 128);
    EXPECT_FALSE(heard.canAttemptConnect(now + 127));
}

} // namespace

namespace {

TEST(GroupMaintenance, Timing)
{
    struct DelayCase {
        int32_t last;
        int32_t now;
        double fraction;
        int32_t delay;
    };
    for (const DelayCase& c : {DelayCase{0, 15000, 0, 0}, DelayCase{10000, 15000, 0, 10000},
                               DelayCase{10000, 15000, 0.5, 17500}, DelayCase{0, 60000, 0.999, 14985},
                               DelayCase{20000, 15000, 1, 30000}}) {
        SCOPED_TRACE(c.now - c.last);
        EXPECT_EQ(RTMFP::maintenanceDelayMs(c.last, c.now, c.fraction), c.delay);
    }
}

TEST(GroupMaintenance, MemberListPushAndPrune)
{
    struct PushCase {
        size_t count;
        double fraction;
        int32_t index;
    };
    for (const PushCase& c : {PushCase{0, 0, -1}, PushCase{0, 0.5, -1}, PushCase{4, 0, 0}, PushCase{4, 0.49, 1},
                              PushCase{4, 0.99, 3}, PushCase{4, 1, -1}}) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(RTMFP::memberListPushIndex(c.count, c.fraction), c.index);
    }
    struct PruneCase {
        size_t entries;
        size_t wanted;
        bool overfull;
        double chance;
    };
    for (const PruneCase& c : {PruneCase{0, 0, false, 0}, PruneCase{1, 0, true, 0.1}, PruneCase{25, 10, false, 0},
                               PruneCase{26, 10, true, 0}, PruneCase{30, 10, true, 0}, PruneCase{31, 10, true, 0.1}}) {
        SCOPED_TRACE(c.entries);
        const RTMFP::PrunePlan plan = RTMFP::prunePlan(c.entries, c.wanted);
        EXPECT_EQ(plan.overfull, c.overfull);
        EXPECT_EQ(plan.closeChance, c.chance);
    }
}

} // namespace

namespace {

// Members that know only what the selection would keep for them (ring neighbours and
// fingers, no random extras) route greedily: each hop goes to the nearest known member,
// so a message ends at the member nearest its target among all.
TEST_F(NeighborSelectionTest, GreedyRoutingOverSelectedNeighboursReachesTheNearest)
{
    for (int count : {8, 16, 32}) {
        SCOPED_TRACE(count);
        std::mt19937 random(static_cast<uint32_t>(count));
        std::vector<std::unique_ptr<HeardMember>> members;
        std::vector<HeardMember*> all;
        for (int i = 0; i < count; ++i) {
            uint32_t words[8];
            for (uint32_t& word : words)
                word = uint32_t(random());
            const std::string id = "m" + std::to_string(i);
            RTMFPUtil::Data peerId(id.data(), uint32_t(id.size()));
            members.push_back(std::make_unique<HeardMember>(&peerId, UINT256(words), 1000));
            all.push_back(members.back().get());
        }
        std::vector<std::unique_ptr<Member>> ringMembers;
        std::vector<std::unique_ptr<GroupRing>> rings;
        std::vector<std::vector<int>> known(static_cast<size_t>(count));
        FixedRandom never(1000);
        for (int i = 0; i < count; ++i) {
            std::vector<HeardMember*> others;
            for (HeardMember* member : all)
                if (member != all[size_t(i)])
                    others.push_back(member);
            RTMFP::NeighborSelection selection;
            selection.localAddress = all[size_t(i)]->address();
            selection.nowSecs = 1000;
            selection.random = &never;
            std::vector<HeardMember*> out;
            ASSERT_TRUE(RTMFP::selectNeighbors(others, selection.localAddress, false, selection, &out));
            rings.push_back(std::make_unique<GroupRing>(selection.localAddress));
            for (HeardMember* member : out) {
                ringMembers.push_back(std::make_unique<Member>(member->address(), true));
                rings.back()->insert(ringMembers.back().get());
                known[size_t(i)].push_back(int(std::find(all.begin(), all.end(), member) - all.begin()));
            }
            EXPECT_LE(out.size(), size_t(6 + 9)) << "ring neighbours and a few fingers";
        }
        for (int trial = 0; trial < 64; ++trial) {
            uint32_t words[8];
            for (uint32_t& word : words)
                word = uint32_t(random());
            const UINT256 target(words);
            int nearest = 0;
            UINT256 best;
            UINT256 distance;
            for (int i = 0; i < count; ++i) {
                UINT256::ringDistance(target, all[size_t(i)]->address(), distance);
                if (i == 0 || UINT256::isLess(distance, best)) {
                    nearest = i;
                    best.setFrom(distance);
                }
            }
            int at = trial % count;
            int hops = 0;
            for (;;) {
                RTMFP::IRingMember* chosen = nullptr;
                ASSERT_TRUE(
                    rings[size_t(at)]->findNearest(target, UINT256::zero(), UINT256::maximum(), true, &chosen));
                if (!chosen)
                    break;
                const std::vector<int>& here = known[size_t(at)];
                const auto next = std::find_if(here.begin(), here.end(), [&](int index) {
                    return UINT256::isEqual(all[size_t(index)]->address(), chosen->ringAddress());
                });
                ASSERT_NE(next, here.end());
                at = *next;
                ASSERT_LT(++hops, count);
            }
            EXPECT_EQ(at, nearest);
        }
    }
}

} // namespace
