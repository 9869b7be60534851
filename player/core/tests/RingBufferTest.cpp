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

TEST(RingBuffer, PeekAtAnOffsetWrapsAndSkipConsumes)
{
    RingBuffer ring(16);
    std::vector<uint8_t> scratch(16);
    ring.write(sequence(12, 0).data(), 12);
    ring.read(scratch.data(), 12, true);
    // Ten bytes wait from 4 before the end: 100-103 at the end, 104-109 at the start.
    ring.write(sequence(10, 100).data(), 10);
    std::vector<uint8_t> out(8, 0xEE);
    EXPECT_EQ(ring.peekAt(out.data(), 2, 4), 4);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), sequence(4, 102)) << "across the wrap";
    EXPECT_EQ(ring.peekAt(out.data(), 7, 8), 3) << "no more than is held past the offset";
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), sequence(3, 107));
    EXPECT_EQ(ring.peekAt(out.data(), 10, 1), 0);
    EXPECT_EQ(ring.peekAt(out.data(), -1, 1), 0);
    EXPECT_EQ(ring.available(), 10) << "peeking consumes nothing";

    EXPECT_EQ(ring.skip(5), 5);
    EXPECT_EQ(ring.read(out.data(), 1, false), 1);
    EXPECT_EQ(out[0], 105);
    EXPECT_EQ(ring.skip(20), 5);
    EXPECT_EQ(ring.available(), 0);
}

TEST(RingBuffer, NegativeCountsAndEmptyRingsMoveNothing)
{
    RingBuffer empty(0);
    std::vector<uint8_t> out(4);
    EXPECT_EQ(empty.write(out.data(), 4), 0);
    EXPECT_EQ(empty.read(out.data(), 4, true), 0);
    EXPECT_EQ(empty.peekAt(out.data(), 0, 4), 0);
    EXPECT_EQ(empty.skip(4), 0);

    RingBuffer ring(8);
    ring.write(sequence(4, 0).data(), 4);
    EXPECT_EQ(ring.read(out.data(), -1, true), 0);
    EXPECT_EQ(ring.available(), 4);
}

} // namespace
} // namespace vello
