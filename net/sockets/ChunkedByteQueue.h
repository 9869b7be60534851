// A first-in first-out byte queue built from large chunks of the plain allocator: the
// send queue of the client sockets and the receive buffer of script sockets and URL
// streams. Bytes are never moved: writes append in place, reads move an offset from the
// front, and a chunk read to its end is recycled to the tail as room for later writes.
// Growth never fails (an allocation failure takes the heap's out-of-memory path). No
// operation locks: a queue belongs to one object used on one thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vello {

class ChunkedByteQueue {
public:
    static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
    // Chunk blocks are multiples of this; a queue grows by at least this much.
    static constexpr uint32_t kBlockGranule = 65536;
    static constexpr uint32_t kMinimumGrowth = 8192;
    // An emptied queue holding more than this gives its chunks back.
    static constexpr uint32_t kKeptCapacity = 8192;

    struct Chunk {
        Chunk* next;
        uint32_t size;
        uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
    };
    // A block's usable size is the block less its chunk header.
    static constexpr uint32_t kChunkHeader = sizeof(Chunk);

    ChunkedByteQueue() = default;
    ~ChunkedByteQueue() { release(); }
    ChunkedByteQueue(const ChunkedByteQueue&) = delete;
    ChunkedByteQueue& operator=(const ChunkedByteQueue&) = delete;

    // 0: no limit. The limit caps the doubling of growth, never what a write needs.
    void setLimit(uint32_t limit) { m_limit = limit == 0 ? kNoLimit : limit; }
    uint32_t available() const { return m_writeOffset - m_readOffset; }
    // Appends; always true.
    bool write(const void* data, size_t length);
    // Copies `length` bytes (at most `available()`) from the front, consuming them unless
    // `peek`. Nothing for a length of 0 or no destination.
    void read(void* destination, size_t length, bool peek);
    // Drops bytes from the front; false, changing nothing, when fewer are queued.
    bool consume(size_t length);
    // Empties the queue; keeps its chunks only while they hold at most kKeptCapacity.
    void clear();
    // Frees every chunk (the limit stays).
    void release();

    // The queued bytes that follow the front in one chunk, and their count (0 when the
    // queue is empty).
    const uint8_t* front(uint32_t& count) const;

    uint32_t capacity() const { return m_capacity; }
    uint32_t limit() const { return m_limit; }
    const Chunk* head() const { return m_head; }
    uint32_t readOffset() const { return m_readOffset; }
    uint32_t writeOffset() const { return m_writeOffset; }

private:
    void grow(uint32_t length);
    // Moves the fully read head chunk behind the tail.
    void recycleHead();

    Chunk* m_head = nullptr;
    Chunk* m_tail = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_limit = kNoLimit;
    uint32_t m_readOffset = 0;
    uint32_t m_writeOffset = 0;
};

} // namespace vello
