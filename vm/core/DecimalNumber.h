// A decimal number as the text-to-number parser reads it, and its exact rounding to
// the nearest double.
//
// The parser feeds digits one by one. The first 770 significant digits are kept;
// the others only record whether any of them was non-zero. That is enough for an
// exactly rounded result: the halfway point between two doubles never has more than
// 767 significant digits, so a value cut after 770 digits with a non-zero digit
// standing in for the rest lies on the same side of every halfway point as the
// whole value.
#pragma once

#include <cstdint>

namespace ovrik {

class DecimalNumber {
public:
    static constexpr int32_t kMaxDigits = 770;

    // Leading zeros only move the place of the digits that follow.
    void addIntegerDigit(uint32_t digit)
    {
        if (m_count == 0 && digit == 0)
            return;
        if (m_count < kMaxDigits) {
            m_digits[m_count++] = static_cast<char>('0' + digit);
            return;
        }
        m_droppedNonZero |= digit != 0;
        ++m_exponent;
    }
    void addFractionDigit(uint32_t digit)
    {
        if (m_count == 0 && digit == 0) {
            --m_exponent;
            return;
        }
        if (m_count < kMaxDigits) {
            m_digits[m_count++] = static_cast<char>('0' + digit);
            --m_exponent;
            return;
        }
        m_droppedNonZero |= digit != 0;
    }
    // Adds a written exponent; out-of-range exponents saturate (the result is then
    // 0 or infinity either way).
    void addExponent(int64_t exponent);

    bool hasSignificantDigits() const { return m_count != 0; }

    // The non-negative double nearest to the number, ties to even; infinity above
    // the largest double's rounding range.
    double toDouble() const;

private:
    char m_digits[kMaxDigits];
    int32_t m_count = 0;
    // The value is the kept digits, read as an integer, times 10^m_exponent. Digits
    // move it by one each, so it stays far inside 64 bits for any text in memory.
    int64_t m_exponent = 0;
    bool m_droppedNonZero = false;
};

} // namespace ovrik
