// Randomised checks of the ordinary number text over a million seeded doubles: the
// text reads back as the same double, and its digits are the shortest ones.
#include "vm/core/MathUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace ovrik {
namespace {

// Half the values are random bit patterns (every exponent equally likely), half are
// the kind of numbers programs print: short decimals, ratios of small integers and
// binary fractions.
double drawValue(std::mt19937_64& random, int index)
{
    if (index % 2 == 0) {
        for (;;) {
            const double value = std::bit_cast<double>(random());
            if (std::isfinite(value))
                return value;
        }
    }
    const double sign = (random() & 1) != 0 ? -1.0 : 1.0;
    switch (random() % 3) {
    case 0:
        return sign * double(random() % 100000000) / std::pow(10.0, double(random() % 12));
    case 1:
        return sign * double(random() % 1000 + 1) / double(random() % 999 + 1);
    default:
        // Short significands have short exact expansions, where ties live.
        return sign * std::ldexp(double(random() >> (11 + random() % 48)), static_cast<int>(random() % 120) - 100);
    }
}

// The significant digits of a number text, without sign, point, exponent and the
// zeros at either end.
std::string significantDigits(std::string_view text)
{
    std::string digits;
    for (char c : text) {
        if (c == 'e')
            break;
        if (c >= '0' && c <= '9')
            digits += c;
    }
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return "0";
    const size_t last = digits.find_last_not_of('0');
    return digits.substr(first, last - first + 1);
}

// Whether the exact value lies exactly halfway between `lower` and the digit string
// one unit above it, so that both are equally near.
bool isExactTie(double value, const std::string& lower)
{
    char exact[1000];
    std::snprintf(exact, sizeof exact, "%.780e", std::fabs(value)); // glibc prints exact digits
    const std::string expanded = significantDigits(exact);
    return expanded == lower + "5";
}

TEST(NumberRoundTripTest, ShortestTextReadsBackAsTheSameDouble)
{
    std::mt19937_64 random(20240611);
    int32_t ties = 0;
    for (int i = 0; i < 1000000; ++i) {
        const double value = drawValue(random, i);
        NumberText text;
        MathUtils::convertDoubleToText(value, MathUtils::DTOSTR_NORMAL, 15, text);

        double back = 0;
        ASSERT_TRUE(MathUtils::convertTextToDouble(std::span<const char>(text.data(), size_t(text.length())), back,
                                                   true))
            << text.view();
        ASSERT_EQ(back, value) << std::hexfloat << value << " wrote " << text.view();

        char reference[64];
        const auto result = std::to_chars(reference, reference + sizeof reference, value,
                                          std::chars_format::scientific);
        const std::string expected = significantDigits(std::string_view(reference, size_t(result.ptr - reference)));
        const std::string written = significantDigits(text.view());
        if (written == expected)
            continue;
        // Only an exact tie between two shortest candidates may differ: ours takes the
        // larger one.
        std::string raised = expected;
        ASSERT_FALSE(raised.empty() || raised.back() == '9') << value << ": " << text.view() << " vs " << reference;
        ++raised.back();
        ASSERT_TRUE(written == raised && isExactTie(value, expected))
            << std::hexfloat << value << ": wrote " << text.view() << ", shortest is " << reference;
        ++ties;
    }
    // Ties are rare but the seed is fixed: make sure the rule above was exercised.
    EXPECT_GT(ties, 0);
}

} // namespace
} // namespace ovrik
