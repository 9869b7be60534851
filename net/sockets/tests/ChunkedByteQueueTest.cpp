// The chunked byte queue against a plain byte queue: runs of writes, reads, peeks,
// consumes and clears, each step checked for the bytes and the count, with the chunk
// layout the growth rule gives (one first chunk filled exactly, the next byte a second
// chunk), the recycling of read chunks, the release on clear and a limit that never
// refuses a write.
#include "net/sockets/ChunkedByteQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vello {
namespace {

enum class Op { Write, Read, Peek, Consume, Clear, Limit };

struct Step {
    Op op;
    uint32_t length;
    // Expected after the step (unchecked when negative).
    int32_t chunks = -1;
    int64_t capacity = -1;
};

struct QueueRun {
    const char* name;
    std::vector<Step> steps;
};

constexpr uint32_t kFirst = ChunkedByteQueue::kFirstChunkBytes;

class Model {
public:
    void apply(ChunkedByteQueue& queue, const Step& step)
    {
        std::vector<uint8_t> bytes(step.length);
        switch (step.op) {
        case Op::Write:
            for (uint8_t& byte : bytes)
                byte = uint8_t(m_next++ * 7 + 3);
            EXPECT_TRUE(queue.write(bytes.data(), step.length));
            m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
            break;
        case Op::Read:
        case Op::Peek: {
            queue.read(bytes.data(), step.length, step.op == Op::Peek);
            const std::vector<uint8_t> expected(m_bytes.begin(), m_bytes.begin() + step.length);
            EXPECT_EQ(bytes, expected);
            if (step.op == Op::Read)
                m_bytes.erase(m_bytes.begin(), m_bytes.begin() + step.length);
            break;
        }
        case Op::Consume: {
            const bool possible = step.length <= m_bytes.size();
            EXPECT_EQ(queue.consume(step.length), possible);
            if (possible)
                m_bytes.erase(m_bytes.begin(), m_bytes.begin() + step.length);
            break;
        }
        case Op::Clear:
            queue.clear();
            m_bytes.clear();
            break;
        case Op::Limit:
            queue.setLimit(step.length);
            break;
        }
        ASSERT_EQ(queue.available(), m_bytes.size());
        if (step.chunks >= 0) {
            EXPECT_EQ(queue.chunkCount(), uint32_t(step.chunks));
        }
        if (step.capacity >= 0) {
            EXPECT_EQ(queue.capacity(), uint64_t(step.capacity));
        }
    }

private:
    std::deque<uint8_t> m_bytes;
    uint32_t m_next = 0;
};

TEST(ChunkedByteQueueTest, RunsMatchAPlainByteQueue)
{
    const QueueRun runs[] = {
        {"the first chunk holds the block less its header; one byte more is a second chunk",
         {{Op::Write, kFirst, 1, kFirst}, {Op::Write, 1, 2, 2 * kFirst}}},
        {"a small first write takes one whole block; a large one one larger block",
         {{Op::Write, 10, 1, kFirst}, {Op::Read, 4}, {Op::Peek, 6}, {Op::Read, 6}, {Op::Clear, 0, 0, 0},
          {Op::Write, kFirst + 1, 1, kFirst + 65'536}}},
        {"a read across chunks recycles the head, capacity unchanged",
         {{Op::Write, kFirst, 1},
          {Op::Write, 5'000, 2},
          {Op::Read, kFirst - 10},
          {Op::Peek, 100, 2},
          {Op::Read, 100, 2, 2 * kFirst},
          {Op::Write, 2 * 65'536, 3, 2 * kFirst + 3 * 65'536 - ChunkedByteQueue::kChunkHeaderBytes},
          {Op::Read, 4'910 + 2 * 65'536 - 1}}},
        {"a read ending at a chunk's end recycles it on the next read",
         {{Op::Write, kFirst + 20}, {Op::Read, kFirst}, {Op::Read, 20}, {Op::Write, 300}, {Op::Read, 300}}},
        {"consume crosses chunks, of everything clears and releases",
         {{Op::Write, kFirst, 1},
          {Op::Write, 500, 2},
          {Op::Consume, kFirst + 1, 2, 2 * kFirst},
          {Op::Read, 100},
          {Op::Consume, 1'000},
          {Op::Consume, 399, 0, 0},
          {Op::Write, 3, 1, kFirst}}},
        {"clear releases the chunks", {{Op::Write, 70'000, 1}, {Op::Write, 70'000, 2}, {Op::Clear, 0, 0, 0}, {Op::Write, 1, 1, kFirst}}},
        {"a limit caps the doubling, never a write",
         {{Op::Limit, 70'000},
          {Op::Write, kFirst, 1},
          {Op::Write, 200'000},
          {Op::Read, 200'000},
          {Op::Limit, 0},
          {Op::Write, 10}}},
    };
    for (const QueueRun& run : runs) {
        SCOPED_TRACE(run.name);
        ChunkedByteQueue queue;
        Model model;
        for (const Step& step : run.steps)
            model.apply(queue, step);
        queue.release();
        EXPECT_EQ(queue.chunkCount(), 0u);
        EXPECT_EQ(queue.available(), 0u);
    }
}

TEST(ChunkedByteQueueTest, FrontIsTheFirstQueuedByteOfTheHeadChunk)
{
    ChunkedByteQueue queue;
    uint32_t contiguous = 1;
    EXPECT_EQ(queue.front(&contiguous), nullptr);
    EXPECT_EQ(contiguous, 0u);
    std::vector<uint8_t> bytes(kFirst + 10);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    queue.write(bytes.data(), kFirst);
    queue.write(bytes.data() + kFirst, 10);
    queue.consume(kFirst - 5);
    const uint8_t* front = queue.front(&contiguous);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(contiguous, 5u);
    EXPECT_EQ(*front, uint8_t(kFirst - 5));
}

} // namespace
} // namespace vello
