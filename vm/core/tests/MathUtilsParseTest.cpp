#include "vm/core/MathUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace ovrik {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Same bits (so -0 and 0 differ), or both NaN.
bool sameNumber(double a, double b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

std::optional<double> readDecimal(const std::string& text, bool strict)
{
    double value = 0;
    if (!MathUtils::convertTextToDouble(std::span<const char>(text.data(), text.size()), value, strict))
        return std::nullopt;
    return value;
}

double readInteger(const std::string& text, int32_t radix, bool strict)
{
    return MathUtils::parseIntText(std::span<const char>(text.data(), text.size()), radix, strict);
}

std::string describe(std::optional<double> v)
{
    return v ? std::to_string(*v) : "not a number";
}

// One text through all four readers: the integer reader with radix 0, lenient and
// strict, and the decimal reader, lenient and strict (nullopt: no number).
TEST(MathUtilsParseTest, TextsThroughEveryReader)
{
    struct Case {
        std::string text;
        double intLenient;
        double intStrict;
        std::optional<double> decimalLenient;
        std::optional<double> decimalStrict;
    };
    const Case cases[] = {
        {"0x1F", 31, 31, 0.0, std::nullopt},
        {"0X1f", 31, 31, 0.0, std::nullopt},
        {" 12abc", 12, kNaN, 12.0, std::nullopt},
        {"-", kNaN, kNaN, std::nullopt, std::nullopt},
        {"+", kNaN, kNaN, std::nullopt, std::nullopt},
        {"", kNaN, kNaN, std::nullopt, 0.0},
        {" \t\r\n", kNaN, kNaN, std::nullopt, 0.0},
        {" +7 ", 7, 7, 7.0, 7.0},
        {"1e3", 1, kNaN, 1000.0, 1000.0},
        {".5", kNaN, kNaN, 0.5, 0.5},
        {"5.", 5, kNaN, 5.0, 5.0},
        {".", kNaN, kNaN, std::nullopt, std::nullopt},
        {"Infinity", kNaN, kNaN, kInfinity, kInfinity},
        {"-Infinity", kNaN, kNaN, -kInfinity, -kInfinity},
        {"+Infinity ", kNaN, kNaN, kInfinity, kInfinity},
        {"Infinityx", kNaN, kNaN, kInfinity, std::nullopt},
        {"infinity", kNaN, kNaN, std::nullopt, std::nullopt},
        {"abc", kNaN, kNaN, std::nullopt, std::nullopt},
        {"-0", -0.0, -0.0, -0.0, -0.0},
        {"017", 17, 17, 17.0, 17.0},
        {"-017", -17, -17, -17.0, -17.0},
        {"0x", kNaN, kNaN, 0.0, std::nullopt},
        {"  -0x1F  ", -31, -31, -0.0, std::nullopt},
        {"--1", kNaN, kNaN, std::nullopt, std::nullopt},
        {"1 2", 1, kNaN, 1.0, std::nullopt},
        {"1e", 1, kNaN, 1.0, std::nullopt},
        {"1e+", 1, kNaN, 1.0, std::nullopt},
        {"1e-2x", 1, kNaN, 0.01, std::nullopt},
        {"+.5e-3", kNaN, kNaN, 0.0005, 0.0005},
        {"e5", kNaN, kNaN, std::nullopt, std::nullopt},
        {"12.5e1xyz", 12, kNaN, 125.0, std::nullopt},
        {"\xa0" "3", 3, 3, 3.0, 3.0}, // no-break space in 8-bit text
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameNumber(readInteger(c.text, 0, false), c.intLenient)) << "parseInt lenient \"" << c.text << '"';
        EXPECT_TRUE(sameNumber(readInteger(c.text, 0, true), c.intStrict)) << "parseInt strict \"" << c.text << '"';
        const std::optional<double> lenient = readDecimal(c.text, false);
        const std::optional<double> strict = readDecimal(c.text, true);
        EXPECT_TRUE(lenient.has_value() == c.decimalLenient.has_value()
                    && (!lenient || sameNumber(*lenient, *c.decimalLenient)))
            << "decimal lenient \"" << c.text << "\" gave " << describe(lenient);
        EXPECT_TRUE(strict.has_value() == c.decimalStrict.has_value()
                    && (!strict || sameNumber(*strict, *c.decimalStrict)))
            << "decimal strict \"" << c.text << "\" gave " << describe(strict);
    }
}

TEST(MathUtilsParseTest, FailedDecimalReadLeavesTheResultAlone)
{
    double value = 42;
    EXPECT_FALSE(MathUtils::convertTextToDouble(std::span<const char>("x", 1), value, false));
    EXPECT_EQ(value, 42);
}

TEST(MathUtilsParseTest, DecimalTextRoundsToTheNearestDouble)
{
    const std::string halfway = "9007199254740993"; // 2^53 + 1, between two doubles
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"0.1", 0.1},
        {"123.456", 123.456},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1.7976931348623158e308", 1.7976931348623157e308}, // below the halfway point to 2^1024
        {"1.7976931348623159e308", kInfinity},
        {"1e309", kInfinity},
        {"1e400", kInfinity},
        {"1e999999999999999999999", kInfinity},
        {"5e-324", 5e-324},
        {"4.9406564584124654e-324", 5e-324},
        {"2.4703282292062328e-324", 5e-324}, // just above half the smallest double
        {"2.4703282292062327e-324", 0.0},    // just below
        {"2.2250738585072011e-308", 2.225073858507201e-308},
        {"2.2250738585072012e-308", 2.2250738585072014e-308},
        {"1e-400", 0.0},
        {"0e999999999", 0.0},
        {"-1e-400", -0.0},
        {"000000000000000000000000000012.5000000000000000000000000000", 12.5},
        {"9007199254740992", 0x1p53},
        {halfway, 0x1p53},                    // a tie goes to the even significand
        {"9007199254740995", 0x1p53 + 4},     // and here the even one is above
        {"9007199254740993.0000000001", 0x1p53 + 2},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"1e22", 1e22},
        {"1e23", 1e23},
        {"123456789e30", 1.23456789e38},
        // Far more digits than are kept: the dropped ones still break the tie.
        {halfway + std::string(1000, '0'), kInfinity},
        {halfway + "." + std::string(1000, '0'), 0x1p53},
        {halfway + "." + std::string(1000, '0') + "1", 0x1p53 + 2},
        {halfway + std::string(1000, '0') + "e-1000", 0x1p53},
        {halfway + std::string(1000, '0') + "1e-1001", 0x1p53 + 2},
        {"0." + std::string(400, '0') + "1", 0.0},
        {"0." + std::string(300, '0') + "1", 1e-301},
        {"1" + std::string(308, '0'), 1e308},
        {std::string(800, '9') + "e-800", 1.0},
    };
    for (const Case& c : cases) {
        const std::optional<double> value = readDecimal(c.text, true);
        ASSERT_TRUE(value.has_value()) << c.text.substr(0, 60);
        EXPECT_TRUE(sameNumber(*value, c.value))
            << c.text.substr(0, 60) << " gave " << std::hexfloat << *value << " not " << c.value;
    }
}

TEST(MathUtilsParseTest, ParseIntRadixAndRounding)
{
    struct Case {
        std::string text;
        int32_t radix;
        bool strict;
        double value;
    };
    const Case cases[] = {
        {"ff", 16, false, 255},
        {"0xff", 16, false, 255},
        {"0xff", 10, false, 0}, // an explicit radix 10 reads no prefix
        {"0x1F", 10, true, kNaN},
        {"0x1F", 36, false, 42819}, // nor does any radix but 16
        {"z", 36, false, 35},
        {"Z", 36, false, 35},
        {"z", 35, false, kNaN},
        {"777", 8, false, 511},
        {"778", 8, false, 63},
        {"778", 8, true, kNaN},
        {"101", 2, true, 5},
        {"12", 1, false, kNaN},
        {"12", 37, false, kNaN},
        {"12", -1, false, kNaN},
        {"  42  ", 10, true, 42},
        {"-0", 10, false, -0.0},
        {"9007199254740993", 10, false, 0x1p53},
        {"9007199254740995", 10, false, 0x1p53 + 4},
        {"123456789012345678901234567890", 10, false, 1.2345678901234568e29},
        {std::string(53, '1'), 2, false, 0x1p53 - 1},
        {std::string(54, '1'), 2, false, 0x1p54}, // a tie, to the even significand
        {"1" + std::string(1023, '0'), 2, false, 0x1p1023},
        {std::string(1024, '1'), 2, false, kInfinity},
        {std::string(5000, '7'), 10, true, kInfinity},
        {"-" + std::string(5000, '7') + " x", 10, false, -kInfinity},
        {"1" + std::string(20, '0'), 16, false, 0x1p80},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameNumber(readInteger(c.text, c.radix, c.strict), c.value))
            << '"' << c.text.substr(0, 40) << "\" radix " << c.radix << (c.strict ? " strict" : " lenient") << " gave "
            << readInteger(c.text, c.radix, c.strict);
    }
}

TEST(MathUtilsParseTest, SixteenBitText)
{
    const std::u16string decimal = u"\u3000\u00a0-1.5e2\u2028";
    double value = 0;
    ASSERT_TRUE(MathUtils::convertTextToDouble(std::span<const char16_t>(decimal.data(), decimal.size()), value, true));
    EXPECT_EQ(value, -150);

    // A unit whose low byte is a digit is not a digit.
    const std::u16string wide = u"12\u0133";
    EXPECT_EQ(MathUtils::parseIntText(std::span<const char16_t>(wide.data(), wide.size()), 10, false), 12);
    EXPECT_TRUE(std::isnan(MathUtils::parseIntText(std::span<const char16_t>(wide.data(), wide.size()), 10, true)));

    const std::u16string hex = u"\t0x7fffffff";
    EXPECT_EQ(MathUtils::parseIntText(std::span<const char16_t>(hex.data(), hex.size()), 0, true), 2147483647);

    const uint8_t latin1[] = {0xa0, '7', 0xa0};
    EXPECT_EQ(MathUtils::parseIntText(std::span<const uint8_t>(latin1, sizeof latin1), 0, true), 7);
}

} // namespace
} // namespace ovrik
