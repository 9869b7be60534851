#include "render/software/TempAlloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using render::TempAlloc;

TEST(TempAlloc, CarvesBlocksAndGivesLargeRequestsTheirOwn)
{
    TempAlloc arena;
    EXPECT_EQ(arena.blockCount(), 0u) << "blocks come on first use";
    auto* a = static_cast<uint8_t*>(arena.alloc(10));
    auto* b = static_cast<uint8_t*>(arena.alloc(1));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % TempAlloc::kAlignment, 0u);
    EXPECT_EQ(b, a + TempAlloc::kAlignment);
    EXPECT_EQ(arena.blockCount(), 1u);
    EXPECT_EQ(arena.tableSize(), TempAlloc::kInitialTableSize);

    void* large = arena.alloc(TempAlloc::kBlockSize * 2);
    ASSERT_NE(large, nullptr);
    std::memset(large, 1, TempAlloc::kBlockSize * 2);
    EXPECT_EQ(arena.blockCount(), 2u);
    arena.alloc(TempAlloc::kBlockSize - 64);
    EXPECT_EQ(arena.blockCount(), 3u) << "a full block starts a new one";

    arena.endPass();
    EXPECT_EQ(arena.blockCount(), 1u) << "a pass keeps its first block";
    EXPECT_EQ(arena.alloc(10), a) << "and starts again at its beginning";
}

TEST(TempAlloc, AReservedFirstBlockIsTheOneTheFirstRequestGets)
{
    TempAlloc arena;
    ASSERT_TRUE(arena.reserveFirst());
    EXPECT_EQ(arena.blockCount(), 1u);
    auto* first = static_cast<uint8_t*>(arena.alloc(10));
    ASSERT_TRUE(arena.reserveFirst());
    EXPECT_EQ(arena.blockCount(), 1u) << "a second reserve keeps the block and what is carved from it";
    EXPECT_EQ(static_cast<uint8_t*>(arena.alloc(10)), first + TempAlloc::kAlignment);
    arena.endPass();
    EXPECT_EQ(arena.alloc(10), first) << "the reserved block is the one a pass keeps";
}

TEST(TempAlloc, TheBlockTableDoublesWhenFull)
{
    TempAlloc arena;
    for (size_t i = 0; i <= TempAlloc::kInitialTableSize; ++i)
        ASSERT_NE(arena.alloc(TempAlloc::kBlockSize), nullptr) << i;
    EXPECT_EQ(arena.blockCount(), TempAlloc::kInitialTableSize + 1);
    EXPECT_EQ(arena.tableSize(), 2 * TempAlloc::kInitialTableSize);
    arena.endPass();
    EXPECT_EQ(arena.blockCount(), 1u);
    EXPECT_NE(arena.alloc(TempAlloc::kBlockSize), nullptr) << "reused across passes";
}

} // namespace
