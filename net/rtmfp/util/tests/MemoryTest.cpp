#include "net/rtmfp/util/Memory.h"

#include "memory/GCHeap.h"
#include "memory/SizeClassMalloc.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace RTMFPUtil {
namespace {

using StackMemoryTest = vello::test::ProcessHeapTest;

bool pageAligned(const void* block)
{
    return reinterpret_cast<uintptr_t>(block) % 4096 == 0;
}

size_t usableSize(const void* block)
{
    return Gelmo::SizeClassMalloc::global()->size(block);
}

TEST_F(StackMemoryTest, NullAndZeroRequestsAreServed)
{
    rtmfpFree(nullptr);

    void* fromNull = rtmfpRealloc(nullptr, 24);
    ASSERT_NE(fromNull, nullptr);
    EXPECT_GE(usableSize(fromNull), 24u);
    rtmfpFree(fromNull);

    auto* empty = static_cast<uint8_t*>(rtmfpCalloc(0, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_GE(usableSize(empty), 1u);
    EXPECT_EQ(empty[0], 0);
    empty[0] = 0x5A;
    rtmfpFree(empty);

    EXPECT_EQ(rtmfpCalloc(SIZE_MAX / 2, 3), nullptr);
}

TEST_F(StackMemoryTest, TheLargestClassIsSmallAndOneByteMoreIsAPageRunOfItsOwn)
{
    Gelmo::GCHeap* heap = Gelmo::GCHeap::instance();
    void* small = rtmfpMalloc(2032);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(usableSize(small), 2032u);
    EXPECT_FALSE(pageAligned(small));

    const size_t pagesBefore = heap->pagesInUse();
    void* large = rtmfpMalloc(2033);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(pageAligned(large));
    EXPECT_EQ(usableSize(large), 4096u);
    EXPECT_EQ(heap->pagesInUse(), pagesBefore + 1);
    rtmfpFree(large);
    EXPECT_EQ(heap->pagesInUse(), pagesBefore);
    rtmfpFree(small);
}

TEST_F(StackMemoryTest, ReallocKeepsTheSmallerOfTheTwoSizes)
{
    auto* block = static_cast<uint8_t*>(rtmfpCalloc(100, 1));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i)
        block[i] = uint8_t(i + 1);

    // Into a page run: the 100 bytes come along.
    auto* large = static_cast<uint8_t*>(rtmfpRealloc(block, 10000));
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(pageAligned(large));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(large[i], uint8_t(i + 1)) << i;
    for (int i = 100; i < 10000; ++i)
        large[i] = uint8_t(i * 7);

    // And back into a class: only the first 40 bytes fit.
    auto* small = static_cast<uint8_t*>(rtmfpRealloc(large, 40));
    ASSERT_NE(small, nullptr);
    EXPECT_FALSE(pageAligned(small));
    const uint8_t start[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(small, start, sizeof start), 0);
    EXPECT_EQ(small[39], 40);
    rtmfpFree(small);
}

} // namespace
} // namespace RTMFPUtil
