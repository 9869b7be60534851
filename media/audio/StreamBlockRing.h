// The blocks of a timeline's streaming sound on their way from the main thread, which
// reads them out of the movie, to the mixing pass, which decodes them. One producer and
// one consumer share the ring without a lock: each side owns its own position and
// publishes it with release order; the other side reads it with acquire order.
//
// A block is stored whole and contiguous (its settings, then its bytes), so the pass
// decodes it in place. The consumer keeps the last kHeldBlocks blocks it took: a decoder
// may still read the tail of the block before the current one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace media {

// One block's decoding settings; its bytes follow it in the ring.
struct StreamBlock {
    int32_t length = 0;
    // Sample frames the block decodes to.
    int32_t sampleCount = 0;
    // MP3 frames to drop at the block's start, as the block gives them.
    int32_t seekSamples = 0;
    // Frames the decoder skips once it is on the block (the seek adjustment of a restart).
    int32_t skipSamples = 0;
    // The first block after a start or a seek.
    bool restart = false;
    bool countSamples = false;

    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

class StreamBlockRing {
public:
    static constexpr int32_t kDefaultCapacity = 256 * 1024;
    static constexpr int32_t kHeldBlocks = 2;

    explicit StreamBlockRing(int32_t capacity = kDefaultCapacity);
    StreamBlockRing(const StreamBlockRing&) = delete;
    StreamBlockRing& operator=(const StreamBlockRing&) = delete;

    // --- Producer ---

    // Whether a block of `length` bytes can ever be stored.
    bool canHold(int32_t length) const;
    // Copies the block in; false when there is no room for it now.
    bool push(const StreamBlock& settings, const uint8_t* data);
    // Blocks pushed and not yet taken.
    int32_t queuedBlocks() const;

    // --- Consumer ---

    // The next block, valid until kHeldBlocks more are taken; null when none is queued.
    const StreamBlock* take();

private:
    static constexpr size_t kAlign = 8;
    static size_t recordSize(int32_t length);
    // Bytes from `position` to the end of the storage.
    size_t untilWrap(uint64_t position) const { return m_capacity - size_t(position % m_capacity); }

    const size_t m_capacity;
    std::unique_ptr<uint8_t[]> m_storage;
    // Producer side: where the next block goes, and how many were pushed.
    alignas(64) std::atomic<uint64_t> m_head{0};
    std::atomic<uint32_t> m_pushed{0};
    // Consumer side: what it released, how many it took, and its own read position
    // with the ends of the blocks it still holds.
    alignas(64) std::atomic<uint64_t> m_tail{0};
    std::atomic<uint32_t> m_taken{0};
    uint64_t m_read = 0;
    uint64_t m_heldEnds[kHeldBlocks] = {};
    int32_t m_heldCount = 0;
};

} // namespace media
