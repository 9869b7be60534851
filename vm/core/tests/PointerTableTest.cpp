#include "vm/core/PointerTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace ovrik {
namespace {

const void* addr(uintptr_t word)
{
    return reinterpret_cast<const void*>(word);
}

TEST(PointerTable, StartsOnSharedStorageAndRoundsCapacities)
{
    PointerTable table;
    EXPECT_EQ(table.capacity(), 4u);
    EXPECT_FALSE(table.get(addr(0x1000)));
    EXPECT_FALSE(table.remove(addr(0x1000)));

    const struct {
        uint32_t request;
        uint32_t capacity;
    } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 8}, {1024, 1024}, {1025, 2048}};
    for (const auto& c : cases) {
        table.initialize(c.request);
        EXPECT_EQ(table.capacity(), c.capacity) << "request " << c.request;
    }
    table.put(addr(0x2000), 9);
    table.reset();
    EXPECT_EQ(table.capacity(), 4u);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.get(addr(0x2000)));
}

TEST(PointerTable, KeysThatShareAStartSlotAllStayReachable)
{
    // Keys 8 * 4096 apart land on the same slot of a table of 4,096 entries after the
    // rotation, so each insert probes past all the earlier ones.
    PointerTable table(4096);
    std::vector<const void*> keys;
    for (uintptr_t i = 1; i <= 200; ++i)
        keys.push_back(addr(i * 8 * 4096));
    for (size_t i = 0; i < keys.size(); ++i)
        table.put(keys[i], i);
    for (size_t i = 0; i < keys.size(); i += 2)
        EXPECT_TRUE(table.remove(keys[i]));
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i % 2)
            EXPECT_EQ(table.get(keys[i]), std::optional<uintptr_t>(i)) << "key " << i;
        else
            EXPECT_FALSE(table.get(keys[i])) << "removed key " << i;
    }
    EXPECT_EQ(table.size(), 100u);
}

TEST(PointerTable, AgreesWithAMapOverRandomOperations)
{
    PointerTable table;
    std::map<uintptr_t, uintptr_t> model;
    std::mt19937 random(7);
    for (int i = 0; i < 50000; ++i) {
        const uintptr_t key = 8 * (1 + random() % 512);
        switch (random() % 3) {
        case 0:
        case 1:
            table.put(addr(key), uintptr_t(i));
            model[key] = uintptr_t(i);
            break;
        case 2:
            EXPECT_EQ(table.remove(addr(key)), model.erase(key) == 1) << "step " << i;
            break;
        }
        ASSERT_EQ(table.size(), model.size()) << "step " << i;
    }
    for (const auto& [key, value] : model)
        EXPECT_EQ(table.get(addr(key)), std::optional<uintptr_t>(value)) << "key " << key;
    // Deleted markers never fill the table: some slot is always empty.
    EXPECT_LT(table.size() + table.deletedCount(), table.capacity());
}

TEST(PointerTable, ReplacingAValueKeepsOneEntry)
{
    PointerTable table;
    table.put(addr(0x40), 1);
    table.put(addr(0x40), 2);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.get(addr(0x40)), std::optional<uintptr_t>(2));
}

} // namespace
} // namespace ovrik
