// A natural number of fixed capacity for exact conversion between doubles and text.
//
// The number formatter and the text-to-number parser build their exact intermediate
// values with it: a double's integer value, shifts by powers of two, products with
// powers of ten, differences and single-digit quotients, and the final rounding back
// to a double. It is a plain value type that lives on the stack.
//
// Words above the count are always zero. Operations rely on that (a shorter operand
// reads as zero-extended) and keep it, so they only touch the words in use.
#pragma once

#include <cstdint>

namespace ovrik {

class BigNatural {
public:
    // 130 words (4,160 bits) hold every value the conversions build: the largest is
    // about 2,650 bits, a 771-digit decimal significand compared against a midpoint.
    static constexpr int32_t kCapacity = 130;

    BigNatural() = default;
    explicit BigNatural(uint64_t value) { assignUint64(value); }

    int32_t wordCount() const { return m_wordCount; }
    uint32_t word(int32_t index) const;
    bool isZero() const { return m_wordCount == 1 && m_words[0] == 0; }
    int32_t bitLength() const;

    void assignUint64(uint64_t value);
    // The integer part of a non-negative finite double.
    void assignDouble(double value);

    // The operations below write into `result`, which may be the same object as an
    // operand for every operation except `multiply`.
    static void multiply(const BigNatural& a, const BigNatural& b, BigNatural& result);
    static void shiftLeft(const BigNatural& a, int32_t bits, BigNatural& result);
    static void shiftRight(const BigNatural& a, int32_t bits, BigNatural& result);
    // a + b when `add` is set, else |a - b|.
    static void sumOrDifference(const BigNatural& a, const BigNatural& b, bool add, BigNatural& result);
    // For a dividend below 11 times the divisor: the quotient (at most 10) and the
    // remainder. The remainder may be the dividend itself.
    static uint32_t quotientDigit(const BigNatural& dividend, const BigNatural& divisor, BigNatural& remainder);
    static void quotientDigit(const BigNatural& dividend, const BigNatural& divisor, BigNatural& quotient,
                              BigNatural& remainder);
    // The double nearest to the value, ties to even.
    double toDouble() const;

    // -1, 0 or 1 as a is below, equal to or above b.
    static int compare(const BigNatural& a, const BigNatural& b);
    // The sign of a + b - c, without forming the sum.
    static int compareSum(const BigNatural& a, const BigNatural& b, const BigNatural& c);

    // In place: value * factor + addend.
    void multiplyAdd(uint32_t factor, uint32_t addend);
    // In place: value * 5^exponent.
    void multiplyByPowerOfFive(int32_t exponent);
    // In place: floor(value / divisor); returns the remainder.
    uint32_t divideBySmall(uint32_t divisor);

private:
    void finish(int32_t usedWords, int32_t previousCount);
    static void checkCapacity(int64_t words);
    uint64_t bitsFrom(int32_t lowBit) const;
    bool anyBitBelow(int32_t bitPosition) const;

    uint32_t m_words[kCapacity] = {};
    int32_t m_wordCount = 1;
};

} // namespace ovrik
