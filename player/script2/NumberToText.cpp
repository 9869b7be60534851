#include "player/script2/NumberToText.h"

#include "player/core/CString.h"
#include "player/core/NumericFunctions.h"
#include "player/core/PlayerConversions.h"

#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vello {

namespace {

// log10(2): turns the power-of-two exponent into an estimate of the decimal one.
constexpr double kLog10Of2 = 0.301029995663981;

int integerPartOf(double v)
{
    double copy = v;
    return nextDigit(&copy);
}

// x = v x 10^n with v in [1, 10), as far as the estimate and the scaling reach it.
double scaleToFirstDigit(double x, int& n)
{
    int binaryExponent = 0;
    std::frexp(x, &binaryExponent);
    n = roundHalfAway((binaryExponent - 1) * kLog10Of2);
    double v = powerOfTenScale(-n, x);
    if (integerPartOf(v) == 0) {
        --n;
        v = powerOfTenScale(-n, x);
    }
    if (integerPartOf(v) > 9) {
        ++n;
        v = powerOfTenScale(-n, x);
    }
    return v;
}

void appendDigit(std::string& text, double& v)
{
    text += static_cast<char>('0' + nextDigit(&v));
}

// Adds one to the last digit, carrying left over the point; a carry off the front is
// dropped (the exponent clean-up restores it).
void roundUp(std::string& text)
{
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] < '0' || text[i] > '9')
            continue;
        if (text[i] != '9') {
            ++text[i];
            return;
        }
        text[i] = '0';
    }
}

void removeTrailingZeros(std::string& text)
{
    if (text.find('.') == std::string::npos)
        return;
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
}

// A carry that ran off the front leaves only zeros: they become "1" one power higher.
// A carry that made "10" (after the guard) keeps the one digit and moves the zeros
// into the exponent.
void appendExponent(std::string& text, int n)
{
    const size_t first = text.find_first_not_of('0');
    if (first == std::string::npos) {
        text = "1";
        ++n;
    } else if (text.find_first_not_of('0', first + 1) == std::string::npos) {
        n += static_cast<int>(text.size() - first - 1);
        text = text.substr(first, 1);
    }
    text += 'e';
    if (n > 0)
        text += '+';
    text += std::to_string(n);
}

// The text after the sign of a finite, positive, non-integer (or large) value.
std::string formatMagnitude(double x, int digits)
{
    int n = 0;
    double v = scaleToFirstDigit(x, n);
    std::string text;
    bool printExponent = false;
    if (n >= -5 && n <= -1) {
        text = "0.";
        text.append(size_t(-1 - n), '0');
        for (int i = 0; i < digits; ++i)
            appendDigit(text, v);
    } else if (n >= digits) {
        appendDigit(text, v);
        if (digits > 1) {
            text += '.';
            for (int i = 1; i < digits; ++i)
                appendDigit(text, v);
        }
        printExponent = true;
    } else {
        // The guard zero takes a carry out of the first digit.
        text = "0";
        const int first = nextDigit(&v);
        if (first != 0)
            text += static_cast<char>('0' + first);
        for (int i = 0; i < n; ++i)
            appendDigit(text, v);
        const int k = std::max(n, 0);
        if (k < digits - 1) {
            text += '.';
            for (int i = 0; i < digits - 1 - k; ++i) {
                if (v == 0)
                    text += '0';
                else
                    appendDigit(text, v);
            }
        }
        printExponent = n < 0;
    }
    if (nextDigit(&v) >= 5)
        roundUp(text);
    removeTrailingZeros(text);
    if (printExponent && n != 0)
        appendExponent(text, n);
    if (text.size() >= 2 && text[0] == '0' && text[1] != '.')
        text.erase(0, 1);
    return text;
}

std::string formatNumber(double value, int digits)
{
    if (isNaN(value))
        return "NaN";
    if (const int infinite = isInfinite(value))
        return infinite > 0 ? "Infinity" : "-Infinity";
    // Exact integers print as such; -2^31 takes the general road.
    if (value > -2147483648.0 && value < 2147483648.0) {
        const auto integer = static_cast<int32_t>(value);
        if (integer == value) {
            char* text = intToString(integer, 10);
            std::string result(text);
            freeCString(text);
            return result;
        }
    }
    if (value < 0)
        return "-" + formatMagnitude(-value, digits);
    return formatMagnitude(value, digits);
}

} // namespace

void numberToText(double value, char16_t* out, int mode, int digits)
{
    TARMO_ASSERT(mode == 0);
    TARMO_ASSERT(digits >= 1 && digits <= kMaxNumberDigits);
    copy8To16(formatNumber(value, digits).c_str(), out);
}

char* numberToHeapText(double value)
{
    return duplicateCString(formatNumber(value, 15).c_str());
}

} // namespace vello
