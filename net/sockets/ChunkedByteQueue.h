// A first-in first-out byte queue of large blocks: the send queue and receive buffer of
// the sockets and the buffer of the script-facing URL and file streams.
//
// A chunk is one plain-allocated block, a multiple of 65,536 bytes long, with a header
// (the next chunk and the usable size: 16 bytes here, 8 on a 32-bit build) before its
// data; the first chunk of a queue holds the block less that header. The queued bytes run from `readOffset` to `writeOffset`, counted
// from the start of the head chunk's data, across the chunks in list order. A chunk read
// to its end moves from the head to the tail, so its room serves later writes and the
// capacity never shrinks while bytes stay queued. Growth at least doubles the capacity
// (the limit caps the doubling, never the room a write needs) and never fails.
//
// Not locked: the owner calls it from one thread.
#pragma once

#include <cstdint>

namespace vello {

class ChunkedByteQueue {
public:
    // Every chunk block is a multiple of this.
    static constexpr uint32_t kChunkGranule = 65'536;
    // The smallest capacity growth makes, and the one `clear` keeps.
    static constexpr uint32_t kMinimumCapacity = 8'192;
    static constexpr uint32_t kNoLimit = 0xFFFFFFFF;

    ChunkedByteQueue() = default;
    ~ChunkedByteQueue() { release(); }
    ChunkedByteQueue(const ChunkedByteQueue&) = delete;
    ChunkedByteQueue& operator=(const ChunkedByteQueue&) = delete;

    // No chunks, all counts 0, no limit (the chunks held are forgotten, not freed).
    void init();
    // The growth limit; 0 means none.
    void setLimit(uint32_t limit) { m_limit = limit == 0 ? kNoLimit : limit; }
    uint32_t limit() const { return m_limit; }
    uint32_t available() const { return m_writeOffset - m_readOffset; }
    uint32_t capacity() const { return m_capacity; }
    // Appends `length` bytes; always true.
    bool write(const void* data, uint32_t length);
    // Copies `length` bytes from the front, consuming them unless `peek`. Nothing happens
    // for a length of 0 or a null destination; callers ask for at most `available()`.
    void read(void* destination, uint32_t length, bool peek);
    // Drops `length` bytes from the front; false, changing nothing, when fewer are queued.
    bool consume(uint32_t length);
    // Empties the queue; above kMinimumCapacity every chunk is released.
    void clear();
    // Frees every chunk; the limit stays.
    void release();

    // The front: the first queued byte and how many follow it in the head chunk.
    const uint8_t* front(uint32_t* contiguous) const;
    // The chunks held (for tests of the recycling).
    uint32_t chunkCount() const;

private:
    struct Chunk {
        Chunk* next;
        uint32_t size;
        uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + sizeof(Chunk); }
    };

public:
    static constexpr uint32_t kChunkHeaderBytes = sizeof(Chunk);
    // The usable bytes of a queue's first chunk.
    static constexpr uint32_t kFirstChunkBytes = kChunkGranule - kChunkHeaderBytes;

private:

    // Room for `length` bytes more than the capacity, as the rule above sizes it.
    void grow(uint32_t length);
    // The head chunk, read to its end, goes after the tail; both offsets drop by its size.
    void recycleHead();

    Chunk* m_head = nullptr;
    Chunk* m_tail = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_limit = kNoLimit;
    uint32_t m_readOffset = 0;
    uint32_t m_writeOffset = 0;
};

} // namespace vello
