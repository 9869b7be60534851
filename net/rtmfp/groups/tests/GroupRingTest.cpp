#include "net/rtmfp/groups/GroupRing.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <memory>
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
    heard.noteEstablished(now);
    EXPECT_TRUE(heard.hasNeighbor());
    EXPECT_EQ(heard.backoffSecs(), 64);
    EXPECT_TRUE(heard.canAttemptConnect(now)); // connected members always may
    heard.noteNeighborGone();
    heard.noteFailure(now);
    EXPECT_EQ(heard.backoffSecs(), 128);
    EXPECT_FALSE(heard.canAttemptConnect(now + 127));
}

} // namespace
