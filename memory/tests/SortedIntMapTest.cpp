#include "memory/SortedIntMap.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

std::string keysOf(const Gelmo::SortedIntMap<int>& map)
{
    std::string keys;
    for (const auto& entry : map)
        keys += std::to_string(entry.key) + "=" + std::to_string(entry.value) + " ";
    return keys;
}

TEST(SortedIntMap, InsertKeepsKeysInOrder)
{
    struct Case {
        const char* name;
        std::vector<int32_t> inserted;
        const char* expected;
    };
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const Case cases[] = {
        {"empty", {}, ""},
        {"ascending", {1, 2, 3}, "1=1 2=2 3=3 "},
        {"descending", {3, 2, 1}, "1=1 2=2 3=3 "},
        {"middle last", {10, 30, 20}, "10=10 20=20 30=30 "},
        {"negative and extremes", {0, kMax, -5, kMin}, "-2147483648=-2147483648 -5=-5 0=0 2147483647=2147483647 "},
    };
    for (const Case& c : cases) {
        Gelmo::SortedIntMap<int> map;
        for (int32_t key : c.inserted)
            EXPECT_TRUE(map.insert(key, key)) << c.name << ": key " << key << " is new";
        EXPECT_EQ(keysOf(map), c.expected) << c.name;
        EXPECT_EQ(map.size(), c.inserted.size()) << c.name;
    }
}

TEST(SortedIntMap, FindAnswersPresenceAndValue)
{
    Gelmo::SortedIntMap<int> map;
    EXPECT_FALSE(map.contains(0)) << "empty map";
    for (int32_t key : {40, -7, 12, 99})
        map.insert(key, key * 10);

    struct Case {
        int32_t key;
        bool present;
    };
    const Case cases[] = {{-7, true}, {12, true}, {40, true}, {99, true},
                          {-8, false}, {0, false}, {13, false}, {100, false}};
    for (const Case& c : cases) {
        const int* value = map.find(c.key);
        ASSERT_EQ(value != nullptr, c.present) << "key " << c.key;
        EXPECT_EQ(map.contains(c.key), c.present) << "key " << c.key;
        if (value) {
            EXPECT_EQ(*value, c.key * 10) << "key " << c.key;
        }
    }
}

TEST(SortedIntMap, InsertingAnExistingKeyReplacesItsValue)
{
    Gelmo::SortedIntMap<int> map;
    map.insert(5, 1);
    map.insert(7, 2);
    EXPECT_FALSE(map.insert(5, 3));
    EXPECT_EQ(keysOf(map), "5=3 7=2 ");
}

TEST(SortedIntMap, ClearEmptiesAndTheMapIsReusable)
{
    Gelmo::SortedIntMap<int> map;
    for (int32_t key = 0; key < 100; ++key)
        map.insert(key, key);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(map.contains(50));
    EXPECT_TRUE(map.insert(50, 1));
    EXPECT_EQ(keysOf(map), "50=1 ");
}

}
