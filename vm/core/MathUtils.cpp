#include "vm/core/MathUtils.h"

#include "platform/Assert.h"
#include "vm/core/BigNatural.h"
#include "vm/core/DecimalDigits.h"
#include "vm/core/DecimalNumber.h"
#include "vm/core/String.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

namespace ovrik {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr char kRadixDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// ---------------------------------------------------------------------------
// Layout of decimal digits

// Ordinary exponents from -6 to 20 are written in plain notation.
constexpr int32_t kSmallestPlainExponent = -6;
constexpr int32_t kLargestPlainExponent = 20;

void writeUnsigned(uint64_t value, NumberText& out)
{
    char text[20];
    const char* const end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, static_cast<int32_t>(end - text));
}

// "e", "+" for a positive exponent, then the exponent; nothing for exponent 0. The
// exponents of doubles have at most three digits.
void writeExponentSuffix(int32_t exponent, NumberText& out)
{
    if (exponent == 0)
        return;
    out.append('e');
    out.append(exponent > 0 ? '+' : '-');
    const int32_t magnitude = exponent > 0 ? exponent : -exponent;
    TARMO_ASSERT(magnitude < 1000);
    if (magnitude >= 100)
        out.append(static_cast<char>('0' + magnitude / 100));
    if (magnitude >= 10)
        out.append(static_cast<char>('0' + magnitude / 10 % 10));
    out.append(static_cast<char>('0' + magnitude % 10));
}

// The digits at the places 10^from down to 10^to: zeros above the first digit, the
// digits, and zeros below the last.
void writePlaces(const DecimalDigits& digits, int32_t from, int32_t to, NumberText& out)
{
    const int32_t first = digits.exponent();
    const int32_t last = first - digits.count() + 1;
    const int32_t top = std::min(from, first);
    const int32_t bottom = std::max(to, last);
    if (const int32_t leading = from - std::max(to, first + 1) + 1; leading > 0)
        out.appendRepeated('0', leading);
    if (top >= bottom)
        out.append(digits.digits() + (first - top), top - bottom + 1);
    if (const int32_t trailing = std::min(from, last - 1) - to + 1; trailing > 0)
        out.appendRepeated('0', trailing);
}

void layoutNormal(const DecimalDigits& digits, NumberText& out)
{
    const int32_t e = digits.exponent();
    const int32_t last = e - digits.count() + 1; // the place of the last digit
    if (e >= kSmallestPlainExponent && e < 0) {
        out.append("0.");
        writePlaces(digits, -1, last, out);
    } else if (e >= 0 && e <= kLargestPlainExponent) {
        writePlaces(digits, e, 0, out);
        if (last < 0) {
            out.append('.');
            writePlaces(digits, -1, last, out);
        }
    } else {
        out.append(digits.digit(0));
        if (digits.count() > 1) {
            out.append('.');
            writePlaces(digits, e - 1, last, out);
        }
        writeExponentSuffix(e, out);
    }
}

// Never exponential: the integer digits, then `precision` fraction digits.
void layoutFixed(const DecimalDigits& digits, int32_t precision, NumberText& out)
{
    const int32_t e = digits.exponent();
    if (e >= 0)
        writePlaces(digits, e, 0, out);
    else
        out.append('0');
    if (precision > 0) {
        out.append('.');
        writePlaces(digits, -1, -precision, out);
    }
}

void layoutExponential(const DecimalDigits& digits, int32_t fractionDigits, NumberText& out)
{
    const int32_t e = digits.exponent();
    out.append(digits.digitAt(e));
    if (fractionDigits > 0) {
        out.append('.');
        writePlaces(digits, e - 1, e - fractionDigits, out);
    }
    writeExponentSuffix(e, out);
}

// `precision` significant digits: values below 1 as "0." with leading zeros, values
// whose integer part has more digits than the precision in exponential form.
void layoutPrecision(const DecimalDigits& digits, int32_t precision, NumberText& out)
{
    const int32_t e = digits.exponent();
    const int32_t last = e - precision + 1;
    if (e < 0) {
        out.append("0.");
        writePlaces(digits, -1, last, out);
    } else if (e < precision) {
        writePlaces(digits, e, 0, out);
        if (last < 0) {
            out.append('.');
            writePlaces(digits, -1, last, out);
        }
    } else {
        layoutExponential(digits, precision - 1, out);
    }
}

// The magnitude test comes first: it settles most doubles whatever their sign.
bool isIntegralInIntRange(double value)
{
    // A round trip through int64_t is exact in this range and cheaper than std::trunc.
    return std::fabs(value) <= -double(std::numeric_limits<int32_t>::min())
           && value <= double(std::numeric_limits<int32_t>::max())
           && value == static_cast<double>(static_cast<int64_t>(value));
}

// Where the digits come from: the library with the exact generators at ties, or the
// exact generators alone.
enum class DigitSource : uint8_t {
    Library,
    Exact,
};

void assignRounded(DigitSource source, DecimalDigits& digits, double magnitude, DecimalDigits::Cut cut,
                   int32_t count)
{
    if (source == DigitSource::Exact)
        digits.assignRoundedExact(magnitude, cut, count);
    else
        digits.assignRounded(magnitude, cut, count);
}

// Outside the plain range the library's shortest scientific text is the ordinary text
// but for its exponent, which it writes with at least two digits ("e-07"): it is
// written in place and only a one-digit exponent is moved up over its zero. False, with
// nothing kept, when two shortest candidates may tie and the exact generators must
// choose.
bool writeLibraryScientific(double value, NumberText& out)
{
    const double magnitude = std::fabs(value);
    char* const start = out.spare();
    char* const text = value < 0 ? start + 1 : start;
    *start = '-';
    char* const limit = start + out.spareCapacity();
    // The plain shortest form is the scientific one out here, and a little quicker to
    // ask for; only just above 1e21 may seventeen digits come out as long in fixed
    // form, which it then prefers.
    char* end = std::to_chars(text, limit, magnitude).ptr;
    if (end[-4] != 'e' && end[-5] != 'e')
        end = std::to_chars(text, limit, magnitude, std::chars_format::scientific).ptr;
    const DecimalDigits::ScientificParts parts = DecimalDigits::splitScientificText(text, end);
    TARMO_ASSERT(parts.exponent < kSmallestPlainExponent || parts.exponent > kLargestPlainExponent);
    const int32_t fractionDigits = parts.mantissaLength > 1 ? parts.mantissaLength - 2 : 0;
    if (DecimalDigits::shortestMayTie(magnitude, parts.exponent, fractionDigits + 1))
        return false;
    if (parts.exponent > -10 && parts.exponent < 10) { // "e-07" becomes "e-7"
        end[-2] = end[-1];
        --end;
    }
    out.commit(static_cast<int32_t>(end - start));
    return true;
}

// Inside the plain range the library's scientific text is written a little above where
// the ordinary text starts, and its digits move down into their places: after "0." and
// the zeros below 1, or around the point. False, with nothing kept, when two shortest
// candidates may tie and the exact generators must choose.
bool writeLibraryPlain(double value, NumberText& out)
{
    // The longest lead ahead of the first digit: "0." and five zeros, for 1e-6.
    constexpr int32_t kLead = 1 - kSmallestPlainExponent;
    const double magnitude = std::fabs(value);
    char* const start = out.spare();
    char* const text = value < 0 ? start + 1 : start;
    *start = '-';
    char* const scientific = text + kLead;
    const char* const end =
        std::to_chars(scientific, start + out.spareCapacity(), magnitude, std::chars_format::scientific).ptr;
    const DecimalDigits::ScientificParts parts = DecimalDigits::splitScientificText(scientific, end);
    const int32_t e = parts.exponent;
    TARMO_ASSERT(e >= kSmallestPlainExponent && e <= kLargestPlainExponent);
    const int32_t count = parts.mantissaLength > 1 ? parts.mantissaLength - 1 : 1;
    if (DecimalDigits::shortestMayTie(magnitude, e, count))
        return false;
    // The first digit moves over the point, so the digits run together. Every move
    // below goes down, from places the ordinary text has not reached yet.
    scientific[1] = scientific[0];
    const char* const digits = parts.mantissaLength > 1 ? scientific + 1 : scientific;
    char* cursor = text;
    if (e < 0) {
        std::memcpy(cursor, "0.00000", static_cast<size_t>(1 - e));
        cursor += 1 - e;
        std::memmove(cursor, digits, static_cast<size_t>(count));
        cursor += count;
    } else if (count <= e + 1) {
        std::memmove(cursor, digits, static_cast<size_t>(count));
        cursor += count;
        std::memset(cursor, '0', static_cast<size_t>(e + 1 - count));
        cursor += e + 1 - count;
    } else {
        std::memmove(cursor, digits, static_cast<size_t>(e + 1));
        cursor += e + 1;
        *cursor++ = '.';
        std::memmove(cursor, digits + e + 1, static_cast<size_t>(count - e - 1));
        cursor += count - e - 1;
    }
    out.commit(static_cast<int32_t>(cursor - start));
    return true;
}

// Kept out of line: its digit record would otherwise weigh on the frame of every call,
// most of which the integer and library paths settle.
[[gnu::noinline]] void writeShortestDigits(double value, DigitSource source, NumberText& out)
{
    DecimalDigits digits;
    if (source == DigitSource::Exact)
        digits.assignShortestExact(std::fabs(value));
    else
        digits.assignShortest(std::fabs(value));
    if (value < 0)
        out.append('-');
    layoutNormal(digits, out);
}

void writeNormal(double value, DigitSource source, NumberText& out)
{
    if (isIntegralInIntRange(value)) {
        const int64_t integer = static_cast<int64_t>(value); // negative zero gives 0
        if (integer < 0)
            out.append('-');
        writeUnsigned(static_cast<uint64_t>(integer < 0 ? -integer : integer), out);
        return;
    }
    // Doubles below 1e21 have shortest digits below it, and those from the double
    // nearest 1e-6 up have them from 1e-6 up, so the test on the value sorts as the
    // digits' exponent does.
    const double magnitude = std::fabs(value);
    if (source == DigitSource::Library) {
        const bool plain = magnitude < 1e21 && magnitude >= 1e-6;
        if (plain ? writeLibraryPlain(value, out) : writeLibraryScientific(value, out))
            return;
        source = DigitSource::Exact; // two shortest candidates may tie
    }
    writeShortestDigits(value, source, out);
}

void writeRounded(double value, MathUtils::DoubleToStringMode mode, int32_t precision, DigitSource source,
                  NumberText& out)
{
    const bool significant = mode == MathUtils::DTOSTR_PRECISION;
    const int32_t lowest = significant ? MathUtils::kMinSignificantPrecision : 0;
    const int32_t highest = significant ? MathUtils::kMaxSignificantPrecision : MathUtils::kMaxFixedPrecision;
    TARMO_ASSERT(precision >= lowest && precision <= highest);
    precision = std::clamp(precision, lowest, highest); // the text must fit its buffer

    DecimalDigits digits;
    const double magnitude = std::fabs(value);
    if (value < 0) // not for negative zero
        out.append('-');
    switch (mode) {
    case MathUtils::DTOSTR_FIXED:
        assignRounded(source, digits, magnitude, DecimalDigits::Cut::FractionDigits, precision);
        layoutFixed(digits, precision, out);
        return;
    case MathUtils::DTOSTR_PRECISION:
        assignRounded(source, digits, magnitude, DecimalDigits::Cut::SignificantDigits, precision);
        layoutPrecision(digits, precision, out);
        return;
    case MathUtils::DTOSTR_EXPONENTIAL:
        assignRounded(source, digits, magnitude, DecimalDigits::Cut::SignificantDigits, precision + 1);
        layoutExponential(digits, precision, out);
        return;
    case MathUtils::DTOSTR_NORMAL:
        break;
    }
    TARMO_FATAL("writeRounded called for the ordinary mode");
}

void writeDouble(double value, MathUtils::DoubleToStringMode mode, int32_t precision, DigitSource source,
                 NumberText& out)
{
    out.clear();
    if (std::isnan(value)) {
        out.append("NaN");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-Infinity" : "Infinity");
        return;
    }
    switch (mode) {
    case MathUtils::DTOSTR_FIXED:
    case MathUtils::DTOSTR_PRECISION:
    case MathUtils::DTOSTR_EXPONENTIAL:
        writeRounded(value, mode, precision, source, out);
        return;
    case MathUtils::DTOSTR_NORMAL:
        break;
    }
    TARMO_ASSERT(mode == MathUtils::DTOSTR_NORMAL);
    writeNormal(value, source, out);
}

// ---------------------------------------------------------------------------
// Radix digits

bool isPowerOfTwo(int32_t v)
{
    return (v & (v - 1)) == 0;
}

// Repeated division in double arithmetic is exact below 2^53 in every radix, and for
// any magnitude in a power-of-two radix. Elsewhere the quotients would be rounded and
// the digits could leave the radix, so the integer is divided exactly instead.
int32_t writeRadixDigitsReversed(double integer, int32_t radix, char* reversed)
{
    int32_t count = 0;
    if (integer < 0x1p53 || isPowerOfTwo(radix)) {
        double rest = integer;
        do {
            const double quotient = std::floor(rest / radix);
            const int32_t digit = static_cast<int32_t>(rest - radix * quotient);
            reversed[count++] = kRadixDigits[digit];
            rest = quotient;
        } while (rest != 0);
        return count;
    }
    BigNatural rest;
    rest.assignDouble(integer);
    do {
        reversed[count++] = kRadixDigits[rest.divideBySmall(static_cast<uint32_t>(radix))];
    } while (!rest.isZero());
    return count;
}

// ---------------------------------------------------------------------------
// Reading text

template <TextCodeUnit Unit>
uint32_t codePoint(Unit unit)
{
    return static_cast<uint32_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
}

// The language's white space and line terminators.
bool isWhiteSpace(uint32_t c)
{
    switch (c) {
    case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x20: case 0xa0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000: case 0xfeff:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200a;
    }
}

// The value of a decimal digit, or 10 or more for anything else.
uint32_t decimalDigit(uint32_t c)
{
    return c - '0'; // wraps around below '0'
}

// The value of a digit in radix 36, or 36 for anything else.
uint32_t digitValue(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 36;
}

template <TextCodeUnit Unit>
class TextCursor {
public:
    explicit TextCursor(std::span<const Unit> text)
        : m_next(text.data())
        , m_end(text.data() + text.size())
    {
    }

    bool atEnd() const { return m_next == m_end; }
    size_t remaining() const { return static_cast<size_t>(m_end - m_next); }
    // The unit `ahead` places on, or 0 past the end (0 is never a digit or a sign).
    uint32_t peek(size_t ahead = 0) const { return ahead < remaining() ? codePoint(m_next[ahead]) : 0; }
    void advance(size_t count = 1) { m_next += count; }

    void skipWhiteSpace()
    {
        while (!atEnd() && isWhiteSpace(peek()))
            advance();
    }
    // Reads one "+" or "-"; true for "-".
    bool readSign()
    {
        const uint32_t c = peek();
        if (c != '+' && c != '-')
            return false;
        advance();
        return c == '-';
    }
    bool matches(const char* literal) const
    {
        size_t i = 0;
        for (; literal[i] != '\0'; ++i) {
            if (peek(i) != static_cast<uint8_t>(literal[i]))
                return false;
        }
        return true;
    }
    bool atHexPrefix() const { return peek() == '0' && (peek(1) == 'x' || peek(1) == 'X'); }
    const Unit* position() const { return m_next; }

private:
    const Unit* m_next;
    const Unit* m_end;
};

constexpr int64_t kExponentDigitsLimit = int64_t(1) << 40; // beyond it, 0 or infinity anyway

// digits [. digits] [(e|E) [sign] digits], with at least one digit before the
// exponent. An "e" not followed by exponent digits is left unread.
template <TextCodeUnit Unit>
bool readDecimalExact(TextCursor<Unit>& cursor, double& magnitude)
{
    DecimalNumber number;
    bool anyDigit = false;
    for (uint32_t digit; (digit = decimalDigit(cursor.peek())) < 10; cursor.advance()) {
        number.addIntegerDigit(digit);
        anyDigit = true;
    }
    if (cursor.peek() == '.') {
        cursor.advance();
        for (uint32_t digit; (digit = decimalDigit(cursor.peek())) < 10; cursor.advance()) {
            number.addFractionDigit(digit);
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return false;

    if (cursor.peek() == 'e' || cursor.peek() == 'E') {
        const uint32_t sign = cursor.peek(1);
        const size_t firstDigit = (sign == '+' || sign == '-') ? 2 : 1;
        if (decimalDigit(cursor.peek(firstDigit)) < 10) {
            cursor.advance(firstDigit);
            int64_t exponent = 0;
            for (uint32_t digit; (digit = decimalDigit(cursor.peek())) < 10; cursor.advance())
                exponent = std::min(exponent * 10 + digit, kExponentDigitsLimit);
            number.addExponent(sign == '-' ? -exponent : exponent);
        }
    }
    magnitude = number.toDouble();
    return true;
}

// The units of the decimal number readDecimalExact would read; 0 when there is none.
template <TextCodeUnit Unit>
size_t decimalLength(const TextCursor<Unit>& cursor)
{
    size_t length = 0;
    while (decimalDigit(cursor.peek(length)) < 10)
        ++length;
    bool anyDigit = length > 0;
    if (cursor.peek(length) == '.') {
        size_t fraction = length + 1;
        while (decimalDigit(cursor.peek(fraction)) < 10)
            ++fraction;
        anyDigit = anyDigit || fraction > length + 1;
        length = fraction;
    }
    if (!anyDigit)
        return 0;
    if (cursor.peek(length) == 'e' || cursor.peek(length) == 'E') {
        const uint32_t sign = cursor.peek(length + 1);
        size_t exponent = length + ((sign == '+' || sign == '-') ? 2 : 1);
        if (decimalDigit(cursor.peek(exponent)) < 10) {
            while (decimalDigit(cursor.peek(exponent)) < 10)
                ++exponent;
            length = exponent;
        }
    }
    return length;
}

// The standard library's reading of a decimal number that decimalLength measured:
// correctly rounded, ties to even, as the exact reader. False when it reports a value
// out of range (the exact reader then gives 0 or infinity) or the text is too long
// for the copy a 16-bit text needs.
bool readWithLibrary(const char* text, size_t length, double& magnitude)
{
    const auto [end, error] = std::from_chars(text, text + length, magnitude, std::chars_format::general);
    return error == std::errc() && end == text + length;
}

bool readWithLibrary(const char16_t* text, size_t length, double& magnitude)
{
    char narrow[64];
    if (length > sizeof narrow)
        return false;
    for (size_t i = 0; i < length; ++i)
        narrow[i] = static_cast<char>(text[i]); // digits, point, sign and 'e' only
    return readWithLibrary(narrow, length, magnitude);
}

// The standard library reads an 8-bit text in place, from where the decimal number
// starts: its decimal pattern is the one readDecimalExact reads (digits with at most
// one point, at least one digit, then an exponent only when digits follow the "e" and
// its sign). A text that starts with neither a digit nor a point followed by a digit
// is left to the exact reader, which refuses it: so the library's "inf" and "nan" are
// never read.
template <TextCodeUnit Unit>
bool readDecimalInPlace(TextCursor<Unit>& cursor, double& magnitude)
{
    const uint32_t lead = cursor.peek() == '.' ? cursor.peek(1) : cursor.peek();
    if (decimalDigit(lead) >= 10)
        return false;
    const char* const text = reinterpret_cast<const char*>(cursor.position());
    const auto [end, error] = std::from_chars(text, text + cursor.remaining(), magnitude, std::chars_format::general);
    if (error != std::errc())
        return false;
    cursor.advance(static_cast<size_t>(end - text));
    return true;
}

template <TextCodeUnit Unit>
bool readDecimal(TextCursor<Unit>& cursor, DigitSource source, double& magnitude)
{
    if (source == DigitSource::Library) {
        if constexpr (sizeof(Unit) == 1) {
            if (readDecimalInPlace(cursor, magnitude))
                return true;
        } else {
            const size_t length = decimalLength(cursor);
            if (length == 0)
                return false;
            if (readWithLibrary(cursor.position(), length, magnitude)) {
                cursor.advance(length);
                return true;
            }
        }
    }
    return readDecimalExact(cursor, magnitude);
}

template <TextCodeUnit Unit>
bool readDouble(std::span<const Unit> text, double& out, bool strict, DigitSource source)
{
    TextCursor<Unit> cursor(text);
    cursor.skipWhiteSpace();
    if (strict && cursor.atEnd()) {
        out = 0;
        return true;
    }
    const bool negative = cursor.readSign();
    double magnitude = 0;
    if (cursor.matches("Infinity")) {
        cursor.advance(8);
        magnitude = kInfinity;
    } else if (!readDecimal(cursor, source, magnitude)) {
        return false;
    }
    if (strict) {
        cursor.skipWhiteSpace();
        if (!cursor.atEnd())
            return false;
    }
    out = negative ? -magnitude : magnitude;
    return true;
}

// An integer read digit by digit: in 64 bits while it fits, then exactly in a
// BigNatural, so the final rounding to a double is the correct one in every radix.
class IntegerAccumulator {
public:
    explicit IntegerAccumulator(uint32_t radix)
        : m_radix(radix)
        , m_smallLimit((std::numeric_limits<uint64_t>::max() - radix) / radix)
    {
    }

    void add(uint32_t digit)
    {
        if (!m_big) {
            if (m_small <= m_smallLimit) {
                m_small = m_small * m_radix + digit;
                return;
            }
            m_big.emplace(m_small);
        }
        if (m_beyondDoubles)
            return;
        m_big->multiplyAdd(m_radix, digit);
        m_beyondDoubles = m_big->bitLength() > kBeyondDoublesBits;
    }

    double value() const
    {
        if (m_beyondDoubles)
            return kInfinity;
        return m_big ? m_big->toDouble() : static_cast<double>(m_small);
    }

private:
    // Every integer of this many bits rounds to infinity; further digits only add.
    static constexpr int kBeyondDoublesBits = 1100;

    uint32_t m_radix;
    uint64_t m_smallLimit;
    uint64_t m_small = 0;
    std::optional<BigNatural> m_big; // only for long texts
    bool m_beyondDoubles = false;
};

// ---------------------------------------------------------------------------
// pow

bool isOddInteger(double y)
{
    return std::fabs(std::fmod(y, 2.0)) == 1.0;
}

bool isIntExponent(double y)
{
    return y >= double(std::numeric_limits<int32_t>::min()) && y <= double(std::numeric_limits<int32_t>::max())
           && y == std::trunc(y);
}

double infinitePowerOfInt(double x, int32_t n)
{
    const bool negativeResult = x < 0 && (n & 1) != 0;
    if (n > 0)
        return negativeResult ? -kInfinity : kInfinity;
    return negativeResult ? -0.0 : 0.0;
}

// Repeated squaring; a negative exponent divides 1 by the squares instead. When that
// quotient underflows to 0 the squares have lost the value, and the C library, which
// keeps subnormal results, answers instead.
double powerOfInt(double x, int32_t n)
{
    if (std::isinf(x))
        return infinitePowerOfInt(x, n);
    uint32_t rest = n < 0 ? uint32_t(-int64_t(n)) : uint32_t(n);
    double result = 1;
    double square = x;
    while (rest != 0) {
        if ((rest & 1) != 0) {
            if (n > 0) {
                result *= square;
            } else {
                result /= square;
                if (result == 0 && x != 0)
                    return std::pow(x, double(n));
            }
        }
        rest >>= 1;
        if (rest != 0)
            square *= square;
    }
    return result;
}

double powerOfNonInt(double x, double y)
{
    if (std::isinf(y)) {
        const double magnitude = std::fabs(x);
        if (std::isnan(x) || magnitude == 1)
            return kNaN;
        return (magnitude > 1) == (y > 0) ? kInfinity : 0.0;
    }
    if (std::isnan(x))
        return kNaN;
    if (x == 0 || std::isinf(x)) {
        // The sign survives only for a negative base and an odd integer exponent.
        const bool negative = std::signbit(x) && isOddInteger(y);
        const bool large = (x == 0) == (y < 0);
        const double magnitude = large ? kInfinity : 0.0;
        return negative ? -magnitude : magnitude;
    }
    if (x < 0 && y != std::trunc(y))
        return kNaN;
    return std::pow(x, y);
}

} // namespace

// ---------------------------------------------------------------------------

void MathUtils::convertDoubleToText(double value, DoubleToStringMode mode, int32_t precision, NumberText& out)
{
    writeDouble(value, mode, precision, DigitSource::Library, out);
}

void MathUtils::convertDoubleToTextExact(double value, DoubleToStringMode mode, int32_t precision, NumberText& out)
{
    writeDouble(value, mode, precision, DigitSource::Exact, out);
}

bool MathUtils::convertDoubleToTextRadix(double value, int32_t radix, NumberText& out)
{
    out.clear();
    if (radix < kMinRadix || radix > kMaxRadix)
        return false;
    if (!std::isfinite(value)) { // callers route these to the ordinary text; never loop on them
        convertDoubleToText(value, DTOSTR_NORMAL, 0, out);
        return true;
    }
    const double magnitude = std::fabs(value);
    if (magnitude < 1) {
        out.append('0');
        return true;
    }
    char reversed[NumberText::kCapacity];
    int32_t count = writeRadixDigitsReversed(std::floor(magnitude), radix, reversed);
    if (value < 0)
        out.append('-');
    while (count > 0)
        out.append(reversed[--count]);
    return true;
}

template <TextCodeUnit Unit>
bool MathUtils::convertTextToDouble(std::span<const Unit> text, double& out, bool strict)
{
    return readDouble(text, out, strict, DigitSource::Library);
}

template <TextCodeUnit Unit>
bool MathUtils::convertTextToDoubleExact(std::span<const Unit> text, double& out, bool strict)
{
    return readDouble(text, out, strict, DigitSource::Exact);
}

template <TextCodeUnit Unit>
double MathUtils::parseIntText(std::span<const Unit> text, int32_t radix, bool strict)
{
    TextCursor<Unit> cursor(text);
    cursor.skipWhiteSpace();
    const bool negative = cursor.readSign();
    if (radix == 0 || radix == 16) {
        if (cursor.atHexPrefix()) {
            cursor.advance(2);
            radix = 16;
        } else if (radix == 0) {
            radix = 10;
        }
    }
    if (radix < kMinRadix || radix > kMaxRadix)
        return kNaN;

    IntegerAccumulator integer(static_cast<uint32_t>(radix));
    bool anyDigit = false;
    for (uint32_t digit; (digit = digitValue(cursor.peek())) < uint32_t(radix); cursor.advance()) {
        integer.add(digit);
        anyDigit = true;
    }
    if (!anyDigit)
        return kNaN;
    if (strict) {
        cursor.skipWhiteSpace();
        if (!cursor.atEnd())
            return kNaN;
    }
    const double magnitude = integer.value();
    return negative ? -magnitude : magnitude;
}

double MathUtils::pow(double x, double y)
{
    if (std::isnan(y))
        return kNaN;
    if (y == 0)
        return 1;
    if (isIntExponent(y))
        return powerOfInt(x, static_cast<int32_t>(y));
    return powerOfNonInt(x, y);
}

template bool MathUtils::convertTextToDouble<char>(std::span<const char>, double&, bool);
template bool MathUtils::convertTextToDouble<uint8_t>(std::span<const uint8_t>, double&, bool);
template bool MathUtils::convertTextToDouble<char16_t>(std::span<const char16_t>, double&, bool);
template bool MathUtils::convertTextToDoubleExact<char>(std::span<const char>, double&, bool);
template bool MathUtils::convertTextToDoubleExact<uint8_t>(std::span<const uint8_t>, double&, bool);
template bool MathUtils::convertTextToDoubleExact<char16_t>(std::span<const char16_t>, double&, bool);
template double MathUtils::parseIntText<char>(std::span<const char>, int32_t, bool);
template double MathUtils::parseIntText<uint8_t>(std::span<const uint8_t>, int32_t, bool);
template double MathUtils::parseIntText<char16_t>(std::span<const char16_t>, int32_t, bool);

// ---------------------------------------------------------------------------

namespace {

String* latin1String(Gelmo::GC* gc, const NumberText& text)
{
    return String::createWithCapacity(gc, text.data(), text.length(), String::Width::k8, true, 0);
}

} // namespace

String* MathUtils::convertDoubleToString(Gelmo::GC* gc, double value, DoubleToStringMode mode, int32_t precision)
{
    NumberText text;
    convertDoubleToText(value, mode, precision, text);
    return latin1String(gc, text);
}

String* MathUtils::convertDoubleToStringRadix(Gelmo::GC* gc, double value, int32_t radix)
{
    NumberText text;
    if (!convertDoubleToTextRadix(value, radix, text))
        return nullptr;
    return latin1String(gc, text);
}

bool MathUtils::convertStringToDouble(const String* s, double& out, bool strict)
{
    return s->text().visit([&](auto units) { return convertTextToDouble(units, out, strict); });
}

double MathUtils::parseInt(const String* s, int32_t radix, bool strict)
{
    return s->text().visit([&](auto units) { return parseIntText(units, radix, strict); });
}

} // namespace ovrik
