// Byte and bit writer of the movie generator.
//
// Bit fields are packed most significant bit first; any byte-sized write first pads the
// byte being assembled with zeros, which is how every SWF record that mixes bit fields
// and bytes is laid out.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace swfgen {

// Field widths: the fewest bits that hold a value as an unsigned or two's-complement field.
int unsignedBitsFor(uint32_t value);
int signedBitsFor(int32_t value);
int signedBitsFor(std::initializer_list<int32_t> values);

class BitWriter {
public:
    void u8(uint8_t value);
    void u16(uint16_t value);
    void s16(int16_t value) { u16(static_cast<uint16_t>(value)); }
    void u32(uint32_t value);
    void s32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    void f32(float value);
    void f64(double value);
    void encodedU32(uint32_t value);
    // NUL-terminated string.
    void string(std::string_view text);
    void bytes(std::span<const uint8_t> data);

    void ubits(uint32_t value, int n);
    void sbits(int32_t value, int n) { ubits(static_cast<uint32_t>(value), n); }
    // Pads the byte being assembled with zeros and appends it.
    void align();

    // The bytes written so far, including a partly filled last byte.
    const std::vector<uint8_t>& bytes();
    std::vector<uint8_t> take();
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_pending = 0; // bits of the byte being assembled, left-aligned in 8 bits
    int m_pendingBits = 0;
};

} // namespace swfgen
