#include "vm/core/DecimalDigits.h"

#include "platform/Assert.h"
#include "vm/core/BigNatural.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace ovrik {

namespace {

using Wide = unsigned __int128;

// A positive finite double as significand x 2^exponent.
struct Decomposed {
    uint64_t significand = 0;
    int32_t exponent = 0;
    // At a power of two the gap to the next lower double is half the gap above.
    bool lowerGapHalved = false;
};

Decomposed decompose(double magnitude)
{
    const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    const int32_t field = static_cast<int32_t>(bits >> 52) & 0x7ff;
    Decomposed d;
    if (field == 0) {
        d.significand = fraction;
        d.exponent = -1074;
    } else {
        d.significand = fraction | (uint64_t(1) << 52);
        d.exponent = field - 1075;
    }
    d.lowerGapHalved = fraction == 0 && field > 1;
    return d;
}

// floor(e * log10(2)), exact over the exponents a double can have.
int32_t floorLog10OfPowerOfTwo(int32_t e)
{
    return (e * 78913) >> 18;
}

// An upper bound of log2(5^n) rounded up.
int32_t bitsOfPowerOfFive(int32_t n)
{
    return ((n * 2378) >> 10) + 1;
}

// The place of the first digit: the smallest k with magnitude < 10^k, or one less.
// The magnitude lies in [2^(p-1), 2^p) and ceil((p-1) log10 2) is never too large.
int32_t estimateDecimalExponent(const Decomposed& d)
{
    const int32_t lowPower = static_cast<int32_t>(std::bit_width(d.significand)) - 1 + d.exponent;
    return lowPower == 0 ? 0 : floorLog10OfPowerOfTwo(lowPower) + 1;
}

// The exact quantities of the digit generators: value / 10^k = r / s, and the half
// gaps to the neighbouring doubles mMinus / s and mPlus / s. Each is an integer
// times 2^two times 5^five; the common power of two is divided out.
struct Scaling {
    int32_t rTwo = 0, sTwo = 0, mMinusTwo = 0, mPlusTwo = 0;
    int32_t rFive = 0, sFive = 0; // the margins share r's power of five

    void applyDecimalExponent(int32_t k, bool withMargins)
    {
        if (k >= 0) {
            sTwo += k;
            sFive = k;
        } else {
            rTwo -= k;
            mMinusTwo -= k;
            mPlusTwo -= k;
            rFive = -k;
        }
        int32_t common = std::min(rTwo, sTwo);
        if (withMargins)
            common = std::min(common, mMinusTwo);
        rTwo -= common;
        sTwo -= common;
        mMinusTwo -= common;
        mPlusTwo -= common;
    }

    // An upper bound of the bit lengths of r and s (the margins are below r).
    int32_t largestBits(const Decomposed& d) const
    {
        const int32_t rBits = static_cast<int32_t>(std::bit_width(d.significand)) + rTwo + bitsOfPowerOfFive(rFive);
        const int32_t sBits = 1 + sTwo + bitsOfPowerOfFive(sFive);
        return std::max(rBits, sBits);
    }
};

// Quantities up to these sizes leave room for the first-digit correction (10 s),
// the digit step (10 r) and the sum r + mPlus in 64 and 128 bits.
constexpr int32_t kNarrowBits = 56;
constexpr int32_t kWideBits = 120;

Scaling shortestScaling(const Decomposed& d, int32_t k)
{
    const int32_t halved = d.lowerGapHalved ? 1 : 0;
    Scaling sc;
    if (d.exponent >= 0) {
        sc.rTwo = d.exponent + 1 + halved;
        sc.sTwo = 1 + halved;
        sc.mMinusTwo = d.exponent;
        sc.mPlusTwo = d.exponent + halved;
    } else {
        sc.rTwo = 1 + halved;
        sc.sTwo = 1 - d.exponent + halved;
        sc.mMinusTwo = 0;
        sc.mPlusTwo = halved;
    }
    sc.applyDecimalExponent(k, true);
    return sc;
}

Scaling exactScaling(const Decomposed& d, int32_t k)
{
    Scaling sc;
    sc.rTwo = std::max(d.exponent, 0);
    sc.sTwo = std::max(-d.exponent, 0);
    sc.applyDecimalExponent(k, false);
    return sc;
}

constexpr int32_t kNarrowPowersOfFive = 27; // 5^27 < 2^64
constexpr int32_t kWidePowersOfFive = 55;   // 5^55 < 2^128

constexpr std::array<uint64_t, kNarrowPowersOfFive + 1> makeNarrowPowersOfFive()
{
    std::array<uint64_t, kNarrowPowersOfFive + 1> powers{};
    powers[0] = 1;
    for (int32_t i = 1; i <= kNarrowPowersOfFive; ++i)
        powers[i] = powers[i - 1] * 5;
    return powers;
}

constexpr std::array<uint64_t, kNarrowPowersOfFive + 1> kNarrowPowersOfFiveTable = makeNarrowPowersOfFive();

constexpr std::array<Wide, kWidePowersOfFive + 1> makeWidePowersOfFive()
{
    std::array<Wide, kWidePowersOfFive + 1> powers{};
    powers[0] = 1;
    for (int32_t i = 1; i <= kWidePowersOfFive; ++i)
        powers[i] = powers[i - 1] * 5;
    return powers;
}

constexpr std::array<Wide, kWidePowersOfFive + 1> kWidePowersOfFiveTable = makeWidePowersOfFive();

int32_t bitWidth(Wide v)
{
    const uint64_t high = static_cast<uint64_t>(v >> 64);
    return high != 0 ? 64 + static_cast<int32_t>(std::bit_width(high))
                     : static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(v)));
}

// The generators' arithmetic in 64-bit integers, for quantities below 2^60.
struct NarrowArithmetic {
    using Value = uint64_t;

    static void powerOfFive(Value& out, int32_t n)
    {
        TARMO_ASSERT(n >= 0 && n <= kNarrowPowersOfFive);
        out = kNarrowPowersOfFiveTable[n];
    }
    static void scaled(Value& out, const Value& powerOfFive, uint64_t factor, int32_t twoExponent)
    {
        out = (powerOfFive * factor) << twoExponent;
    }
    static void timesTen(Value& v) { v *= 10; }
    static bool isZero(const Value& v) { return v == 0; }
    static int compare(const Value& a, const Value& b) { return a < b ? -1 : (a == b ? 0 : 1); }
    static int compareSum(const Value& a, const Value& b, const Value& c) { return compare(a + b, c); }
    static uint32_t quotientDigit(Value& r, const Value& s)
    {
        const uint64_t q = r / s;
        r -= q * s;
        return static_cast<uint32_t>(q);
    }
};

// The generators' arithmetic in 128-bit integers, for quantities below 2^124.
struct WideArithmetic {
    using Value = Wide;

    static void powerOfFive(Value& out, int32_t n)
    {
        TARMO_ASSERT(n >= 0 && n <= kWidePowersOfFive);
        out = kWidePowersOfFiveTable[n];
    }
    static void scaled(Value& out, const Value& powerOfFive, uint64_t factor, int32_t twoExponent)
    {
        out = (powerOfFive * factor) << twoExponent;
    }
    static void timesTen(Value& v) { v *= 10; }
    static bool isZero(const Value& v) { return v == 0; }
    static int compare(const Value& a, const Value& b) { return a < b ? -1 : (a == b ? 0 : 1); }
    static int compareSum(const Value& a, const Value& b, const Value& c) { return compare(a + b, c); }

    // r < 10 s. The divisor's leading 60 bits give a quotient at most one too large.
    static uint32_t quotientDigit(Value& r, const Value& s)
    {
        if ((r >> 64) == 0) {
            if ((s >> 64) != 0)
                return 0;
            const uint64_t r64 = static_cast<uint64_t>(r);
            const uint64_t s64 = static_cast<uint64_t>(s);
            r = r64 % s64;
            return static_cast<uint32_t>(r64 / s64);
        }
        const int32_t shift = std::max(bitWidth(s) - 60, 0);
        uint64_t q = static_cast<uint64_t>(r >> shift) / static_cast<uint64_t>(s >> shift);
        Value product = s * q;
        if (product > r) {
            --q;
            product -= s;
        }
        r -= product;
        return static_cast<uint32_t>(q);
    }
};

// The same arithmetic over BigNatural, for every other double.
struct BigArithmetic {
    using Value = BigNatural;

    static void powerOfFive(Value& out, int32_t n)
    {
        out.assignUint64(1);
        out.multiplyByPowerOfFive(n);
    }
    static void scaled(Value& out, const Value& powerOfFive, uint64_t factor, int32_t twoExponent)
    {
        BigNatural::multiply(powerOfFive, BigNatural(factor), out);
        BigNatural::shiftLeft(out, twoExponent, out);
    }
    static void timesTen(Value& v) { v.multiplyAdd(10, 0); }
    static bool isZero(const Value& v) { return v.isZero(); }
    static int compare(const Value& a, const Value& b) { return BigNatural::compare(a, b); }
    static int compareSum(const Value& a, const Value& b, const Value& c) { return BigNatural::compareSum(a, b, c); }
    static uint32_t quotientDigit(Value& r, const Value& s) { return BigNatural::quotientDigit(r, s, r); }
};

template <typename Arithmetic>
class DigitGenerator {
public:
    using Value = typename Arithmetic::Value;

    DigitGenerator(const Decomposed& d, const Scaling& sc, bool withMargins)
        : m_unequalMargins(withMargins && d.lowerGapHalved)
    {
        Value rPower;
        Value sPower;
        Arithmetic::powerOfFive(rPower, sc.rFive);
        Arithmetic::powerOfFive(sPower, sc.sFive);
        Arithmetic::scaled(m_r, rPower, d.significand, sc.rTwo);
        Arithmetic::scaled(m_s, sPower, 1, sc.sTwo);
        if (withMargins) {
            Arithmetic::scaled(m_mMinus, rPower, 1, sc.mMinusTwo);
            if (m_unequalMargins)
                Arithmetic::scaled(m_mPlus, rPower, 1, sc.mPlusTwo);
        }
    }

    // Shortest digits (free-format generation): stop as soon as the digits so far,
    // or those with the last one raised, lie within the half gaps around the value.
    // The half gaps count as inside when the significand is even, since the
    // round-to-even reading then still gives back this double.
    void generateShortest(bool even, int32_t k, DecimalDigits& out)
    {
        const Value& mPlus = m_unequalMargins ? m_mPlus : m_mMinus;
        const int high = Arithmetic::compareSum(m_r, mPlus, m_s);
        if (even ? high >= 0 : high > 0) {
            Arithmetic::timesTen(m_s);
            ++k;
        }
        out.setExponent(k - 1);
        for (;;) {
            Arithmetic::timesTen(m_r);
            Arithmetic::timesTen(m_mMinus);
            if (m_unequalMargins)
                Arithmetic::timesTen(m_mPlus);
            const uint32_t digit = Arithmetic::quotientDigit(m_r, m_s);
            const int lowOrder = Arithmetic::compare(m_r, m_mMinus);
            const int highOrder = Arithmetic::compareSum(m_r, mPlus, m_s);
            const bool low = even ? lowOrder <= 0 : lowOrder < 0;
            const bool high = even ? highOrder >= 0 : highOrder > 0;
            if (!low && !high) {
                out.append(digit);
                continue;
            }
            if (low && high) // both candidates identify the double: take the nearer, a tie goes up
                out.append(Arithmetic::compareSum(m_r, m_r, m_s) < 0 ? digit : digit + 1);
            else
                out.append(low ? digit : digit + 1);
            return;
        }
    }

    void generateRounded(DecimalDigits::Cut cut, int32_t digits, int32_t k, DecimalDigits& out)
    {
        if (Arithmetic::compare(m_r, m_s) >= 0) {
            Arithmetic::timesTen(m_s);
            ++k;
        }
        out.setExponent(k - 1);
        // Digits from the place 10^(k-1) down: a fraction cut keeps k + digits of them.
        const int32_t wanted = cut == DecimalDigits::Cut::SignificantDigits ? digits : k + digits;
        if (wanted < 0)
            return; // the cut lies above the first digit and the next digit is zero
        TARMO_ASSERT(wanted < DecimalDigits::kCapacity);
        for (int32_t i = 0; i < wanted && !Arithmetic::isZero(m_r); ++i)
            out.append(nextDigit());
        if (!Arithmetic::isZero(m_r) && nextDigit() >= 5)
            out.roundUp();
    }

private:
    uint32_t nextDigit()
    {
        Arithmetic::timesTen(m_r);
        return Arithmetic::quotientDigit(m_r, m_s);
    }

    Value m_r{};
    Value m_s{};
    Value m_mMinus{};
    Value m_mPlus{};
    bool m_unequalMargins = false;
};

// ---------------------------------------------------------------------------
// Digits from the standard library

// The longest text std::to_chars writes here: 309 integer digits, the point and 20
// fraction digits of the fixed form.
constexpr size_t kLibraryTextCapacity = 352;
// The most digits after the point the library is asked for; longer cuts (which the
// formatter never makes) take the exact path.
constexpr int32_t kLibraryFractionDigits = 20;

// The place of the last non-zero digit of the exact expansion of `magnitude` when that
// digit is a 5: the only kind of value a cut can leave exactly halfway.
std::optional<int32_t> placeOfFinalFive(double magnitude)
{
    const Decomposed d = decompose(magnitude);
    const int32_t zeros = std::countr_zero(d.significand);
    const uint64_t odd = d.significand >> zeros;
    const int32_t exponent = d.exponent + zeros;
    // odd x 2^-n = (odd x 5^n) x 10^-n, and an odd multiple of 5 ends in 5.
    if (exponent < 0)
        return exponent;
    // odd x 2^n ends in a 5 (at the place 10^n) only when 5^(n+1) divides odd; else its
    // last non-zero digit is even. A significand has no factor 5^28.
    if (exponent + 1 > kNarrowPowersOfFive || odd % kNarrowPowersOfFiveTable[size_t(exponent) + 1] != 0)
        return std::nullopt;
    return exponent;
}

// "d[.ddd]e<sign><digits>", as std::to_chars writes the scientific form.
void readScientificText(const char* text, const char* end, DecimalDigits& out)
{
    const DecimalDigits::ScientificParts parts = DecimalDigits::splitScientificText(text, end);
    out.append(uint32_t(text[0] - '0'));
    if (parts.mantissaLength > 2) // the digits after the point
        out.appendText(text + 2, parts.mantissaLength - 2);
    out.setExponent(parts.exponent);
}

// "ddd[.ddd]", as std::to_chars writes the fixed form. Zeros ahead of the first
// non-zero digit only move its place; a text of zeros leaves no digits.
void readFixedText(const char* text, const char* end, DecimalDigits& out)
{
    int32_t exponent = int32_t(std::find(text, end, '.') - text) - 1;
    bool leading = true;
    for (const char* p = text; p != end; ++p) {
        if (*p == '.')
            continue;
        if (leading && *p == '0') {
            --exponent;
            continue;
        }
        leading = false;
        out.append(uint32_t(*p - '0'));
    }
    out.setExponent(exponent);
}

} // namespace

void DecimalDigits::assignZero()
{
    m_count = 0;
    m_exponent = 0;
}

void DecimalDigits::append(uint32_t digit)
{
    TARMO_ASSERT(digit <= 9 && m_count < kCapacity);
    m_digits[m_count++] = static_cast<char>('0' + digit);
}

void DecimalDigits::appendText(const char* digits, int32_t count)
{
    TARMO_ASSERT(count >= 0 && m_count + count <= kCapacity);
    std::memcpy(m_digits + m_count, digits, static_cast<size_t>(count));
    m_count += count;
}

// Adds one unit in the last kept place. Digits past the count are zero, so a carry
// out of the first digit leaves the single digit 1 one place higher.
void DecimalDigits::roundUp()
{
    int32_t i = m_count - 1;
    while (i >= 0 && m_digits[i] == '9')
        --i;
    if (i >= 0) {
        ++m_digits[i];
        m_count = i + 1;
        return;
    }
    m_digits[0] = '1';
    m_count = 1;
    ++m_exponent;
}

void DecimalDigits::assignShortest(double magnitude)
{
    TARMO_ASSERT(magnitude > 0 && std::isfinite(magnitude));
    assignZero();
    char text[kLibraryTextCapacity];
    const auto written = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    readScientificText(text, written.ptr, *this);
    if (shortestMayTie(magnitude, m_exponent, m_count))
        assignShortestExact(magnitude);
}

bool DecimalDigits::shortestMayTie(double magnitude, int32_t exponent, int32_t count)
{
    // Two equally near shortest candidates have their midpoint one place below the
    // last digit, or two when the one written is a power of ten.
    const int32_t below = exponent - count;
    const std::optional<int32_t> five = placeOfFinalFive(magnitude);
    return five == below || five == below - 1;
}

void DecimalDigits::assignShortestExact(double magnitude)
{
    TARMO_ASSERT(magnitude > 0 && std::isfinite(magnitude));
    assignZero();
    const Decomposed d = decompose(magnitude);
    const int32_t k = estimateDecimalExponent(d);
    const Scaling sc = shortestScaling(d, k);
    const bool even = (d.significand & 1) == 0;
    const int32_t bits = sc.largestBits(d);
    if (bits <= kNarrowBits)
        DigitGenerator<NarrowArithmetic>(d, sc, true).generateShortest(even, k, *this);
    else if (bits <= kWideBits)
        DigitGenerator<WideArithmetic>(d, sc, true).generateShortest(even, k, *this);
    else
        DigitGenerator<BigArithmetic>(d, sc, true).generateShortest(even, k, *this);
}

void DecimalDigits::assignRounded(double magnitude, Cut cut, int32_t digits)
{
    TARMO_ASSERT(magnitude >= 0 && std::isfinite(magnitude) && digits >= 0);
    assignZero();
    if (magnitude == 0)
        return;
    const std::optional<int32_t> five = placeOfFinalFive(magnitude);
    char text[kLibraryTextCapacity];
    if (cut == Cut::FractionDigits) {
        // The first place cut off is 10^-(digits + 1).
        if (five == -(digits + 1) || digits > kLibraryFractionDigits) {
            assignRoundedExact(magnitude, cut, digits);
            return;
        }
        const auto written = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, digits);
        readFixedText(text, written.ptr, *this);
        return;
    }
    if (digits == 0 || digits > kLibraryFractionDigits + 1) {
        assignRoundedExact(magnitude, cut, digits);
        return;
    }
    const auto written = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, digits - 1);
    readScientificText(text, written.ptr, *this);
    // The first place cut off lies `digits` below the first digit, which a carry may
    // have raised by one.
    if (five == m_exponent - digits || five == m_exponent - 1 - digits)
        assignRoundedExact(magnitude, cut, digits);
}

void DecimalDigits::assignRoundedExact(double magnitude, Cut cut, int32_t digits)
{
    TARMO_ASSERT(magnitude >= 0 && std::isfinite(magnitude) && digits >= 0);
    assignZero();
    if (magnitude == 0)
        return;
    const Decomposed d = decompose(magnitude);
    const int32_t k = estimateDecimalExponent(d);
    const Scaling sc = exactScaling(d, k);
    const int32_t bits = sc.largestBits(d);
    if (bits <= kNarrowBits)
        DigitGenerator<NarrowArithmetic>(d, sc, false).generateRounded(cut, digits, k, *this);
    else if (bits <= kWideBits)
        DigitGenerator<WideArithmetic>(d, sc, false).generateRounded(cut, digits, k, *this);
    else
        DigitGenerator<BigArithmetic>(d, sc, false).generateRounded(cut, digits, k, *this);
}

} // namespace ovrik
