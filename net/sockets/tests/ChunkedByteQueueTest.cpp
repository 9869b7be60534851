// The chunked byte queue: the sizes of its chunks and its growth with and without a
// limit, the write that exactly fills, consuming, bytes across chunk boundaries read at
// once, byte by byte and peeked, and the recycling of read chunks.

#include "net/sockets/ChunkedByteQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kFirstChunk = 65536 - ChunkedByteQueue::kChunkHeader;
constexpr uint32_t kTwoGranules = 131072 - ChunkedByteQueue::kChunkHeader;

std::vector<uint8_t> pattern(size_t length, uint8_t seed = 0)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i * 7 + seed);
    return bytes;
}

int chunkCount(const ChunkedByteQueue& queue)
{
    int count = 0;
    for (const ChunkedByteQueue::Chunk* chunk = queue.head(); chunk; chunk = chunk->next)
        ++count;
    return count;
}

TEST(ChunkedByteQueueTest, ChunksAreWholeBlocksAndGrowthDoublesUnlessLimited)
{
    struct Case {
        const char* name;
        std::vector<size_t> writes;
        uint32_t limit;
        uint32_t capacity;
        int chunks;
    };
    const Case cases[] = {
        {"one byte makes one block", {1}, 0, kFirstChunk, 1},
        {"100,000 bytes make one block of two granules", {100'000}, 0, kTwoGranules, 1},
        {"a write that exactly fills grows first", {kFirstChunk - 1, 1}, 0, 2 * kFirstChunk, 2},
        {"the room left is used without growth", {kFirstChunk - 1}, 0, kFirstChunk, 1},
        {"doubling", {kFirstChunk - 1, 1, kFirstChunk - 1, 1}, 0, 2 * kFirstChunk + kTwoGranules, 3},
        {"a limit caps the doubling", {kFirstChunk - 1, 1, kFirstChunk - 1, 1}, 2 * kFirstChunk + 1, 3 * kFirstChunk,
         3},
        {"a limit never caps a need", {1, 300'000}, 1, kFirstChunk + 327680 - ChunkedByteQueue::kChunkHeader, 2},
    };
    for (const Case& c : cases) {
        ChunkedByteQueue queue;
        queue.setLimit(c.limit);
        size_t total = 0;
        for (size_t length : c.writes) {
            EXPECT_TRUE(queue.write(pattern(length).data(), length));
            total += length;
        }
        EXPECT_EQ(queue.capacity(), c.capacity) << c.name;
        EXPECT_EQ(chunkCount(queue), c.chunks) << c.name;
        EXPECT_EQ(queue.available(), total) << c.name;
    }
    ChunkedByteQueue queue;
    queue.setLimit(0);
    EXPECT_EQ(queue.limit(), ChunkedByteQueue::kNoLimit);
    EXPECT_TRUE(queue.write(nullptr, 0));
    EXPECT_EQ(queue.capacity(), 0u) << "nothing written, nothing grown";
}

TEST(ChunkedByteQueueTest, BytesAcrossAChunkBoundaryReadBackWholeByteByByteAndPeeked)
{
    const std::vector<uint8_t> bytes = pattern(kFirstChunk + 5000, 3);
    enum class Mode { Whole, ByteByByte, PeekThenRead };
    for (const Mode mode : {Mode::Whole, Mode::ByteByByte, Mode::PeekThenRead}) {
        ChunkedByteQueue queue;
        // The first write makes one chunk, the second crosses into a second one.
        queue.write(bytes.data(), 1000);
        queue.write(bytes.data() + 1000, bytes.size() - 1000);
        ASSERT_EQ(chunkCount(queue), 2);
        const uint32_t capacity = queue.capacity();
        std::vector<uint8_t> out(bytes.size());
        switch (mode) {
        case Mode::Whole:
            queue.read(out.data(), out.size(), false);
            break;
        case Mode::ByteByByte:
            for (size_t i = 0; i < out.size(); ++i)
                queue.read(&out[i], 1, false);
            break;
        case Mode::PeekThenRead: {
            queue.read(out.data(), out.size(), true);
            EXPECT_EQ(out, bytes) << "peeked";
            EXPECT_EQ(queue.available(), bytes.size()) << "a peek consumes nothing";
            out.assign(out.size(), 0);
            queue.read(out.data(), out.size(), false);
            break;
        }
        }
        EXPECT_EQ(out, bytes) << int(mode);
        EXPECT_EQ(queue.available(), 0u) << int(mode);
        EXPECT_EQ(queue.capacity(), capacity) << "a read chunk is recycled, not freed";
        EXPECT_EQ(chunkCount(queue), 2) << int(mode);
    }
}

TEST(ChunkedByteQueueTest, ConsumeRecyclesReadChunksAndAnEmptiedQueueGivesItsMemoryBack)
{
    ChunkedByteQueue queue;
    const std::vector<uint8_t> bytes = pattern(kFirstChunk + 100);
    queue.write(bytes.data(), 1);
    queue.write(bytes.data() + 1, bytes.size() - 1);
    ASSERT_EQ(chunkCount(queue), 2);
    const ChunkedByteQueue::Chunk* const first = queue.head();
    EXPECT_FALSE(queue.consume(bytes.size() + 1));
    EXPECT_EQ(queue.available(), bytes.size()) << "a refused consume changes nothing";

    // Reading exactly to the end of the first chunk leaves it at the head until the next
    // consume recycles it.
    std::vector<uint8_t> out(kFirstChunk);
    queue.read(out.data(), out.size(), false);
    EXPECT_EQ(queue.head(), first);
    EXPECT_EQ(queue.readOffset(), kFirstChunk);
    uint32_t count = 0;
    const uint8_t* front = queue.front(count);
    EXPECT_EQ(count, 100u) << "the front is in the next chunk";
    EXPECT_EQ(front[0], bytes[kFirstChunk]);
    EXPECT_TRUE(queue.consume(10));
    EXPECT_NE(queue.head(), first);
    EXPECT_EQ(queue.readOffset(), 10u);
    EXPECT_EQ(queue.writeOffset(), 100u);
    uint8_t next = 0;
    queue.read(&next, 1, false);
    EXPECT_EQ(next, bytes[kFirstChunk + 10]);

    // Consuming all of it empties the queue and frees its chunks.
    EXPECT_TRUE(queue.consume(queue.available()));
    EXPECT_EQ(queue.available(), 0u);
    EXPECT_EQ(queue.capacity(), 0u);
    EXPECT_EQ(queue.head(), nullptr);
    EXPECT_EQ(queue.front(count), nullptr);
    EXPECT_EQ(count, 0u);
    queue.read(nullptr, 5, false);
    queue.write("abc", 3);
    queue.clear();
    EXPECT_EQ(queue.capacity(), 0u);
}

} // namespace
} // namespace vello
