// The number text built on the standard library against our exact big-natural path:
// the same text in every formatting mode and at every precision, and the same double
// from every decimal text, over seeded random doubles and random decimal texts.
//
// Each test draws NUMBER_TEXT_SAMPLES values, 200,000 by default so that the sanitizer
// build stays quick; a longer run (NUMBER_TEXT_SAMPLES=2000000 on the release build)
// is the check to make after changing the number text.
#include "platform/SystemInfo.h"
#include "vm/core/MathUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>

namespace ovrik {
namespace {

int64_t sampleCount()
{
    constexpr int64_t kDefaultSamples = 200000;
    const std::optional<std::string> value = platform::environmentVariable("NUMBER_TEXT_SAMPLES");
    if (!value)
        return kDefaultSamples;
    return std::max<int64_t>(1, std::atoll(value->c_str()));
}

// A third random bit patterns (every exponent equally likely, subnormals included), a
// third the numbers programs print, and a third short significands at small
// exponents: their exact expansions are short, so cuts and shortest digits can land
// exactly halfway, which is where the library and our rule differ.
double drawValue(std::mt19937_64& random, int64_t index)
{
    const double sign = (random() & 1) != 0 ? -1.0 : 1.0;
    switch (index % 3) {
    case 0:
        for (;;) {
            const double value = std::bit_cast<double>(random());
            if (std::isfinite(value))
                return value;
        }
    case 1:
        return random() % 2 == 0 ? sign * double(random() % 100000000) / std::pow(10.0, double(random() % 12))
                                 : sign * double(random() % 1000 + 1) / double(random() % 999 + 1);
    default:
        return sign * std::ldexp(double(random() >> (11 + random() % 53)), static_cast<int>(random() % 140) - 100);
    }
}

struct ModeRange {
    MathUtils::DoubleToStringMode mode;
    int32_t lowest;
    int32_t highest;
};

constexpr ModeRange kModes[] = {
    {MathUtils::DTOSTR_NORMAL, 0, 0},
    {MathUtils::DTOSTR_FIXED, 0, MathUtils::kMaxFixedPrecision},
    {MathUtils::DTOSTR_PRECISION, MathUtils::kMinSignificantPrecision, MathUtils::kMaxSignificantPrecision},
    {MathUtils::DTOSTR_EXPONENTIAL, 0, MathUtils::kMaxFixedPrecision},
};

TEST(NumberTextLibraryTest, EveryModeWritesTheExactPathsText)
{
    std::mt19937_64 random(26);
    const int64_t samples = sampleCount();
    for (int64_t i = 0; i < samples; ++i) {
        const double value = drawValue(random, i);
        for (const ModeRange& range : kModes) {
            const int32_t precision = range.lowest + int32_t(random() % uint64_t(range.highest - range.lowest + 1));
            NumberText library;
            NumberText exact;
            MathUtils::convertDoubleToText(value, range.mode, precision, library);
            MathUtils::convertDoubleToTextExact(value, range.mode, precision, exact);
            ASSERT_EQ(library.view(), exact.view())
                << std::hexfloat << value << " mode " << range.mode << " precision " << precision;
        }
    }
}

// Decimal texts of every shape the reader takes: long and short digit runs, leading
// zeros, a point anywhere or nowhere, exponents up to far past the double range, and
// now and then more digits than the exact reader keeps.
std::string drawDecimalText(std::mt19937_64& random)
{
    std::string text;
    if (random() % 4 == 0)
        text.append(random() % 4, '0');
    const size_t digits = random() % 64 == 0 ? 780 + random() % 40 : 1 + random() % 24;
    const size_t point = random() % 3 == 0 ? digits : random() % (digits + 1);
    for (size_t i = 0; i < digits; ++i) {
        if (i == point)
            text += '.';
        text += char('0' + random() % 10);
    }
    switch (random() % 4) {
    case 0:
        break;
    case 1:
        text += 'e';
        text += std::to_string(int(random() % 40) - 20);
        break;
    default:
        text += random() % 2 == 0 ? "e+" : "E";
        text += std::to_string(int(random() % 700) - 350);
        break;
    }
    return text;
}

TEST(NumberTextLibraryTest, DecimalTextsReadAsTheExactPathReadsThem)
{
    std::mt19937_64 random(2026);
    const int64_t samples = sampleCount();
    for (int64_t i = 0; i < samples; ++i) {
        // Every other text is one the formatter wrote, so that the halfway cases of
        // short texts come up too.
        std::string text;
        if (i % 2 == 0) {
            text = drawDecimalText(random);
        } else {
            NumberText written;
            MathUtils::convertDoubleToText(std::fabs(drawValue(random, i)), MathUtils::DTOSTR_NORMAL, 0, written);
            text = written.view();
        }
        const bool strict = random() % 2 == 0;
        double library = -1;
        double exact = -1;
        const bool libraryRead = MathUtils::convertTextToDouble(std::span<const char>(text), library, strict);
        const bool exactRead = MathUtils::convertTextToDoubleExact(std::span<const char>(text), exact, strict);
        ASSERT_EQ(libraryRead, exactRead) << text;
        ASSERT_EQ(std::bit_cast<uint64_t>(library), std::bit_cast<uint64_t>(exact)) << text;

        // The 16-bit reader copies short texts for the library; long ones take the exact path.
        const std::u16string wide(text.begin(), text.end());
        double wideValue = -1;
        ASSERT_EQ(MathUtils::convertTextToDouble(std::span<const char16_t>(wide), wideValue, strict), exactRead);
        ASSERT_EQ(std::bit_cast<uint64_t>(wideValue), std::bit_cast<uint64_t>(exact)) << text;
    }
}

// The boundaries where the library answers "out of range" and the exact path decides.
TEST(NumberTextLibraryTest, TextsBeyondTheDoubleRangeReadAsZeroOrInfinity)
{
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"1e-400", 0.0},
        {"2.4703282292062327e-324", 0.0},
        {"2.4703282292062328e-324", 5e-324},
        {"1e400", INFINITY},
        {"1.7976931348623158e308", 1.7976931348623157e308},
        {"1.7976931348623159e308", INFINITY},
        {"1e99999999999999999999", INFINITY},
        {"0e99999999999999999999", 0.0},
        {"5e", 5.0},
        {"5.e+", 5.0},
    };
    for (const auto& c : cases) {
        double value = -1;
        ASSERT_TRUE(MathUtils::convertTextToDouble(std::span<const char>(c.text, std::strlen(c.text)), value, false))
            << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

// The library reads an 8-bit text in place and stops where the number ends: it must
// stop where the exact reader stops, take nothing the exact reader refuses, and leave
// what follows to the strict check.
TEST(NumberTextLibraryTest, OddShapesReadAsTheExactPathReadsThem)
{
    const char* const texts[] = {
        ".5", "5.", ".", ".e5", "1.e5", "-.5e-3", "+.5", "1e", "1e+", "1e-x", "1E5", "1e+5x", "1.2.3",
        "0x10", "00012", "inf", "nan", "Infinity", "-Infinity", "infinity", "NaN", " 7 ", "7 x", "\t\n1",
        "1,5", "e5", "-", "+-1", "1d", "1f", "0.0000000000000000000000000000001e-300", "4e-320",
    };
    for (const char* text : texts) {
        for (const bool strict : {false, true}) {
            const std::span<const char> chars(text, std::strlen(text));
            const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
            double library = -1;
            double libraryBytes = -1;
            double exact = -1;
            const bool exactRead = MathUtils::convertTextToDoubleExact(chars, exact, strict);
            EXPECT_EQ(MathUtils::convertTextToDouble(chars, library, strict), exactRead) << text << strict;
            EXPECT_EQ(MathUtils::convertTextToDouble(bytes, libraryBytes, strict), exactRead) << text << strict;
            EXPECT_EQ(std::bit_cast<uint64_t>(library), std::bit_cast<uint64_t>(exact)) << text << strict;
            EXPECT_EQ(std::bit_cast<uint64_t>(libraryBytes), std::bit_cast<uint64_t>(exact)) << text << strict;
        }
    }
}

} // namespace
} // namespace ovrik
