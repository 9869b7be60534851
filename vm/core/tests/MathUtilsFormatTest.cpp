#include "vm/core/MathUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ovrik {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string format(double value, MathUtils::DoubleToStringMode mode, int32_t precision)
{
    NumberText text;
    MathUtils::convertDoubleToText(value, mode, precision, text);
    return std::string(text.view());
}

struct Case {
    double value;
    int32_t precision;
    std::string text;
};

void checkTable(MathUtils::DoubleToStringMode mode, std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        EXPECT_EQ(format(c.value, mode, c.precision), c.text)
            << "mode " << mode << ", precision " << c.precision << ", value " << std::hexfloat << c.value;
    }
}

TEST(MathUtilsFormatTest, NonFiniteValuesInEveryMode)
{
    for (MathUtils::DoubleToStringMode mode : {MathUtils::DTOSTR_NORMAL, MathUtils::DTOSTR_FIXED,
                                               MathUtils::DTOSTR_PRECISION, MathUtils::DTOSTR_EXPONENTIAL}) {
        checkTable(mode, {{kNaN, 2, "NaN"}, {kInfinity, 2, "Infinity"}, {-kInfinity, 2, "-Infinity"}});
    }
}

TEST(MathUtilsFormatTest, OrdinaryFormWritesShortestDigits)
{
    checkTable(MathUtils::DTOSTR_NORMAL, {
        {0.0, 15, "0"},
        {-0.0, 15, "0"},
        {1.0, 15, "1"},
        {-1.0, 15, "-1"},
        {100.0, 15, "100"},
        {2147483647.0, 15, "2147483647"},
        {-2147483648.0, 15, "-2147483648"},
        // Integers outside the int range go through the digit generator.
        {2147483648.0, 15, "2147483648"},
        {-2147483649.0, 15, "-2147483649"},
        {9007199254740992.0, 15, "9007199254740992"},
        {1e20, 15, "100000000000000000000"},
        {123456789012345680000.0, 15, "123456789012345680000"},
        {std::nextafter(1e21, 0.0), 15, "999999999999999900000"},
        {1e21, 15, "1e+21"},
        {1.2345678901234568e21, 15, "1.2345678901234568e+21"},
        {1e23, 15, "1e+23"},
        {0.5, 15, "0.5"},
        {-1.5, 15, "-1.5"},
        {0.1, 15, "0.1"},
        {0.3, 15, "0.3"},
        {0.1 + 0.2, 15, "0.30000000000000004"},
        {1.0 / 3.0, 15, "0.3333333333333333"},
        {123.456, 15, "123.456"},
        {4294967296.5, 15, "4294967296.5"},
        {1e-6, 15, "0.000001"},
        {1.234e-6, 15, "0.000001234"},
        {-std::nextafter(1e-6, 0.0), 15, "-9.999999999999997e-7"},
        {1e-7, 15, "1e-7"},
        {1.5e-7, 15, "1.5e-7"},
        {5e-324, 15, "5e-324"},
        {-5e-324, 15, "-5e-324"},
        {2.2250738585072014e-308, 15, "2.2250738585072014e-308"},
        {1.7976931348623157e308, 15, "1.7976931348623157e+308"},
        {-1.7976931348623157e308, 15, "-1.7976931348623157e+308"},
        // Two shortest candidates equally near: the larger one is written.
        {0x1p-25, 15, "2.9802322387695313e-8"},
        {99458330924.32812, 15, "99458330924.32813"},
        {17311923252083.562, 15, "17311923252083.563"},
    });
}

TEST(MathUtilsFormatTest, FixedFormRoundsTheExactValueHalfUp)
{
    checkTable(MathUtils::DTOSTR_FIXED, {
        {0.5, 0, "1"},
        {2.5, 0, "3"},
        {1.5, 0, "2"},
        {-0.5, 0, "-1"},
        {0.4, 0, "0"},
        {-0.4, 0, "-0"},
        {1.005, 2, "1.00"}, // the double is just below 1.005
        {1.45, 1, "1.4"},
        {0.125, 2, "0.13"}, // an exact tie goes up
        {1e21, 2, "1000000000000000000000.00"},
        {123.456, 2, "123.46"},
        {123.456, 20, "123.45600000000000306954"},
        {0.0, 2, "0.00"},
        {-0.0, 2, "0.00"},
        {0.0005, 3, "0.001"},
        {1e-30, 2, "0.00"},
        {-1e-30, 2, "-0.00"},
        {99.995, 2, "100.00"},
        {9.995, 2, "9.99"},
        {99.5, 0, "100"},
        {0.05, 1, "0.1"},
        {1e-06, 7, "0.0000010"},
        {5e-324, 20, "0.00000000000000000000"},
        {1.7976931348623157e+308, 0,
         "1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586327668781715404589"
         "5351438246423432132688946418276846754670353751698604991057655128207624549009038932894407586850845513394230458"
         "3236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368"},
        {-1.7976931348623157e+308, 20,
         "-179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458"
         "9535143824642343213268894641827684675467035375169860499105765512820762454900903893289440758685084551339423045"
         "83236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.000000000000000"
         "00000"},
    });
}

TEST(MathUtilsFormatTest, PrecisionFormKeepsSignificantDigits)
{
    checkTable(MathUtils::DTOSTR_PRECISION, {
        {123.456, 1, "1e+2"},
        {123.456, 2, "1.2e+2"},
        {123.456, 3, "123"},
        {123.456, 4, "123.5"},
        {123.456, 21, "123.456000000000003070"},
        {0.0, 1, "0"},
        {0.0, 3, "0.00"},
        {-0.0, 2, "0.0"},
        {0.000123, 2, "0.00012"},
        {1e-10, 2, "0.00000000010"}, // small values stay in plain notation
        {99.96, 3, "100"},
        {99.96, 2, "1.0e+2"},
        {9.996, 3, "10.0"},
        {1e+21, 3, "1.00e+21"},
        {1e+21, 21, "1.00000000000000000000e+21"},
        {123456.0, 6, "123456"},
        {123456.0, 5, "1.2346e+5"},
        {2.5, 1, "3"},
        {-2.5, 1, "-3"},
        {1.7976931348623157e+308, 21, "1.79769313486231570815e+308"},
        {0.1, 21, "0.100000000000000005551"},
        {1.0, 1, "1"},
        {1.0, 21, "1.00000000000000000000"},
        {5e-324, 1, "0." + std::string(323, '0') + "5"},
    });
}

TEST(MathUtilsFormatTest, ExponentialFormHasNoSuffixForExponentZero)
{
    checkTable(MathUtils::DTOSTR_EXPONENTIAL, {
        {0.0, 0, "0"},
        {0.0, 2, "0.00"},
        {-0.0, 1, "0.0"},
        {1.0, 0, "1"},
        {3.0, 1, "3.0"},
        {1.5, 0, "2"},
        {2.5, 0, "3"},
        {-1.25, 1, "-1.3"},
        {9.5, 0, "1e+1"},
        {0.95, 0, "9e-1"},
        {9.996, 2, "1.00e+1"}, // the carry moves the exponent
        {123.456, 2, "1.23e+2"},
        {0.000123456, 3, "1.235e-4"},
        {0.1, 20, "1.00000000000000005551e-1"},
        {12345.0, 20, "1.23450000000000000000e+4"},
        {1e+21, 0, "1e+21"},
        {5e-324, 2, "4.94e-324"},
        {1.7976931348623157e+308, 20, "1.79769313486231570815e+308"},
    });
}

TEST(MathUtilsFormatTest, RadixFormWritesTheIntegralPart)
{
    struct RadixCase {
        double value;
        int32_t radix;
        std::string text;
    };
    const RadixCase cases[] = {
        {255, 16, "ff"},
        {-255, 2, "-11111111"},
        {0.75, 2, "0"},
        {-0.5, 16, "0"},
        {3.9, 16, "3"},
        {35, 36, "z"},
        {-35.99, 36, "-z"},
        {10, 10, "10"},
        {0x1.8p1023, 2, "11" + std::string(1022, '0')},
        {-0x1.fffffffffffffp1023, 2, "-" + std::string(53, '1') + std::string(971, '0')},
        // Above 2^53 other radices divide exactly: double quotients would round.
        {9007199254740994.0, 10, "9007199254740994"},
        {1e21, 10, "1000000000000000000000"},
        {-123456789012345678901234.0, 10, "-123456789012345685803008"},
        {-0x1p60, 3, "-21200101122222021102111220121112212101"},
        {1e300, 7,
         "65622555330653021335503560522024056305523441622110012250424103135066032624450460012310161001303213146440302"
         "1025041323621515324226435250202436616316100354160201236351426113423452453605441623134241014166461354042561"
         "1611463434430501246010055523441230565105542156136611541621640063432633156402255133556641640114550223341232"
         "223535224345301550462135452405040021"},
        {1.7976931348623157e308, 36,
         "1a1e4vngaiku6scyil2a1vcbg6qvbzjfseu5nty6qyr6ft0fmxyr3nmwlm21axdq6ed914edar7zmc0m6nphl75ran22ulsb7gk2x0w8eh76j"
         "4mr2dvcv9tlpr9qo3ap6my00o4k4hhs2393945uo1rspbz2qhhhvhwp0k4z956e50710y4rp9wvby29lpsvd8xlurk"},
    };
    for (const RadixCase& c : cases) {
        NumberText text;
        ASSERT_TRUE(MathUtils::convertDoubleToTextRadix(c.value, c.radix, text)) << c.value << " radix " << c.radix;
        EXPECT_EQ(text.view(), c.text) << c.value << " radix " << c.radix;
    }
    for (int32_t radix : {-2147483647 - 1, -2, 0, 1, 37, 2147483647}) {
        NumberText text;
        EXPECT_FALSE(MathUtils::convertDoubleToTextRadix(5, radix, text)) << "radix " << radix;
        EXPECT_EQ(text.length(), 0) << "radix " << radix;
    }
}

} // namespace
} // namespace ovrik
