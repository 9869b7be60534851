#include "player/core/ArrayList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vello::ArrayList;

void* item(intptr_t n)
{
    return reinterpret_cast<void*>(n);
}

TEST(ArrayList, GrowsBySevenQuartersRoundedToEight)
{
    ArrayList list;
    EXPECT_EQ(list.capacity(), 24);
    struct Step {
        int32_t count;
        int32_t capacity;
    };
    for (const auto& s : std::vector<Step>{{24, 24}, {25, 48}, {48, 48}, {49, 88}}) {
        while (list.size() < s.count) {
            const int32_t expected = list.size();
            ASSERT_EQ(list.add(item(expected + 1)), expected);
        }
        EXPECT_EQ(list.capacity(), s.capacity) << s.count << " elements";
    }
    for (int32_t i = 0; i < list.size(); ++i)
        ASSERT_EQ(list.get(i), item(i + 1)) << "kept across growth";
}

TEST(ArrayList, InsertRemoveAndSearch)
{
    ArrayList list;
    list.add(item(1));
    list.add(item(3));
    EXPECT_TRUE(list.insertAt(1, item(2)));
    EXPECT_TRUE(list.insertAt(3, item(2)));
    EXPECT_FALSE(list.insertAt(5, item(9)));
    EXPECT_FALSE(list.insertAt(-1, item(9)));
    EXPECT_EQ(list.indexOf(item(2)), 1) << "the first of two equal pointers";
    EXPECT_EQ(list.indexOf(item(7)), -1);

    EXPECT_EQ(list.removeAt(list.size()), nullptr);
    EXPECT_EQ(list.size(), 4) << "an index at the size changes nothing";
    EXPECT_EQ(list.removeAt(0), item(1));
    EXPECT_EQ(list.get(0), item(2));
    EXPECT_EQ(list.get(2), item(2));
    EXPECT_EQ(list.get(3), nullptr);

    EXPECT_EQ(list.set(1, item(5)), item(3));
    EXPECT_EQ(list.set(3, item(5)), nullptr);
    EXPECT_EQ(list.get(1), item(5));
}

} // namespace
