// A growable 16-bit text on the plain heap. Growth keeps at least one zero unit past
// the length, so the text is always NUL-terminated.
#pragma once

#include <cstdint>

namespace vello {

class StringRep16;

class TextBuilder16 {
public:
    TextBuilder16() = default;
    explicit TextBuilder16(int32_t capacity) { init(capacity); }
    ~TextBuilder16();

    TextBuilder16(const TextBuilder16&) = delete;
    TextBuilder16& operator=(const TextBuilder16&) = delete;

    // A buffer of `capacity` zero units; the length is 0.
    void init(int32_t capacity);
    // A new zero-filled buffer of `capacity` units holding the text so far.
    void grow(int32_t capacity);

    // Grows to twice the capacity when capacity <= length + 1 (a builder of capacity 0
    // gets room for the unit and its NUL).
    void appendUnit(char16_t unit);
    // Grows to n + twice the capacity when capacity <= length + n.
    void appendUnits(const char16_t* units, int32_t n);
    // Flattens the representation and appends its units.
    void appendString(StringRep16* text);

    const char16_t* units() const { return m_buffer; }
    int32_t capacity() const { return m_capacity; }
    int32_t length() const { return m_length; }

private:
    char16_t* m_buffer = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
};

} // namespace vello
