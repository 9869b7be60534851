#include "net/rtmfp/groups/Replication.h"

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/VLU.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace RTMFP;
using RTMFPUtil::Data;
using RTMFPUtil::IndexSet;
using RTMFPUtil::Object;
using Bytes = std::vector<uint8_t>;
using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
using ReplicationTest = vello::test::ProcessHeapTest;

Bytes vlus(std::initializer_list<uint64_t> values)
{
    Data data;
    for (uint64_t value : values)
        EXPECT_TRUE(RTMFPUtil::appendVLU(value, &data));
    return Bytes(data.bytes(), data.bytes() + data.length());
}

Bytes bytesOf(const Data& data)
{
    return data.length() ? Bytes(data.bytes(), data.bytes() + data.length()) : Bytes();
}

Ranges read(const Bytes& wire)
{
    Ranges ranges;
    readIndexRanges(wire.data(), uint32_t(wire.size()), [&](uint64_t first, uint64_t last) {
        ranges.emplace_back(first, last);
    });
    return ranges;
}

Ranges rangesOf(const IndexSet& set)
{
    Ranges ranges;
    set.forEachRange(
        [](uint64_t start, uint64_t end, void* user) {
            static_cast<Ranges*>(user)->emplace_back(start, end);
            return true;
        },
        &ranges);
    return ranges;
}

TEST_F(ReplicationTest, IndexRangesReadAsTheirEncodingSays)
{
    struct Case {
        const char* name;
        Bytes wire;
        Ranges ranges;
    };
    Bytes truncated = vlus({5, 2});
    truncated.push_back(0x80);
    Bytes wrapping = vlus({UINT64_MAX - 1, 0, 0, 0});
    const Case cases[] = {
        {"a single index", vlus({300}), {{300, 300}}},
        {"5 to 7 and 9", vlus({5, 2, 0, 0}), {{5, 7}, {9, 9}}},
        {"3 and 5 to 7", vlus({3, 0, 0, 2}), {{3, 3}, {5, 7}}},
        {"a trailing gap without its span", vlus({5, 2, 4}), {{5, 7}}},
        {"a cut VLU stops the reader", truncated, {{5, 7}}},
        {"nothing readable", Bytes{0x81}, {}},
        {"empty", Bytes{}, {}},
        {"a range past the top is not read", vlus({UINT64_MAX, 1}), {}},
        {"the next range would pass the top", wrapping, {{UINT64_MAX - 1, UINT64_MAX - 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.wire), c.ranges) << c.name;
}

TEST_F(ReplicationTest, IndexRangesAreWrittenAsTheyAreRead)
{
    IndexSet set;
    set.addIndex(3);
    set.addRange(5, 7);
    Data whole;
    ASSERT_TRUE(appendIndexRanges(set, &whole));
    EXPECT_EQ(bytesOf(whole), vlus({3, 0, 0, 2}));
    EXPECT_EQ(read(bytesOf(whole)), rangesOf(set));

    struct Case {
        uint64_t first, last;
        Bytes wire;
    };
    const Case cases[] = {{4, 4, vlus({4})}, {4, 6, vlus({4, 2})}, {0, UINT64_MAX, vlus({0, UINT64_MAX})}};
    for (const Case& c : cases) {
        Data one;
        ASSERT_TRUE(appendIndexRange(c.first, c.last, &one));
        EXPECT_EQ(bytesOf(one), c.wire) << c.first << " to " << c.last;
        EXPECT_EQ(read(c.wire), (Ranges{{c.first, c.last}})) << c.first << " to " << c.last;
    }
    Data empty;
    ASSERT_TRUE(appendIndexRanges(IndexSet(), &empty));
    EXPECT_EQ(empty.length(), 0u);
}

TEST_F(ReplicationTest, HaveAndWantExcludeEachOther)
{
    ReplicationSets sets;
    sets.setHave(0, 9, true);
    sets.setWant(5, 14, true);
    EXPECT_EQ(rangesOf(sets.have()), (Ranges{{0, 4}}));
    EXPECT_EQ(rangesOf(sets.want()), (Ranges{{5, 14}}));
    sets.setHave(12, 20, true);
    EXPECT_EQ(rangesOf(sets.have()), (Ranges{{0, 4}, {12, 20}}));
    EXPECT_EQ(rangesOf(sets.want()), (Ranges{{5, 11}}));
    sets.setWant(6, 6, false);
    sets.setHave(0, 0, false);
    EXPECT_EQ(rangesOf(sets.want()), (Ranges{{5, 5}, {7, 11}}));
    EXPECT_EQ(rangesOf(sets.have()), (Ranges{{1, 4}, {12, 20}}));
    sets.setWant(9, 3, true);
    EXPECT_EQ(rangesOf(sets.want()), (Ranges{{5, 5}, {7, 11}}));
}

TEST_F(ReplicationTest, CandidatesAreWantedNotFetchingAndHeldThere)
{
    ReplicationSets sets;
    sets.setWant(0, 99, true);
    sets.fetching().addRange(10, 19);
    IndexSet peer;
    peer.addRange(5, 24);
    peer.addRange(150, 160);
    IndexSet candidates;
    sets.candidates(peer, &candidates);
    EXPECT_EQ(rangesOf(candidates), (Ranges{{5, 9}, {20, 24}}));
}

TEST_F(ReplicationTest, StrategiesChooseLowestHighestOrRarest)
{
    IndexSet candidates;
    candidates.addRange(10, 19);
    candidates.addRange(30, 39);
    IndexSet one, two, three;
    one.addRange(0, 50);
    two.addRange(10, 35);
    three.addRange(12, 19);
    struct Case {
        const char* name;
        int strategy;
        std::vector<const IndexSet*> holders;
        uint64_t chosen;
    };
    // Counts with all three: 10-11 twice, 12-19 three times, 30-35 twice, 36-39 once.
    const Case cases[] = {
        {"lowest", ReplicationSets::kLowestFirst, {&one, &two, &three}, 10},
        {"unknown strategies take the lowest", 7, {&one, &two, &three}, 10},
        {"highest", ReplicationSets::kHighestFirst, {&one, &two, &three}, 39},
        {"rarest", ReplicationSets::kRarestFirst, {&one, &two, &three}, 36},
        {"rarest, the lowest on a tie", ReplicationSets::kRarestFirst, {&one}, 10},
        {"rarest of two holders", ReplicationSets::kRarestFirst, {&one, &two}, 36},
        {"rarest without counts takes the lowest", ReplicationSets::kRarestFirst, {}, 10},
    };
    for (const Case& c : cases) {
        ReplicationSets sets;
        sets.setStrategy(c.strategy);
        sets.resetRarity(1);
        for (const IndexSet* holder : c.holders)
            sets.countHolder(*holder);
        uint64_t index = 0;
        ASSERT_TRUE(sets.choose(candidates, &index)) << c.name;
        EXPECT_EQ(index, c.chosen) << c.name;
    }
    ReplicationSets sets;
    uint64_t index = 0;
    EXPECT_FALSE(sets.choose(IndexSet(), &index));
}

TEST_F(ReplicationTest, RarityIsRebuiltOnlyForRarestFirstAndAtMostEveryTenSeconds)
{
    ReplicationSets sets;
    EXPECT_FALSE(sets.rarityDue(5000)) << "strategy 0";
    sets.setStrategy(ReplicationSets::kRarestFirst);
    EXPECT_TRUE(sets.rarityDue(5000)) << "never built";
    sets.resetRarity(5000);
    struct Case {
        uint32_t nowMs;
        bool due;
    };
    const Case cases[] = {{5000, false}, {14999, false}, {15000, true}, {40000, true}};
    for (const Case& c : cases)
        EXPECT_EQ(sets.rarityDue(c.nowMs), c.due) << c.nowMs;
}

TEST_F(ReplicationTest, RequestIdsAreSlotsReusedOnceAnswered)
{
    auto* peer = new Object();
    ReplicationSets sets;
    std::vector<SwarmRequest*> made;
    for (uint64_t index : {7u, 8u, 9u}) {
        auto* request = new SwarmRequest(peer, index);
        uint32_t id = 99;
        ASSERT_TRUE(sets.addRequest(request, &id));
        EXPECT_EQ(id, uint32_t(made.size()));
        made.push_back(request);
    }
    SwarmRequest* taken = sets.takeRequest(1);
    ASSERT_EQ(taken, made[1]);
    EXPECT_EQ(taken->index(), 8u);
    taken->release();
    EXPECT_EQ(sets.takeRequest(1), nullptr) << "answered twice";
    EXPECT_EQ(sets.takeRequest(12), nullptr) << "never given";
    auto* newer = new SwarmRequest(peer, 10);
    uint32_t id = 99;
    ASSERT_TRUE(sets.addRequest(newer, &id));
    EXPECT_EQ(id, 1u) << "the freed slot";
    EXPECT_EQ(sets.pendingRequests(), 3u);
    EXPECT_EQ(newer->answered(), 0);
    newer->markAnswered();
    EXPECT_EQ(newer->answered(), 1);
    for (SwarmRequest* request : made)
        request->release();
    newer->release();
    peer->release();
}

TEST_F(ReplicationTest, ServingPassChoosesTheLowestRatesAndOneByRank)
{
    // rates given as (send, receive); ranks drawn anew each pass.
    std::vector<ServeCandidate> neighbors = {
        {true, 10, 50, 5},  // 0
        {true, 20, 40, 4},  // 1
        {true, 30, 30, 3},  // 2
        {true, 40, 20, 2},  // 3
        {true, 50, 10, 1},  // 4
        {false, 0, 0, 0},   // 5: not interested
    };
    struct Case {
        const char* name;
        std::vector<ServeCandidate> neighbors;
        bool hungry;
        std::vector<bool> chosen;
    };
    std::vector<ServeCandidate> equal(5, ServeCandidate{true, 7, 7, 9});
    equal[4].optimismRank = 1;
    const Case cases[] = {
        {"by send rate when nothing is wanted", neighbors, false, {true, true, true, false, true, false}},
        {"by receive rate while hungry", neighbors, true, {false, true, true, true, true, false}},
        {"equal rates keep their order", equal, false, {true, true, true, false, true}},
        {"nobody interested", {{false, 1, 1, 1}, {false, 2, 2, 2}}, false, {false, false}},
        {"fewer than the slots", {{true, 1, 1, 1}, {true, 2, 2, 2}}, true, {true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseServed(c.neighbors, c.hungry), c.chosen) << c.name;
}

} // namespace
