#include "vm/core/AtomHashtable.h"

#include "testsupport/CollectorFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace ovrik {
namespace {

class AtomHashtableTest : public test::CollectorTest {};

// The live keys in enumeration order.
std::vector<Atom> enumerate(const AtomHashtable& table)
{
    std::vector<Atom> keys;
    for (int32_t i = table.nextIndex(0); i != 0; i = table.nextIndex(i))
        keys.push_back(table.keyAt(i));
    return keys;
}

TEST_F(AtomHashtableTest, CapacitiesArePowersOfTwoOfAtLeastFour)
{
    const struct {
        uint32_t request;
        uint32_t capacity;
    } cases[] = {{0, 4}, {1, 4}, {2, 4}, {4, 4}, {5, 8}, {7, 8}, {16, 16}, {17, 32}};
    for (const auto& c : cases) {
        AtomHashtable table(gc(), c.request);
        EXPECT_EQ(table.capacity(), c.capacity) << "request " << c.request;
    }
    AtomHashtable zeroed;
    EXPECT_FALSE(zeroed.isInitialized());
    EXPECT_EQ(zeroed.nextIndex(0), 0) << "a table not set up enumerates nothing";
    EXPECT_EQ(zeroed.get(makeIntAtom(1)), undefinedAtom);
}

TEST_F(AtomHashtableTest, AddGetReplaceAndRemove)
{
    AtomHashtable table(gc(), 2);
    const Atom one = makeIntAtom(1);
    const Atom two = makeIntAtom(2);
    EXPECT_EQ(table.get(one), undefinedAtom) << "absent key";
    table.add(one, trueAtom);
    table.add(two, falseAtom);
    table.add(one, makeIntAtom(11));
    EXPECT_EQ(table.size(), 2u) << "replacing keeps one pair per key";
    EXPECT_EQ(table.get(one), makeIntAtom(11));
    EXPECT_TRUE(table.contains(two));
    EXPECT_FALSE(table.contains(makeIntAtom(3)));

    EXPECT_TRUE(table.remove(two));
    EXPECT_FALSE(table.remove(two)) << "removing twice";
    EXPECT_EQ(table.get(two), undefinedAtom);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.deletedCount(), 1u);
    table.add(two, nullObjectAtom);
    EXPECT_EQ(table.get(two), nullObjectAtom) << "a removed key can come back";
}

TEST_F(AtomHashtableTest, KeysCompareAsWords)
{
    AtomHashtable table(gc(), 4);
    // The same pointer with different kinds, and the int and the boolean that share a
    // payload, are different keys.
    const Atom asObject = newObjectAtom();
    const Atom asNamespace = atomPtrBits(asObject) | kNamespaceType;
    table.add(asObject, makeIntAtom(1));
    table.add(asNamespace, makeIntAtom(2));
    table.add(makeIntAtom(1), makeIntAtom(3));
    table.add(trueAtom, makeIntAtom(4));
    EXPECT_EQ(table.size(), 4u);
    EXPECT_EQ(table.get(asObject), makeIntAtom(1));
    EXPECT_EQ(table.get(asNamespace), makeIntAtom(2));
    EXPECT_EQ(test::objectOf(asObject)->refCount(), 2u) << "each key is a counted reference";
    EXPECT_EQ(table.get(makeIntAtom(1)), makeIntAtom(3));
    EXPECT_EQ(table.get(trueAtom), makeIntAtom(4));
}

TEST_F(AtomHashtableTest, KeysAndValuesAreCountedReferences)
{
    const Atom key = newObjectAtom();
    const Atom first = newObjectAtom();
    const Atom second = newObjectAtom();
    {
        AtomHashtable table(gc(), 4);
        table.add(key, first);
        EXPECT_EQ(test::objectOf(key)->refCount(), 1u);
        EXPECT_EQ(test::objectOf(first)->refCount(), 1u);
        table.add(key, second);
        EXPECT_EQ(test::objectOf(key)->refCount(), 1u) << "replacing a value keeps the key's one reference";
        EXPECT_EQ(test::objectOf(first)->refCount(), 0u) << "the replaced value is released";
        EXPECT_EQ(test::objectOf(second)->refCount(), 1u);
        for (int32_t i = 0; i < 50; ++i)
            table.add(makeIntAtom(i), key);
        EXPECT_EQ(test::objectOf(key)->refCount(), 51u) << "growth moves pairs without counting them again";
        table.remove(makeIntAtom(0));
        EXPECT_EQ(test::objectOf(key)->refCount(), 50u) << "a removed pair is released";
    }
    EXPECT_EQ(test::objectOf(key)->refCount(), 0u) << "dropping the table releases every pair";
    EXPECT_EQ(test::objectOf(second)->refCount(), 0u);
}

TEST_F(AtomHashtableTest, GrowsBeforeItPassesFourFifthsAndDropsDeletedPairsWhenItRebuilds)
{
    AtomHashtable table(gc(), 4);
    for (int32_t i = 0; i < 1000; ++i) {
        table.add(makeIntAtom(i), makeIntAtom(-i));
        ASSERT_LE(uint64_t(table.size() + table.deletedCount()) * 5, uint64_t(table.capacity()) * 4) << "after " << i;
    }
    EXPECT_EQ(table.capacity(), 2048u);
    for (int32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(table.get(makeIntAtom(i)), makeIntAtom(-i)) << "key " << i;

    // Churn through a small live set: the deleted pairs are swept out by rebuilds at the
    // same size, so the table does not grow without bound.
    AtomHashtable churn(gc(), 16);
    for (int32_t i = 0; i < 10000; ++i) {
        churn.add(makeIntAtom(i), trueAtom);
        if (i >= 4) {
            ASSERT_TRUE(churn.remove(makeIntAtom(i - 4)));
        }
    }
    EXPECT_EQ(churn.size(), 4u);
    EXPECT_EQ(churn.capacity(), 16u);
}

TEST_F(AtomHashtableTest, EnumerationVisitsEachLiveKeyOnceInSlotOrder)
{
    AtomHashtable table(gc(), 4);
    EXPECT_EQ(table.nextIndex(0), 0) << "empty table";

    std::set<Atom> expected;
    for (int32_t i = 1; i <= 40; ++i) {
        table.add(makeIntAtom(i * 7), makeIntAtom(i));
        expected.insert(makeIntAtom(i * 7));
    }
    for (int32_t i = 1; i <= 40; i += 3) {
        table.remove(makeIntAtom(i * 7));
        expected.erase(makeIntAtom(i * 7));
    }

    std::set<Atom> seen;
    int32_t previous = 0;
    for (int32_t i = table.nextIndex(0); i != 0; i = table.nextIndex(i)) {
        EXPECT_GT(i, previous) << "indexes rise with the slots";
        previous = i;
        EXPECT_TRUE(AtomHashtable::isLiveKey(table.keyAt(i)));
        EXPECT_TRUE(seen.insert(table.keyAt(i)).second) << "key seen twice";
        EXPECT_EQ(table.valueAt(i), makeIntAtom(atomGetInt(table.keyAt(i)) / 7));
    }
    EXPECT_EQ(seen, expected);

    // The slots the walk skipped hold no live key: a key word below 5.
    int32_t empty = 0;
    for (int32_t i = 1; i <= int32_t(table.capacity()); ++i) {
        if (!seen.count(table.keyAt(i))) {
            EXPECT_LT(table.keyAt(i), Atom(5)) << "slot " << i;
            ++empty;
        }
    }
    EXPECT_EQ(empty, int32_t(table.capacity() - seen.size()));
}

TEST_F(AtomHashtableTest, RemovingDuringEnumerationKeepsTheWalkGoing)
{
    AtomHashtable table(gc(), 32);
    for (int32_t i = 0; i < 20; ++i)
        table.add(makeIntAtom(i), undefinedAtom);
    int visited = 0;
    for (int32_t i = table.nextIndex(0); i != 0; i = table.nextIndex(i)) {
        table.removeAt(i);
        ++visited;
    }
    EXPECT_EQ(visited, 20);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(enumerate(table), std::vector<Atom>{});
}

} // namespace
} // namespace ovrik
