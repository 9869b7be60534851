// Byte and bit writer for the small SWF movies the player makes itself.
//
// A loaded plain image or MP3 file is wrapped in a movie of the player's own making and
// then played like any other movie. The wrapper is built here: a growable byte buffer
// with a most-significant-bit-first bit writer, little-endian 16-bit values, the RECT
// record, an axis-aligned straight-edge record, and tag headers filled in when a tag is
// finished.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>

namespace vello {

class SwfWriter {
public:
    SwfWriter() = default;
    ~SwfWriter();
    SwfWriter(const SwfWriter&) = delete;
    SwfWriter& operator=(const SwfWriter&) = delete;

    // Makes room for n more bytes; false when the larger block is not available.
    bool reserve(int32_t n);

    // Append one byte or a 16-bit little-endian value; a failed growth drops the write.
    void writeUI8(uint8_t value);
    void writeUI16(uint16_t value);

    // Appends the low n bits of value, most significant first; nothing for n <= 0.
    // A partially filled byte stays in the bit buffer until flushBits or a later record.
    void writeBits(uint32_t value, int32_t n);

    // Appends the byte being assembled when it holds any bits, then starts a fresh byte.
    void flushBits();
    // Starts a fresh byte without appending the one being assembled (after writeRect,
    // which has appended it already).
    void startBits()
    {
        m_bitBuffer = 0;
        m_bitsLeft = 8;
    }
    // Appends n bytes; a failed growth drops them all.
    void writeBytes(const uint8_t* bytes, int32_t n);

    // SWF RECT with at least 15 bits per coordinate, starting from an empty bit buffer.
    void writeRect(const render::SRECT& rect);

    // Horizontal or vertical straight-edge shape record moving by delta twips.
    void writeStraightEdge(int32_t delta, bool vertical);

    // Starts a tag: records its start and reserves its 2-byte (short) or 6-byte (long)
    // header, which finishTag fills in. A short header requires a body below 63 bytes.
    bool beginTag(int32_t tagCode, bool longHeader);

    // Writes the header of the tag begun last, now that its body length is known.
    void finishTag();

    const uint8_t* data() const { return m_data; }
    int32_t length() const { return m_length; }
    int32_t capacity() const { return m_capacity; }
    int32_t bitsLeft() const { return m_bitsLeft; }
    uint32_t bitBuffer() const { return m_bitBuffer; }
    int32_t tagCode() const { return m_tagCode; }

    // The capacity that growth picks when `need` bytes must fit into `capacity`.
    static int64_t grownCapacity(int64_t capacity, int64_t need);

private:
    bool ensureRoom(int32_t extra);
    void putUI16At(int32_t position, uint16_t value);
    void putUI32At(int32_t position, uint32_t value);
    void writeOneStraightEdge(int32_t delta, bool vertical);

    int32_t m_bitsLeft = 8;      // free bits in the byte being assembled
    uint32_t m_bitBuffer = 0;    // that byte, filled from bit 7 down
    uint8_t* m_data = nullptr;
    int32_t m_length = 0;
    int32_t m_capacity = 0;
    int32_t m_tagCode = 0;       // 0 when no tag is open
    int32_t m_tagStart = 0;
    bool m_longHeader = false;
};

} // namespace vello
