// The stream blocks' ring between the main thread and the mixing pass.

#include "media/audio/StreamBlockRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace media {
namespace {

// Block n: n % 97 + 1 bytes, each (n + i) & 0xff, and n as its sample count.
std::vector<uint8_t> bytesOf(int32_t n)
{
    std::vector<uint8_t> bytes(size_t(n % 97 + 1));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(n + int32_t(i));
    return bytes;
}

bool pushBlock(StreamBlockRing& ring, int32_t n)
{
    const std::vector<uint8_t> bytes = bytesOf(n);
    StreamBlock settings;
    settings.length = int32_t(bytes.size());
    settings.sampleCount = n;
    settings.restart = n == 0;
    return ring.push(settings, bytes.data());
}

// Whether `block` is block n, settings and bytes.
::testing::AssertionResult isBlock(const StreamBlock* block, int32_t n)
{
    if (!block)
        return ::testing::AssertionFailure() << "no block where " << n << " was due";
    const std::vector<uint8_t> bytes = bytesOf(n);
    if (block->sampleCount != n || block->length != int32_t(bytes.size()) || block->restart != (n == 0))
        return ::testing::AssertionFailure() << "block " << block->sampleCount << " where " << n << " was due";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (block->data()[i] != bytes[i])
            return ::testing::AssertionFailure() << "block " << n << " byte " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

TEST(StreamBlockRingTest, BlocksComeOutInOrderAcrossManyWraps)
{
    StreamBlockRing ring(1024);
    int32_t pushed = 0;
    int32_t taken = 0;
    // Fill until full, then take a few, so that the positions wrap at every offset.
    while (taken < 500) {
        while (pushBlock(ring, pushed))
            ++pushed;
        EXPECT_EQ(ring.queuedBlocks(), pushed - taken);
        for (int i = 0; i < 3 && taken < pushed; ++i)
            ASSERT_TRUE(isBlock(ring.take(), taken++));
    }
    while (taken < pushed)
        ASSERT_TRUE(isBlock(ring.take(), taken++));
    EXPECT_EQ(ring.take(), nullptr) << "an empty ring underruns";
    EXPECT_EQ(ring.queuedBlocks(), 0);
}

TEST(StreamBlockRingTest, TheLastTwoTakenBlocksStayInPlace)
{
    StreamBlockRing ring(512);
    ASSERT_TRUE(pushBlock(ring, 40));
    ASSERT_TRUE(pushBlock(ring, 41));
    const StreamBlock* first = ring.take();
    const StreamBlock* second = ring.take();
    // However much is pushed now, the two blocks still held are not written over.
    int32_t n = 42;
    while (pushBlock(ring, n))
        ++n;
    EXPECT_TRUE(isBlock(first, 40));
    EXPECT_TRUE(isBlock(second, 41));
    for (int32_t k = 42; k < n; ++k)
        ASSERT_TRUE(isBlock(ring.take(), k));
    EXPECT_TRUE(pushBlock(ring, n)) << "the room comes back as blocks are taken";
}

TEST(StreamBlockRingTest, ABlockLargerThanTheRingIsNeverStored)
{
    StreamBlockRing ring(256);
    EXPECT_TRUE(ring.canHold(200));
    EXPECT_FALSE(ring.canHold(256));
    EXPECT_FALSE(ring.canHold(-1));
    std::vector<uint8_t> bytes(300);
    StreamBlock settings;
    settings.length = 300;
    EXPECT_FALSE(ring.push(settings, bytes.data()));
    EXPECT_EQ(ring.queuedBlocks(), 0);
}

// The main thread feeds while an audio thread drains, as in playback; the thread
// sanitizer build checks that the positions alone order the two.
TEST(StreamBlockRingTest, AnAudioThreadDrainsWhatTheMainThreadFeeds)
{
    constexpr int32_t kBlocks = 3000;
    StreamBlockRing ring(2048);
    std::vector<int32_t> order;
    order.reserve(kBlocks);
    bool intact = true;
    std::thread audio([&] {
        while (int32_t(order.size()) < kBlocks) {
            const StreamBlock* block = ring.take();
            if (!block) {
                std::this_thread::yield();
                continue;
            }
            intact = intact && isBlock(block, block->sampleCount);
            order.push_back(block->sampleCount);
        }
    });
    for (int32_t n = 0; n < kBlocks;) {
        if (pushBlock(ring, n))
            ++n;
        else
            std::this_thread::yield();
    }
    audio.join();
    EXPECT_TRUE(intact);
    ASSERT_EQ(int32_t(order.size()), kBlocks);
    for (int32_t n = 0; n < kBlocks; ++n)
        ASSERT_EQ(order[size_t(n)], n);
}

} // namespace
} // namespace media
