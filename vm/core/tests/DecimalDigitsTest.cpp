// The digit generators against the C library, whose printf writes the exact decimal
// expansion of a double when asked for enough digits.
#include "vm/core/DecimalDigits.h"
#include "vm/core/MathUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace ovrik {
namespace {

// Digits and exponent of a value: d1.d2d3... x 10^exponent, no trailing zeros.
struct Expansion {
    std::string digits;
    int32_t exponent = 0;

    bool operator==(const Expansion&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Expansion& e)
{
    return out << (e.digits.empty() ? "(none)" : e.digits) << " e" << e.exponent;
}

Expansion exactExpansion(double magnitude)
{
    char text[1000];
    std::snprintf(text, sizeof text, "%.780e", magnitude); // 767 significant digits at most
    Expansion e;
    const char* p = text;
    for (; *p != 'e'; ++p) {
        if (*p != '.')
            e.digits += *p;
    }
    e.exponent = std::atoi(p + 1);
    e.digits.erase(e.digits.find_last_not_of('0') + 1);
    return e;
}

// Cuts an exact expansion after `keep` digits and rounds half up from the next one.
Expansion roundHalfUp(Expansion exact, int32_t keep)
{
    if (keep < 0)
        return {"", exact.exponent};
    const char next = keep < int32_t(exact.digits.size()) ? exact.digits[size_t(keep)] : '0';
    Expansion cut{exact.digits.substr(0, size_t(std::min<int32_t>(keep, int32_t(exact.digits.size())))),
                  exact.exponent};
    if (next >= '5') {
        int32_t i = int32_t(cut.digits.size()) - 1;
        while (i >= 0 && cut.digits[size_t(i)] == '9')
            --i;
        if (i < 0) {
            cut.digits = "1";
            ++cut.exponent;
        } else {
            cut.digits.resize(size_t(i) + 1);
            ++cut.digits[size_t(i)];
        }
    }
    cut.digits.erase(cut.digits.find_last_not_of('0') + 1);
    return cut;
}

Expansion generated(const DecimalDigits& digits)
{
    Expansion e;
    for (int32_t i = 0; i < digits.count(); ++i)
        e.digits += digits.digit(i);
    e.digits.erase(e.digits.find_last_not_of('0') + 1);
    e.exponent = digits.exponent();
    return e;
}

double drawMagnitude(std::mt19937_64& random)
{
    if (random() % 2 == 0) {
        for (;;) {
            const double v = std::fabs(std::bit_cast<double>(random()));
            if (std::isfinite(v) && v != 0)
                return v;
        }
    }
    // Values near the places that fixed-point cuts reach, with short and long
    // significands.
    return std::ldexp(double((random() >> (11 + random() % 50)) | 1), static_cast<int>(random() % 140) - 100);
}

TEST(DecimalDigitsTest, RoundedDigitsAreTheExactExpansionRoundedHalfUp)
{
    std::mt19937_64 random(4417);
    for (int i = 0; i < 20000; ++i) {
        const double magnitude = drawMagnitude(random);
        const Expansion exact = exactExpansion(magnitude);
        const bool significant = random() % 2 == 0;
        const int32_t count = significant ? int32_t(random() % 21) + 1 : int32_t(random() % 21);

        DecimalDigits digits;
        digits.assignRounded(magnitude,
                             significant ? DecimalDigits::Cut::SignificantDigits : DecimalDigits::Cut::FractionDigits,
                             count);
        const int32_t keep = significant ? count : exact.exponent + 1 + count;
        Expansion expected = roundHalfUp(exact, keep);
        Expansion actual = generated(digits);
        if (expected.digits.empty() && actual.digits.empty())
            continue; // nothing written: the exponent does not matter
        ASSERT_EQ(actual, expected) << std::hexfloat << magnitude << (significant ? " significant " : " fraction ")
                                    << count;
    }
}

TEST(DecimalDigitsTest, ShortestDigitsOfExtremeValues)
{
    struct Case {
        double value;
        const char* digits;
        int32_t exponent;
    };
    const Case cases[] = {
        {5e-324, "5", -324},
        {1e-323, "1", -323},
        {2.225073858507201e-308, "2225073858507201", -308}, // largest subnormal
        {2.2250738585072014e-308, "22250738585072014", -308},
        {1.7976931348623157e308, "17976931348623157", 308},
        {0x1p-1022 * 3, "6675221575521604", -308},
        {1e22, "1", 22},
        {1e23, "1", 23},
        {9007199254740993.0 * 1024, "9223372036854776", 18},
        {0x1p63, "9223372036854776", 18},
    };
    for (const Case& c : cases) {
        DecimalDigits digits;
        digits.assignShortest(c.value);
        EXPECT_EQ(generated(digits), (Expansion{c.digits, c.exponent})) << c.value;
    }
}

// The fixed form against printf, whose rounding agrees except at exact ties (it rounds
// those to even, ours up).
TEST(DecimalDigitsTest, FixedTextMatchesPrintfAwayFromTies)
{
    std::mt19937_64 random(991);
    for (int i = 0; i < 20000; ++i) {
        const double value = ((random() & 1) != 0 ? -1 : 1) * std::ldexp(double(random() >> 11), int(random() % 100) - 80);
        const int32_t precision = int32_t(random() % 21);
        const Expansion exact = exactExpansion(std::fabs(value));
        const int32_t keep = exact.exponent + 1 + precision;
        if (keep >= 0 && keep < int32_t(exact.digits.size()) && exact.digits[size_t(keep)] == '5'
            && keep + 1 == int32_t(exact.digits.size())) {
            continue; // an exact tie
        }
        char expected[400];
        std::snprintf(expected, sizeof expected, "%.*f", precision, value);
        NumberText text;
        MathUtils::convertDoubleToText(value, MathUtils::DTOSTR_FIXED, precision, text);
        ASSERT_EQ(text.view(), std::string_view(expected)) << std::hexfloat << value << " precision " << precision;
    }
}

} // namespace
} // namespace ovrik
