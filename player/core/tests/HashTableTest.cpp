#include "player/core/CString.h"
#include "player/core/HashTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vello;
using Word = HashTable::Word;

// Counts the releases a table makes.
class CountingTable : public HashTable {
public:
    using HashTable::HashTable;
    ~CountingTable() override { removeAll(); }
    int releases = 0;

protected:
    void freeEntry(Word, Word) override { ++releases; }
};

TEST(HashTable, GrowsWhenHalfFull)
{
    struct Case {
        int32_t buckets;
        int32_t growingInsert;
        int32_t grownSize;
    };
    const std::vector<Case> cases = {{15, 7, 30}, {127, 63, 254}, {1, 1, 2}};
    for (const auto& c : cases) {
        HashTable table(c.buckets);
        for (int32_t i = 1; i < c.growingInsert; ++i)
            ASSERT_EQ(table.insert(Word(i * 8), Word(i)), 1);
        EXPECT_EQ(table.size(), c.buckets) << c.buckets << " buckets before insert " << c.growingInsert;
        table.insert(Word(c.growingInsert * 8), 0);
        EXPECT_EQ(table.size(), c.grownSize) << c.buckets << " buckets at insert " << c.growingInsert;
        EXPECT_EQ(table.numItems(), c.growingInsert);
        for (int32_t i = 1; i < c.growingInsert; ++i) {
            Word value = 0;
            ASSERT_TRUE(table.lookup(Word(i * 8), &value));
            EXPECT_EQ(value, Word(i));
        }
    }
}

TEST(HashTable, GrowthReversesAChain)
{
    // Keys 0 and 16 share bucket 0 of 8 and still share it among 16 buckets: growth
    // moves each node to the head of its new chain, so their order flips.
    HashTable table(8);
    table.insert(0, 1);
    table.insert(16, 2);
    ASSERT_EQ(table.chain(0)->key, Word(16)) << "new nodes go to the head";
    table.insert(3, 3);
    table.insert(5, 4); // 4 >= 8 / 2: grows
    ASSERT_EQ(table.size(), 16);
    ASSERT_NE(table.chain(0), nullptr);
    EXPECT_EQ(table.chain(0)->key, Word(0));
    EXPECT_EQ(table.chain(0)->next->key, Word(16));
}

TEST(HashTable, ReplacementKeepsTheCountAndReleasesTheOldEntry)
{
    CountingTable table(15);
    table.insert(8, 1);
    table.insert(8, 2);
    EXPECT_EQ(table.numItems(), 1);
    EXPECT_EQ(table.releases, 1);
    Word value = 0;
    EXPECT_TRUE(table.lookup(8, &value));
    EXPECT_EQ(value, Word(2));

    EXPECT_FALSE(table.remove(99));
    EXPECT_EQ(table.releases, 1) << "removing an absent key releases nothing";
    EXPECT_TRUE(table.remove(8));
    EXPECT_EQ(table.releases, 2);
    EXPECT_EQ(table.numItems(), 0);
}

TEST(HashTable, ATableWithoutStorageAcceptsNothing)
{
    HashTable table(0);
    EXPECT_EQ(table.insert(1, 1), 0);
    Word value = 0;
    EXPECT_FALSE(table.lookup(1, &value));
    EXPECT_FALSE(table.remove(1));
    table.removeAll();
}

TEST(HashTable, ForEachWhileStopsAtTheFirstZero)
{
    HashTable table(31);
    for (Word k = 1; k <= 5; ++k)
        table.insert(k, k * 10);
    std::vector<Word> visited;
    table.forEachWhile(
        [](Word, Word value, void* user) {
            static_cast<std::vector<Word>*>(user)->push_back(value);
            return value == 30 ? 0 : 1;
        },
        &visited);
    EXPECT_EQ(visited, (std::vector<Word>{10, 20, 30})) << "bucket order, stopping at 30";

    std::vector<Word> all;
    table.forEach([](Word value, void* user) { static_cast<std::vector<Word>*>(user)->push_back(value); }, &all);
    EXPECT_EQ(all.size(), 5u);
}

TEST(VarHashTable, KeysByCaseAndOwnership)
{
    VarHashTable insensitive(15, VarHashTable::kOwnsKeys);
    insensitive.insert(duplicateCString("Foo"), 1);
    insensitive.insert(duplicateCString("foo"), 2); // frees "Foo", keeps the new key
    EXPECT_EQ(insensitive.numItems(), 1);
    EXPECT_EQ(lookupOrMinusOne(&insensitive, "FOO"), 2);
    EXPECT_STREQ(findKeyForValue(&insensitive, 2), "foo") << "the new key pointer is stored";

    VarHashTable sensitive(15, VarHashTable::kCaseSensitive);
    sensitive.insert("Foo", 1);
    sensitive.insert("foo", 2);
    EXPECT_EQ(sensitive.numItems(), 2);
    EXPECT_EQ(sensitive.bucketIndex("Foo"), sensitive.bucketIndex("foo")) << "one hash for both cases";
    EXPECT_EQ(lookupOrMinusOne(&sensitive, "Foo"), 1);
    EXPECT_EQ(lookupOrMinusOne(&sensitive, "foo"), 2);
    EXPECT_EQ(lookupOrMinusOne(&sensitive, "FOO"), -1);
    EXPECT_EQ(lookupOrMinusOne(nullptr, "foo"), -1);
    EXPECT_EQ(findKeyForValue(&sensitive, 3), nullptr);
    EXPECT_EQ(findKeyForValue(nullptr, 1), nullptr);
    // The owning table frees its keys when it goes: the sanitizer build reports a leak.
}

TEST(VarHashTable, StringHashFoldsToUpperCaseAndRotates)
{
    EXPECT_EQ(stringHash(""), 0u);
    EXPECT_EQ(stringHash("a"), uint32_t('A'));
    EXPECT_EQ(stringHash("ab"), uint32_t('B') ^ (uint32_t('A') << 4));
    EXPECT_EQ(stringHash("abcdefghi"), stringHash("ABCDEFGHI"));
    // Nine characters rotate the first one all the way round.
    uint32_t h = 0;
    for (const char* p = "\xE9zzzzzzzz"; *p; ++p)
        h = (uint8_t(*p) ^ (*p >= 'a' && *p <= 'z' ? 0x20 : 0)) ^ (h << 4 | h >> 28);
    EXPECT_EQ(stringHash("\xE9zzzzzzzz"), h) << "bytes of 0x80 and above are not folded";
}

} // namespace
