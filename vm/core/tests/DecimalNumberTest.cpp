// The decimal reader against the C library's strtod, which rounds exactly, on the
// texts where rounding is hardest: the halfway points between neighbouring doubles.
#include "vm/core/MathUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace ovrik {
namespace {

double readStrict(const std::string& text)
{
    double value = -1;
    EXPECT_TRUE(MathUtils::convertTextToDouble(std::span<const char>(text.data(), text.size()), value, true)) << text;
    return value;
}

void expectLikeStrtod(const std::string& text)
{
    const double expected = std::strtod(text.c_str(), nullptr);
    const double actual = readStrict(text);
    ASSERT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected))
        << text.substr(0, 80) << (text.size() > 80 ? "..." : "") << " gave " << std::hexfloat << actual
        << " not " << expected;
}

TEST(DecimalNumberTest, HalfwayPointsAndTheirNeighbours)
{
    // The midpoint of two adjacent doubles has one bit more than a double: an x87
    // long double holds it exactly, and printf writes all its digits.
    if (std::numeric_limits<long double>::digits < 64 || std::numeric_limits<long double>::min_exponent > -16000)
        GTEST_SKIP() << "needs a long double that holds every halfway point";
    std::mt19937_64 random(31337);
    for (int i = 0; i < 4000; ++i) {
        double low = 0;
        do {
            low = std::fabs(std::bit_cast<double>(random()));
        } while (!std::isfinite(low) || low == std::numeric_limits<double>::max());
        const double high = std::nextafter(low, std::numeric_limits<double>::infinity());
        const long double middle = (static_cast<long double>(low) + high) / 2;
        char text[900];
        std::snprintf(text, sizeof text, "%.800Le", middle);
        std::string exact(text);
        const size_t e = exact.find('e');
        std::string mantissa = exact.substr(0, e);
        const std::string exponent = exact.substr(e);
        mantissa.erase(mantissa.find_last_not_of('0') + 1);

        expectLikeStrtod(mantissa + exponent);       // on the point: to the even one
        expectLikeStrtod(mantissa + "1" + exponent); // just above
        std::string below = mantissa;                // just below: drop the last digit
        below.pop_back();
        expectLikeStrtod(below + exponent);
        const size_t cut = std::min<size_t>(mantissa.size(), 2 + random() % 25);
        expectLikeStrtod(mantissa.substr(0, cut) + exponent);
    }
}

TEST(DecimalNumberTest, RandomDigitStrings)
{
    std::mt19937_64 random(8086);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int digits = 1 + int(random() % 30);
        const int point = int(random() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                text += '.';
            text += char('0' + random() % 10);
        }
        text += 'e';
        text += std::to_string(int(random() % 680) - 350);
        expectLikeStrtod(text);
    }
}

} // namespace
} // namespace ovrik
