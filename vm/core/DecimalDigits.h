// The decimal digits of a double, as the number formatter lays them out.
//
// Two generators fill it: the shortest digits that still identify the double, and the
// exact expansion cut at a place and rounded half up from the next exact digit. The
// digits come from the standard library's `std::to_chars`, which is exact and
// correctly rounded but settles a tie to even. A tie needs a double whose exact
// expansion ends in a 5 exactly where the digits are cut, which its bits tell; only
// then do the digits come from our own exact generators, which settle it up. Those run
// in 64-bit or 128-bit integers when the scaled quantities fit and over `BigNatural`
// otherwise; every path gives the same digits.
#pragma once

#include <cstdint>

namespace ovrik {

class DecimalDigits {
public:
    // The longest cut: 309 integer digits and 20 fraction digits of a fixed-point
    // text, with room for the digit a carry adds.
    static constexpr int32_t kCapacity = 344;

    enum class Cut {
        SignificantDigits, // keep this many digits from the first non-zero one
        FractionDigits,    // keep the digits down to the place 10^-count
    };

    // The value is d1.d2d3... x 10^exponent; digits past the count are zero.
    int32_t count() const { return m_count; }
    int32_t exponent() const { return m_exponent; }
    char digit(int32_t index) const { return m_digits[index]; }
    // The ASCII digits, `count` of them.
    const char* digits() const { return m_digits; }
    // The ASCII digit at the place 10^power.
    char digitAt(int32_t power) const
    {
        const int32_t index = m_exponent - power;
        return index >= 0 && index < m_count ? m_digits[index] : '0';
    }

    void assignZero();
    // The shortest digits that read back as `magnitude` (positive and finite). When
    // two such digit strings are equally near, the larger one is taken.
    void assignShortest(double magnitude);
    // Whether shortest digits of `magnitude` from the library, `count` of them with the
    // first at place `exponent`, may be one of two equally near candidates, which the
    // exact generators settle.
    static bool shortestMayTie(double magnitude, int32_t exponent, int32_t count);
    // The exact digits of `magnitude` (non-negative and finite) up to the cut, rounded
    // up when the next exact digit is 5 or more. A carry out of the first digit raises
    // the exponent. A fraction cut above the first digit leaves no digits (or the one
    // digit 1 when the value rounds up to the place of the cut).
    void assignRounded(double magnitude, Cut cut, int32_t digits);

    // The same digits from the exact generators alone, whatever the value: the
    // reference the library path is checked against. (The library's digits may carry
    // trailing zeros these leave out; the text is the same.)
    void assignShortestExact(double magnitude);
    void assignRoundedExact(double magnitude, Cut cut, int32_t digits);

    void append(uint32_t digit);
    // ASCII digits.
    void appendText(const char* digits, int32_t count);
    void setExponent(int32_t exponent) { m_exponent = exponent; }
    void roundUp();

    // The parts of "d[.ddd]e<sign><digits>", the scientific form `std::to_chars`
    // writes: the mantissa's length in characters and the exponent.
    struct ScientificParts {
        int32_t mantissaLength;
        int32_t exponent;
    };
    // The exponent has a sign and two or three digits; the arithmetic stands in for
    // branches on their count, which the values decide at random.
    static ScientificParts splitScientificText(const char* text, const char* end)
    {
        const int32_t threeDigits = end[-4] != 'e';
        const char* const mark = end - 4 - threeDigits;
        const int32_t magnitude = threeDigits * (end[-3] - '0') * 100 + (end[-2] - '0') * 10 + (end[-1] - '0');
        const int32_t sign = 1 - 2 * int32_t(mark[1] == '-');
        return {.mantissaLength = static_cast<int32_t>(mark - text), .exponent = sign * magnitude};
    }

private:
    char m_digits[kCapacity];
    int32_t m_count = 0;
    int32_t m_exponent = 0;
};

} // namespace ovrik
