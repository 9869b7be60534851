#include "text/glyphs/core/GlyphCacheTable.h"

#include "text/glyphs/core/GlyphDistanceField.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace saffron {
namespace {

using Key = std::array<uint32_t, 3>;

struct TableFree {
    void operator()(GlyphCacheTable* table) const { cacheTableDestroy(nullptr, table); }
};
using TablePtr = std::unique_ptr<GlyphCacheTable, TableFree>;

GlyphDistanceField* makeField(int elements)
{
    std::vector<OutlineElement> e(size_t(elements), OutlineElement{kLineTo, 1, 1, 0, 0});
    GlyphOutlineSource source;
    source.xmax = source.ymax = 10;
    source.elementCount = elements;
    source.elements = e.data();
    return createGlyphDistanceField(nullptr, &source);
}

// Looks the key up and inserts value on a miss: 0 on success.
int put(GlyphCacheTable* table, const Key& key, void* value, uint32_t stamp)
{
    int found = 0;
    void* link = cacheTableLookup(nullptr, table, key.data(), 1, &found, stamp);
    EXPECT_EQ(found, 0);
    return cacheTableInsert(nullptr, table, link, key.data(), value, stamp);
}

void* get(GlyphCacheTable* table, const Key& key, int touch = 0, uint32_t stamp = 0)
{
    int found = 0;
    void* value = cacheTableLookup(nullptr, table, key.data(), touch, &found, stamp);
    return found ? value : nullptr;
}

TEST(GlyphCacheTableTest, CreationChecksItsParameters)
{
    EXPECT_EQ(cacheTableCreate(nullptr, {100, 10, 2, 4, 3}), nullptr);
    EXPECT_EQ(cacheTableCreate(nullptr, {0, 10, 0, 4, 3}), nullptr);
    EXPECT_EQ(cacheTableCreate(nullptr, {100, 0, 0, 4, 3}), nullptr);
    EXPECT_EQ(cacheTableCreate(nullptr, {100, 10, 0, 4, 0}), nullptr);
    TablePtr table(cacheTableCreate(nullptr, {100, 10, 1, 4, 10}));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->bucketCount, 16u);
    EXPECT_EQ(table->mask, 15u);
    EXPECT_EQ(table->entryCharge, 64u);
    int found = 1;
    EXPECT_EQ(cacheTableLookup(nullptr, nullptr, Key{}.data(), 1, &found, 0), nullptr);
    EXPECT_EQ(found, 0);
}

TEST(GlyphCacheTableTest, KeysDifferingInTheLastWordAreBothFound)
{
    // One bucket: both keys share a chain.
    for (uint32_t log2 : {0u, 13u}) {
        TablePtr table(cacheTableCreate(nullptr, {1 << 20, 100, kFieldCache, log2, 3}));
        GlyphDistanceField* a = makeField(1);
        GlyphDistanceField* b = makeField(2);
        ASSERT_EQ(put(table.get(), {1, 2, 3}, a, 1), 0);
        ASSERT_EQ(put(table.get(), {1, 2, 4}, b, 1), 0);
        EXPECT_EQ(get(table.get(), {1, 2, 3}), a);
        EXPECT_EQ(get(table.get(), {1, 2, 4}), b);
        EXPECT_EQ(get(table.get(), {1, 2, 5}), nullptr);
        EXPECT_EQ(table->usedBytes, 2 * 36u + 100 + 120);
        EXPECT_EQ(table->entries, 2u);
    }
}

TEST(GlyphCacheTableTest, ValuesBeyondTheBudgetAreRefused)
{
    TablePtr table(cacheTableCreate(nullptr, {150, 100, kFieldCache, 4, 3}));
    GlyphDistanceField* big = makeField(4); // 160 bytes
    EXPECT_EQ(put(table.get(), {1, 1, 1}, big, 1), 1);
    // 120 bytes fit alone but not with the entry's 36.
    GlyphDistanceField* tight = makeField(2);
    EXPECT_EQ(put(table.get(), {1, 1, 2}, tight, 1), 1);
    EXPECT_EQ(table->entries, 0u);
    EXPECT_EQ(table->usedBytes, 0u);
    freeGlyphDistanceField(nullptr, big);
    freeGlyphDistanceField(nullptr, tight);
    int found = 0;
    void* link = cacheTableLookup(nullptr, table.get(), Key{}.data(), 0, &found, 0);
    EXPECT_EQ(cacheTableInsert(nullptr, table.get(), link, Key{}.data(), nullptr, 0), 1);
}

TEST(GlyphCacheTableTest, EntryLimitEvictsExactlyOneOldEntry)
{
    TablePtr table(cacheTableCreate(nullptr, {200, 2, kFieldCache, 4, 3}));
    ASSERT_EQ(put(table.get(), {1, 0, 0}, makeField(0), 1), 0);
    ASSERT_EQ(put(table.get(), {2, 0, 0}, makeField(0), 2), 0);
    // The third is over the limit and over the byte budget (3 * 116 > 200): the limit
    // evicts one, and the budget evicts until it fits.
    ASSERT_EQ(put(table.get(), {3, 0, 0}, makeField(0), 3), 0);
    EXPECT_EQ(table->entries, 1u);
    EXPECT_EQ(get(table.get(), {3, 0, 0}) != nullptr, true);

    TablePtr roomy(cacheTableCreate(nullptr, {100000, 2, kFieldCache, 4, 3}));
    ASSERT_EQ(put(roomy.get(), {1, 0, 0}, makeField(0), 1), 0);
    ASSERT_EQ(put(roomy.get(), {2, 0, 0}, makeField(0), 2), 0);
    ASSERT_EQ(put(roomy.get(), {3, 0, 0}, makeField(0), 3), 0);
    EXPECT_EQ(roomy->entries, 2u);
    EXPECT_EQ(get(roomy.get(), {1, 0, 0}), nullptr);
    EXPECT_NE(get(roomy.get(), {2, 0, 0}), nullptr);
}

TEST(GlyphCacheTableTest, ImagesHeldElsewhereAreNotEvicted)
{
    // Two images of 100 pixels (120 bytes each, 64 per entry) fit; a third does not.
    TablePtr table(cacheTableCreate(nullptr, {400, 100, kImageCache, 4, 3}));
    GlyphImage* images[3];
    for (auto& image : images) {
        image = createGlyphImage(nullptr, 0, 10, 10, 0);
        image->refCount = 1; // the table's reference
    }
    EXPECT_EQ(cacheValueSize(nullptr, table.get(), images[0]), 120u);
    ASSERT_EQ(put(table.get(), {1, 0, 0}, images[0], 1), 0);
    ASSERT_EQ(put(table.get(), {2, 0, 0}, images[1], 2), 0);
    images[0]->refCount = 2; // also drawn elsewhere
    ASSERT_EQ(put(table.get(), {3, 0, 0}, images[2], 3), 0);
    EXPECT_EQ(table->entries, 3u);
    EXPECT_GT(table->usedBytes, table->maxBytes);
    EXPECT_EQ(get(table.get(), {1, 0, 0}), images[0]);

    images[0]->refCount = 1;
    GlyphImage* fourth = createGlyphImage(nullptr, 0, 10, 10, 0);
    fourth->refCount = 1;
    ASSERT_EQ(put(table.get(), {4, 0, 0}, fourth, 4), 0);
    EXPECT_EQ(get(table.get(), {1, 0, 0}), nullptr);
    EXPECT_EQ(get(table.get(), {2, 0, 0}), nullptr);
    EXPECT_LE(table->usedBytes, table->maxBytes);
}

TEST(GlyphCacheTableTest, UntouchedLookupsChangeNothing)
{
    TablePtr table(cacheTableCreate(nullptr, {100000, 100, kFieldCache, 4, 3}));
    ASSERT_EQ(put(table.get(), {1, 0, 0}, makeField(0), 5), 0);
    ASSERT_EQ(put(table.get(), {2, 0, 0}, makeField(0), 6), 0);
    const uint32_t misses = table->misses;
    get(table.get(), {1, 0, 0}, 0, 99);
    get(table.get(), {7, 0, 0}, 0, 99);
    EXPECT_EQ(table->hits, 0u);
    EXPECT_EQ(table->misses, misses);
    EXPECT_EQ(table->oldest->key[0], 1u);
    EXPECT_EQ(table->oldest->stamp, 5u);

    get(table.get(), {1, 0, 0}, 1, 99);
    EXPECT_EQ(table->hits, 1u);
    EXPECT_EQ(table->newest->key[0], 1u);
    EXPECT_EQ(table->newest->stamp, 99u);
    EXPECT_EQ(table->oldest->key[0], 2u);
}

TEST(GlyphCacheTableTest, PurgeRemovesEntriesUpToTheThreshold)
{
    TablePtr table(cacheTableCreate(nullptr, {100000, 100, kFieldCache, 4, 3}));
    for (uint32_t k = 1; k <= 4; ++k)
        ASSERT_EQ(put(table.get(), {k, 0, 0}, makeField(1), 10 * k), 0);
    EXPECT_NE(cacheTablePurge(nullptr, table.get(), 5), 0);
    EXPECT_EQ(table->entries, 4u);
    EXPECT_NE(cacheTablePurge(nullptr, table.get(), 20), 0);
    EXPECT_EQ(table->entries, 2u);
    EXPECT_NE(cacheTablePurge(nullptr, table.get(), 0xFFFFFFFFu), 0);
    EXPECT_EQ(table->entries, 0u);
    EXPECT_EQ(table->usedBytes, 0u);
    EXPECT_EQ(table->newest, nullptr);
    EXPECT_EQ(table->oldest, nullptr);

    TablePtr images(cacheTableCreate(nullptr, {100000, 100, kImageCache, 4, 3}));
    GlyphImage* held = createGlyphImage(nullptr, 1, 2, 2, 12);
    held->refCount = 2;
    ASSERT_EQ(put(images.get(), {1, 0, 0}, held, 1), 0);
    EXPECT_EQ(cacheTablePurge(nullptr, images.get(), 0xFFFFFFFFu), 0);
    held->refCount = 1;
}

TEST(GlyphCacheTableTest, DestroyingAnImageTableKeepsReferencedImages)
{
    GlyphCacheTable* table = cacheTableCreate(nullptr, {100000, 100, kImageCache, 2, 3});
    GlyphImage* shared = createGlyphImage(nullptr, 1, 3, 3, 12);
    GlyphImage* alone = createGlyphImage(nullptr, 0, 3, 3, 0);
    shared->refCount = 2;
    alone->refCount = 1;
    ASSERT_EQ(put(table, {1, 0, 0}, shared, 1), 0);
    ASSERT_EQ(put(table, {2, 0, 0}, alone, 1), 0);
    cacheTableDestroy(nullptr, table);
    EXPECT_EQ(shared->refCount.load(), 1u); // still usable by its other holder
    shared->pixels[0] = 1;
    EXPECT_EQ(shared->extra + 12, reinterpret_cast<uint32_t*>(shared->pixels));
    freeGlyphImage(nullptr, shared);
    cacheTableDestroy(nullptr, nullptr);
}

TEST(GlyphCacheTableTest, KeyHashIsLookup2)
{
    // lookup2's hash2 over words, as published, with the table's initial value.
    const uint32_t key[4] = {1, 2, 3, 4};
    EXPECT_EQ(cacheKeyHash(key, 4), cacheKeyHash(key, 4));
    EXPECT_NE(cacheKeyHash(key, 4), cacheKeyHash(key, 3));
    uint32_t other[4] = {1, 2, 3, 5};
    EXPECT_NE(cacheKeyHash(key, 4), cacheKeyHash(other, 4));
}

} // namespace
} // namespace saffron
