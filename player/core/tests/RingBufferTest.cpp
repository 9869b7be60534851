#include "player/core/RingBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace vello {
namespace {

std::vector<uint8_t> sequence(int count, int first)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    std::iota(bytes.begin(), bytes.end(), static_cast<uint8_t>(first));
    return bytes;
}

TEST(RingBuffer, ReadWrapsAtTheEndAndStopsAtWhatIsAvailable)
{
    RingBuffer ring(16);
    ASSERT_EQ(ring.write(sequence(12, 0).data(), 12), 12);
    std::vector<uint8_t> scratch(16);
    ASSERT_EQ(ring.read(scratch.data(), 12, true), 12);
    // The read position is now 4 bytes before the end; six bytes wait, wrapping round.
    ASSERT_EQ(ring.write(sequence(6, 100).data(), 6), 6);
    ASSERT_EQ(ring.available(), 6);

    std::vector<uint8_t> out(10, 0xEE);
    EXPECT_EQ(ring.read(out.data(), 10, false), 6);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), sequence(6, 100));
    EXPECT_EQ(out[6], 0xEE);
    EXPECT_EQ(ring.available(), 6) << "a read without consume leaves the bytes";

    EXPECT_EQ(ring.read(out.data(), 10, true), 6);
    EXPECT_EQ(ring.available(), 0);
    EXPECT_EQ(ring.read(out.data(), 10, true), 0);
}

TEST(RingBuffer, WritesStopOneByteShortOfFull)
{
    RingBuffer ring(8);
    EXPECT_EQ(ring.write(sequence(20, 0).data(), 20), 7);
    EXPECT_EQ(ring.freeSpace(), 0);
    std::vector<uint8_t> out(3);
    EXPECT_EQ(ring.read(out.data(), 3, true), 3);
    EXPECT_EQ(ring.write(sequence(5, 50).data(), 5), 3);
    std::vector<uint8_t> all(8);
    ASSERT_EQ(ring.read(all.data(), 8, true), 7);
    EXPECT_EQ(all, (std::vector<uint8_t>{3, 4, 5, 6, 50, 51, 52, 0}));
}

TEST(RingBuffer, NegativeCountsAndEmptyRingsMoveNothing)
{
    RingBuffer empty(0);
    std::vector<uint8_t> out(4);
    EXPECT_EQ(empty.write(out.data(), 4), 0);
    EXPECT_EQ(empty.read(out.data(), 4, true), 0);

    RingBuffer ring(8);
    ring.write(sequence(4, 0).data(), 4);
    EXPECT_EQ(ring.read(out.data(), -1, true), 0);
    EXPECT_EQ(ring.available(), 4);
}

} // namespace
} // namespace vello
