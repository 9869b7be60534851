#include "net/rtmfp/util/IndexSet.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace RTMFPUtil {
namespace {

using IndexSetTest = vello::test::ProcessHeapTest;

constexpr uint64_t kMax = UINT64_MAX;

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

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

struct Counted {
    uint64_t start;
    uint64_t end;
    int32_t count;
    bool operator==(const Counted&) const = default;
};

std::vector<Counted> countedOf(const List& list)
{
    std::vector<Counted> out;
    for (int32_t at = list.nextIndex(0); at > 0; at = list.nextIndex(at)) {
        const auto* range = static_cast<const CountedRange*>(list.objectAt(at));
        out.push_back({range->start(), range->end(), range->count()});
    }
    return out;
}

std::string describe(const std::vector<Counted>& ranges)
{
    std::string text;
    for (const Counted& r : ranges)
        text += "[" + std::to_string(r.start) + "," + std::to_string(r.end) + "]x" + std::to_string(r.count) + " ";
    return text;
}

TEST_F(IndexSetTest, RangePredicatesStayInsideTheIndexSpace)
{
    const Range fiveToNine(5, 9);
    EXPECT_TRUE(fiveToNine.touches(10, 12));
    EXPECT_FALSE(fiveToNine.touches(11, 12));
    EXPECT_TRUE(fiveToNine.touches(0, 4));
    EXPECT_FALSE(fiveToNine.touches(0, 3));
    // Neither end wraps to the other.
    const Range top(kMax - 1, kMax);
    const Range bottom(0, 1);
    EXPECT_FALSE(top.touches(0, 0));
    EXPECT_FALSE(bottom.touches(kMax, kMax));
    EXPECT_FALSE(bottom.touches(&top));
    EXPECT_TRUE(top.touches(kMax - 5, kMax - 2));
    EXPECT_FALSE(top.touches(nullptr));

    Range range(1, 10);
    EXPECT_TRUE(range.intersectWith(5, 20));
    EXPECT_EQ(std::make_pair(range.start(), range.end()), std::make_pair(uint64_t(5), uint64_t(10)));
    EXPECT_FALSE(range.intersectWith(11, 30));
    EXPECT_EQ(range.end(), 10u);
    range.unionWith(3, 2);
    EXPECT_EQ(range.start(), 5u) << "an empty interval widens nothing";
    range.unionWith(&bottom);
    EXPECT_EQ(range.start(), 0u);
    EXPECT_TRUE(range.contains(0, 10));
    EXPECT_FALSE(range.containsIndex(11));
}

TEST_F(IndexSetTest, AddsRemovesAndSetOperations)
{
    struct Step {
        enum Op { Add, Remove, Complement, Intersect } op;
        uint64_t start;
        uint64_t end;
    };
    struct Case {
        const char* name;
        Ranges initial;
        std::vector<Step> steps;
        Ranges expected;
        uint64_t indexCount;
    } cases[] = {
        {"5, 7, 6 merge", {}, {{Step::Add, 5, 5}, {Step::Add, 7, 7}, {Step::Add, 6, 6}}, {{5, 7}}, 3},
        {"split at 15", {{10, 20}}, {{Step::Remove, 15, 15}}, {{10, 14}, {16, 20}}, 10},
        {"split then clear", {{10, 20}}, {{Step::Remove, 15, 15}, {Step::Remove, 0, 100}}, {}, 0},
        {"whole space", {}, {{Step::Add, 0, kMax}}, {{0, kMax}}, kMax},
        {"whole space less 0", {{0, kMax}}, {{Step::Remove, 0, 0}}, {{1, kMax}}, kMax},
        {"whole space less the top", {{0, kMax}}, {{Step::Remove, kMax, kMax}}, {{0, kMax - 1}}, kMax},
        {"both ends do not join", {}, {{Step::Add, kMax, kMax}, {Step::Add, 0, 0}}, {{0, 0}, {kMax, kMax}}, 2},
        {"a bridge absorbs earlier ranges", {{1, 2}, {4, 5}, {7, 8}, {20, 30}}, {{Step::Add, 3, 6}},
         {{1, 8}, {20, 30}}, 19},
        {"a wide add swallows all", {{1, 2}, {4, 5}, {7, 8}}, {{Step::Add, 0, 100}}, {{0, 100}}, 101},
        {"insert between", {{1, 2}, {10, 12}}, {{Step::Add, 5, 6}}, {{1, 2}, {5, 6}, {10, 12}}, 7},
        {"insert at the front", {{10, 12}}, {{Step::Add, 1, 2}}, {{1, 2}, {10, 12}}, 5},
        {"reversed is ignored", {{1, 2}}, {{Step::Add, 9, 8}, {Step::Remove, 2, 1}}, {{1, 2}}, 2},
        {"remove across ranges", {{1, 5}, {8, 9}, {12, 20}}, {{Step::Remove, 3, 14}}, {{1, 2}, {15, 20}}, 8},
        {"intersect", {{1, 10}}, {{Step::Intersect, 5, 20}}, {{5, 10}}, 6},
        {"complement of empty", {}, {{Step::Complement, 1, 0}}, {{0, kMax}}, kMax},
        {"complement of a middle", {{40, 41}}, {{Step::Complement, 10, 20}}, {{0, 9}, {21, kMax}}, kMax - 10},
    };
    for (const Case& c : cases) {
        IndexSet set;
        for (const auto& [start, end] : c.initial)
            set.addRange(start, end);
        for (const Step& step : c.steps) {
            // Complement and intersection take a set of the one range (none when reversed).
            IndexSet other;
            other.addRange(step.start, step.end);
            switch (step.op) {
            case Step::Add: set.addRange(step.start, step.end); break;
            case Step::Remove: set.removeRange(step.start, step.end); break;
            case Step::Complement: set.addComplementOf(&other); break;
            case Step::Intersect: set.intersectWith(&other); break;
            }
        }
        EXPECT_EQ(rangesOf(set), c.expected) << c.name;
        EXPECT_EQ(set.indexCount(), c.indexCount) << c.name;
        EXPECT_EQ(set.isEmpty(), c.expected.empty()) << c.name;
        EXPECT_EQ(set.firstIndex(), c.expected.empty() ? 0 : c.expected.front().first) << c.name;
        EXPECT_EQ(set.lastIndex(), c.expected.empty() ? 0 : c.expected.back().second) << c.name;
    }
}

TEST_F(IndexSetTest, SetArgumentsNullAndSelf)
{
    IndexSet set;
    set.addRange(3, 4);
    set.addIndexSet(&set);
    set.addIndexSet(nullptr);
    set.removeIndexSet(nullptr);
    EXPECT_EQ(rangesOf(set), (Ranges{{3, 4}}));
    set.intersectWith(&set);
    EXPECT_EQ(rangesOf(set), (Ranges{{3, 4}}));
    set.removeIndexSet(&set);
    EXPECT_TRUE(set.isEmpty());
    set.addComplementOf(nullptr);
    EXPECT_EQ(rangesOf(set), (Ranges{{0, kMax}}));
    set.intersectWith(nullptr);
    EXPECT_TRUE(set.isEmpty());
    EXPECT_EQ(set.firstRange(), nullptr);
}

TEST_F(IndexSetTest, ForEachIndexEndsAtTheTopAndStops)
{
    IndexSet set;
    set.addRange(kMax - 2, kMax);
    set.addRange(1, 2);
    std::vector<uint64_t> seen;
    set.forEachIndex(
        [](uint64_t index, void* user) {
            static_cast<std::vector<uint64_t>*>(user)->push_back(index);
            return true;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, kMax - 2, kMax - 1, kMax}));
    seen.clear();
    set.forEachIndex(
        [](uint64_t index, void* user) {
            static_cast<std::vector<uint64_t>*>(user)->push_back(index);
            return index != 2;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2}));
}

// Random adds and removes near both ends of the space against a set of the indices.
TEST_F(IndexSetTest, RandomChangesMatchAnOracle)
{
    std::mt19937_64 random(104);
    for (const uint64_t base : {uint64_t(0), kMax - 63}) {
        IndexSet set;
        std::set<uint64_t> oracle;
        for (int step = 0; step < 3000; ++step) {
            const uint64_t a = base + random() % 64;
            const uint64_t b = a + std::min<uint64_t>(random() % 6, base + 63 - a);
            const bool add = random() % 3 != 0;
            if (add)
                set.addRange(a, b);
            else
                set.removeRange(a, b);
            for (uint64_t i = a;; ++i) {
                if (add)
                    oracle.insert(i);
                else
                    oracle.erase(i);
                if (i == b)
                    break;
            }
            const Ranges ranges = rangesOf(set);
            std::set<uint64_t> held;
            for (size_t r = 0; r < ranges.size(); ++r) {
                ASSERT_LE(ranges[r].first, ranges[r].second);
                if (r > 0) {
                    ASSERT_GT(ranges[r].first, ranges[r - 1].second + 1) << "disjoint and not adjacent, step " << step;
                }
                for (uint64_t i = ranges[r].first;; ++i) {
                    held.insert(i);
                    if (i == ranges[r].second)
                        break;
                }
            }
            ASSERT_EQ(held, oracle) << "step " << step;
            ASSERT_EQ(set.indexCount(), oracle.size());
            const uint64_t probe = base + random() % 64;
            ASSERT_EQ(set.containsIndex(probe), oracle.count(probe) == 1);
        }
    }
}

TEST_F(IndexSetTest, CountedSetsCountAndAnswerQueries)
{
    CountedIndexSet counted;
    counted.addRange(1, 10);
    counted.addRange(5, 15);
    EXPECT_EQ(countedOf(counted.ranges()), (std::vector<Counted>{{1, 4, 1}, {5, 10, 2}, {11, 15, 1}}));
    counted.addRange(0, 20);
    EXPECT_EQ(countedOf(counted.ranges()),
              (std::vector<Counted>{{0, 0, 1}, {1, 4, 2}, {5, 10, 3}, {11, 15, 2}, {16, 20, 1}}));
    counted.addRange(7, 7);
    counted.addRange(30, 31);
    counted.addRange(22, 23);
    counted.addRange(9, 8);
    EXPECT_EQ(countedOf(counted.ranges()),
              (std::vector<Counted>{{0, 0, 1}, {1, 4, 2}, {5, 6, 3}, {7, 7, 4}, {8, 10, 3}, {11, 15, 2},
                                    {16, 20, 1}, {22, 23, 1}, {30, 31, 1}}));

    CountedIndexSet top;
    IndexSet all;
    all.addRange(kMax - 1, kMax);
    top.addIndexSet(&all);
    top.addRange(kMax, kMax);
    EXPECT_EQ(countedOf(top.ranges()), (std::vector<Counted>{{kMax - 1, kMax - 1, 1}, {kMax, kMax, 2}}));

    CountedIndexSet twice;
    twice.addRange(10, 20);
    twice.addRange(10, 20);
    struct Query {
        Ranges query;
        std::vector<Counted> expected;
    } queries[] = {
        {{{1, 5}, {12, 15}}, {{1, 5, 0}, {12, 15, 2}}},
        {{{8, 25}}, {{8, 9, 0}, {10, 20, 2}, {21, 25, 0}}},
        // One counted range covering two query ranges counts in both.
        {{{12, 15}, {17, 18}, {20, 22}}, {{12, 15, 2}, {17, 18, 2}, {20, 20, 2}, {21, 22, 0}}},
        {{}, {}},
    };
    for (const Query& q : queries) {
        IndexSet query;
        for (const auto& [start, end] : q.query)
            query.addRange(start, end);
        List output(retainNullable, releaseNullable);
        twice.countsOver(&query, &output);
        EXPECT_EQ(countedOf(output), q.expected) << describe(countedOf(output));
    }
    List output(retainNullable, releaseNullable);
    IndexSet whole;
    whole.addRange(kMax - 3, kMax);
    top.countsOver(&whole, &output);
    EXPECT_EQ(countedOf(output), (std::vector<Counted>{{kMax - 3, kMax - 2, 0}, {kMax - 1, kMax - 1, 1}, {kMax, kMax, 2}}));
    twice.countsOver(nullptr, &output);
    twice.countsOver(&whole, nullptr);
    EXPECT_EQ(output.count(), 3);
}

TEST_F(IndexSetTest, BitVectorKeepsBitsPastItsCountClear)
{
    BitVector bits(10);
    EXPECT_EQ(bits.byteCount(), 2u);
    EXPECT_TRUE(bits.setBit(9, true));
    EXPECT_EQ(bits.bytes()[1], 0x02);
    EXPECT_FALSE(bits.setBit(10, true));
    EXPECT_FALSE(bits.bit(10));
    for (uint32_t i = 0; i < 8; ++i)
        ASSERT_TRUE(bits.setBit(i, true));
    ASSERT_TRUE(bits.setBitCount(3));
    EXPECT_EQ(bits.byteCount(), 1u);
    EXPECT_EQ(bits.bytes()[0], 0x07);
    ASSERT_TRUE(bits.setBitCount(16));
    for (uint32_t i = 3; i < 16; ++i)
        EXPECT_FALSE(bits.bit(i)) << i;
    EXPECT_TRUE(bits.bit(2));
    ASSERT_TRUE(bits.setBit(2, false));
    EXPECT_FALSE(bits.bit(2));

    const uint8_t map[] = {0x81, 0x40};
    BitVector fromBytes(map, 2);
    EXPECT_EQ(fromBytes.bitCount(), 16u);
    EXPECT_TRUE(fromBytes.bit(0));
    EXPECT_TRUE(fromBytes.bit(7));
    EXPECT_TRUE(fromBytes.bit(14));
    EXPECT_FALSE(fromBytes.setBytes(nullptr, 1));
    EXPECT_TRUE(fromBytes.setBytes(nullptr, 0));
    EXPECT_EQ(fromBytes.bitCount(), 0u);
}

TEST_F(IndexSetTest, SparseArrayOrdersByIndex)
{
    SparseArray array;
    Object* low = new Object();
    Object* high = new Object();
    Object* replacement = new Object();
    ASSERT_TRUE(array.setValueForIndex(high, uint64_t(1) << 32));
    ASSERT_TRUE(array.setValueForIndex(low, 1));
    ASSERT_TRUE(array.setValueForIndex(replacement, kMax));
    ASSERT_TRUE(array.setValueForIndex(high, kMax));
    EXPECT_EQ(array.count(), 3u) << "an entry of the same index is replaced";
    EXPECT_EQ(array.valueForIndex(1), low);
    EXPECT_EQ(array.valueForIndex(2), nullptr);
    EXPECT_EQ(replacement->refCount(), 1);

    std::vector<uint64_t> order;
    array.forEachIndexValue(
        [](uint64_t index, Object*, void* user) {
            static_cast<std::vector<uint64_t>*>(user)->push_back(index);
            return true;
        },
        &order);
    EXPECT_EQ(order, (std::vector<uint64_t>{1, uint64_t(1) << 32, kMax}));
    order.clear();
    array.forEachIndexValueLive(
        [](uint64_t index, Object*, void* user) {
            static_cast<std::vector<uint64_t>*>(user)->push_back(index);
            return false;
        },
        &order);
    EXPECT_EQ(order, (std::vector<uint64_t>{1}));

    EXPECT_TRUE(array.removeValueForIndex(1));
    EXPECT_FALSE(array.removeValueForIndex(1));
    EXPECT_EQ(low->refCount(), 1);
    low->release();
    high->release();
    replacement->release();
}

} // namespace
} // namespace RTMFPUtil
