#include "player/script2/NumberToText.h"

#include "player/core/CString.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace vello;

std::u16string textOf(double value)
{
    char16_t out[kNumberTextUnits];
    numberToText(value, out, 0, 15);
    return out;
}

std::string narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

TEST(NumberToText, FifteenDigitsInTheOlderEnginesLayouts)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {1e14, "100000000000000"},
        {1e15, "1e+15"},
        {123456789012345678.0, "1.23456789012346e+17"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.0000015, "1.5e-6"},
        {0.1 + 0.2, "0.3"},
        {2147483648.0, "2147483648"},
        {-2147483648.0, "-2147483648"},
        {4294967296.5, "4294967296.5"},
        {9999999999999998.0, "1e+16"},
        {-9999999999999998.0, "-1e+16"},
        {-9.999999999999997e-7, "-1e-6"},
        {1e300, "9.99999999999999e+299"},
        {5e-324, "4.94065645841247e-324"},
        {-0.0, "0"},
        {42, "42"},
        {-7, "-7"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(narrow(textOf(c.value)), c.text) << "value " << c.value;
}

TEST(NumberToText, ExtremeMagnitudesStayInRange)
{
    // The largest doubles scale by the largest powers of ten; nothing overflows into an
    // undefined conversion.
    for (double value : {1e308, -1e308, 1.7976931348623157e308, 2.2250738585072014e-308}) {
        const std::string text = narrow(textOf(value));
        EXPECT_NE(text.find('e'), std::string::npos) << text;
        EXPECT_LT(text.size(), 30u) << text;
    }
}

TEST(NumberToText, HeapFormIsTheFifteenDigitText)
{
    char* text = numberToHeapText(2.0 / 3);
    EXPECT_STREQ(text, "0.666666666666667");
    freeCString(text);
}

} // namespace
