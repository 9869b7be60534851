// Circular byte buffer from which the sound-file loader reads file data.
//
// Positions wrap at the ring's size. A write position equal to the read position means
// the ring is empty, so a ring holds at most size - 1 bytes.
#pragma once

#include <cstdint>

namespace vello {

class RingBuffer {
public:
    // A ring of `size` bytes; a ring whose block could not be had has size 0.
    explicit RingBuffer(int32_t size);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    int32_t size() const { return m_size; }
    int32_t available() const;
    int32_t freeSpace() const { return m_size > 0 ? m_size - 1 - available() : 0; }

    // Copies in min(n, free space) bytes, wrapping at the end; returns the count copied.
    int32_t write(const uint8_t* source, int32_t n);

    // Copies min(n, available) bytes from the read position, wrapping at the end; the
    // read position advances only when `consume` is set. Returns the count copied.
    int32_t read(uint8_t* destination, int32_t n, bool consume);
    // Copies min(n, available - offset) bytes from `offset` bytes past the read position
    // without consuming them; the count copied.
    int32_t peekAt(uint8_t* destination, int32_t offset, int32_t n) const;
    // Consumes min(n, available) bytes; the count consumed.
    int32_t skip(int32_t n);

private:
    uint8_t* m_data = nullptr;
    int32_t m_writePos = 0;
    int32_t m_readPos = 0;
    int32_t m_size = 0;
};

} // namespace vello
