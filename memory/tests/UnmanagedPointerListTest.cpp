#include "ScopedHeap.h"

#include "memory/GCHeap.h"
#include "memory/UnmanagedPointerList.h"

#include <gtest/gtest.h>

#include <vector>

using Gelmo::GCHeap;
using Gelmo::UnmanagedPointerList;

namespace {

constexpr uint32_t kPerPage = GCHeap::kBlockSize / sizeof(void*);

std::vector<const char*> entries(const UnmanagedPointerList<const char*>& list)
{
    std::vector<const char*> out;
    for (uint32_t i = 0; i < list.length(); ++i)
        out.push_back(list.get(i));
    return out;
}

TEST(UnmanagedPointerListTest, CapacityIsWhatTheHeapBlockHolds)
{
    ScopedHeap heap;
    struct Case {
        const char* name;
        uint32_t asked;
        uint32_t capacity;
    };
    const Case cases[] = {
        {"nothing asked, no block", 0, 0},
        {"one entry takes a page", 1, kPerPage},
        {"the verifier's 64", 64, kPerPage},
        {"a page's worth", kPerPage, kPerPage},
        {"one past a page", kPerPage + 1, 2 * kPerPage},
    };
    for (const Case& c : cases) {
        const size_t pagesBefore = heap->pagesInUse();
        {
            UnmanagedPointerList<const char*> list(c.asked);
            EXPECT_EQ(list.capacity(), c.capacity) << c.name;
            EXPECT_EQ(list.length(), 0u) << c.name;
            EXPECT_EQ(heap->pagesInUse() - pagesBefore, c.capacity / kPerPage) << c.name;
        }
        EXPECT_EQ(heap->pagesInUse(), pagesBefore) << c.name << ": the block went back";
    }
}

TEST(UnmanagedPointerListTest, InsertAndAppendKeepOrderAcrossGrowth)
{
    ScopedHeap heap;
    static const char a[] = "a", b[] = "b", c[] = "c", d[] = "d";
    UnmanagedPointerList<const char*> list(64);
    EXPECT_EQ(list.add(b), 0u);
    list.insert(0, a);
    EXPECT_EQ(list.add(d), 2u);
    list.insert(2, c);
    EXPECT_EQ(entries(list), (std::vector<const char*>{a, b, c, d}));
    list.set(3, a);
    EXPECT_EQ(list.get(3), a);

    // Filling the page doubles the block and keeps every entry.
    while (list.length() < kPerPage)
        list.add(d);
    EXPECT_EQ(list.capacity(), kPerPage);
    list.insert(1, c);
    EXPECT_EQ(list.capacity(), 2 * kPerPage);
    EXPECT_EQ(list.length(), kPerPage + 1);
    EXPECT_EQ(list.get(0), a);
    EXPECT_EQ(list.get(1), c);
    EXPECT_EQ(list.get(2), b);
    EXPECT_EQ(list.get(kPerPage), d);

    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.capacity(), 2 * kPerPage);
    list.destroy();
    EXPECT_EQ(list.capacity(), 0u);
    EXPECT_EQ(list.add(a), 0u) << "a destroyed list starts again";
    EXPECT_EQ(list.capacity(), kPerPage);
}

TEST(UnmanagedPointerListTest, AnEmptyListGrowsOnItsFirstEntry)
{
    ScopedHeap heap;
    UnmanagedPointerList<int*> list;
    int value = 7;
    list.insert(0, &value);
    EXPECT_EQ(list.capacity(), kPerPage);
    EXPECT_EQ(*list.get(0), 7);
}

} // namespace
