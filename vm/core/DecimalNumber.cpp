#include "vm/core/DecimalNumber.h"

#include "platform/Assert.h"
#include "vm/core/BigNatural.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace ovrik {

namespace {

constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int32_t kLargestExactPowerOfTen = 22;
constexpr uint64_t kLargestExactInteger = uint64_t(1) << 53;
// Exponents beyond any text's digit count; the result is 0 or infinity long before.
constexpr int64_t kExponentLimit = int64_t(1) << 48;

// The digits that count: the kept ones without trailing zeros, and a final 1 standing
// for dropped non-zero digits. value = digits x 10^exponent.
struct Significand {
    const char* digits = nullptr;
    int32_t count = 0;
    int64_t exponent = 0;
    bool sticky = false;

    int32_t totalCount() const { return count + (sticky ? 1 : 0); }
    int64_t totalExponent() const { return exponent - (sticky ? 1 : 0); }
};

// A finite double as m x 2^e, with 0 as 0 x 2^-1074.
struct Binary {
    uint64_t m = 0;
    int32_t e = 0;
};

Binary decomposeFinite(double x)
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    const int32_t field = static_cast<int32_t>(bits >> 52) & 0x7ff;
    if (field == 0)
        return {fraction, -1074};
    return {fraction | (uint64_t(1) << 52), field - 1075};
}

bool fitsFastPath(const Significand& s, uint64_t& value)
{
    if (s.sticky || s.count > 19)
        return false;
    uint64_t v = 0;
    for (int32_t i = 0; i < s.count; ++i)
        v = v * 10 + uint64_t(s.digits[i] - '0');
    if (v > kLargestExactInteger)
        return false;
    value = v;
    return true;
}

// Both factors exact, so the one rounding of the product or quotient is the right one.
bool roundFast(const Significand& s, double& out)
{
    uint64_t value = 0;
    if (!fitsFastPath(s, value))
        return false;
    const int64_t e = s.exponent;
    if (e >= 0 && e <= kLargestExactPowerOfTen) {
        out = double(value) * kExactPowersOfTen[e];
        return true;
    }
    if (e < 0 && e >= -kLargestExactPowerOfTen) {
        out = double(value) / kExactPowersOfTen[-e];
        return true;
    }
    // A few more places fit by moving them into the still exact integer.
    const int64_t extra = e - kLargestExactPowerOfTen;
    if (e > kLargestExactPowerOfTen && extra <= 15) {
        const uint64_t scale = static_cast<uint64_t>(kExactPowersOfTen[extra]);
        if (value <= kLargestExactInteger / scale) {
            out = double(value * scale) * kExactPowersOfTen[kLargestExactPowerOfTen];
            return true;
        }
    }
    return false;
}

// A first guess within a few units in the last place, from the leading 19 digits.
double approximate(const Significand& s)
{
    const int32_t used = std::min(s.count, 19);
    uint64_t leading = 0;
    for (int32_t i = 0; i < used; ++i)
        leading = leading * 10 + uint64_t(s.digits[i] - '0');
    const int32_t e = static_cast<int32_t>(s.exponent + (s.count - used));
    double x = static_cast<double>(leading);
    if (e >= 0)
        x = e <= kLargestExactPowerOfTen ? x * kExactPowersOfTen[e] : x * std::pow(10.0, e);
    else if (e >= -kLargestExactPowerOfTen)
        x /= kExactPowersOfTen[-e];
    else if (e >= -300)
        x *= std::pow(10.0, e);
    else
        x = (x * 1e-43) * std::pow(10.0, e + 43); // 10^e alone would underflow
    return std::min(x, std::numeric_limits<double>::max());
}

using Wide = unsigned __int128;

int32_t bitWidth(Wide v)
{
    const uint64_t high = static_cast<uint64_t>(v >> 64);
    return high != 0 ? 64 + static_cast<int32_t>(std::bit_width(high))
                     : static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(v)));
}

// Compares the exact decimal value D x 10^E with numbers n x 2^j. Both sides are
// brought to integers: D x 5^E x 2^E against n x 2^j, the negative powers moved to
// the other side. This one works in BigNatural and always answers.
class BigComparison {
public:
    explicit BigComparison(const Significand& s)
        : m_exponent(static_cast<int32_t>(s.totalExponent()))
    {
        int32_t i = 0;
        while (i < s.count) {
            uint32_t chunk = 0;
            uint32_t scale = 1;
            for (int32_t j = 0; j < 9 && i < s.count; ++j, ++i) {
                chunk = chunk * 10 + uint32_t(s.digits[i] - '0');
                scale *= 10;
            }
            m_value.multiplyAdd(scale, chunk);
        }
        if (s.sticky)
            m_value.multiplyAdd(10, 1);
        if (m_exponent >= 0)
            m_value.multiplyByPowerOfFive(m_exponent);
        m_powerOfFive.assignUint64(1);
        if (m_exponent < 0)
            m_powerOfFive.multiplyByPowerOfFive(-m_exponent);
    }

    // The sign of (D x 10^E) - (n x 2^j).
    std::optional<int> compareWith(uint64_t n, int32_t j) const
    {
        BigNatural other;
        BigNatural::multiply(m_powerOfFive, BigNatural(n), other);
        const int32_t shift = m_exponent - j;
        if (shift < 0) {
            BigNatural::shiftLeft(other, -shift, other);
            return BigNatural::compare(m_value, other);
        }
        BigNatural value;
        BigNatural::shiftLeft(m_value, shift, value);
        return BigNatural::compare(value, other);
    }

private:
    BigNatural m_value;       // D x 5^max(E, 0)
    BigNatural m_powerOfFive; // 5^max(-E, 0)
    int32_t m_exponent = 0;
};

// The same in 128-bit integers, for up to 19 digits and exponents up to 27 (the usual
// shortest texts of doubles); it declines a comparison whose sides would not fit.
class WideComparison {
public:
    static constexpr int32_t kLargestExponent = 27; // 5^27 < 2^63

    static bool suits(const Significand& s)
    {
        return !s.sticky && s.count <= 19 && s.exponent >= -kLargestExponent && s.exponent <= kLargestExponent;
    }

    explicit WideComparison(const Significand& s)
        : m_exponent(static_cast<int32_t>(s.exponent))
    {
        uint64_t digits = 0;
        for (int32_t i = 0; i < s.count; ++i)
            digits = digits * 10 + uint64_t(s.digits[i] - '0');
        Wide power = 1;
        for (int32_t i = 0; i < (m_exponent < 0 ? -m_exponent : m_exponent); ++i)
            power *= 5;
        m_value = m_exponent >= 0 ? digits * power : Wide(digits);
        m_powerOfFive = m_exponent < 0 ? power : 1;
    }

    std::optional<int> compareWith(uint64_t n, int32_t j) const
    {
        Wide other = m_powerOfFive * n; // below 2^63 x 2^55
        Wide value = m_value;
        const int32_t shift = m_exponent - j;
        if (shift < 0) {
            if (bitWidth(other) - shift > 127)
                return std::nullopt;
            other <<= -shift;
        } else {
            if (bitWidth(value) + shift > 127)
                return std::nullopt;
            value <<= shift;
        }
        return value < other ? -1 : (value == other ? 0 : 1);
    }

private:
    Wide m_value = 0;
    Wide m_powerOfFive = 1;
    int32_t m_exponent = 0;
};

// Starting from a close guess, steps one double at a time until the value lies
// between the halfway points to both neighbours; a value on a halfway point goes to
// the neighbour with the even significand. Empty when a comparison declined.
template <typename Comparison>
std::optional<double> stepToNearest(const Comparison& exact, double x)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    for (;;) {
        const Binary b = decomposeFinite(x);
        const std::optional<int> upper = exact.compareWith(2 * b.m + 1, b.e - 1);
        if (!upper)
            return std::nullopt;
        if (*upper > 0) {
            if (x == kMax)
                return kInfinity;
            x = std::nextafter(x, kInfinity);
            continue;
        }
        if (*upper == 0)
            return (b.m & 1) != 0 ? std::nextafter(x, kInfinity) : x;
        if (x == 0)
            return 0.0;
        // Just above a power of two the gap below is half the gap above.
        const bool halvedBelow = b.m == (uint64_t(1) << 52) && b.e > -1074;
        const std::optional<int> lower = halvedBelow ? exact.compareWith(4 * b.m - 1, b.e - 2)
                                                     : exact.compareWith(2 * b.m - 1, b.e - 1);
        if (!lower)
            return std::nullopt;
        if (*lower < 0) {
            x = std::nextafter(x, 0.0);
            continue;
        }
        if (*lower == 0)
            return (b.m & 1) != 0 ? std::nextafter(x, 0.0) : x;
        return x;
    }
}

double roundSlowly(const Significand& s)
{
    const double guess = approximate(s);
    if (WideComparison::suits(s)) {
        if (const std::optional<double> x = stepToNearest(WideComparison(s), guess))
            return *x;
    }
    return *stepToNearest(BigComparison(s), guess);
}

} // namespace

void DecimalNumber::addExponent(int64_t exponent)
{
    exponent = std::clamp(exponent, -kExponentLimit, kExponentLimit);
    m_exponent = std::clamp(m_exponent + exponent, -kExponentLimit, kExponentLimit);
}

double DecimalNumber::toDouble() const
{
    Significand s{m_digits, m_count, m_exponent, m_droppedNonZero};
    if (!s.sticky) {
        while (s.count > 0 && s.digits[s.count - 1] == '0') {
            --s.count;
            ++s.exponent;
        }
    }
    if (s.count == 0)
        return 0;
    // The value lies in [10^(places-1), 10^places).
    const int64_t places = s.count + s.exponent;
    if (places > 309)
        return std::numeric_limits<double>::infinity();
    if (places < -323)
        return 0; // below 10^-324, under half the smallest double
    double fast = 0;
    if (roundFast(s, fast))
        return fast;
    return roundSlowly(s);
}

} // namespace ovrik
